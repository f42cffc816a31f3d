// The BOOTP server on real sockets: a namespace with a veth pair
// kba 192.0.2.1/24 <-> kbb 198.51.100.1/24. Each test client sends to one of
// the two addresses; the reply must come back through that very interface.
#include "lib/net/bootp/bootpserver.h"

#include <QNetworkDatagram>
#include <QSet>
#include <QSignalSpy>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "lib/netcfg/ipmonitor.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

// Ports above 1024, so binding them needs no privilege.
constexpr quint16 kServerPort = 6767; // own ports: the test needs no privilege
constexpr quint16 kClientPort = 6768;

CBootpDatagram bootLoaderRequest(const QString &id, const CIpAddress &giaddr = CIpAddress(quint32(0)))
{
    CBootpDatagram d;
    d.setOp(CBootpDatagram::Request);
    d.setXid(0x01020304);
    // The flags value and the six-byte chaddr are checked against the reply, so each must be
    // copied from the request.
    d.setFlags(0x8000);
    d.setChaddr(QByteArray("\x00\x11\x22\x33\x44\x55", 6));
    d.setFile(QStringLiteral("KR2"));
    d.setGiaddr(giaddr);
    CBootpVendorArea::BootLoaderFields f;
    f.identification = id;
    d.vendorArea().setBootLoaderFields(f);
    return d;
}

class BootpServerNetns : public kestrel_test::TempRootTest
{
protected:
    // Runs once for the whole suite, for both ends of the veth pair.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kba", "kbb"}); }
};

} // namespace

TEST_F(BootpServerNetns, PassesOnBootLoadersAndRepliesThroughTheArrivalInterface)
{
    CBootpServer server;
    server.setPorts(kServerPort, kClientPort);
    server.setBootFile(QStringLiteral("images/kestrel-4.2.bin"));
    QSignalSpy requests(&server, &CBootpServer::requestReceived);
    QSignalSpy errors(&server, &CBootpServer::error);
    server.start();
    ASSERT_TRUE(server.isOpen());
    EXPECT_EQ(errors.count(), 0);

    QUdpSocket client;
    // The reply is broadcast to kClientPort, so the client must listen there. ShareAddress lets
    // other sockets bind the same port.
    ASSERT_TRUE(client.bind(QHostAddress::AnyIPv4, kClientPort, QUdpSocket::ShareAddress));
    client.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);

    // Not a boot loader: no vendor area of ours.
    CBootpDatagram plain;
    // A plain request has no vendor option 43, so handleDatagram must drop it without emitting
    // requestReceived.
    plain.setOp(CBootpDatagram::Request);
    client.writeDatagram(plain.toByteArray(), QHostAddress(QStringLiteral("192.0.2.1")), kServerPort);

    // One round for each veth address. The same offered address is used for both, because
    // sendReply copies the offered address without checking it.
    for (const char *target : {"192.0.2.1", "198.51.100.1"}) {
        requests.clear();
        client.writeDatagram(bootLoaderRequest(QStringLiteral("CP0123ABCD")).toByteArray(),
                             QHostAddress(QLatin1String(target)), kServerPort);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return requests.count() >= 1; })) << target;
        // Exactly one signal, so neither the plain request nor any duplicate may reach the owner.
        EXPECT_EQ(requests.count(), 1) << target << ": only the boot loader's request";
        const auto request = requests.at(0).at(0).value<CBootpDatagram>();
        const auto interface = requests.at(0).at(1).value<CIpInterface>();
        EXPECT_EQ(request.vendorArea().identification(), QStringLiteral("CP0123ABCD"));
        EXPECT_EQ(interface.address(0).toString(), QLatin1String(target));

        // Drained so that the next datagram read is the reply.
        while (client.hasPendingDatagrams())
            client.receiveDatagram();
        const CIpAddress offered(QStringLiteral("192.0.2.77"));
        EXPECT_TRUE(server.sendReply(request, interface, offered));
        ASSERT_TRUE(kestrel_test::waitFor([&] { return client.hasPendingDatagrams(); })) << target;
        QHostAddress from;
        QByteArray bytes(int(client.pendingDatagramSize()), Qt::Uninitialized);
        client.readDatagram(bytes.data(), bytes.size(), &from);
        // The sender address must be the interface the request reached, because both siaddr and
        // the outgoing interface come from it.
        EXPECT_EQ(from.toString(), QLatin1String(target)) << "left through the request's interface";
        const CBootpDatagram reply(bytes);
        ASSERT_TRUE(reply.isValid());
        EXPECT_EQ(reply.op(), CBootpDatagram::Reply);
        EXPECT_EQ(reply.xid(), 0x01020304u);
        EXPECT_EQ(reply.flags(), 0x8000);
        EXPECT_EQ(reply.hlen(), 6) << "six bytes of the client's hardware address";
        // chaddr is always 16 bytes: the request's six followed by ten zeros.
        EXPECT_EQ(reply.chaddr(), QByteArray("\x00\x11\x22\x33\x44\x55", 6) + QByteArray(10, '\0'));
        EXPECT_EQ(reply.yiaddr().toString(), QStringLiteral("192.0.2.77"));
        EXPECT_EQ(reply.siaddr().toString(), QLatin1String(target));
        EXPECT_EQ(reply.file(), QStringLiteral("images/kestrel-4.2.bin"));
        QByteArray mask, board;
        ASSERT_TRUE(reply.vendorArea().findOption(1, &mask));
        // Both interfaces are /24, so option 1 reads ff ff ff 00.
        EXPECT_EQ(mask, QByteArray("\xff\xff\xff\x00", 4));
        ASSERT_TRUE(reply.vendorArea().findOption(12, &board));
        EXPECT_EQ(board, QByteArray("KR2\0\0\0", 6));
    }
    server.stop();
    EXPECT_FALSE(server.isOpen());
}

TEST_F(BootpServerNetns, AReplyThatCannotBeSentIsReportedAtOnce)
{
    CBootpServer server;
    server.setPorts(kServerPort, kClientPort);
    QSignalSpy requests(&server, &CBootpServer::requestReceived);
    QSignalSpy errors(&server, &CBootpServer::error);
    server.start();
    ASSERT_TRUE(server.isOpen());
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::AnyIPv4, kClientPort, QUdpSocket::ShareAddress));
    client.writeDatagram(bootLoaderRequest(QStringLiteral("CP0123ABCD")).toByteArray(),
                         QHostAddress(QStringLiteral("192.0.2.1")), kServerPort);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return requests.count() == 1; }));
    const auto request = requests.at(0).at(0).value<CBootpDatagram>();
    const auto interface = requests.at(0).at(1).value<CIpInterface>();
    {
        // The guard is scoped to this one sendReply call, and the server stays open afterwards.
        kestrel_test::LinkDown down(QStringLiteral("kba"));
        EXPECT_FALSE(server.sendReply(request, interface, CIpAddress(QStringLiteral("192.0.2.77"))));
    }
    // The count is checked without waiting, so the error must be emitted synchronously inside
    // sendReply.
    ASSERT_EQ(errors.count(), 1) << "inside the call that sent it";
    EXPECT_EQ(errors.at(0).at(0).value<CBootpServer::Error>(), CBootpServer::SendError);
    EXPECT_TRUE(server.isOpen());
}

TEST_F(BootpServerNetns, RelayedRequestsMoveRepliesToTheServerPortForGood)
{
    CBootpServer server;
    server.setPorts(kServerPort, kClientPort);
    server.start();
    QUdpSocket atServerPort;
    // Replies are expected on the server port, so a second socket shares it with the server's own
    // socket.
    ASSERT_TRUE(atServerPort.bind(QHostAddress::AnyIPv4, kServerPort, QUdpSocket::ShareAddress));
    const CIpInterface interface = *CIpMonitor::hostInfo().findInterfaceByAddress(QHostAddress(QStringLiteral("192.0.2.1")));
    // A non-zero giaddr marks the first request as relayed, while the later request keeps giaddr
    // 0.
    CBootpDatagram relayed = bootLoaderRequest(QStringLiteral("A"), CIpAddress(QStringLiteral("203.0.113.1")));
    relayed.setXid(1);
    CBootpDatagram later = bootLoaderRequest(QStringLiteral("A"));
    later.setXid(2);
    // The relayed reply is sent first. It switches the client port, so the direct reply sent next
    // also goes to kServerPort.
    server.sendReply(relayed, interface, CIpAddress(QStringLiteral("192.0.2.9")));
    server.sendReply(later, interface, CIpAddress(QStringLiteral("192.0.2.9")));
    QSet<quint32> seen;
    kestrel_test::waitFor([&] {
        while (atServerPort.hasPendingDatagrams()) {
            const CBootpDatagram d(atServerPort.receiveDatagram().data());
            // Only replies are counted, keyed by xid, so xids 1 and 2 tell the two replies apart.
            if (d.op() == CBootpDatagram::Reply)
                seen.insert(d.xid());
        }
        return seen.size() >= 2;
    });
    EXPECT_EQ(seen, (QSet<quint32>{1, 2})) << "the later, direct request is answered on the server port too";
}

TEST_F(BootpServerNetns, PortThatCannotBeBoundIsReported)
{
    QUdpSocket holder;
    // The port is held without sharing, so the server's bind must fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, kServerPort, QUdpSocket::DontShareAddress));
    CBootpServer server;
    server.setPorts(kServerPort, kClientPort);
    QSignalSpy errors(&server, &CBootpServer::error);
    QSignalSpy started(&server, &CBootpServer::started);
    server.start();
    // The counts are checked right after start() returns, so the bind error is reported
    // synchronously and started() never fires.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<CBootpServer::Error>(), CBootpServer::BindError);
    EXPECT_FALSE(errors.at(0).at(1).toString().isEmpty());
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(server.hasError());
}
