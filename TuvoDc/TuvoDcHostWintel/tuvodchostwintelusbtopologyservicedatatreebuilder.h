#pragma once
// USBTopologyService of one host controller: a table of every device behind
// the controller's hubs (SerialNumber, ProductID, VendorID, Status,
// DeviceReleaseNumber), a hub's record before the devices behind it. The
// table is rescanned only when the scan interval has passed; the interval
// follows the mean of the last four scan durations (below 100 ms every
// request, below 500 ms 5 s, below 2 s 20 s, else 60 s).
#include <QElapsedTimer>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodctable.h"

class CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder : public CTuvoDcDataTreeBuilder
{
    Q_OBJECT
public:
    CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder(CTuvoDcDataPackage &rPackage, const QString &rsRootHubName);

    void Build(bool bFirstBuild) override;

    // Takes one scan's duration into the mean and picks the next interval.
    void RecordScanDuration(int iMilliseconds);
    int GetScanInterval() const { return m_iScanInterval; }
    int GetMeanScanDuration() const { return m_iDurationSum; }
    int GetScanCount() const { return m_iScans; }

    // Connection-status names of the hub driver (1..5); empty for others.
    static QString StatusName(quint32 iStatus);

private:
    void WalkHub(const QString &rsHubName, int iDepth);

    CTuvoDcTable m_Table;
    QString m_sRootHubName;
    QElapsedTimer m_ScanTimer;
    int m_iScanInterval = 0;
    int m_Durations[4] = {0, 0, 0, 0};
    int m_iDurationPos = 0;
    int m_iDurationSum = 0;
    int m_iScans = 0;
};
