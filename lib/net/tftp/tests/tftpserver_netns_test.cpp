// The TFTP server on real sockets in a namespace of its own: Debian's tftp-hpa
// client and curl fetch the image; a hand-driven client checks the block-size
// option, duplicate and stranger acknowledgements, clients that acknowledge
// every copy they get, sends that fail, and the end of a transfer.
#include "lib/net/tftp/tftpserver.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

// Every server here binds to kServer and every raw client to kClient. The tests send to the
// server's well-known port 69.
const QHostAddress kServer(QStringLiteral("192.0.2.1"));
const QHostAddress kClient(QStringLiteral("192.0.2.2"));

// Random content means a misplaced, dropped or repeated block shows up in the byte comparison with
// the image.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A client driven step by step from the test.
struct RawClient {
    QUdpSocket socket;
    // The sender of the last datagram received. Tests read lastPort to learn the port of the
    // transfer's own socket.
    QHostAddress lastFrom;
    quint16 lastPort = 0;

    // Port 0 lets the system pick the client's port.
    RawClient() { EXPECT_TRUE(socket.bind(kClient, 0)); }
    void send(const QByteArray &bytes, quint16 port) { socket.writeDatagram(bytes, kServer, port); }
    void send(const CTftpPacket &packet, quint16 port) { send(packet.bytes(), port); }
    // The next packet, or an invalid one when none comes in time.
    CTftpPacket receive(int ms = 2000)
    {
        // On timeout, a default packet is returned, whose opcode is Invalid. Each call reads
        // exactly one datagram.
        if (!kestrel_test::waitFor([&] { return socket.hasPendingDatagrams(); }, ms))
            return CTftpPacket();
        QByteArray bytes(int(socket.pendingDatagramSize()), Qt::Uninitialized);
        socket.readDatagram(bytes.data(), bytes.size(), &lastFrom, &lastPort);
        return CTftpPacket(bytes);
    }
    // True when nothing arrives within ms. A datagram that does arrive is not consumed, so the
    // next receive still gets it.
    bool silent(int ms = 300)
    {
        return !kestrel_test::waitFor([&] { return socket.hasPendingDatagrams(); }, ms);
    }
    void ack(quint16 block, quint16 port)
    {
        CTftpPacket a;
        a.setAck(block);
        send(a, port);
    }
};

// A blockSize of 0 makes setReadRequest write no option at all. The option name defaults to the
// one the server is expected to echo back in its OACK.
CTftpPacket readRequest(const QString &name, int blockSize = 0, const QString &option = QStringLiteral("BSIZE"))
{
    CTftpPacket p;
    p.setReadRequest(name, QStringLiteral("octet"), blockSize, option);
    return p;
}

// A server of the test image, with what it reports recorded.
struct ServedImage {
    explicit ServedImage(const QString &image, const QString &offeredName = QString())
        : server(kServer)
        , started(&server, &CTftpServer::transferStarted)
        , finished(&server, &CTftpServer::transferFinished)
        , failed(&server, &CTftpServer::transferFailed)
        , progress(&server, &CTftpServer::progress)
        , errors(&server, &CTftpServer::error)
    {
        server.setImageFile(image, offeredName);
    }
    // The server is declared before the spies because members are built in declaration order. Each
    // spy needs a constructed server to connect to.
    CTftpServer server;
    QSignalSpy started, finished, failed, progress, errors;
};

// A client as simple as they come: it acknowledges every DATA packet it gets,
// copies included, `acks` times each. Before acknowledging block `pauseAt` it
// waits for the server's retransmission of it. The copies of each block seen.
struct NaiveFetch {
    // copies counts every DATA packet per block number, duplicates included. bytes gets each
    // block's first copy only.
    QMap<quint16, int> copies;
    QByteArray bytes;
    bool complete = false;
};

NaiveFetch fetchNaively(RawClient &c, int acks, quint16 pauseAt = 0)
{
    NaiveFetch got;
    // The request goes to port 69. Every ACK afterwards goes to the port the DATA came from.
    c.send(readRequest(QStringLiteral("kestrel-fw.bin")), 69);
    quint16 txnPort = 0;
    bool paused = false;
    for (;;) {
        // The wait exceeds retransmitMs so that a resend can arrive. Anything that is not DATA,
        // such as a timeout or an error, ends the fetch.
        CTftpPacket data = c.receive(CTftpTxn::retransmitMs + 2000);
        if (data.opcode() != CTftpPacket::Data)
            break;
        txnPort = c.lastPort;
        const quint16 block = data.blockNumber();
        // Only a block's first copy is appended, so duplicates cannot corrupt the assembled image.
        if (++got.copies[block] == 1)
            got.bytes += data.data();
        // At pauseAt, the client waits without acknowledging until the timer resends the block. It
        // counts that copy and acknowledges it acks times, then the loop below acknowledges it
        // acks times more.
        if (block == pauseAt && !paused) {
            paused = true;
            const CTftpPacket again = c.receive(CTftpTxn::retransmitMs + 2000);
            EXPECT_EQ(again.blockNumber(), block) << "the timer sends the unacknowledged block again";
            ++got.copies[block];
            for (int i = 0; i < acks; ++i)
                c.ack(block, txnPort);
        }
        for (int i = 0; i < acks; ++i)
            c.ack(block, txnPort);
        // A block shorter than 512 bytes is the last one. Reading then goes on until 500 ms of
        // silence, so that late extra copies are still counted.
        if (data.dataSize() < CTftpPacket::defaultBlockSize)
            got.complete = true;
        if (got.complete && c.silent(500))
            break;
    }
    return got;
}

class TftpServerNetns : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        // The image and the client output files live in the directory named by KESTREL_ROOT, which
        // is read after the base SetUp.
        kestrel_test::TempRootTest::SetUp();
        dir = QDir(QString::fromLocal8Bit(qgetenv("KESTREL_ROOT")));
        imagePath = dir.filePath(QStringLiteral("kestrel-fw.bin"));
    }
    void writeImage(const QByteArray &bytes)
    {
        image = bytes;
        QFile f(imagePath);
        // An ASSERT inside a void helper only returns from writeImage; the test itself goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs a client program to its end while the server's events are served.
    int runClient(const QString &program, const QStringList &args, const QByteArray &input = QByteArray())
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        // The exit code is taken once the process has stopped or the 20-second wait has run out.
        // Any input is written and the channel closed, so the client sees end of input.
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted());
        if (!input.isEmpty()) {
            p.write(input);
            p.closeWriteChannel();
        }
        EXPECT_TRUE(kestrel_test::waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
        return p.exitCode();
    }

    QDir dir;
    QString imagePath;
    QByteArray image;
};

} // namespace

TEST_F(TftpServerNetns, DebianTftpClientFetchesTheImageInPlainBlocks)
{
    // 300 KiB plus 17 bytes is 600 full 512-byte blocks and a 601st block of 17 bytes.
    writeImage(randomBytes(300 * 1024 + 17));
    ServedImage t(imagePath);
    t.server.start();
    ASSERT_TRUE(t.server.isStarted());

    const QString out = dir.filePath(QStringLiteral("got.bin"));
    EXPECT_EQ(runClient(QStringLiteral("tftp"), {QStringLiteral("-m"), QStringLiteral("binary"), kServer.toString(),
                                                  QStringLiteral("-c"), QStringLiteral("get"),
                                                  QStringLiteral("kestrel-fw.bin"), out}),
              0);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return t.finished.count() + t.failed.count() > 0; }));
    EXPECT_EQ(t.failed.count(), 0);
    ASSERT_EQ(t.finished.count(), 1);
    EXPECT_EQ(t.finished.at(0).at(0).toInt(), 1);
    ASSERT_EQ(t.started.count(), 1);
    EXPECT_EQ(t.started.at(0).at(0).toString(), QStringLiteral("kestrel-fw.bin"));
    EXPECT_EQ(readFile(out), image);
    ASSERT_FALSE(t.progress.isEmpty());
    // At the end, the second and third progress arguments are both expected to equal the image
    // size.
    EXPECT_EQ(t.progress.last().at(1).toInt(), image.size());
    EXPECT_EQ(t.progress.last().at(2).toInt(), image.size());
    EXPECT_FALSE(t.server.isStarted()) << "one transfer, then the port is closed";
}

TEST_F(TftpServerNetns, CurlFetchesTheImageWithTheStandardBlockSizeOption)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";
    writeImage(randomBytes(64 * 1024)); // a multiple of the block size: ends with an empty block
    // Each asked size gets a new server, because a server stops after one transfer. 64 KiB gives
    // 64 blocks of 1024 or 8 blocks of 8192, followed by an empty block.
    for (const char *asked : {"1024", "8192"}) {
        ServedImage t(imagePath);
        t.server.start();
        const QString out = dir.filePath(QStringLiteral("curl-%1.bin").arg(QLatin1String(asked)));
        EXPECT_EQ(runClient(QStringLiteral("curl"),
                            {QStringLiteral("-s"), QStringLiteral("--tftp-blksize"), QLatin1String(asked),
                             QStringLiteral("-o"), out, QStringLiteral("tftp://192.0.2.1/kestrel-fw.bin")}),
                  0)
            << asked;
        EXPECT_TRUE(kestrel_test::waitFor([&] { return t.finished.count() == 1; })) << asked;
        EXPECT_EQ(readFile(out), image) << asked;
    }
}

TEST_F(TftpServerNetns, BlockSizeOptionIsAcknowledgedCappedAndLastBlockMayBeEmpty)
{
    writeImage(randomBytes(2048));
    ServedImage t(imagePath);
    t.server.start();
    RawClient c;

    c.send(readRequest(QStringLiteral("kestrel-fw.bin"), 4), 69);
    EXPECT_TRUE(c.silent()) << "a block size below 8 is ignored";

    // 8192 is within what a packet accepts, but the server answers with 1024, under the option
    // name the client used.
    c.send(readRequest(QStringLiteral("kestrel-fw.bin"), 8192), 69);
    CTftpPacket oack = c.receive();
    ASSERT_EQ(oack.opcode(), CTftpPacket::Oack);
    EXPECT_EQ(oack.blockSize(), 1024);
    EXPECT_EQ(oack.blockSizeOptionName(), QStringLiteral("BSIZE"));
    const quint16 txnPort = c.lastPort;
    EXPECT_NE(txnPort, 69) << "the transfer runs on a socket of its own";

    QByteArray got;
    // ACK 0 answers the OACK. 2048 bytes at 1024 per block make blocks 1 and 2 full and block 3
    // empty, and the empty block marks the end.
    for (quint16 ack = 0; ack < 3; ++ack) {
        c.ack(ack, txnPort);
        const CTftpPacket data = c.receive();
        ASSERT_EQ(data.opcode(), CTftpPacket::Data);
        EXPECT_EQ(data.blockNumber(), ack + 1);
        EXPECT_EQ(data.dataSize(), ack < 2 ? 1024 : 0);
        got += data.data();
    }
    EXPECT_EQ(got, image);
    EXPECT_EQ(t.finished.count(), 0) << "not done before the last block is acknowledged";
    // The transfer counts as finished only once the final, empty block 3 is acknowledged.
    c.ack(3, txnPort);
    EXPECT_TRUE(kestrel_test::waitFor([&] { return t.finished.count() == 1; }));
}

TEST_F(TftpServerNetns, DuplicateAndStrangerAcknowledgementsLeaveTheTransferIntact)
{
    // 3 × 512 + 100 bytes gives three full blocks and a fourth of 100 bytes.
    writeImage(randomBytes(3 * 512 + 100));
    ServedImage t(imagePath);
    t.server.start();
    RawClient c;
    RawClient stranger;

    c.send(readRequest(QStringLiteral("kestrel-fw.bin")), 69);
    CTftpPacket block1 = c.receive();
    ASSERT_EQ(block1.opcode(), CTftpPacket::Data) << "no option: block 1 at once, no OACK";
    EXPECT_EQ(block1.dataSize(), 512);
    const quint16 txnPort = c.lastPort;

    c.send(readRequest(QStringLiteral("kestrel-fw.bin")), 69);
    EXPECT_TRUE(c.silent()) << "a second request while one runs is ignored";

    c.ack(1, txnPort);
    const CTftpPacket block2 = c.receive();
    ASSERT_EQ(block2.blockNumber(), 2);
    EXPECT_EQ(block2.data(), image.mid(512, 512));
    // Block 1 is acknowledged again after block 2 has gone out.
    c.ack(1, txnPort);
    EXPECT_TRUE(c.silent()) << "a duplicate ACK brings nothing; only the timer sends a block again";

    // The stranger's socket uses a different port from the peer's, so its ACK is refused with
    // error 5 and sent only to the stranger.
    stranger.ack(2, txnPort);
    const CTftpPacket refusal = stranger.receive();
    EXPECT_EQ(refusal.opcode(), CTftpPacket::Error);
    EXPECT_EQ(refusal.errorCode(), 5);
    EXPECT_TRUE(c.silent()) << "the peer sees nothing of the stranger";

    c.ack(2, txnPort);
    EXPECT_EQ(c.receive().blockNumber(), 3);
    c.ack(3, txnPort);
    const CTftpPacket last = c.receive();
    EXPECT_EQ(last.blockNumber(), 4);
    EXPECT_EQ(last.dataSize(), 100);
    stranger.ack(4, txnPort);
    EXPECT_EQ(stranger.receive().errorCode(), 5);
    // An old ACK for block 3, sent after block 4 went out, must neither resend anything nor end
    // the transfer.
    c.ack(3, txnPort);
    EXPECT_TRUE(c.silent()) << "nor does a duplicate of the last but one";
    EXPECT_EQ(t.finished.count(), 0) << "a stranger or an old ACK does not finish the transfer";
    c.ack(4, txnPort);
    EXPECT_TRUE(kestrel_test::waitFor([&] { return t.finished.count() == 1; }));
    EXPECT_EQ(t.failed.count(), 0);
}

TEST_F(TftpServerNetns, OnlyTheOfferedImageIsServed)
{
    writeImage(randomBytes(100));
    ServedImage t(imagePath, QStringLiteral("offered/name.img"));
    t.server.start();
    RawClient c;
    // An absolute path, a parent-directory path and an unrelated name are each refused with error
    // 1.
    for (const QString &path : {QStringLiteral("/etc/passwd"), QStringLiteral("../kestrel-fw.bin"), QStringLiteral("x")}) {
        c.send(readRequest(path), 69);
        const CTftpPacket refusal = c.receive();
        EXPECT_EQ(refusal.opcode(), CTftpPacket::Error) << qPrintable(path);
        EXPECT_EQ(refusal.errorCode(), 1) << qPrintable(path);
    }
    EXPECT_EQ(t.started.count(), 0);
    // Only the exact offered name is served, not the file's name on disk.
    c.send(readRequest(QStringLiteral("offered/name.img")), 69);
    const CTftpPacket data = c.receive();
    EXPECT_EQ(data.opcode(), CTftpPacket::Data);
    EXPECT_EQ(data.data(), image);
}

TEST_F(TftpServerNetns, MissingImageAndBusyPortAreReported)
{
    CTftpServer missing(kServer);
    // A missing image is refused with error 1 when requested. The server then stops, reporting
    // FileError as the second argument of transferFailed.
    missing.setImageFile(dir.filePath(QStringLiteral("not-there.bin")));
    QSignalSpy failed(&missing, &CTftpServer::transferFailed);
    missing.start();
    RawClient c;
    c.send(readRequest(QStringLiteral("not-there.bin")), 69);
    EXPECT_EQ(c.receive().errorCode(), 1);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(1).value<CTftpServer::Error>(), CTftpServer::FileError);
    EXPECT_FALSE(missing.isStarted());

    QUdpSocket holder;
    // Holding port 69 exclusively makes the server's bind fail. The SocketError is emitted inside
    // start, before it returns.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 69, QUdpSocket::DontShareAddress));
    CTftpServer busy(kServer);
    busy.setImageFile(imagePath);
    QSignalSpy errors(&busy, &CTftpServer::error);
    QSignalSpy startedSpy(&busy, &CTftpServer::started);
    busy.start();
    ASSERT_EQ(errors.count(), 1) << "reported at once, inside start";
    EXPECT_EQ(errors.at(0).at(0).value<CTftpServer::Error>(), CTftpServer::SocketError);
    EXPECT_EQ(startedSpy.count(), 0);
    EXPECT_FALSE(busy.isStarted());
}

TEST_F(TftpServerNetns, SilenceEndsInTimeOutsAfterFourRetransmissions)
{
    writeImage(randomBytes(5000));
    // One server never gets a request, the other's peer never acknowledges.
    CTftpServer idle(kServer);
    idle.setImageFile(imagePath);
    // Port 0 lets the idle server take any free port, so it does not clash with the server on 69.
    idle.setPort(0);
    QSignalSpy idleFailed(&idle, &CTftpServer::transferFailed);
    idle.start();
    ASSERT_TRUE(idle.isStarted());

    ServedImage t(imagePath);
    t.server.start();
    RawClient c;
    c.send(readRequest(QStringLiteral("kestrel-fw.bin"), 1024), 69);
    const CTftpPacket oack = c.receive();
    ASSERT_EQ(oack.opcode(), CTftpPacket::Oack);
    // After the first OACK, each of the maxRetransmissions resends must arrive within retransmitMs
    // plus 2000 ms of slack.
    for (int i = 1; i <= CTftpTxn::maxRetransmissions; ++i) {
        const CTftpPacket again = c.receive(CTftpTxn::retransmitMs + 2000);
        ASSERT_EQ(again.opcode(), CTftpPacket::Oack) << "retransmission " << i;
        EXPECT_EQ(again.blockSize(), 1024);
    }
    ASSERT_TRUE(kestrel_test::waitFor([&] { return t.failed.count() == 1; }, CTftpTxn::retransmitMs + 2000));
    EXPECT_EQ(t.failed.at(0).at(1).value<CTftpServer::Error>(), CTftpServer::TimeoutError);
    EXPECT_EQ(t.finished.count(), 0);
    EXPECT_FALSE(t.server.isStarted());
    EXPECT_TRUE(c.silent()) << "nothing more after the last retransmission";

    // A server that never gets a request fails after requestTimeoutMs, with -1 as the first
    // argument of transferFailed.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return idleFailed.count() == 1; }, CTftpServer::requestTimeoutMs));
    EXPECT_EQ(idleFailed.at(0).at(0).toInt(), -1);
    EXPECT_EQ(idleFailed.at(0).at(1).value<CTftpServer::Error>(), CTftpServer::TimeoutError);
    EXPECT_FALSE(idle.isStarted());
}

TEST_F(TftpServerNetns, ClientsThatAcknowledgeEveryCopySeeEachBlockOncePerTimerExpiry)
{
    // 40 × 512 + 100 bytes gives 41 blocks, which is why copies must hold 41 keys.
    writeImage(randomBytes(40 * 512 + 100));
    struct Case {
        const char *what;
        int acks;
        quint16 pauseAt;
    } cases[] = {
        {"every block acknowledged twice", 2, 0},
        {"paused past the retransmit time at block 5", 1, 5},
    };
    for (const Case &k : cases) {
        ServedImage t(imagePath);
        t.server.start();
        RawClient c;
        const NaiveFetch got = fetchNaively(c, k.acks, k.pauseAt);
        EXPECT_TRUE(got.complete) << k.what;
        EXPECT_EQ(got.bytes, image) << k.what;
        ASSERT_EQ(got.copies.size(), 41) << k.what;
        for (auto it = got.copies.cbegin(); it != got.copies.cend(); ++it) {
            // One copy, and one more for the block whose retransmit timer ran out.
            EXPECT_EQ(it.value(), it.key() == k.pauseAt ? 2 : 1) << k.what << ": block " << it.key();
        }
        EXPECT_TRUE(kestrel_test::waitFor([&] { return t.finished.count() == 1; })) << k.what;
    }
}

TEST_F(TftpServerNetns, ASendThatFailsIsReportedAtOnceAndTheTimerStillResends)
{
    writeImage(randomBytes(3 * 512 + 1));
    ServedImage t(imagePath);
    t.server.start();
    RawClient c;
    c.send(readRequest(QStringLiteral("kestrel-fw.bin")), 69);
    ASSERT_EQ(c.receive().blockNumber(), 1);
    const quint16 txnPort = c.lastPort;
    {
        // For this scope, sends from the server to the client are refused. The ACK makes the
        // server send block 2, and that send fails.
        kestrel_test::RefusedSends refused(kServer.toString(), kClient.toString());
        c.ack(1, txnPort);
        // Waiting at most half the retransmit period means an error seen here comes from the
        // failed send itself.
        ASSERT_TRUE(kestrel_test::waitFor([&] { return t.errors.count() == 1; }, CTftpTxn::retransmitMs / 2))
            << "reported by the send itself, not when the retransmissions run out";
        EXPECT_EQ(t.errors.at(0).at(0).value<CTftpServer::Error>(), CTftpServer::SocketError);
        EXPECT_EQ(t.failed.count(), 0) << "the transfer goes on";
    }
    // Sends work again once the scope has ended, and the timer's resend delivers block 2.
    const CTftpPacket again = c.receive(CTftpTxn::retransmitMs + 2000);
    ASSERT_EQ(again.blockNumber(), 2) << "the block that did not leave comes with the timer";
    EXPECT_EQ(again.data(), image.mid(512, 512));
    // 3 × 512 + 1 bytes makes block 4 a single byte. ACK 4 ends the transfer, so nothing is
    // received after it.
    for (quint16 block = 2; block <= 4; ++block) {
        c.ack(block, txnPort);
        if (block < 4) {
            EXPECT_EQ(c.receive().blockNumber(), block + 1);
        }
    }
    EXPECT_TRUE(kestrel_test::waitFor([&] { return t.finished.count() == 1; }));
    EXPECT_EQ(t.failed.count(), 0);
    // Only the one failed send was reported as an error.
    EXPECT_EQ(t.errors.count(), 1);
}
