/*
 * One CIpMonitorDrv is shared by every CIpMonitor: the first monitor built creates it, the last
 * one destroyed releases it, and g_references counts them. The driver's timer calls
 * checkHostChanges(), which reads a fresh CIpHostInfo and compares it with the stored one by
 * interface index and first address. It emits interfaceRemoved, interfaceChanged or interfaceAdded
 * on each registered monitor, and replaces the stored picture only when some signal went out.
 * m_checking and m_released let a monitor be destroyed inside one of those slots without deleting
 * the driver under the running check.
 */
#include "lib/netcfg/ipmonitor.h"

#include <QTimerEvent>

namespace {

CIpMonitorDrv *g_driver = nullptr;
int g_references = 0;

// An interface whose first address is missing or not valid is not reported when it disappears.
bool hasValidFirstAddress(const CIpInterface &i)
{
    return i.addressCount() > 0 && i.address(0).isValid();
}

} // namespace

CIpMonitorDrv::CIpMonitorDrv() : CObject(nullptr, "CIpMonitorDrv")
{
    m_hostInfo = m_config.hostInfo(false);
    startTimer(pollIntervalMs);
}

CIpMonitorDrv::~CIpMonitorDrv() = default;

CIpMonitorDrv *CIpMonitorDrv::instance()
{
    return g_driver;
}

void CIpMonitorDrv::addMonitor(CIpMonitor *monitor)
{
    if (!m_monitors.contains(monitor))
        m_monitors.append(monitor);
}

void CIpMonitorDrv::removeMonitor(CIpMonitor *monitor)
{
    m_monitors.removeAll(monitor);
}

void CIpMonitorDrv::timerEvent(QTimerEvent *)
{
    checkHostChanges();
}

void CIpMonitorDrv::release()
{
    if (m_checking)
        m_released = true;
    else
        delete this;
}

void CIpMonitorDrv::checkHostChanges()
{
    // Re-entry guard: a call made from a slot while this check is emitting returns at once.
    if (m_checking)
        return;
    m_checking = true;
    const CIpHostInfo fresh = m_config.hostInfo(false);
    bool changed = false;
    // A slot may delete a monitor: emit on a snapshot of pointers still registered.
    const auto emitEach = [this](auto signal) {
        const QList<CIpMonitor *> monitors = m_monitors;
        for (CIpMonitor *m : monitors) {
            if (m_monitors.contains(m))
                signal(m);
        }
    };
    const QList<CIpInterface> olds = m_hostInfo.interfaces();
    for (const CIpInterface &old : olds) {
        if (hasValidFirstAddress(old) && !fresh.findInterface(old.index())) {
            emitEach([&](CIpMonitor *m) { emit m->interfaceRemoved(old); });
            changed = true;
        }
    }
    for (const CIpInterface &now : fresh.interfaces()) { // fresh is a local: slots cannot touch it
        if (now.addressCount() == 0)
            continue;
        if (const CIpInterface *old = qAsConst(m_hostInfo).findInterface(now.index())) {
            if (old->addressCount() == 0 || old->address(0) != now.address(0)) {
                // Copied because slots can reach the driver's stored picture through
                // CIpMonitor::hostInfo() and change it while the signal is being emitted.
                const CIpInterface before = *old;
                emitEach([&](CIpMonitor *m) { emit m->interfaceChanged(before, now); });
                changed = true;
            }
        } else {
            emitEach([&](CIpMonitor *m) { emit m->interfaceAdded(now); });
            changed = true;
        }
    }
    // When nothing was signalled the old picture stays, so changes other than first addresses, and
    // interfaces without addresses, are not stored until a signalled change happens.
    if (changed)
        m_hostInfo = fresh;
    m_checking = false;
    if (m_released)
        delete this;
}

CIpMonitor::CIpMonitor() : CObject(nullptr, nullptr)
{
    qRegisterMetaType<CIpInterface>();
    qRegisterMetaType<CIpAddress>();
    // Post-increment, so the driver is made only when the count goes from 0 to 1.
    if (g_references++ == 0)
        g_driver = new CIpMonitorDrv;
    g_driver->addMonitor(this);
}

CIpMonitor::~CIpMonitor()
{
    g_driver->removeMonitor(this);
    if (--g_references == 0) {
        // A slot of this monitor's signal may be where it is deleted: the
        // driver then finishes its check before it goes.
        CIpMonitorDrv *driver = g_driver;
        g_driver = nullptr;
        driver->release();
    }
}

CIpHostInfo &CIpMonitor::hostInfo()
{
    Q_ASSERT(g_driver);
    return g_driver->hostInfo();
}
