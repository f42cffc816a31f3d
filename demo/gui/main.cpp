// kestrel-demo-gui: the tray tool without a display of the user's. It runs
// `tuvo` from a prepared folder with its test driver, on the X server and
// notification area that xvfb-run gives it, follows the search to the
// connected router, opens the tray menu, ends the run with its Exit item and
// saves a screenshot of each step. 0 when every step worked.
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

class Tuvo
{
public:
    bool start(const QString &rsFolder)
    {
        m_Process.setWorkingDirectory(rsFolder);
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start(QDir(rsFolder).filePath(QStringLiteral("tuvo")), {QStringLiteral("-TEST")});
        return m_Process.waitForStarted(10000);
    }
    void send(const QString &rsLine) { m_Process.write((rsLine + QLatin1Char('\n')).toUtf8()); }
    // The next line that matches, or empty when none comes in time.
    QString waitFor(const QString &rsPattern, int iMs = 10000)
    {
        const QRegularExpression pattern(rsPattern);
        const QDeadlineTimer deadline(iMs);
        while (!deadline.hasExpired()) {
            while (m_Process.canReadLine()) {
                const QString sLine = QString::fromUtf8(m_Process.readLine()).trimmed();
                m_Seen.append(sLine);
                if (m_Seen.size() > 12)
                    m_Seen.removeFirst();
                if (pattern.match(sLine).hasMatch())
                    return sLine;
            }
            if (m_Process.state() == QProcess::NotRunning)
                return QString();
            m_Process.waitForReadyRead(100);
        }
        return QString();
    }
    // Asks until an answer matches.
    QString ask(const QString &rsCommand, const QString &rsReply, const QString &rsPattern, int iMs)
    {
        const QRegularExpression pattern(rsPattern);
        const QDeadlineTimer deadline(iMs);
        while (!deadline.hasExpired()) {
            send(rsCommand);
            const QString sLine = waitFor(rsReply, 5000);
            if (pattern.match(sLine).hasMatch())
                return sLine;
            QThread::msleep(300);
        }
        return QString();
    }
    bool waitForExit(int iMs)
    {
        return m_Process.waitForFinished(iMs) && m_Process.exitStatus() == QProcess::NormalExit &&
               m_Process.exitCode() == 0;
    }
    // The last lines it printed, for a report of what went wrong.
    QString lastLines() const { return m_Seen.join(QLatin1Char('\n')); }
    ~Tuvo()
    {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }

private:
    QProcess m_Process;
    QStringList m_Seen;
};

void step(const QString &rsText)
{
    std::printf("%s\n", rsText.toUtf8().constData());
    std::fflush(stdout);
}

bool fail(const QString &rsText)
{
    std::fprintf(stderr, "kestrel-demo-gui: %s\n", rsText.toUtf8().constData());
    return false;
}

bool screenshot(const QString &rsFolder, const QString &rsName)
{
    QThread::msleep(300);
    QScreen *pScreen = QGuiApplication::primaryScreen();
    const QString sPath = QDir(rsFolder).filePath(rsName + QStringLiteral(".png"));
    if (!pScreen || !pScreen->grabWindow(0).save(sPath))
        return fail(QStringLiteral("cannot save ") + sPath);
    step(QStringLiteral("  screenshot: ") + sPath);
    return true;
}

bool run(Tuvo &tuvo, const QString &rsFolder, const QString &rsShots)
{
    step(QStringLiteral("1. Tuvo Assistant starts and searches for devices."));
    if (!tuvo.start(rsFolder) || tuvo.waitFor(QStringLiteral("^STARTED "), 20000).isEmpty())
        return fail(QStringLiteral("tuvo did not start"));
    if (tuvo.ask(QStringLiteral("windows"), QStringLiteral("^WINDOW .*TuvoSplashDialog|^DONE windows"),
                 QStringLiteral("TuvoSplashDialog"), 40000)
            .isEmpty())
        return fail(QStringLiteral("the search window did not show"));
    if (!screenshot(rsShots, QStringLiteral("1-splash")))
        return false;

    step(QStringLiteral("2. It finds the router and shows it in the notification area."));
    const QString sTray = tuvo.ask(QStringLiteral("tray"), QStringLiteral("^TRAY "),
                                   QStringLiteral("^TRAY visible .*\\\\nPPP connected$"), 90000);
    if (sTray.isEmpty())
        return fail(QStringLiteral("the tray icon did not show a connected router"));
    step(QStringLiteral("   tool tip: ") + sTray.section(QLatin1Char('|'), 1).replace(QStringLiteral("\\n"), QStringLiteral(" / ")));
    if (!screenshot(rsShots, QStringLiteral("2-connected")))
        return false;

    step(QStringLiteral("3. Its menu opens from the icon."));
    tuvo.send(QStringLiteral("menu"));
    const QString sMenu = tuvo.waitFor(QStringLiteral("^MENU "));
    if (!sMenu.contains(QStringLiteral("Show Kestrel Status(bold)")))
        return fail(QStringLiteral("the menu is not as expected: ") + sMenu);
    if (!screenshot(rsShots, QStringLiteral("3-menu")))
        return false;

    step(QStringLiteral("4. Exit in the menu ends the tool."));
    tuvo.send(QStringLiteral("menu-trigger Exit"));
    if (!tuvo.waitForExit(20000))
        return fail(QStringLiteral("tuvo did not end cleanly"));
    step(QStringLiteral("Done."));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tuvo Assistant in the notification area, step by step"));
    parser.addHelpOption();
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("Folder laid out as installed."),
                                    QStringLiteral("dir"));
    const QCommandLineOption shots(QStringLiteral("screenshots"), QStringLiteral("Folder for the screenshots."),
                                   QStringLiteral("dir"));
    parser.addOptions({folder, shots});
    parser.process(app);
    if (!parser.isSet(folder) || !parser.isSet(shots)) {
        fail(QStringLiteral("--folder and --screenshots are needed"));
        return 2;
    }
    QDir().mkpath(parser.value(shots));
    Tuvo tuvo;
    if (run(tuvo, parser.value(folder), parser.value(shots)))
        return 0;
    std::fprintf(stderr, "kestrel-demo-gui: tuvo's last lines:\n%s\n", tuvo.lastLines().toUtf8().constData());
    return 1;
}
