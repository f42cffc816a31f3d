#pragma once
// Tells the library's network objects when the PC's interfaces come, go or
// change their first address. One shared driver reads the configuration every
// 2000 ms on the thread that owns it; every CIpMonitor receives its signals.
#include <QList>

#include "lib/kernel/winkernel/cobject.h"
#include "lib/netcfg/ipconfig.h"

class CIpMonitor;

class CIpMonitorDrv : public CObject
{
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 2000;

    CIpMonitorDrv();
    ~CIpMonitorDrv() override;

    void addMonitor(CIpMonitor *monitor);
    void removeMonitor(CIpMonitor *monitor);
    CIpHostInfo &hostInfo() { return m_hostInfo; }

    // The module's driver while any monitor exists, else null.
    static CIpMonitorDrv *instance();

public slots:
    void checkHostChanges();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class CIpMonitor;
    // The last monitor went while a check was emitting: the check deletes
    // the driver when it is done.
    void release();

    QList<CIpMonitor *> m_monitors;
    CIpConfig m_config;
    CIpHostInfo m_hostInfo;
    bool m_checking = false;
    bool m_released = false;
};

class CIpMonitor : public CObject
{
    Q_OBJECT

public:
    CIpMonitor();
    ~CIpMonitor() override;

    // The configuration last read. Only while a CIpMonitor exists.
    static CIpHostInfo &hostInfo();

signals:
    void interfaceAdded(const CIpInterface &interface);
    void interfaceRemoved(const CIpInterface &interface);
    void interfaceChanged(const CIpInterface &oldInterface, const CIpInterface &newInterface);

private:
    friend class CIpMonitorDrv;
};
