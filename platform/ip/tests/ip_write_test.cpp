// The netlink and resolver writers on their own, in a namespace with a
// private /etc: what they refuse, what they keep, and the address-change
// wait the device finder's watcher uses.
#include <QProcess>
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/ip/ip.h"

namespace {

// Returns an empty string when the file cannot be opened.
std::string ReadFile(const char *path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class IpWrite : public ::testing::Test
{
protected:
    // if_nametoindex gives 0 when kxa is missing, which is why the first test asserts the index is
    // non-zero.
    const DWORD m_link = ::if_nametoindex("kxa");
    const DWORD m_mask = ::inet_addr("255.255.255.0");
};

TEST_F(IpWrite, AddressesAndRoutesAreCheckedAndAcknowledged)
{
    ASSERT_NE(m_link, 0u);
    EXPECT_EQ(AddIPAddress(::inet_addr("198.51.100.9"), ::inet_addr("255.0.255.0"), m_link),
              DWORD(ERROR_INVALID_PARAMETER)) << "a mask that is no run of ones";
    // An index with no link behind it is an invalid parameter, not a kernel error passed through.
    EXPECT_EQ(AddIPAddress(::inet_addr("198.51.100.9"), m_mask, 9999), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(AddIPAddress(::inet_addr("198.51.100.9"), m_mask, m_link), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(AddIPAddress(::inet_addr("198.51.100.9"), m_mask, m_link), DWORD(ERROR_ALREADY_EXISTS));

    MIB_IPFORWARDROW route;
    route.dwForwardDest = ::inet_addr("203.0.113.0");
    route.dwForwardMask = m_mask;
    route.dwForwardNextHop = ::inet_addr("198.51.100.1");
    route.dwForwardIfIndex = m_link;
    ASSERT_EQ(CreateIpForwardEntry(route), DWORD(ERROR_SUCCESS));
    std::vector<MIB_IPFORWARDROW> table;
    // With false the table may come unsorted, so only membership is checked.
    GetIpForwardTable(table, false);
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const MIB_IPFORWARDROW &r) {
        return r.dwForwardDest == route.dwForwardDest && r.dwForwardNextHop == route.dwForwardNextHop &&
               r.dwForwardIfIndex == m_link;
    }));
    EXPECT_EQ(DeleteIpForwardEntry(route), DWORD(ERROR_SUCCESS));
    EXPECT_NE(DeleteIpForwardEntry(route), DWORD(ERROR_SUCCESS)) << "a route that is gone cannot go again";

    ASSERT_EQ(DeleteIPAddress(::inet_addr("198.51.100.9"), m_mask, m_link), DWORD(ERROR_SUCCESS));
    EXPECT_NE(DeleteIPAddress(::inet_addr("198.51.100.9"), m_mask, m_link), DWORD(ERROR_SUCCESS));

    std::vector<IP_ADAPTER_INDEX_MAP> interfaces;
    ASSERT_EQ(GetInterfaceInfo(interfaces), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(std::none_of(interfaces.begin(), interfaces.end(),
                             [](const IP_ADAPTER_INDEX_MAP &e) { return e.Name == "lo"; }));
    EXPECT_TRUE(std::any_of(interfaces.begin(), interfaces.end(),
                            [&](const IP_ADAPTER_INDEX_MAP &e) { return e.Name == "kxa" && e.Index == m_link; }));
    // Renewing a link index that does not exist reports ERROR_INVALID_INDEX.
    EXPECT_EQ(IpRenewAddress({9999, "gone0"}), DWORD(ERROR_INVALID_INDEX));
}

TEST_F(IpWrite, ResolverKeepsItsOtherLinesAndItsLink)
{
    // The resolver file is a link to a plain file elsewhere: that file is
    // replaced, the link stays.
    ::unlink("/etc/resolv.conf");
    std::ofstream("/run/resolv.test") << "domain example.test\nnameserver 192.0.2.9\noptions rotate\n";
    ASSERT_EQ(::symlink("/run/resolv.test", "/etc/resolv.conf"), 0);
    // One unparsable entry rejects the whole list, and the file is left byte for byte unchanged.
    EXPECT_EQ(SetDnsServerList(m_link, {"198.51.100.53", "bad"}), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ReadFile("/run/resolv.test"), "domain example.test\nnameserver 192.0.2.9\noptions rotate\n")
        << "a refused list changes nothing";
    // The new nameserver lines replace the old one at its position, while the domain and options
    // lines keep their places and order.
    ASSERT_EQ(SetDnsServerList(m_link, {"198.51.100.53", "203.0.113.53"}), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(ReadFile("/run/resolv.test"),
              "domain example.test\nnameserver 198.51.100.53\nnameserver 203.0.113.53\noptions rotate\n");
    struct stat st {};
    // lstat shows /etc/resolv.conf is still a symlink, and stat follows it to check that the
    // rewritten target has mode 0644.
    ASSERT_EQ(::lstat("/etc/resolv.conf", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat("/run/resolv.test", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // An empty list removes every nameserver line and keeps the rest of the file.
    ASSERT_EQ(SetDnsServerList(m_link, {}), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(ReadFile("/run/resolv.test"), "domain example.test\noptions rotate\n");
    EXPECT_EQ(GetLinkOwner(m_link), IpLinkOwner::Netlink);
}

TEST_F(IpWrite, AddressChangeWaitIsWokenAndCancelled)
{
    IpAddressChangeWait wait;
    ASSERT_TRUE(wait.IsArmed());
    EXPECT_EQ(wait.Wait(50), IpAddressChangeWait::TimedOut);
    // The address is added from another thread while this thread is already blocked in Wait, which
    // should return Changed.
    std::thread writer([&] { AddIPAddress(::inet_addr("198.51.100.10"), m_mask, m_link); });
    EXPECT_EQ(wait.Wait(10000), IpAddressChangeWait::Changed);
    writer.join();
    DeleteIPAddress(::inet_addr("198.51.100.10"), m_mask, m_link);

    IpAddressChangeWait idle;
    // Cancel may run before or after Wait starts. Because cancellation is sticky, Wait(-1), which
    // has no time limit, still returns Cancelled either way instead of blocking.
    std::thread canceller([&] { idle.Cancel(); });
    EXPECT_EQ(idle.Wait(-1), IpAddressChangeWait::Cancelled);
    canceller.join();
    EXPECT_EQ(idle.Wait(-1), IpAddressChangeWait::Cancelled) << "a cancelled wait stays cancelled";
}

} // namespace
