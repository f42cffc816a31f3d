// The Linux back-end against a real network namespace with a veth pair
// kia 192.0.2.1/24 <-> kib 198.51.100.7/25.
#include "platform/ip/ip.h"

#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>
#include <poll.h>
#include <gtest/gtest.h>

namespace {

// Wraps inet_addr, which returns the address in network byte order, so every comparison below
// expects the back-end's tables to hold addresses in network order as well.
DWORD addr(const char *text)
{
    return inet_addr(text);
}

// Linear search by wszName that returns nullptr when no row has that name, which is why callers
// assert on the result before dereferencing it.
const MIB_IFROW *row(const std::vector<MIB_IFROW> &table, const std::string &name)
{
    for (const MIB_IFROW &r : table)
        if (r.wszName == name)
            return &r;
    return nullptr;
}

// Same lookup as row, but over the adapter list and keyed on AdapterName.
const IP_ADAPTER_INFO *adapter(const std::vector<IP_ADAPTER_INFO> &list, const std::string &name)
{
    for (const IP_ADAPTER_INFO &a : list)
        if (a.AdapterName == name)
            return &a;
    return nullptr;
}

} // namespace

TEST(LinuxIp, InterfaceTableHasTypesMacsAndState)
{
    std::vector<MIB_IFROW> table;
    ASSERT_EQ(GetIfTable(table, true), DWORD(ERROR_SUCCESS));
    // With true as the second argument, the table is expected to come back in ascending dwIndex
    // order.
    ASSERT_TRUE(std::is_sorted(table.begin(), table.end(), [](auto &a, auto &b) { return a.dwIndex < b.dwIndex; }));
    const MIB_IFROW *lo = row(table, "lo"), *kia = row(table, "kia");
    ASSERT_TRUE(lo && kia);
    EXPECT_EQ(lo->dwType, MIB_IF_TYPE_LOOPBACK);
    EXPECT_EQ(kia->dwType, MIB_IF_TYPE_ETHERNET);
    EXPECT_EQ(kia->dwPhysAddrLen, 6u);
    EXPECT_EQ(kia->dwOperStatus, 1u);
    EXPECT_EQ(kia->bDescr, "kia");
}

TEST(LinuxIp, AddressTableAndAdapterListCarryAddressesMasksAndGateways)
{
    // Adds a default route through kia so that kia's GatewayList and the forward table both have a
    // gateway to report.
    ASSERT_EQ(std::system("ip route add default via 192.0.2.254 dev kia"), 0);
    // The finite valid and preferred lifetimes are what the checks below rely on to make kib
    // report DhcpEnabled 1, while kia's permanent address gives 0.
    ASSERT_EQ(std::system("ip addr add 203.0.113.5/24 dev kib valid_lft 100 preferred_lft 100"), 0);

    std::vector<MIB_IFROW> ifs;
    GetIfTable(ifs, true);
    const DWORD kiaIndex = row(ifs, "kia")->dwIndex;

    std::vector<MIB_IPADDRROW> addrs;
    ASSERT_EQ(GetIpAddrTable(addrs, true), DWORD(ERROR_SUCCESS));
    const auto it = std::find_if(addrs.begin(), addrs.end(), [](auto &r) { return r.dwAddr == addr("192.0.2.1"); });
    ASSERT_NE(it, addrs.end());
    EXPECT_EQ(it->dwIndex, kiaIndex);
    EXPECT_EQ(it->dwMask, addr("255.255.255.0"));

    std::vector<IP_ADAPTER_INFO> list;
    ASSERT_EQ(GetAdaptersInfo(list), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(adapter(list, "lo"), nullptr) << "no loopback in the adapter list";
    const IP_ADAPTER_INFO *kia = adapter(list, "kia"), *kib = adapter(list, "kib");
    ASSERT_TRUE(kia && kib);
    ASSERT_EQ(kia->IpAddressList.size(), 1u);
    EXPECT_EQ(kia->IpAddressList[0].IpAddress, "192.0.2.1");
    EXPECT_EQ(kia->IpAddressList[0].IpMask, "255.255.255.0");
    ASSERT_FALSE(kia->GatewayList.empty());
    EXPECT_EQ(kia->GatewayList[0].IpAddress, "192.0.2.254");
    EXPECT_EQ(kia->DhcpEnabled, 0u) << "an address set by hand";
    ASSERT_EQ(kib->IpAddressList.size(), 2u);
    EXPECT_EQ(kib->IpAddressList[0].IpMask, "255.255.255.128");
    EXPECT_EQ(kib->DhcpEnabled, 1u) << "an address with a lease time";

    std::vector<MIB_IPFORWARDROW> routes;
    GetIpForwardTable(routes, true);
    const auto def = std::find_if(routes.begin(), routes.end(), [](auto &r) { return r.dwForwardDest == 0; });
    ASSERT_NE(def, routes.end());
    EXPECT_EQ(def->dwForwardNextHop, addr("192.0.2.254"));
    EXPECT_EQ(def->dwForwardIfIndex, kiaIndex);
    EXPECT_EQ(def->dwForwardType, MIB_IPROUTE_TYPE_INDIRECT);

    std::system("ip addr del 203.0.113.5/24 dev kib");
    std::system("ip route del default");
}

TEST(LinuxIp, NdisQueryReadsLinkStateAndCounters)
{
    // status starts at 99 so that a call which writes nothing cannot pass for
    // NdisMediaStateConnected.
    DWORD status = 99, written = 0;
    ASSERT_EQ(NdisQueryGlobalStats("kia", OID_GEN_MEDIA_CONNECT_STATUS, &status, 4, &written), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(status, NdisMediaStateConnected);
    unsigned long long bytes = 0;
    ASSERT_EQ(NdisQueryGlobalStats("kia", OID_GEN_DIRECTED_BYTES_XMIT, &bytes, 8, &written), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(written, 8u);
    // The byte counter needs 8 bytes, so a 4-byte buffer is refused with ERROR_INSUFFICIENT_BUFFER
    // instead of being filled with a truncated value.
    EXPECT_EQ(NdisQueryGlobalStats("kia", OID_GEN_DIRECTED_BYTES_XMIT, &bytes, 4, &written),
              DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Unknown names, the empty name and names with dot components or slashes all fail the same way
    // as a missing interface, and written is reset to 0 each time.
    for (const char *bad : {"nosuch0", "../kia", "..", "", "kia/../../etc"}) {
        EXPECT_EQ(NdisQueryGlobalStats(bad, OID_GEN_MEDIA_CONNECT_STATUS, &status, 4, &written),
                  DWORD(ERROR_FILE_NOT_FOUND)) << bad;
        EXPECT_EQ(written, 0u);
    }
}

TEST(LinuxIp, EchoToOwnAddressAnswersWithThePayload)
{
    const std::string data(32, 'E');
    IP_OPTION_INFORMATION options;
    const ICMP_ECHO_REPLY r = IcmpSendEcho(addr("192.0.2.1"), data, options, 1000);
    ASSERT_TRUE(r.Probed) << "error " << r.Error;
    EXPECT_EQ(r.Status, IP_SUCCESS);
    EXPECT_EQ(r.Address, addr("192.0.2.1"));
    EXPECT_EQ(r.Data, data);
}

TEST(LinuxIp, EchoToSilentNeighbourTimesOutButCountsAsProbed)
{
    IP_OPTION_INFORMATION options;
    const ICMP_ECHO_REPLY r = IcmpSendEcho(addr("192.0.2.77"), std::string(32, 'E'), options, 200);
    EXPECT_TRUE(r.Probed);
    EXPECT_NE(r.Status, IP_SUCCESS);
}

TEST(LinuxIp, NetworkParamsGiveTheHostName)
{
    FIXED_INFO info;
    ASSERT_EQ(GetNetworkParams(info), DWORD(ERROR_SUCCESS));
    EXPECT_FALSE(info.HostName.empty());
}

TEST(LinuxIp, AddressChangeNotificationWakesUpOnANewAddress)
{
    LONG error = 0;
    // Returns a descriptor to poll on, and on failure reports the reason through error.
    const int fd = NotifyAddrChange(&error);
    ASSERT_GE(fd, 0) << error;
    // Draining returns false while no change is pending and true once one has been consumed.
    EXPECT_FALSE(IpDrainAddressChange(fd)) << "nothing yet";
    ASSERT_EQ(std::system("ip addr add 203.0.113.9/24 dev kia"), 0);
    pollfd p{fd, POLLIN, 0};
    // Waits up to 2000 ms for the descriptor to become readable after the address is added.
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_TRUE(IpDrainAddressChange(fd));
    std::system("ip addr del 203.0.113.9/24 dev kia");
    IpCloseAddressChange(fd);
}
