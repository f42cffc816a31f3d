#pragma once
// The device selector "DeviceSelector": a table of the devices of the device
// list ("Gui.Device.List") with their name, serial number, address, software
// version and board, from which the user makes one the active device
// ("Gui.Device.Active"). OK opens the tray's status window and closes the
// selector; Cancel, Escape and closing the window close it. Router texts
// show as plain text. GUI thread only.
#include <QDialog>
#include <QObject>

#include <map>
#include <memory>

#include "gui/common/tuvoguiplugin.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class CTuvoDeviceSelectorDialog;

// One row: follows the device's state and, while it has data, its address,
// version and board. "-" stands for what is not known.
class CTuvoDeviceSelectorDevice : public QObject
{
    Q_OBJECT

public:
    CTuvoDeviceSelectorDevice(CTuvoDeviceSelectorDialog *pDialog, const QString &rsSerial);
    ~CTuvoDeviceSelectorDevice() override; // releases its elements and drops its row

    QTreeWidgetItem *item() const { return m_pItem; }
    // "Kestrel " and the end of the type: its last four characters when it
    // ends in a lower-case letter, else its last three (KR240: "Kestrel 240").
    static QString deviceName(const QString &rsType);

public slots:
    void updateState(const QString &rsState);
    void updateAddress(const QString &rsAnswer);
    void updateVersion(const QString &rsAnswer);
    void updateBoard(const QString &rsAnswer);
    void updateConnectionService();

private:
    enum When { AtOnce, WhenItHasAValue };
    using Slot = void (CTuvoDeviceSelectorDevice::*)(const QString &);
    void follow(CTuvoNguiDataElement *&rpElement, const QString &rsName, Slot slot, const char *pszSlot, When when);
    QString dcPath(const QString &rsSuffix) const;
    void showLeaf(int iColumn, const QString &rsLeaf, const QString &rsAnswer);

    CTuvoNguiItfc *m_pNgui;
    QString m_sSerial;
    QString m_sType;
    QTreeWidgetItem *m_pItem;
    CTuvoNguiDataElement *m_pState = nullptr;
    CTuvoNguiDataElement *m_pAddress = nullptr;
    CTuvoNguiDataElement *m_pService = nullptr;
    CTuvoNguiDataElement *m_pVersion = nullptr;
    CTuvoNguiDataElement *m_pBoard = nullptr;
};

class CTuvoDeviceSelectorDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT

public:
    CTuvoDeviceSelectorDialog(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoDeviceSelectorDialog() override;

    QTreeWidget *deviceTable() const { return m_pDeviceTable; }
    QPushButton *okButton() const { return m_pOkButton; }
    QPushButton *cancelButton() const { return m_pCancelButton; }

public slots:
    void setDevice(QTreeWidgetItem *pItem);
    void pressed_Cancel();
    void pressed_Ok();
    void deviceList(const QString &rsList);

protected:
    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    CTuvoNguiDataElement *m_pList = nullptr;
    std::map<QString, std::unique_ptr<CTuvoDeviceSelectorDevice>> m_Rows;
    QLabel *m_pTableHeader;
    QTreeWidget *m_pDeviceTable;
    QPushButton *m_pOkButton;
    QPushButton *m_pCancelButton;
    bool m_bClosing = false;
};
