// USBDevice over sysfs fixtures: controllers, the topology table (hub before
// its devices, unknowns, status names), the scan interval, the modem's
// discovery with the stand-in USB plug-in, and SerialToIndex.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

#include "TuvoDc/TuvoDcHostGeneric/tests/host_test_support.h"
#include "TuvoDc/TuvoDcHostWintel/tuvodchostwintelusbtopologyservicedatatreebuilder.h"
#include "platform/wmi/tests/usb_fixture.h"

using namespace host_test;
using namespace wmi_test;

namespace {
// Points the layer at a temporary sysfs-like folder built from nodes instead of the machine's own
// folder.
class UsbFixture : public HostFixture
{
protected:
    void UseFolder(const std::vector<UsbNode> &nodes)
    {
        ASSERT_TRUE(writeUsbFixture(m_Usb.path(), nodes));
        WmiLinuxPaths paths;
        paths.UsbFolder = m_Usb.path();
        // Every later lookup by the layer reads from this folder until another backend is set.
        WmiSetBackend(WmiCreateLinuxBackend(paths));
    }
    // Gives one string per topology entry, with columns joined by '|' in the order serial,
    // product, vendor, status, release.
    QStringList Topology(int iController)
    {
        QStringList rows;
        const QString base = QStringLiteral("HostDevice.USBDevice.%1.USBTopologyService.").arg(iController);
        const int n = Read(m_Root, base + "NumberOfEntries").toInt();
        for (int i = 0; i < n; ++i) {
            QStringList fields;
            for (const char *pszColumn : {"SerialNumber", "ProductID", "VendorID", "Status", "DeviceReleaseNumber"})
                fields << Read(m_Root, base + QString::number(i) + "." + pszColumn);
            rows << fields.join('|');
        }
        return rows;
    }
    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir m_Usb;
};
} // namespace

TEST_F(UsbFixture, ControllersAndTopologyFollowTheFolder)
{
    UseFolder(twoControllerFixture());
    Plug();
    // The two fixed children come first, then one child per controller.
    EXPECT_EQ(Children(m_Root, "HostDevice.USBDevice"), QStringList({"SerialToIndex", "NumberOfEntries", "0", "1"}));
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.NumberOfEntries"), "2");
    EXPECT_EQ(Children(m_Root, "HostDevice.USBDevice.0"),
              QStringList({"DiscoverService", "USBInfoService", "USBTopologyService"}));
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.0.USBInfoService.HCIName"), "xHCI Host Controller");
    // Rows follow the fixture's tree, a hub ahead of the devices below it; product, vendor and
    // release are decimal, and a missing serial reads <unknown/>.
    EXPECT_EQ(Topology(0), QStringList({"<unknown/>|1544|1507|DeviceConnected|34103", "KR1200042|16481|1721|DeviceConnected|512",
                                        "<unknown/>|49271|1133|DeviceConnected|29184",
                                        "OTHER01|42405|1721|DeviceConnected|256"}));
    // A node with nothing known reads <unknown/> in every column except Status.
    EXPECT_EQ(Topology(1), QStringList({"4C530001|21889|1921|DeviceConnected|256",
                                        "<unknown/>|<unknown/>|<unknown/>|DeviceConnected|<unknown/>"}));
}

TEST_F(UsbFixture, TheModemIsDiscoveredRequestedAndIndexed)
{
    UseFolder(twoControllerFixture());
    Plug();
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.0.DiscoverService.NumberOfEntries"), "1");
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.0.DiscoverService.0.SerialNumber"), "KR1200042");
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.0.DiscoverService.0.Name"), "KR120");
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.1.DiscoverService.NumberOfEntries"), "0");
    EXPECT_TRUE(m_Sink.m_Reports.contains("requested KR1200042"));
    // The requested modem shows up as its own top-level element beside HostDevice.
    EXPECT_EQ(Children(m_Root, ""), QStringList({"HostDevice", "KR120"}));
    EXPECT_EQ(Children(m_Root, "HostDevice.USBDevice.SerialToIndex"), QStringList({"KR1200042"}));
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.SerialToIndex.KR1200042"), "0");
}

TEST_F(UsbFixture, ModemsOnTheSecondControllerAndWithoutSerialOrOddReleases)
{
    // Product 4061 hex is the table key 16481; release 0200 is 512, which the row accepts, and
    // 0000 is release 0, which it does not accept yet.
    UseFolder({{"usb1", "1d6b", "0002", "0601", "", false, 1, "EHCI"},
               {"usb2", "1d6b", "0002", "0601", "", false, 3, "OHCI"},
               {"2-1", "06b9", "4061", "0200", "KR.12.7", true, 0, ""},
               {"2-2", "06b9", "4061", "0200", "", false, 0, ""},
               {"2-3", "06b9", "4061", "0000", "KRUSB1", true, 0, ""}});
    Plug();
    // Release 0 is learnt on the first request and listed from the second on.
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.1.DiscoverService.NumberOfEntries"), "2");
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.1.DiscoverService.NumberOfEntries"), "3");
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.1.DiscoverService.2.Name"), "KRUSB");
    // A serial is one path component; a modem without one is requested but gets no element.
    EXPECT_EQ(Children(m_Root, "HostDevice.USBDevice.SerialToIndex"), QStringList({"KR_12_7", "KRUSB1"}));
    // The value is the controller index: the modem hangs on the second controller.
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.SerialToIndex.KR_12_7"), "1");
    EXPECT_TRUE(m_Sink.m_Reports.contains("requested <unknown/>"));
    EXPECT_TRUE(m_Sink.m_Reports.contains("requested KR.12.7"));
}

TEST_F(UsbFixture, StatusNames)
{
    // The index is the raw status; 0 and 6 have no name.
    const char *names[] = {"", "DeviceConnected", "DeviceFailedEnumeration", "DeviceGeneralFailure",
                           "DeviceCausedOvercurrent", "DeviceNotEnoughPower", ""};
    for (quint32 i = 0; i < 7; ++i)
        EXPECT_EQ(CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder::StatusName(i), QString(names[i]));
    // A status the layer reports but that has no name stays unknown.
    m_pWmi->controllers = {{"root", "Controller"}};
    WMI_USB_PORT failed;
    failed.ConnectionIndex = 1;
    failed.ConnectionStatus = 3;
    WMI_USB_PORT odd = failed;
    odd.ConnectionStatus = 9;
    m_pWmi->hubs["root"] = {failed, odd};
    Plug();
    // Raw status 3 maps to DeviceGeneralFailure, matching the table above.
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.0.USBTopologyService.0.Status"), "DeviceGeneralFailure");
    EXPECT_EQ(Read(m_Root, "HostDevice.USBDevice.0.USBTopologyService.1.Status"), "<unknown/>");
}

TEST(UsbScanInterval, FollowsTheMeanOfTheLastFourScans)
{
    // The expected values fit a sum over the last four durations divided by four: 0 and 396 give
    // 99 and interval 0, adding 4 gives 100 and interval 5, 396+4+600+1000 gives 500 and interval
    // 20, 600+1000+2000+8000 gives 2900 and interval 60, and four zeros bring it back to 0.
    CTuvoDcDataPackage package("USBTopologyService", UPDATEMODE_BUILD_PER_USE);
    CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder builder(package, "usb1");
    struct Step {
        int iMs;
        int iInterval;
    } steps[] = {{0, 0}, {396, 0}, {4, 5}, {600, 5}, {1000, 20}, {2000, 20}, {8000, 60}, {0, 60}, {0, 60},
                 {0, 60}, {0, 0}};
    for (const Step &s : steps) {
        builder.RecordScanDuration(s.iMs);
        EXPECT_EQ(builder.GetScanInterval(), s.iInterval) << s.iMs;
    }
    package.RemoveAllChildren();
}

TEST_F(UsbFixture, ATableIsReusedWithinTheInterval)
{
    m_pWmi->controllers = {{"root", "Controller"}};
    m_pWmi->hubs["root"] = {};
    CTuvoDcHostPackage<CTuvoDcHostWintelUSBTopologyServiceDataTreeBuilder> topology("USBTopologyService",
                                                                                   UPDATEMODE_BUILD_PER_USE, "root");
    m_Root.AddChild(topology);
    Read(m_Root, "USBTopologyService.NumberOfEntries");
    Read(m_Root, "USBTopologyService.NumberOfEntries");
    EXPECT_EQ(m_pWmi->hubReads, 2); // fast scans: every request rescans
    topology.Builder().RecordScanDuration(600); // a mean of 150 ms
    ASSERT_EQ(topology.Builder().GetScanInterval(), 5);
    Read(m_Root, "USBTopologyService.NumberOfEntries");
    // Within the interval the cached table answers, so the hubs are not read again.
    EXPECT_EQ(m_pWmi->hubReads, 2);
    topology.RemoveAllChildren();
}

// Where this machine has USB: every device lsusb lists (root hubs aside) is
// in the topology table of its bus's controller.
TEST_F(UsbFixture, TheTopologyOfThisMachineEqualsLsusb)
{
    if (!QDir("/sys/bus/usb/devices").exists())
        GTEST_SKIP() << "this machine has no USB";
    QProcess lsusb;
    lsusb.start("lsusb", QStringList());
    if (!lsusb.waitForFinished(20000) || lsusb.exitStatus() != QProcess::NormalExit || lsusb.exitCode() != 0)
        GTEST_SKIP() << "lsusb (usbutils) did not run";
    QMap<int, QStringList> expected; // bus -> "vendor:product", decimal
    // The IDs lsusb prints are hex; WmiHexWord turns them into the decimal form that the topology
    // uses.
    static const QRegularExpression line("^Bus (\\d+) Device \\d+: ID ([0-9a-f]{4}):([0-9a-f]{4})");
    for (const QString &l : QString::fromLocal8Bit(lsusb.readAllStandardOutput()).split('\n')) {
        const auto m = line.match(l);
        // Vendor 1d6b is left out, as the root hubs are.
        if (m.hasMatch() && m.captured(2) != "1d6b")
            expected[m.captured(1).toInt()] << QStringLiteral("%1:%2").arg(WmiHexWord(m.captured(2))).arg(WmiHexWord(m.captured(3)));
    }
    WmiSetBackend(WmiCreateLinuxBackend());
    Plug();
    const int iControllers = Read(m_Root, "HostDevice.USBDevice.NumberOfEntries").toInt();
    QList<int> buses = expected.keys();
    // Buses with no listed device still have a controller, so their numbers are added from the
    // root hub names ("usb2" gives 2).
    for (const WMI_USB_CONTROLLER &c : WmiCurrentBackend()->UsbControllers())
        if (!buses.contains(c.RootHubName.mid(3).toInt()))
            buses << c.RootHubName.mid(3).toInt();
    // The test expects controllers to be indexed in ascending bus order, so controller i is
    // compared with the i-th bus.
    std::sort(buses.begin(), buses.end());
    ASSERT_EQ(iControllers, buses.size());
    for (int i = 0; i < iControllers; ++i) {
        QStringList seen;
        const QString base = QStringLiteral("HostDevice.USBDevice.%1.USBTopologyService.").arg(i);
        const int n = Read(m_Root, base + "NumberOfEntries").toInt();
        for (int e = 0; e < n; ++e)
            seen << Read(m_Root, base + QString::number(e) + ".VendorID") + ":"
                        + Read(m_Root, base + QString::number(e) + ".ProductID");
        // A bus without devices expects an empty list.
        QStringList want = expected.value(buses[i]);
        // Both lists are sorted because the topology's order differs from lsusb's.
        seen.sort();
        want.sort();
        EXPECT_EQ(seen, want) << "bus " << buses[i];
    }
}
