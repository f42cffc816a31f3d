// The boot-loader client on real sockets: a boot loader played by the test
// sends BOOTP requests to the loopback address (where no probing is done and
// 10.0.0.138 is offered), the client answers and serves the image by TFTP.
// Failure paths: no request in time, BOOTP or TFTP port held by another.
#include "lib/business/bootloaderclient.h"

#include <QDir>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));
const QHostAddress kPc(QStringLiteral("192.0.2.1"));

// Hosts at 192.0.2.<from> to 192.0.2.<to> that answer echo requests: further
// addresses of the far end of the wire.
void addNeighbours(int from, int to)
{
    // Each address goes onto klb with a /24 mask, so it lies on the same network as 192.0.2.1. A
    // non-zero exit status from ip fails the test, but the loop still adds the remaining
    // addresses.
    for (int n = from; n <= to; ++n)
        EXPECT_EQ(QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"),
                                                            QStringLiteral("192.0.2.%1/24").arg(n),
                                                            QStringLiteral("dev"), QStringLiteral("klb")}),
                  0);
}

// Every request carries the same transaction id, hardware address and file KR240 and differs only
// in the identification. The search test expects KR240 back as the board name and 0x44 back as the
// flags.
CBootpDatagram request(const QString &id)
{
    CBootpDatagram d;
    d.setOp(CBootpDatagram::Request);
    d.setXid(77);
    d.setChaddr(QByteArray("\x02\x00\x5e\x00\x00\x09", 6));
    d.setFile(QStringLiteral("KR240"));
    CBootpVendorArea::BootLoaderFields f;
    f.identification = id;
    f.flags = 0x44;
    d.vendorArea().setBootLoaderFields(f);
    return d;
}

// The boot loader's side: BOOTP on port 68, then a TFTP read.
struct BootLoader {
    QUdpSocket bootp;
    // Port 68 is bound with sharing so the bind can succeed next to other sockets on that port. A
    // failed bind is reported, but the loader is still built.
    BootLoader() { EXPECT_TRUE(bootp.bind(QHostAddress::AnyIPv4, 68, QUdpSocket::ShareAddress)); }
    // Requests go to port 67 at loopback by default. Passing kPc sends them to the namespace
    // address instead, and there the client probes for a free address rather than offering the
    // fixed one.
    void ask(const QString &id, const QHostAddress &to = kLoopback)
    {
        bootp.writeDatagram(request(id).toByteArray(), to, 67);
    }
    // Polls for up to ms milliseconds, drains every pending datagram and keeps the last one that
    // parses as a BOOTP reply. Anything else is dropped, and an invalid datagram is returned if no
    // reply came in time.
    CBootpDatagram reply(int ms = 2000)
    {
        CBootpDatagram got(QByteArray{});
        kestrel_test::waitFor([&] {
            while (bootp.hasPendingDatagrams()) {
                const CBootpDatagram d(bootp.receiveDatagram().data());
                if (d.isValid() && d.op() == CBootpDatagram::Reply)
                    got = d;
            }
            return got.isValid();
        }, ms);
        return got;
    }
    // Reads the file the way a TFTP client does: the read request goes to port 69, and each data
    // block is acknowledged to whatever address and port sent it. The collected bytes are returned
    // on a short block, on any packet other than data, or after 3 s of silence.
    QByteArray fetch(const QString &name)
    {
        QUdpSocket s;
        s.bind(kLoopback, 0);
        CTftpPacket rrq;
        rrq.setReadRequest(name, QStringLiteral("octet"));
        s.writeDatagram(rrq.bytes(), kLoopback, 69);
        QByteArray image;
        for (;;) {
            if (!kestrel_test::waitFor([&] { return s.hasPendingDatagrams(); }, 3000))
                return image;
            const QNetworkDatagram d = s.receiveDatagram();
            const CTftpPacket p(d.data());
            if (p.opcode() != CTftpPacket::Data)
                return image;
            image += p.data();
            CTftpPacket a;
            a.setAck(p.blockNumber());
            s.writeDatagram(a.bytes(), d.senderAddress(), quint16(d.senderPort()));
            // For the 3000-byte image this is five blocks of 512 and a sixth of 440, and the sixth
            // ends the loop.
            if (p.dataSize() < 512)
                return image;
        }
    }
};

class BootLoaderClientNetns : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        // The image lies in the directory named by KESTREL_ROOT; the BOOTP reply is expected to
        // carry only its file name.
        image = QDir(QString::fromLocal8Bit(qgetenv("KESTREL_ROOT"))).filePath(QStringLiteral("kr240.bin"));
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 3000 bytes is more than five TFTP blocks, so the transfer needs several
        // acknowledgements.
        bytes = QByteArray(3000, 'i');
        f.write(bytes);
    }
    QString image;
    QByteArray bytes;
};

} // namespace

TEST_F(BootLoaderClientNetns, SearchReportsEveryBootLoader)
{
    CBootLoaderClient client;
    // A search reports each request as a foundDevice signal whose argument is a CBootLoaderDevice
    // built from the request's fields.
    QSignalSpy found(&client, &CBootLoaderClient::foundDevice);
    ASSERT_TRUE(client.startSearch());
    EXPECT_EQ(client.state(), CBootLoaderClient::Searching);
    BootLoader loader;
    loader.ask(QStringLiteral("CP0123ABCD"));
    loader.ask(QStringLiteral("CP0123ABCD"));
    ASSERT_TRUE(kestrel_test::waitFor([&] { return found.count() == 2; })) << "repeated requests too";
    // The fields come from request(): the hardware address printed in dashed upper-case hex, and
    // the requested file as the board name.
    const auto d = found.at(0).at(0).value<CBootLoaderDevice>();
    EXPECT_EQ(d.identification, QStringLiteral("CP0123ABCD"));
    EXPECT_EQ(d.boardName, QStringLiteral("KR240"));
    EXPECT_EQ(d.macAddress.toString(), QStringLiteral("02-00-5E-00-00-09"));
    EXPECT_EQ(d.flags, 0x44);
    client.stopSearch();
    EXPECT_EQ(client.state(), CBootLoaderClient::Idle);
}

TEST_F(BootLoaderClientNetns, DownloadOnLoopbackOffersTheFixedAddressAndServesTheImage)
{
    CBootLoaderClient client;
    QSignalSpy assigned(&client, &CBootLoaderClient::downloadAddressAssigned);
    QSignalSpy finished(&client, &CBootLoaderClient::downloadFinished);
    QSignalSpy failed(&client, &CBootLoaderClient::downloadFailed);
    QSignalSpy progress(&client, &CBootLoaderClient::downloadProgress);
    // The third argument is the time-out in milliseconds.
    ASSERT_TRUE(client.startDownload(QStringLiteral("CP1"), image, 4000));
    EXPECT_FALSE(client.startDownload(QStringLiteral("CP1"), image, 4000)) << "one download at a time";
    BootLoader loader;
    loader.ask(QStringLiteral("SOMEONE-ELSE"));
    // A predicate that is never true turns waitFor into a 200 ms pause that still processes
    // events, so the stray request gets handled.
    kestrel_test::waitFor([] { return false; }, 200);
    EXPECT_EQ(client.state(), CBootLoaderClient::DownloadRequested) << "another boot loader is ignored";
    loader.ask(QStringLiteral("CP1"));
    // The first matching request moves the client to FreeAddressFound with the fixed loopback
    // offer. The reply is read after a second request.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return client.state() == CBootLoaderClient::FreeAddressFound; }));
    EXPECT_EQ(client.offeredAddress().toString(), QStringLiteral("10.0.0.138"));
    loader.ask(QStringLiteral("CP1"));
    const CBootpDatagram reply = loader.reply();
    ASSERT_TRUE(reply.isValid());
    EXPECT_EQ(reply.yiaddr().toString(), QStringLiteral("10.0.0.138"));
    EXPECT_EQ(reply.file(), QStringLiteral("kr240.bin")) << "the image's name, not this PC's folders";
    EXPECT_EQ(assigned.count(), 1);
    EXPECT_EQ(client.state(), CBootLoaderClient::AddressAssigned);
    // The bytes read must equal the file written in SetUp.
    EXPECT_EQ(loader.fetch(reply.file()), bytes);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(failed.count(), 0);
    // The last progress report carries the full byte count, 3000.
    EXPECT_EQ(progress.last().at(0).toInt(), bytes.size());
    EXPECT_EQ(client.state(), CBootLoaderClient::Idle);
}

TEST_F(BootLoaderClientNetns, EveryFailureEndsTheDownloadAndFreesTheTftpPort)
{
    {
        CBootLoaderClient client;
        QSignalSpy failed(&client, &CBootLoaderClient::downloadFailed);
        // No request arrives within the 300 ms time-out, so the download fails as DeviceNotFound.
        ASSERT_TRUE(client.startDownload(QStringLiteral("CP1"), image, 300));
        ASSERT_TRUE(kestrel_test::waitFor([&] { return failed.count() == 1; }));
        EXPECT_EQ(failed.at(0).at(0).value<CBootLoaderClient::Error>(), CBootLoaderClient::DeviceNotFound);
    }
    {
        // The address is found, then the boot loader falls silent: after half
        // the time-out the download fails and port 69 is free again.
        CBootLoaderClient client;
        QSignalSpy failed(&client, &CBootLoaderClient::downloadFailed);
        ASSERT_TRUE(client.startDownload(QStringLiteral("CP1"), image, 1000));
        BootLoader loader;
        loader.ask(QStringLiteral("CP1"));
        // Half of the 1000 ms time-out is about 500 ms after the address is found, so the 3000 ms
        // wait leaves room.
        ASSERT_TRUE(kestrel_test::waitFor([&] { return failed.count() == 1; }, 3000));
        EXPECT_EQ(failed.at(0).at(0).value<CBootLoaderClient::Error>(), CBootLoaderClient::DeviceNotFound);
        // A 50 ms pause lets pending events run before port 69 is bound again.
        kestrel_test::waitFor([] { return false; }, 50);
        QUdpSocket port69;
        EXPECT_TRUE(port69.bind(QHostAddress::AnyIPv4, 69, QUdpSocket::DontShareAddress)) << "TFTP server stopped";
    }
    {
        QUdpSocket holder;
        // Port 69 is held without sharing before the download starts, so the client's TFTP step
        // cannot bind.
        ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 69, QUdpSocket::DontShareAddress));
        CBootLoaderClient client;
        QSignalSpy failed(&client, &CBootLoaderClient::downloadFailed);
        ASSERT_TRUE(client.startDownload(QStringLiteral("CP1"), image, 4000));
        BootLoader loader;
        loader.ask(QStringLiteral("CP1"));
        ASSERT_TRUE(kestrel_test::waitFor([&] { return failed.count() == 1; }));
        EXPECT_EQ(failed.at(0).at(0).value<CBootLoaderClient::Error>(), CBootLoaderClient::SocketError)
            << "a TFTP port that cannot be bound is said at once";
        EXPECT_EQ(client.state(), CBootLoaderClient::Idle);
    }
}

TEST_F(BootLoaderClientNetns, BootpPortHeldElsewhereIsASocketErrorNotDeviceNotFound)
{
    QUdpSocket holder;
    // With port 67 held, both start calls fail synchronously. startDownload returns false, and
    // startSearch emits startSearchFailed before it returns, which is why that count is checked
    // without waiting.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 67, QUdpSocket::DontShareAddress));
    CBootLoaderClient client;
    EXPECT_FALSE(client.startDownload(QStringLiteral("CP1"), image, 1000));
    EXPECT_EQ(client.lastError(), CBootLoaderClient::SocketError);
    EXPECT_EQ(client.state(), CBootLoaderClient::Idle);
    QSignalSpy searchFailed(&client, &CBootLoaderClient::startSearchFailed);
    client.startSearch();
    ASSERT_EQ(searchFailed.count(), 1);
    // The second argument of startSearchFailed is the message text; only its fixed prefix is
    // compared.
    EXPECT_TRUE(searchFailed.at(0).at(1).toString().startsWith(QStringLiteral("Failed to bind BOOTP port: ")));
}

TEST_F(BootLoaderClientNetns, ProbingSkipsAddressesInUseAndGivesUpAfterTwentyOne)
{
    // 192.0.2.2 to .4 answer: the first silent address after the PC's is offered.
    addNeighbours(3, 4);
    {
        CBootLoaderClient client;
        QSignalSpy failed(&client, &CBootLoaderClient::downloadFailed);
        // The 8000 ms time-out leaves room for several probes before an address is offered.
        ASSERT_TRUE(client.startDownload(QStringLiteral("CP1"), image, 8000));
        BootLoader loader;
        loader.ask(QStringLiteral("CP1"), kPc);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return client.state() == CBootLoaderClient::FreeAddressFound; }))
            << client.state();
        EXPECT_EQ(client.offeredAddress().toString(), QStringLiteral("192.0.2.5"));
        EXPECT_EQ(failed.count(), 0);
        client.stopDownload();
    }
    // .2 to .22 answer: after 21 probes the download ends without an address.
    addNeighbours(5, 22);
    CBootLoaderClient client;
    QSignalSpy failed(&client, &CBootLoaderClient::downloadFailed);
    ASSERT_TRUE(client.startDownload(QStringLiteral("CP1"), image, 8000));
    BootLoader loader;
    loader.ask(QStringLiteral("CP1"), kPc);
    // Addresses .2 to .22 are 21 hosts and all of them answer, so every probe finds its address in
    // use. The 6000 ms wait covers all 21 probes.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return failed.count() == 1; }, 6000));
    EXPECT_EQ(failed.at(0).at(0).value<CBootLoaderClient::Error>(), CBootLoaderClient::NoFreeAddress);
    EXPECT_EQ(client.state(), CBootLoaderClient::Idle);
    kestrel_test::waitFor([] { return false; }, 50);
    QUdpSocket port69;
    // The port is bound on kPc, the address the request was sent to.
    EXPECT_TRUE(port69.bind(kPc, 69, QUdpSocket::DontShareAddress)) << "TFTP server stopped";
}
