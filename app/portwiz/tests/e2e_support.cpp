/*
 * Supports the NAT manager's end-to-end tests. RouterProcesses runs the simulated router as two
 * child processes, the MDAP side and the FTP side, that share one random password. start()
 * launches them in order and needs each to print its ready line. routerCli() reads the simulator's
 * state over a raw FTP control connection. ModalAnswerer polls for the active modal widget and
 * feeds it to queued steps in order, and saveScreenshot() grabs a window into the build's
 * screenshots folder.
 */
#include "app/portwiz/tests/e2e_support.h"

#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace portwiz_test {

RouterProcesses::RouterProcesses(const QString &folder, const QStringList &mdapOptions)
    : m_folder(folder), m_mdapOptions(mdapOptions)
{
    // Makes "pw" plus the generator's 32-bit value as eight hex digits padded with zeros, so each
    // run has its own password.
    m_password = QStringLiteral("pw%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

RouterProcesses::~RouterProcesses()
{
    // Kills both children even if they were never started, then waits up to 5 s each so no process
    // outlives the fixture.
    for (QProcess *p : {&m_mdap, &m_ftp}) {
        p->kill();
        p->waitForFinished(5000);
    }
}

// Runs a program from the test binaries folder. It succeeds only if the program's first stdout
// line starts with `ready`, and otherwise fills *why.
bool RouterProcesses::startOne(QProcess &process, const QString &program, const QStringList &arguments,
                               const QByteArray &ready, QString *why)
{
    process.start(kestrel_test::binDir() + QLatin1Char('/') + program, arguments);
    if (!process.waitForStarted(10000)) {
        *why = program + QStringLiteral(" did not start");
        return false;
    }
    // Waits up to 20 s for a whole line or for the process to stop, so a child that dies early is
    // not waited on for the full bound.
    const bool up = kestrel_test::waitFor(
        [&] { return process.canReadLine() || process.state() != QProcess::Running; }, 20000);
    // On a missing or wrong first line, the child's stderr becomes the reason.
    if (!up || !process.readLine().startsWith(ready)) {
        *why = program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

bool RouterProcesses::start(QString *why)
{
    // The MDAP side reads the password from a file that only the owner may read and write.
    const QString passwordFile = m_folder + QStringLiteral("/router-password");
    QFile f(passwordFile);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(m_password.toUtf8() + '\n');
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QStringList mdap{QStringLiteral("--ant-id"), kAntId, QStringLiteral("--name"), QStringLiteral("Kestrel KR240"),
                     QStringLiteral("--user"), kUser, QStringLiteral("--password-file"), passwordFile,
                     QStringLiteral("--on"), kRouter, QStringLiteral("--info"), QStringLiteral("IP_MAIN=") + kRouter,
                     QStringLiteral("--info"), QStringLiteral("IPMASK_MAIN=255.255.255.0"), QStringLiteral("--info"),
                     QStringLiteral("_BUILD=4.2.1.7"), QStringLiteral("--info"), QStringLiteral("_BOARD_NAME=KR240")};
    // Extra options from the caller go after the fixed identity, so a test can change the
    // simulator's behaviour.
    mdap += m_mdapOptions;
    // The FTP side starts only once MDAP has printed "ready"; a failure there leaves the FTP
    // process unstarted.
    if (!startOne(m_mdap, QStringLiteral("kestrel-sim-router-mdap"), mdap, "ready", why))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The FTP side gets the same password through the environment instead of the command line.
    env.insert(QStringLiteral("E2E_ROUTER_PASSWORD"), m_password);
    m_ftp.setProcessEnvironment(env);
    return startOne(m_ftp, QStringLiteral("sim-router-ftpd"),
                    {QStringLiteral("--listen"), kRouter, QStringLiteral("--port"), QStringLiteral("21"),
                     QStringLiteral("--user"), kUser, QStringLiteral("--password-env"),
                     QStringLiteral("E2E_ROUTER_PASSWORD")},
                    "listening", why);
}

// Logs in and sends "SITE <command>", then collects the reply. Lines "200- x" add x and go on,
// "200 x" adds x and ends, and any other line is kept and ends. An empty read, after a 5 s
// silence, also ends.
QStringList routerCli(const QString &command, const QString &password)
{
    QTcpSocket socket;
    socket.connectToHost(kRouter, 21);
    if (!socket.waitForConnected(5000))
        return {QStringLiteral("<no connection>")};
    QStringList lines;
    auto readLine = [&]() -> QString {
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(5000))
                return QString();
        return QString::fromLatin1(socket.readLine()).trimmed();
    };
    auto send = [&](const QString &line) { socket.write(line.toLatin1() + "\r\n"); };
    // The greeting and the USER and PASS replies are read and dropped; a refused login shows up as
    // the reply to SITE.
    readLine(); // greeting
    send(QStringLiteral("USER ") + kUser);
    readLine();
    send(QStringLiteral("PASS ") + password);
    readLine();
    send(QStringLiteral("SITE ") + command);
    for (QString line = readLine(); !line.isEmpty(); line = readLine()) {
        if (line.startsWith(QLatin1String("200- ")))
            lines << line.mid(5);
        else if (line.startsWith(QLatin1String("200 "))) {
            lines << line.mid(4);
            break;
        } else {
            lines << line;
            break;
        }
    }
    return lines;
}

// The 50 ms timer keeps running inside nested event loops, so a dialog opened with its own loop
// still gets answered.
ModalAnswerer::ModalAnswerer()
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start(50);
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // Does nothing until a modal is visible and a step is waiting.
    if (!modal || m_steps.empty() || !modal->isVisible())
        return;
    // A step that returns false, because the modal is not its kind, stays at the front and is
    // offered the next modal.
    if (m_steps.front()(modal)) {
        m_steps.erase(m_steps.begin());
        ++m_answered;
    }
}

QString saveScreenshot(QWidget *window, const QString &name)
{
    // Relative to the binaries folder, so the pictures end up beside the build rather than in the
    // temporary root.
    const QString folder = kestrel_test::binDir() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);
    const QString file = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    // Returns the path whether or not grab().save() wrote the file.
    window->grab().save(file);
    return file;
}

} // namespace portwiz_test
