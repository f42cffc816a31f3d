#pragma once
// The add-port dialog: an application of the port map (Basic), one port
// (Advanced) or the default inbound host, each forwarded to a host address.
// In set mode it asks only for the host of one application.
#include "lib/widgets/comwidgets/widget.h"

#include <QIntValidator>

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class CIpAddressControl;
class CPortMaps;
class CKestrelDev;

class frmAddPort : public QDialog
{
    Q_OBJECT
public:
    explicit frmAddPort(QWidget *parent = nullptr, const char *name = nullptr, bool modal = true,
                        Qt::WindowFlags flags = {});

    QPushButton *btnCancel;
    QPushButton *btnAdd;
    QTabWidget *TabWidget;
    QWidget *tabBasic;
    CIpAddressControl *edtServer;
    QComboBox *cboApplication;
    QLabel *lblApplication;
    QLabel *lblServer;
    QWidget *tabAdvanced;
    QComboBox *cboProtocol;
    QLineEdit *edtPort;
    CIpAddressControl *edtServer2;
    QLabel *lblProtocol;
    QLabel *lblPort;
    QLabel *lblServer2;
    QWidget *tabDefInbServer;
    CIpAddressControl *edtServer3;
    QLabel *lblServer_2;

public slots:
    virtual void btnAdd_clicked();
    virtual void btnCancel_clicked();
    virtual void cboApplication_highlighted(int index);
    virtual void textChanged(const QString &text);
    virtual void tabCurrentChanged(QWidget *tab);
    virtual void languageChange();
};

class CFormAddPortImpl : public frmAddPort
{
    Q_OBJECT
public:
    enum Mode { ModeAdd, ModeSet };

    // Add mode: "<Select an application>" and every application of the map.
    CFormAddPortImpl(QWidget *parent, const CPortMaps &maps, const CKestrelDev *device);
    // Set mode: only this application; the other tabs are off.
    CFormAddPortImpl(QWidget *parent, const QString &application, const CKestrelDev *device);

    Mode mode() const { return m_mode; }
    void updateState();

public slots:
    void textChanged(const QString &text) override;
    void tabCurrentChanged(QWidget *tab) override;

private:
    void init(const CKestrelDev *device);
    static bool validAddress(const CIpAddressControl *edit);

    QIntValidator m_portValidator{1, 65535};
    Mode m_mode;
    QString m_addText, m_setText;
};
