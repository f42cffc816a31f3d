// The PC's TCP/IP settings changed for real: the PC end of a veth pair in
// this namespace, the router end in a peer namespace where dnsmasq serves
// DHCP. /etc, /run and /var/lib/dhcp are private to the test (netns-run
// --private-etc), so the resolver and DHCP client writes are thrown away.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>
#include <sstream>

#include "platform/ip/ip.h"
#include "setupwiz/hostnet/hostnetconfig.h"
#include "setupwiz/hostnet/iphelper.h"
#include "setupwiz/hostnet/ping.h"
#include "setupwiz/util/registry.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;

namespace {

const char *const kLink = "kwa";

std::string ReadFile(const char *path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Live : public kestrel_test::TempRootTest
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_dnsmasq = new QProcess;
        const QString peer = QString::fromLocal8Bit(qgetenv("KESTREL_PEER_NS_PID"));
        ASSERT_FALSE(peer.isEmpty()) << "run through netns-run --peer-ns";
        s_dnsmasq->start("nsenter", {"-t", peer, "-n", "dnsmasq", "--keep-in-foreground", "--no-resolv",
                                     "--no-hosts", "--port=0", "--interface=kwb", "--bind-interfaces",
                                     "--dhcp-authoritative",
                                     "--dhcp-range=203.0.113.100,203.0.113.150,255.255.255.0,2m",
                                     "--dhcp-option=3,203.0.113.1", "--dhcp-option=6,203.0.113.53",
                                     "--dhcp-leasefile=" + s_dir->filePath("leases"),
                                     "--pid-file=" + s_dir->filePath("pid"), "--conf-file=/dev/null",
                                     "--user=root", "--log-facility=" + s_dir->filePath("log")});
        ASSERT_TRUE(s_dnsmasq->waitForStarted(5000));
    }

    static void TearDownTestSuite()
    {
        s_dnsmasq->terminate();
        s_dnsmasq->waitForFinished(5000);
        delete s_dnsmasq;
        delete s_dir;
    }

    void SetUp() override
    {
        m_index = ::if_nametoindex(kLink);
        ASSERT_NE(m_index, 0u);
        // Every test starts from one static address and a known resolver.
        ::SetDhcpEnabled(m_index, false);
        std::vector<IP_ADAPTER_INFO> adapters;
        ::GetAdaptersInfo(adapters);
        for (const IP_ADAPTER_INFO &a : adapters) {
            if (a.Index != m_index)
                continue;
            for (const IP_ADDR_STRING &address : a.IpAddressList)
                ::DeleteIPAddress(::inet_addr(address.IpAddress.c_str()), ::inet_addr(address.IpMask.c_str()), m_index);
        }
        ASSERT_EQ(::AddIPAddress(::inet_addr("203.0.113.10"), ::inet_addr("255.255.255.0"), m_index),
                  DWORD(ERROR_SUCCESS));
        std::ofstream("/etc/resolv.conf") << "# written by the test\nsearch example.test\nnameserver 192.0.2.9\n"
                                             "options ndots:1\nnameserver 192.0.2.10\n";
    }

    void TearDown() override { ::SetDhcpEnabled(m_index, false); }

    CAdapterInfo Current()
    {
        CAdapterList list = m_config.GetHostInfo();
        const CAdapterInfo *adapter = list.FindById(int(m_index));
        return adapter ? *adapter : CAdapterInfo();
    }

    static QTemporaryDir *s_dir;
    static QProcess *s_dnsmasq;
    DWORD m_index = 0;
    CHostNetConfig m_config;
};

QTemporaryDir *Live::s_dir = nullptr;
QProcess *Live::s_dnsmasq = nullptr;

TEST_F(Live, StaticSettingsReachTheLinkAndReadBack)
{
    CAdapterInfo wanted = Current();
    ASSERT_EQ(wanted.GetName(), kLink);
    EXPECT_EQ(m_config.GetLinkOwner(wanted), IpLinkOwner::Netlink);
    EXPECT_TRUE(m_config.CanModify());
    wanted.GetAddresses().RemoveAll();
    wanted.AddAddress(CIpAddress("203.0.113.20/24"));
    wanted.GetGateways().RemoveAll();
    wanted.AddGateway(CIpAddress("203.0.113.1"));
    wanted.GetDnsServers().RemoveAll();
    wanted.AddDnsServer(CIpAddress("203.0.113.53"));
    wanted.AddDnsServer(CIpAddress("198.51.100.53"));
    ASSERT_TRUE(m_config.ApplyAdapter(wanted));

    // What the kernel and the resolver file hold now.
    std::vector<IP_ADAPTER_INFO> adapters;
    ASSERT_EQ(::GetAdaptersInfo(adapters), DWORD(ERROR_SUCCESS));
    const auto record = std::find_if(adapters.begin(), adapters.end(),
                                     [&](const IP_ADAPTER_INFO &a) { return a.Index == m_index; });
    ASSERT_NE(record, adapters.end());
    ASSERT_EQ(record->IpAddressList.size(), 1u);
    EXPECT_EQ(record->IpAddressList[0].IpAddress, "203.0.113.20");
    ASSERT_EQ(record->GatewayList.size(), 1u);
    EXPECT_EQ(record->GatewayList[0].IpAddress, "203.0.113.1");
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), "# written by the test\nsearch example.test\nnameserver 203.0.113.53\n"
                                            "nameserver 198.51.100.53\noptions ndots:1\n")
        << "the other lines stay where they were";

    const CAdapterInfo after = Current();
    EXPECT_EQ(after.GetAddresses().Format("; ", true), "203.0.113.20/24");
    EXPECT_EQ(after.GetGateways().ToString(), "203.0.113.1");
    EXPECT_EQ(after.GetDnsServers().ToString(), "203.0.113.53; 198.51.100.53");
    EXPECT_FALSE(after.IsDhcpEnabled());

    // The registry keeps the settings where the programs read them.
    CRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\kwa"));
    EXPECT_EQ(reg.GetMultiString("IPAddress"), std::vector<std::string>{"203.0.113.20"});
    EXPECT_EQ(reg.GetString("NameServer"), "203.0.113.53,198.51.100.53");
}

TEST_F(Live, DhcpGetsALeaseGivesItBackAndRenewsIt)
{
    CAdapterInfo wanted = Current();
    wanted.SetDhcpEnabled(true);
    ASSERT_TRUE(m_config.ApplyAdapter(wanted));
    CAdapterInfo leased = Current();
    EXPECT_TRUE(leased.IsDhcpEnabled());
    ASSERT_EQ(leased.GetAddresses().GetCount(), 1) << leased.Dump();
    const std::uint32_t host = ntohl(leased.GetAddress(0).GetAddress());
    EXPECT_GE(host, ntohl(::inet_addr("203.0.113.100")));
    EXPECT_LE(host, ntohl(::inet_addr("203.0.113.150")));
    EXPECT_EQ(leased.GetDhcpServer().Format(false), "203.0.113.1");
    EXPECT_EQ(leased.GetGateways().ToString(), "203.0.113.1");
    EXPECT_EQ(leased.GetDnsServers().ToString(), "203.0.113.53");

    CIpHelper helper;
    ASSERT_TRUE(helper.IsUsable());
    EXPECT_EQ(helper.ReleaseAddress(m_index), 0u);
    std::vector<IP_ADAPTER_INFO> adapters;
    ::GetAdaptersInfo(adapters);
    for (const IP_ADAPTER_INFO &a : adapters) {
        if (a.Index == m_index) {
            EXPECT_TRUE(a.IpAddressList.empty()) << "the lease was given back";
        }
    }
    EXPECT_EQ(helper.RenewAddress(m_index), 0u);
    EXPECT_EQ(Current().GetAddresses().GetCount(), 1);
    EXPECT_EQ(helper.RenewAddress(9999), 1413u);

    // Back to a static address: the DHCP client stops.
    CAdapterInfo fixed = Current();
    fixed.SetDhcpEnabled(false);
    fixed.GetAddresses().RemoveAll();
    fixed.AddAddress(CIpAddress("203.0.113.30/24"));
    ASSERT_TRUE(m_config.ApplyAdapter(fixed));
    const CAdapterInfo after = Current();
    EXPECT_FALSE(after.IsDhcpEnabled());
    EXPECT_EQ(after.GetAddresses().Format("; ", true), "203.0.113.30/24");
    EXPECT_FALSE(QFile::exists("/run/dhclient.kwa.pid") &&
                 ::kill(QString(ReadFile("/run/dhclient.kwa.pid").c_str()).trimmed().toInt(), 0) == 0)
        << "no DHCP client left running";
}

TEST_F(Live, ArpAndEchoReachOnlyTheRouter)
{
    CIpHelper helper;
    EXPECT_NE(helper.SendArp(::inet_addr("203.0.113.1"), ::inet_addr("203.0.113.10")), 0u);
    EXPECT_EQ(helper.SendArp(::inet_addr("203.0.113.77"), ::inet_addr("203.0.113.10")), 0u);
    EXPECT_TRUE(IsHostReachable("203.0.113.1", 200));
    EXPECT_FALSE(IsHostReachable("203.0.113.77", 200));
}

} // namespace
