// UDP servers on real sockets in a namespace with a veth pair
// kua 192.0.2.1/24 <-> kub 198.51.100.1/24 and the loopback interface.
#include "lib/net/comnet/udpserver.h"

#include <cstdlib>

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "lib/netcfg/ipmonitor.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

const QHostAddress kGroup(QStringLiteral("224.0.0.103"));
const QHostAddress kKua(QStringLiteral("192.0.2.1"));
const QHostAddress kKub(QStringLiteral("198.51.100.1"));

struct Received {
    CIpInterface interface;
    CIpAddress sender;
    quint16 senderPort;
    QByteArray data;
};

// Records what a server reads.
struct Inbox {
    explicit Inbox(CUdpServer &server)
    {
        QObject::connect(&server,
                         qOverload<const CIpInterface &, const CIpAddress &, quint16, const QByteArray &>(&CUdpServer::readyRead),
                         [this](const CIpInterface &i, const CIpAddress &a, quint16 p, const QByteArray &d) {
                             items.push_back({i, a, p, d});
                         });
    }
    bool has(const QByteArray &data, const QHostAddress &on) const
    {
        for (const Received &r : items)
            if (r.data == data && r.interface.address(0).value() == on.toIPv4Address())
                return true;
        return false;
    }
    std::vector<Received> items;
};

CIpInterface interfaceWith(const QHostAddress &address)
{
    return *CIpMonitor::hostInfo().findInterfaceByAddress(address);
}

class UdpServerNetns : public kestrel_test::TempRootTest
{
protected:
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kua", "kub"}); }
};

} // namespace

TEST_F(UdpServerNetns, OneSocketPerInterfaceAddressLoopbackOnlyWhenAsked)
{
    CUdpServer server(4000, nullptr, "plain");
    server.open(false);
    EXPECT_TRUE(server.isOpen());
    EXPECT_EQ(server.socketCount(), 2) << "kua and kub";
    EXPECT_EQ(server.lastError(), CUdpServer::NoError);
    server.close();
    EXPECT_EQ(server.socketCount(), 0);
    server.open(true);
    EXPECT_EQ(server.socketCount(), 3) << "and loopback";
    EXPECT_TRUE(server.receivesOwn());
}

TEST_F(UdpServerNetns, BindAddressLimitsTheServerToOneInterface)
{
    CUdpServer server(4001, nullptr, "bound");
    server.setBindAddress(kKub);
    server.open(false);
    ASSERT_EQ(server.socketCount(), 1);
    EXPECT_EQ(server.port(interfaceWith(kKub)), 4001);
    EXPECT_EQ(server.port(interfaceWith(kKua)), 0);
}

TEST_F(UdpServerNetns, MulticastToTheGroupAndRepliesReachTheRightInterfacesSocket)
{
    CMulticastServer rx(3235, kGroup, nullptr, "mdap-rx");
    rx.setReceiveOwn(true);
    rx.open(false);
    CMulticastServer tx(0, kGroup, nullptr, "mdap-tx");
    tx.open(false);
    ASSERT_EQ(rx.socketCount(), 2);
    ASSERT_EQ(tx.socketCount(), 2);
    const CIpInterface kua = interfaceWith(kKua), kub = interfaceWith(kKub);
    const quint16 txPortKua = tx.port(kua);
    ASSERT_NE(txPortKua, 0);
    EXPECT_NE(txPortKua, tx.port(kub)) << "each interface has a socket of its own";

    Inbox rxBox(rx), txBox(tx);
    ASSERT_GT(tx.writeDatagram("SEARCH", 6, 3235, kua), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return rxBox.has("SEARCH", kKua); }, 3000));
    for (const Received &r : rxBox.items) {
        EXPECT_EQ(r.sender.toString(), QStringLiteral("192.0.2.1"));
        EXPECT_EQ(r.senderPort, txPortKua);
    }

    // The answer goes to the group on the asking socket's port, through the
    // other end of the wire; only the kua socket of the transmit server has it.
    ASSERT_GT(rx.writeDatagram("REPLY", 5, txPortKua, kub), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return txBox.has("REPLY", kKua); }, 3000));
    kestrel_test::waitFor([] { return false; }, 200);
    for (const Received &r : txBox.items)
        EXPECT_EQ(r.interface.index(), kua.index()) << "a reply reached another interface's socket";
}

TEST_F(UdpServerNetns, PortZeroSendsToTheGroupOnTheServersPortThroughEverySocket)
{
    CMulticastServer rx(3237, kGroup, nullptr, "rx");
    rx.setReceiveOwn(true);
    rx.open(false);
    Inbox box(rx);
    ASSERT_GT(rx.writeDatagram("all", 3, 0, CIpInterface::none()), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return box.has("all", kKua) && box.has("all", kKub); }, 3000));
}

TEST_F(UdpServerNetns, OwnDatagramsAreDroppedUnlessAskedFor)
{
    CMulticastServer deaf(3236, kGroup, nullptr, "deaf");
    deaf.open(false);
    CMulticastServer tx(0, kGroup, nullptr, "tx");
    tx.open(false);
    Inbox box(deaf);
    ASSERT_GT(tx.writeDatagram("x", 1, 3236, interfaceWith(kKua)), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return box.has("x", kKub); }, 3000)) << "the copy from the wire";
    kestrel_test::waitFor([] { return false; }, 200);
    EXPECT_FALSE(box.has("x", kKua)) << "the looped copy from this host's own address";
}

TEST_F(UdpServerNetns, UnicastToAnInterfaceAddressIsReportedForThatInterface)
{
    CUdpServer server(4002, nullptr, "uni");
    server.setReceiveOwn(true);
    server.open(false);
    Inbox box(server);
    QUdpSocket plain;
    plain.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    plain.writeDatagram("to-kub", kKub, 4002);
    plain.writeDatagram("to-kua", kKua, 4002);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return box.items.size() >= 2; }, 3000));
    EXPECT_TRUE(box.has("to-kub", kKub));
    EXPECT_TRUE(box.has("to-kua", kKua));
    EXPECT_EQ(box.items.size(), 2u) << "each datagram once";
}

TEST_F(UdpServerNetns, BroadcastLeavesThroughOneInterface)
{
    CBroadcastServer sender(4003, nullptr, "bootps");
    sender.open(false);
    CUdpServer listener(4004, nullptr, "bootpc");
    listener.open(false);
    Inbox box(listener);
    ASSERT_GT(sender.writeDatagramAll("OFFER", 5, QHostAddress::Broadcast, 4004), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !box.items.empty(); }, 3000));
    kestrel_test::waitFor([] { return false; }, 200);
    // Sent once, through one interface: the far end of that wire hears it (the
    // host's own looped copy is dropped as its own datagram).
    ASSERT_EQ(box.items.size(), 1u);
    const Received &r = box.items.front();
    EXPECT_EQ(r.data, QByteArray("OFFER"));
    EXPECT_NE(r.sender.value(), r.interface.address(0).value());
    EXPECT_TRUE(r.sender.value() == kKua.toIPv4Address() || r.sender.value() == kKub.toIPv4Address());
}

TEST_F(UdpServerNetns, SecondServerOnAPortInUseWithoutReuseReportsAlreadyBound)
{
    CUdpServer first(4005, nullptr, "first");
    first.setAddressReusable(false);
    first.open(false);
    ASSERT_EQ(first.socketCount(), 1) << "the first socket holds the wildcard port alone";
    EXPECT_EQ(first.lastError(), CUdpServer::AlreadyBound) << "the second interface could not bind";
    EXPECT_EQ(CUdpServer::errorText(first.lastError()), QStringLiteral("AlreadyBound"));
}

TEST_F(UdpServerNetns, FailedSocketOptionsSetTheDeviceErrorOnce)
{
    struct Case {
        const char *what;
        QHostAddress group;
        int joins;
        CUdpSocketDevice::Error error;
    };
    const Case cases[] = {
        {"a group that is no multicast address", QHostAddress(QStringLiteral("192.0.2.9")), 1,
         CUdpSocketDevice::InternalError},
        {"the same group twice", kGroup, 2, CUdpSocketDevice::UnknownError},
    };
    for (const Case &c : cases) {
        CUdpSocketDevice device;
        ASSERT_TRUE(device.bind(kKua, 0)) << c.what;
        device.setMulticastInterface(kKua);
        ASSERT_EQ(device.error(), CUdpSocketDevice::NoError) << c.what;
        for (int i = 0; i < c.joins; ++i)
            device.joinGroup(c.group);
        EXPECT_EQ(device.error(), c.error) << c.what;
        device.setMulticastInterface(QHostAddress(QStringLiteral("203.0.113.77")));
        EXPECT_EQ(device.error(), c.error) << c.what << ": the first error stays";
    }
}

TEST_F(UdpServerNetns, SocketsFollowAnInterfacesFirstAddress)
{
    CUdpServer server(4006, nullptr, "follow");
    server.open(false);
    ASSERT_EQ(server.socketCount(), 2);
    std::vector<std::pair<char, CIpInterface>> events;
    QObject::connect(&server, &CUdpServer::interfaceAdded, [&](const CIpInterface &i) { events.push_back({'+', i}); });
    QObject::connect(&server, &CUdpServer::interfaceRemoved, [&](const CIpInterface &i) { events.push_back({'-', i}); });
    std::vector<CUdpServer::Error> errors;
    QObject::connect(&server, &CUdpServer::error, [&](const CIpInterface &, CUdpServer::Error e) { errors.push_back(e); });
    const CIpInterface kua = interfaceWith(kKua);

    // Only the prefix changes: the socket stays.
    CIpInterface widened(kua.index());
    widened.addAddress(CIpAddress(QStringLiteral("192.0.2.1/16")));
    server.slotInterfaceChanged(kua, widened);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(server.socketCount(), 2);
    EXPECT_EQ(server.port(kua), 4006);

    // A new first address: the old socket goes, one for the new address comes.
    ASSERT_EQ(std::system("ip addr add 192.0.2.7/24 dev kua"), 0);
    CIpInterface renumbered(kua.index());
    renumbered.addAddress(CIpAddress(QStringLiteral("192.0.2.7/24")));
    server.slotInterfaceChanged(kua, renumbered);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.at(0).first, '-');
    EXPECT_EQ(events.at(0).second.address(0).toString(), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(events.at(1).first, '+');
    EXPECT_EQ(events.at(1).second.address(0).toString(), QStringLiteral("192.0.2.7"));
    EXPECT_EQ(server.socketCount(), 2);
    EXPECT_EQ(server.port(kua), 0);
    EXPECT_EQ(server.port(renumbered), 4006);

    // An interface the monitor has not read yet whose socket cannot bind:
    // the last error tells, but no error signal names an interface.
    CIpInterface ghost(99);
    ghost.addAddress(CIpAddress(QStringLiteral("203.0.113.9/24")));
    EXPECT_FALSE(server.slotInterfaceAdded(ghost));
    EXPECT_EQ(server.lastError(), CUdpServer::Inaccessible);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(server.socketCount(), 2);
    EXPECT_EQ(std::system("ip addr del 192.0.2.7/24 dev kua"), 0);
}

TEST_F(UdpServerNetns, BroadcastServerOnLoopbackAloneSendsToLoopback)
{
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress::LocalHost, 4007));
    CBroadcastServer sender(4008, nullptr, "lo-only");
    sender.setBindAddress(QHostAddress::LocalHost);
    sender.open(true);
    ASSERT_EQ(sender.socketCount(), 1);
    ASSERT_GT(sender.writeDatagramAll("OFFER", 5, QHostAddress::Broadcast, 4007), 0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return listener.hasPendingDatagrams(); }, 3000));
    EXPECT_EQ(listener.receiveDatagram().data(), QByteArray("OFFER"));
}
