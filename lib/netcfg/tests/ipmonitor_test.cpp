// The monitor's comparison of two readings, over an injected host IP layer.
#include "lib/netcfg/ipmonitor.h"

#include <gtest/gtest.h>

#include "lib/netcfg/tests/monitor_recorder.h"
#include "platform/ip/fake_ip.h"
#include "tests/support/temp_root.h"

namespace {

MIB_IFROW row(DWORD index)
{
    MIB_IFROW r;
    r.dwIndex = index;
    r.dwType = MIB_IF_TYPE_ETHERNET;
    return r;
}

IP_ADAPTER_INFO adapter(DWORD index, std::vector<IP_ADDR_STRING> addresses)
{
    IP_ADAPTER_INFO a;
    a.AdapterName = "eth" + std::to_string(index);
    a.Index = index;
    a.IpAddressList = std::move(addresses);
    return a;
}

class MonitorTest : public ::testing::Test
{
protected:
    MonitorTest() : inject(fake) {}

    void setInterfaces(std::vector<IP_ADAPTER_INFO> adapters)
    {
        fake->ifTable.clear();
        for (const IP_ADAPTER_INFO &a : adapters)
            fake->ifTable.push_back(row(a.Index));
        fake->adapters = std::move(adapters);
    }

    std::shared_ptr<FakeIpBackend> fake = std::make_shared<FakeIpBackend>();
    ScopedIpBackend inject;
    kestrel_test::TempRoot root;
};

} // namespace

TEST_F(MonitorTest, InterfacesComeChangeAndGo)
{
    setInterfaces({adapter(2, {{"192.0.2.5", "255.255.255.0"}})});
    CIpMonitor monitor;
    Recorder seen(monitor);
    ASSERT_EQ(CIpMonitor::hostInfo().interfaceCount(), 1);

    // A new interface without an address says nothing until it gets one.
    setInterfaces({adapter(2, {{"192.0.2.5", "255.255.255.0"}}), adapter(3, {})});
    CIpMonitorDrv::instance()->checkHostChanges();
    EXPECT_EQ(seen.added.size(), 0u);
    setInterfaces({adapter(2, {{"192.0.2.5", "255.255.255.0"}}), adapter(3, {{"198.51.100.9", "255.255.255.0"}})});
    CIpMonitorDrv::instance()->checkHostChanges();
    ASSERT_EQ(seen.added.size(), 1u);
    EXPECT_EQ(seen.added.at(0).index(), 3u);

    // Only the prefix of the first address changes.
    setInterfaces({adapter(2, {{"192.0.2.5", "255.255.0.0"}}), adapter(3, {{"198.51.100.9", "255.255.255.0"}})});
    CIpMonitorDrv::instance()->checkHostChanges();
    ASSERT_EQ(seen.changed.size(), 1u);
    EXPECT_EQ(seen.changed.at(0).first.address(0).storedPrefixLength(), 24);
    EXPECT_EQ(seen.changed.at(0).second.address(0).storedPrefixLength(), 16);

    setInterfaces({adapter(3, {{"198.51.100.9", "255.255.255.0"}})});
    CIpMonitorDrv::instance()->checkHostChanges();
    ASSERT_EQ(seen.removed.size(), 1u);
    EXPECT_EQ(seen.removed.at(0).index(), 2u);
    EXPECT_EQ(CIpMonitor::hostInfo().interfaceCount(), 1);
}

TEST_F(MonitorTest, LosingAllAddressesIsNoChangeAndKeepsTheOldReading)
{
    setInterfaces({adapter(2, {{"192.0.2.5", "255.255.255.0"}})});
    CIpMonitor monitor;
    Recorder seen(monitor);
    setInterfaces({adapter(2, {})});
    CIpMonitorDrv::instance()->checkHostChanges();
    EXPECT_EQ(seen.added.size() + seen.removed.size() + seen.changed.size(), 0u);
    EXPECT_EQ(CIpMonitor::hostInfo().findInterface(2)->address(0).toString(), QStringLiteral("192.0.2.5"));
}

TEST_F(MonitorTest, SharedDriverLivesFromFirstToLastMonitor)
{
    setInterfaces({adapter(2, {{"192.0.2.5", "255.255.255.0"}})});
    EXPECT_EQ(CIpMonitorDrv::instance(), nullptr);
    auto first = std::make_unique<CIpMonitor>();
    CIpMonitorDrv *driver = CIpMonitorDrv::instance();
    ASSERT_NE(driver, nullptr);
    {
        CIpMonitor second;
        EXPECT_EQ(CIpMonitorDrv::instance(), driver);
        Recorder a1(*first), a2(second);
        setInterfaces({adapter(2, {{"192.0.2.5", "255.255.255.0"}}), adapter(4, {{"203.0.113.1", "255.255.255.0"}})});
        driver->checkHostChanges();
        EXPECT_EQ(a1.added.size(), 1u);
        EXPECT_EQ(a2.added.size(), 1u);
    }
    EXPECT_EQ(CIpMonitorDrv::instance(), driver);
    first.reset();
    EXPECT_EQ(CIpMonitorDrv::instance(), nullptr);
}

TEST_F(MonitorTest, LastMonitorDeletedFromItsOwnSignalLeavesTheDriverToFinishFirst)
{
    setInterfaces({adapter(2, {{"192.0.2.5", "255.255.255.0"}})});
    auto *monitor = new CIpMonitor;
    CIpMonitorDrv *driver = CIpMonitorDrv::instance();
    int removed = 0;
    QObject::connect(monitor, &CIpMonitor::interfaceRemoved, [&](const CIpInterface &) {
        ++removed;
        delete monitor; // the last one: the driver is still walking its lists
        monitor = nullptr;
    });
    // One interface goes and one comes: the driver goes on after the first signal.
    setInterfaces({adapter(3, {{"198.51.100.9", "255.255.255.0"}})});
    driver->checkHostChanges();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(CIpMonitorDrv::instance(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A new monitor gets a fresh driver that reads the current picture.
    CIpMonitor next;
    ASSERT_NE(CIpMonitorDrv::instance(), nullptr);
    ASSERT_NE(CIpMonitor::hostInfo().findInterface(3), nullptr);
}
