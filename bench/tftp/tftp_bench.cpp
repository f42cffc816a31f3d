// TFTP transfer of an 8 MiB image on loopback: our server beside Debian's
// tftpd-hpa (in.tftpd, run here in the foreground as a child process) serving
// the same file in the same run, fetched by the same client (curl), in plain
// 512-byte blocks and with a 1024-byte block-size option.
//
// The benchmark runs inside a network namespace of its own (it starts itself
// again through tests/support/netns-run), so no server is ever reachable from
// outside the machine.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "lib/net/tftp/tftpserver.h"

namespace {

constexpr int kImageSize = 8 * 1024 * 1024;
const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));
constexpr quint16 kTftpdPort = 16969;

QTemporaryDir *g_dir = nullptr;
QString g_image;

// Fetches the image with curl, the same client for both servers; while it
// runs, this process serves its own events. The bytes received, or -1.
qint64 fetch(quint16 port, int blockSize)
{
    const QString out = g_dir->filePath(QStringLiteral("fetched.bin"));
    QFile::remove(out);
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), out};
    if (blockSize == 512)
        args << QStringLiteral("--tftp-no-options");
    else
        args << QStringLiteral("--tftp-blksize") << QString::number(blockSize);
    args << QStringLiteral("tftp://127.0.0.1:%1/kestrel-fw.bin").arg(port);
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForStarted())
        return -1;
    while (curl.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return curl.exitCode() == 0 ? QFileInfo(out).size() : -1;
}

void BM_KestrelTftpServer(benchmark::State &state)
{
    const int blockSize = int(state.range(0));
    for (auto _ : state) {
        CTftpServer server(kLoopback);
        server.setImageFile(g_image);
        server.setPort(0);
        bool finished = false;
        QObject::connect(&server, &CTftpServer::transferFinished, [&] { finished = true; });
        server.start();
        const quint16 port = server.boundPort();
        const qint64 got = fetch(port, blockSize);
        for (int i = 0; i < 100 && !finished; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (got != kImageSize || !finished)
            state.SkipWithError("incomplete transfer");
    }
    state.SetBytesProcessed(state.iterations() * kImageSize);
}

void BM_DebianTftpd(benchmark::State &state)
{
    const int blockSize = int(state.range(0));
    for (auto _ : state) {
        if (fetch(kTftpdPort, blockSize) != kImageSize)
            state.SkipWithError("incomplete transfer");
    }
    state.SetBytesProcessed(state.iterations() * kImageSize);
}

BENCHMARK(BM_KestrelTftpServer)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DebianTftpd)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("KESTREL_IN_NETNS")) {
        // A veth pair gives the namespace a configured IPv4 address, without
        // which tftpd-hpa will not resolve its loopback address.
        QStringList args{QStringLiteral("--veth"), QStringLiteral("kbta=192.0.2.1/24:kbtb=192.0.2.2/24"),
                         QStringLiteral("--")};
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return QProcess::execute(QStringLiteral(KESTREL_NETNS_RUN), args);
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    g_image = dir.filePath(QStringLiteral("kestrel-fw.bin"));
    {
        QByteArray bytes(kImageSize, Qt::Uninitialized);
        for (int i = 0; i < kImageSize; i += 4) {
            const quint32 r = QRandomGenerator::global()->generate();
            memcpy(bytes.data() + i, &r, 4);
        }
        QFile f(g_image);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != kImageSize)
            return 1;
    }
    QProcess tftpd;
    tftpd.setProcessChannelMode(QProcess::ForwardedChannels);
    tftpd.start(QStringLiteral("/usr/sbin/in.tftpd"),
                {QStringLiteral("-L"), QStringLiteral("-4"), QStringLiteral("-u"), QStringLiteral("root"),
                 QStringLiteral("-a"), QStringLiteral("127.0.0.1:%1").arg(kTftpdPort), QStringLiteral("-s"), dir.path()});
    if (!tftpd.waitForStarted()) {
        fprintf(stderr, "cannot start /usr/sbin/in.tftpd (scripts/install-deps installs tftpd-hpa)\n");
        return 1;
    }
    QThread::msleep(300);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tftpd.terminate();
    tftpd.waitForFinished(3000);
    return 0;
}
