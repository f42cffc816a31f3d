/*
 * Builds the USB topology table by walking the hub tree from the root hub through WMI, and
 * throttles rescans by how long recent scans took. Build decides whether a rescan is due, clears
 * the table, runs WalkHub recursively and passes the scan time to RecordScanDuration.
 * RecordScanDuration keeps a four-slot ring of quarter-durations and picks the next interval from
 * s_Intervals.
 */
#include "TuvoDc/TuvoDcHostWintel/tuvodchostwintelusbtopologyservicedatatreebuilder.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"
#include "platform/wmi/wmi.h"

namespace {
struct IntervalStep {
    int iSeconds;
    int iThresholdMs;
};
// The steps are tried in order, and the first whose threshold exceeds the mean wins. A mean of
// 2000 ms or more falls through to 60 s.
const IntervalStep s_Intervals[] = {{0, 100}, {5, 500}, {20, 2000}};
constexpr int s_iDefaultInterval = 60;
// Hubs nest at most five tiers deep below the root; a folder that loops is cut there.
constexpr int s_iMaxHubDepth = 7;
} // namespace

CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder::CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder(
    CTuvoDcDataPackage &rPackage, const QString &rsRootHubName)
    : CTuvoDcDataTreeBuilder(rPackage), m_Table(rPackage), m_sRootHubName(rsRootHubName)
{
    for (const QString *pColumn : {&s_sIdSerialNumber, &s_sIdProductID, &s_sIdVendorID, &s_sIdStatus,
                                   &s_sIdDeviceReleaseNumber})
        m_Table.AddColumn(*pColumn);
}

QString CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder::StatusName(quint32 iStatus)
{
    switch (iStatus) {
    case 1:
        return QStringLiteral("DeviceConnected");
    case 2:
        return QStringLiteral("DeviceFailedEnumeration");
    case 3:
        return QStringLiteral("DeviceGeneralFailure");
    case 4:
        return QStringLiteral("DeviceCausedOvercurrent");
    case 5:
        return QStringLiteral("DeviceNotEnoughPower");
    default:
        return QString();
    }
}

void CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder::RecordScanDuration(int iMilliseconds)
{
    // Each slot holds a quarter of a duration, so the running sum is the mean of the last four
    // scans. Until four scans have run, the zero slots pull it down: one 300 ms scan gives 75 and
    // an interval of 0.
    const int iSample = iMilliseconds / 4;
    m_iDurationSum += iSample - m_Durations[m_iDurationPos];
    m_Durations[m_iDurationPos] = iSample;
    m_iDurationPos = (m_iDurationPos + 1) % 4;
    m_iScanInterval = s_iDefaultInterval;
    for (const IntervalStep &rStep : s_Intervals) {
        // For example, scans of 80, 120, 200 and 400 ms give 20+30+50+100 = 200. The 100 threshold
        // is not above 200 but 500 is, so the interval becomes 5 s.
        if (rStep.iThresholdMs > m_iDurationSum) {
            m_iScanInterval = rStep.iSeconds;
            break;
        }
    }
}

void CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder::Build(bool bFirstBuild)
{
    if (bFirstBuild || !m_ScanTimer.isValid())
        m_ScanTimer.start();
    // The first call always scans. An interval of 0 makes every later call scan too.
    if (m_iScans == 0 || m_ScanTimer.elapsed() >= qint64(m_iScanInterval) * 1000) {
        QElapsedTimer stopwatch;
        stopwatch.start();
        // The table is cleared before the walk so that a rescan replaces the rows instead of
        // adding to them.
        m_Table.Clear();
        WalkHub(m_sRootHubName, 0);
        ++m_iScans;
        RecordScanDuration(int(stopwatch.elapsed()));
        // The timer is restarted after the scan, so the interval counts from when the table was
        // last filled.
        m_ScanTimer.restart();
    }
    // This is emitted on every call, including when the previous table is kept.
    emit BuildFinished();
}

void CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder::WalkHub(const QString &rsHubName, int iDepth)
{
    std::vector<WMI_USB_PORT> ports;
    // A hub whose ports cannot be read, or one past the depth limit, adds no rows.
    if (iDepth > s_iMaxHubDepth || !WmiCurrentBackend()->UsbHubPorts(rsHubName, ports))
        return;
    for (const WMI_USB_PORT &rPort : ports) {
        if (rPort.ConnectionStatus == USB_NoDeviceConnected)
            continue;
        QString sSerial = s_sUnknownValue, sProduct = s_sUnknownValue, sVendor = s_sUnknownValue,
                sRelease = s_sUnknownValue;
        QString sStatus = StatusName(rPort.ConnectionStatus);
        if (sStatus.isEmpty())
            sStatus = s_sUnknownValue;
        if (rPort.HasSerialNumber)
            sSerial = rPort.SerialNumber;
        // The IDs and release number are filled only when both IDs are non-zero, and are written
        // in decimal: vendor 0x046D becomes "1133" and bcdDevice 0x0200 becomes "512".
        if (rPort.idProduct != 0 && rPort.idVendor != 0) {
            sProduct = QString::number(rPort.idProduct);
            sVendor = QString::number(rPort.idVendor);
            sRelease = QString::number(rPort.bcdDevice);
        }
        QStringList record{sSerial, sProduct, sVendor, sStatus, sRelease};
        m_Table.AddRecord(record);
        if (rPort.DeviceIsHub && !rPort.HubName.isEmpty())
            WalkHub(rPort.HubName, iDepth + 1);
    }
}
