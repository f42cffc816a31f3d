// The monitor on the real host IP layer, in a namespace with a veth pair.
#include "lib/netcfg/ipmonitor.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "lib/netcfg/tests/monitor_recorder.h"
#include "tests/support/temp_root.h"

TEST(IpMonitorNetns, SeesAnAddressAddedAndRemovedWithinItsPeriod)
{
    kestrel_test::TempRoot root;
    CIpMonitor monitor;
    Recorder rec(monitor);
    const auto bound = CIpMonitorDrv::pollIntervalMs + 1000;

    // A new interface without an address says nothing...
    ASSERT_EQ(std::system("ip link add kmc type veth peer name kmd && ip link set kmc up && ip link set kmd up"), 0);
    kestrel_test::waitFor([] { return false; }, bound);
    EXPECT_TRUE(rec.added.empty());
    EXPECT_TRUE(rec.changed.empty());

    // ...until it gets one.
    ASSERT_EQ(std::system("ip addr add 198.51.100.20/24 dev kmc"), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !rec.added.empty(); }, bound));
    const CIpInterface seen = rec.added.at(0);
    EXPECT_EQ(seen.address(0).toString(true), QStringLiteral("198.51.100.20/24"));
    EXPECT_EQ(seen.adapterName(), QStringLiteral("kmc"));

    // A changed address is a change; a removed interface is a removal.
    ASSERT_EQ(std::system("ip addr del 198.51.100.20/24 dev kmc && ip addr add 198.51.100.19/24 dev kmc"), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !rec.changed.empty(); }, bound));
    EXPECT_EQ(rec.changed.at(0).second.address(0).toString(), QStringLiteral("198.51.100.19"));
    ASSERT_EQ(std::system("ip link del kmc"), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !rec.removed.empty(); }, bound));
    EXPECT_EQ(rec.removed.at(0).index(), seen.index());
}
