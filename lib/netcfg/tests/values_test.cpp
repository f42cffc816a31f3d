// Address, list, hardware-address, interface and host values.
#include "lib/netcfg/iphostinfo.h"

#include <gtest/gtest.h>

namespace {

CIpAddress addr(const char *text) { return CIpAddress(QString::fromLatin1(text)); }

} // namespace

TEST(CIpAddress, TextWithAndWithoutPrefix)
{
    struct Case { const char *text; const char *plain; int stored; const char *withPrefix; };
    const Case cases[] = {
        {"10.1.2.3/26", "10.1.2.3", 26, "10.1.2.3/26"},
        {"10.1.2.3", "10.1.2.3", 0, "10.1.2.3/8"},
        {"172.16.0.1", "172.16.0.1", 0, "172.16.0.1/16"},
        {"192.168.1.0/abc", "192.168.1.0", 0, "192.168.1.0/24"},
        {"0.0.0.0", "0.0.0.0", 0, "0.0.0.0/32"},
        {"224.0.0.103", "224.0.0.103", 0, "224.0.0.103/32"},
    };
    for (const Case &c : cases) {
        const CIpAddress a = addr(c.text);
        EXPECT_TRUE(a.isValid()) << c.text;
        EXPECT_EQ(a.toString(), QLatin1String(c.plain)) << c.text;
        EXPECT_EQ(a.storedPrefixLength(), c.stored) << c.text;
        EXPECT_EQ(a.toString(true), QLatin1String(c.withPrefix)) << c.text;
    }
}

TEST(CIpAddress, TextThatDoesNotParseIsInvalidWithValueZero)
{
    for (const char *text : {"router", "300.1.2.3", "1.2.3.4.5", "::1", "10.0.0.x/24"}) {
        const CIpAddress a = addr(text);
        EXPECT_FALSE(a.isValid()) << text;
        EXPECT_EQ(a.value(), 0u) << text;
        EXPECT_TRUE(a.toString(true).isEmpty()) << text;
    }
    CIpAddress kept = addr("192.0.2.9/24");
    kept.setAddress(QString());
    EXPECT_EQ(kept.toString(true), QStringLiteral("192.0.2.9/24")) << "an empty text changes nothing";
}

TEST(CIpAddress, MasksToPrefixes)
{
    EXPECT_EQ(CIpAddress(QStringLiteral("10.0.0.1"), QStringLiteral("255.255.255.0")).storedPrefixLength(), 24);
    EXPECT_EQ(CIpAddress(QStringLiteral("10.0.0.1"), QStringLiteral("255.255.0.255")).storedPrefixLength(), 0);
    EXPECT_EQ(CIpAddress::prefixFromMask(QStringLiteral("255.0.255.0")), 0);
    EXPECT_EQ(CIpAddress::prefixFromMask(QStringLiteral("255.255.255.255")), 32);
    EXPECT_EQ(CIpAddress::prefixFromMask(QString()), 0);
    EXPECT_EQ(CIpAddress::maskTextFromPrefix(20), QStringLiteral("255.255.240.0"));
    EXPECT_EQ(addr("192.0.2.1").maskText(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(addr("192.0.2.1/40").netmask(), 0xFFFFFFFFu) << "an absurd prefix must not shift past 32 bits";
}

TEST(CIpAddress, SubnetArithmetic)
{
    const CIpAddress a(0xC0A8014Du, 24); // 192.168.1.77/24
    EXPECT_EQ(a.network().toString(true), QStringLiteral("192.168.1.0/24"));
    EXPECT_EQ(a.network().storedPrefixLength(), 0);
    EXPECT_EQ(a.firstHost().toString(true), QStringLiteral("192.168.1.1/24"));
    EXPECT_EQ(a.lastHost().toString(true), QStringLiteral("192.168.1.254/24"));
    EXPECT_EQ(addr("192.168.1.254/24").nextHost().toString(true), QStringLiteral("192.168.1.1/24"));
    EXPECT_EQ(a.nextHost().toString(true), QStringLiteral("192.168.1.78/24"));
}

TEST(CIpAddress, Check)
{
    struct Case { CIpAddress a; bool host; int result; };
    const Case cases[] = {
        {addr("192.168.1.255/24"), true, 1}, {CIpAddress(0xC0A8010Au, 31), true, 2}, {addr("10.0.0.1"), true, 0},
        {addr("255.255.255.255"), false, 1}, {addr("0.0.0.0"), false, 1}, {addr("127.0.0.1"), true, 1},
        {addr("127.0.0.1"), false, 0}, {CIpAddress(0x0A000001u, 33), false, 2}, {addr("10.0.0.0/8"), true, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a.check(c.host), c.result) << qPrintable(c.a.toString(true)) << " host=" << c.host;
}

TEST(CIpAddress, EqualityRespectsStoredPrefixUnlessIgnored)
{
    EXPECT_NE(addr("10.0.0.1/8"), addr("10.0.0.1"));
    EXPECT_TRUE(addr("10.0.0.1/8").isEqual(addr("10.0.0.1"), true));
    EXPECT_EQ(addr("10.0.0.1/8"), CIpAddress(0x0A000001u, 8));
}

TEST(CIpAddressList, FromTextJoinAndSharing)
{
    const CIpAddressList list(QStringLiteral("10.0.0.1, 10.0.0.2;;10.0.0.3"));
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.toString(), QStringLiteral("10.0.0.1; 10.0.0.2; 10.0.0.3"));
    EXPECT_EQ(list.join(QStringLiteral(","), true), QStringLiteral("10.0.0.1/8,10.0.0.2/8,10.0.0.3/8"));
    CIpAddressList copy = list;
    EXPECT_TRUE(copy.isSharedWith(list));
    copy.append(addr("10.0.0.4"));
    EXPECT_FALSE(copy.isSharedWith(list));
    EXPECT_EQ(list.count(), 3);
    CIpAddressList one;
    one = addr("192.0.2.1");
    EXPECT_EQ(one.count(), 1);
    EXPECT_EQ(CIpAddressList().toString(), QString());
}

TEST(CMacAddress, ParsesDashesOrColonsAndPrints)
{
    struct Case { const char *text; const char *printed; bool valid; };
    const Case cases[] = {
        {"00-1a-2B-3c-4D-5e", "00-1A-2B-3C-4D-5E", true},
        {"00:1a:2b:3c:4d:5e", "00-1A-2B-3C-4D-5E", true},
        {"0-1-2-3-4-5", "00-01-02-03-04-05", true},
        {"00-1a-2b", "00-00-00-00-00-00", false},
        {"garbage", "00-00-00-00-00-00", false},
    };
    for (const Case &c : cases) {
        const CMacAddress m{QString::fromLatin1(c.text)};
        EXPECT_EQ(m.toString(), QLatin1String(c.printed)) << c.text;
        EXPECT_EQ(m.isValid(), c.valid) << c.text;
    }
    EXPECT_FALSE(CMacAddress().isValid());
    EXPECT_TRUE(CMacAddress() == CMacAddress(QStringLiteral("00-00-00-00-00-00"))) << "flags are not compared";
}

TEST(CIpInterface, OutOfRangeLookupsGiveTheNullAddress)
{
    CIpInterface i(7);
    i.addAddress(addr("192.0.2.1/24"));
    EXPECT_EQ(i.address(0).toString(), QStringLiteral("192.0.2.1"));
    EXPECT_FALSE(i.address(5).isValid());
    EXPECT_EQ(i.address(5).value(), 0u);
    EXPECT_FALSE(i.gateway(0).isValid());
    EXPECT_FALSE(i.dnsServer(3).isValid());
}

TEST(CIpInterface, AddingAnAddressClearsDhcpEnabledButKeepsKnownAndServer)
{
    CIpInterface i(1);
    i.setDhcp(true, addr("192.0.2.254"));
    i.addAddress(addr("192.0.2.10"));
    EXPECT_TRUE(i.isDhcpKnown());
    EXPECT_FALSE(i.isDhcpEnabled());
    EXPECT_EQ(i.dhcpServer().toString(), QStringLiteral("192.0.2.254"));
    i.setDhcp(false, addr("198.51.100.1"));
    EXPECT_EQ(i.dhcpServer().toString(), QStringLiteral("192.0.2.254")) << "server kept when disabled";
}

TEST(CIpInterface, EqualityIgnoresDescriptionAndMacButNotAddresses)
{
    CIpInterface a(3), b(3);
    a.addAddress(addr("192.0.2.1"));
    b.addAddress(addr("192.0.2.1/24"));
    a.setDescription(QStringLiteral("one"));
    b.setMacAddress(CMacAddress(QStringLiteral("00-11-22-33-44-55")));
    EXPECT_TRUE(a == b) << "prefixes do not take part";
    b.addGateway(addr("192.0.2.254"));
    EXPECT_FALSE(a == b);
}

TEST(CIpInterface, CopiesAreIndependentAndCountersCombineHalves)
{
    CIpInterface a(2);
    a.addAddress(addr("192.0.2.1"));
    CIpInterface b = a;
    b.addAddress(addr("192.0.2.2"), true);
    EXPECT_EQ(a.addressCount(), 1);
    EXPECT_EQ(b.address(0).toString(), QStringLiteral("192.0.2.2"));
    b.setByteCounters(1u, 2u, 3u, 0u);
    EXPECT_EQ(b.bytesReceived(), (quint64(2) << 32) + 1);
    EXPECT_EQ(b.bytesSent(), 3u);
    EXPECT_EQ(b.friendlyName(), QLatin1String(""));
    EXPECT_FALSE(b.friendlyName().isNull());
    b.setMediaState(CIpInterface::MediaDisconnected);
    EXPECT_EQ(b.linkStatusText(), QStringLiteral("Disconnected"));
    EXPECT_EQ(a.linkStatusText(), QString());
}

TEST(CIpHostInfo, OrdinalsLookupsAndIteration)
{
    CIpHostInfo info;
    EXPECT_EQ(info.findInterfaceByAddress(QHostAddress(quint32(0))), nullptr);
    CIpInterface lo(1), eth(4);
    lo.addAddress(CIpAddress(0x7F000001u, 0));
    eth.addAddress(addr("192.0.2.1/24"));
    eth.addAddress(addr("198.51.100.1/24"));
    info.addInterface(lo);
    info.addInterface(eth);
    EXPECT_EQ(eth.ordinal(), 2u);
    EXPECT_EQ(info.findInterface(4)->ordinal(), 2u);
    EXPECT_EQ(info.findInterface(9), nullptr);
    EXPECT_EQ(info.findInterfaceByAddress(QHostAddress(QStringLiteral("198.51.100.1")))->index(), 4u);
    EXPECT_EQ(info.findInterfaceByAddress(QHostAddress(quint32(0)))->index(), 1u);
    EXPECT_EQ(info.findInterfaceByAddress(QHostAddress(QStringLiteral("203.0.113.1"))), nullptr);

    CIpHostInfo copy = info;
    copy.findInterface(4)->setDescription(QStringLiteral("changed"));
    EXPECT_EQ(info.findInterface(4)->description(), QString());

    QList<quint32> seen;
    for (CIpInterface *i = info.firstInterface(); i; i = info.nextInterface())
        seen << i->index();
    EXPECT_EQ(seen, (QList<quint32>{1, 4}));
}
