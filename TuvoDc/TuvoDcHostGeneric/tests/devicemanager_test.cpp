// The device table, the router names learnt on demand, the USB variants
// learnt on the second query, and the proxies hung below "Dc".
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcFramework/tuvodcplugproxy.h"
#include "TuvoDc/TuvoDcHostGeneric/tests/host_test_support.h"

using namespace host_test;

namespace {
// One row: the name and version given to GetDeviceId, whether the call should succeed, and the ID
// expected in the out parameter (empty when it fails).
struct DeviceCase {
    const char *pszName;
    const char *pszVersion;
    bool bSupported;
    const char *pszDeviceId;
};

class DeviceIdTable : public ::testing::TestWithParam<DeviceCase>
{
};
} // namespace

TEST_P(DeviceIdTable, AnswersSupportAndModel)
{
    // A fresh owner and manager for each row, so no row sees models that an earlier row taught the
    // manager.
    CTuvoDcDataNode owner(QStringLiteral("HostDevice"));
    CTuvoDcHostDeviceManager manager(owner);
    const DeviceCase &c = GetParam();
    QString sId;
    EXPECT_EQ(manager.GetDeviceId(c.pszName, c.pszVersion, sId), c.bSupported) << c.pszName << " " << c.pszVersion;
    EXPECT_EQ(sId, QString(c.pszDeviceId));
}

// The rows pair one name with several versions (matching, other, empty, equal to the name) and add
// names of other shapes; the outcomes come from the table alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceIdTable,
    ::testing::Values(DeviceCase{"16481", "512", true, "KR120"}, DeviceCase{"16481", "768", false, ""},
                      DeviceCase{"16481", "", true, "KR120"}, DeviceCase{"16482", "512", false, ""},
                      DeviceCase{"Kestrel 240", "", true, "KR240"}, DeviceCase{"Kestrel 240", "Kestrel 240", true, "KR240"},
                      DeviceCase{"Kestrel 380", "", true, "KR380"}, DeviceCase{"Kestrel 250", "", true, "KR250"},
                      DeviceCase{"Kestrel 250", "Kestrel 250", false, ""}, DeviceCase{"Kestrel 399", "", true, "KR399"},
                      DeviceCase{"Router 123abcd", "", true, "KRabcd"}, DeviceCase{"Kestrel KR240", "", false, ""},
                      DeviceCase{"Kestrel 2 and Kestrel 2", "", false, ""}, DeviceCase{"Other 240", "", false, ""}));

TEST(TuvoDcHostDeviceManager, LearnsANewRouterRowServedByTheRouterPlugIn)
{
    CTuvoDcDataNode owner(QStringLiteral("HostDevice"));
    CTuvoDcHostDeviceManager manager(owner);
    QString sId;
    ASSERT_TRUE(manager.GetDeviceId("Kestrel 270", "", sId));
    // Learning a name adds a DeviceInfo row keyed by that name, with the ETH library as its
    // package.
    EXPECT_EQ(manager.DeviceInfo().value("Kestrel 270").sPackageLibraryName, "tuvodckrETH");
    EXPECT_EQ(manager.DeviceInfo().value("Kestrel 270").sDeviceId, "KR270");
}

TEST(TuvoDcHostDeviceManager, ModemsWithReleaseZeroOrOneAreSupportedFromTheSecondQuery)
{
    // Each pair is the version queried and the ID expected from the second query on.
    for (const auto &c : {std::make_pair("0", "KRUSB"), std::make_pair("1", "KRUSBISDN")}) {
        CTuvoDcDataNode owner(QStringLiteral("HostDevice"));
        CTuvoDcHostDeviceManager manager(owner);
        QString sFirst, sSecond, sOriginal;
        // The first query for such a version fails and leaves the out parameter empty; the same
        // query then succeeds.
        EXPECT_FALSE(manager.GetDeviceId("16481", c.first, sFirst));
        EXPECT_TRUE(sFirst.isEmpty());
        EXPECT_TRUE(manager.GetDeviceId("16481", c.first, sSecond));
        EXPECT_EQ(sSecond, c.second);
        // The row now reports the new model for every accepted version.
        EXPECT_TRUE(manager.GetDeviceId("16481", "512", sOriginal));
        EXPECT_EQ(sOriginal, c.second);
    }
}

class DeviceManagerProxies : public HostFixture
{
};

// Runs over the fixture's root, fake backends and recording sink.
TEST_F(DeviceManagerProxies, RoutersShareOneProxyAndTheModemGetsTheSecond)
{
    CTuvoDcHostDevicePlug &plug = Plug();
    CTuvoDcHostDeviceManager &manager = plug.DeviceManager();
    QString sId;
    ASSERT_TRUE(manager.GetDeviceId("Kestrel 240", "", sId));
    manager.AddDevice("CP0001", "Kestrel 240");
    sId.clear();
    ASSERT_TRUE(manager.GetDeviceId("Kestrel 380", "", sId));
    manager.AddDevice("CP0002", "Kestrel 380");
    // A router name without "Kestrel" that ends in a lower-case letter.
    sId.clear();
    ASSERT_TRUE(manager.GetDeviceId("Router 9xyz", "", sId));
    manager.AddDevice("CP0003", "Router 9xyz");
    // All three router rows share one proxy, so the count stays 1 until the modem is added.
    EXPECT_EQ(manager.ProxyCount(), 1);
    ASSERT_NE(manager.Proxy("Kestrel 240"), nullptr);

    sId.clear();
    ASSERT_TRUE(manager.GetDeviceId("16481", "512", sId));
    manager.AddDevice("KR1200042", "16481");
    EXPECT_EQ(manager.ProxyCount(), 2);
    // Each AddDevice gives one "requested" report, in the order the devices were added.
    EXPECT_EQ(m_Sink.m_Reports, QStringList({"requested CP0001", "requested CP0002", "requested CP0003",
                                             "requested KR1200042"}));
    // The plugs appear below "Dc" under their own IDs.
    EXPECT_EQ(Children(m_Root, ""), QStringList({"HostDevice", "KR240", "KR120"}));
    EXPECT_EQ(Read(m_Root, "KR240.CP0002"), "present");

    // Dropping the plug takes everything it hung below the root away with it.
    DropPlug();
    EXPECT_EQ(m_Root.GetChildCount(), 0);
}

TEST_F(DeviceManagerProxies, AMissingPlugInIsReportedOnceAndLaterRequestsDoNothing)
{
    // An empty folder as the module folder, so the ETH library cannot be loaded.
    SetDcModuleFolder(m_TempRoot.path());
    CTuvoDcHostDeviceManager &manager = Plug().DeviceManager();
    QString sId;
    ASSERT_TRUE(manager.GetDeviceId("Kestrel 240", "", sId));
    manager.AddDevice("CP0001", "Kestrel 240");
    manager.AddDevice("CP0002", "Kestrel 240");
    // The second AddDevice for the same library adds no report.
    EXPECT_EQ(m_Sink.m_Reports, QStringList({"Unable to load library: tuvodckrETH"}));
    // After the failure, the node below the root carries the library name instead of a device ID.
    EXPECT_EQ(Children(m_Root, ""), QStringList({"HostDevice", "tuvodckrETH"}));
}
