#pragma once
// CDeviceView: the routers found on the LAN, one row each (name, serial
// number, address, version, board) with an icon for its state: usable,
// needs a password, or in its boot loader. Each row owns a copy of its
// device, asks it for its information when that is missing and refreshes
// itself when the answer comes: "-" in the last three columns means the
// device refused the log-in, "?" that it did not answer.
#include "lib/business/kestreldev.h"
#include "lib/kernel/winkernel/cobject.h"

#include <QTreeWidget>

class CDeviceView;

class CDeviceViewItem : public CObject, public QTreeWidgetItem
{
    Q_OBJECT
public:
    CDeviceViewItem(CDeviceView *view, const CKestrelDev &device);
    ~CDeviceViewItem() override;

    void setDevice(const CKestrelDev &device);
    CKestrelDev *device() const { return m_device; }
    // The copy leaves the row: disconnected, and the caller's to delete.
    CKestrelDev *takeDevice();
    int lastError() const { return m_lastError; }

signals:
    void devicePropertiesUpdated(CDeviceViewItem *item);

public slots:
    void slotDeviceActionFinished(CKestrelDev::Action action, const QString &text, const QByteArray &bytes);
    void slotDeviceActionFailed(CKestrelDev::Action action, CKestrelDev::Error error, const QString &text);

private:
    void fillDetails();
    void setDetails(const QString &text);
    void dropDevice();

    CKestrelDev *m_device = nullptr;
    int m_lastError = 0;
    CDeviceView *m_view;
};

class CDeviceView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CDeviceView(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});

    // A row for the device, or the existing row with its ANT-ID refreshed.
    CDeviceViewItem *addDevice(const CKestrelDev &device);
    // Takes out the row with the device's ANT-ID and hands back its copy
    // (the caller's to delete); null when there is no such row.
    CKestrelDev *removeDevice(const CKestrelDev &device);
    CDeviceViewItem *findItem(const QString &antId) const;
    CDeviceViewItem *selectedDevice() const;
    // The version text as receivers of processUnknownVersion leave it.
    QString versionText(const QString &version);

signals:
    void selectionChanged(CDeviceViewItem *item);
    void selectionUpdated(CDeviceViewItem *item);
    void doubleClicked(CDeviceViewItem *item);
    void devicePropertiesUpdated(CDeviceViewItem *item);
    void processUnknownVersion(QString &version);

public slots:
    void slotSelectionChanged(QTreeWidgetItem *item);
    void slotDoubleClicked(QTreeWidgetItem *item);
    void slotClicked(QTreeWidgetItem *item);
    void slotDevicePropertiesUpdated(CDeviceViewItem *item);
    void slotSelectedDevicePropertiesUpdated(CDeviceViewItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
