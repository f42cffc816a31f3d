// kestrel-demo-gui: the tray tool without a display of the user's. It runs
// `tuvo` from a prepared folder with its test driver, on the X server and
// notification area that xvfb-run gives it, follows the search to the two
// routers, chooses one in the device selector, opens the tray menu, the
// data-collector explorer and writes the diagnostic report, ends the run with
// its Exit item and saves a screenshot of each step. 0 when every step worked.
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

// Drives tuvo through its test driver: commands go to its stdin one per line, and answers are read
// from its stdout line by line. The last twelve lines read are kept for the failure report.
class Tuvo
{
public:
    bool start(const QString &rsFolder)
    {
        m_Process.setWorkingDirectory(rsFolder);
        // Only stderr is forwarded to this console; stdout stays readable here for waitFor.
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
            // Lines that do not match are consumed and lost; only the last twelve of all lines
            // read stay in m_Seen.
            while (m_Process.canReadLine()) {
                const QString sLine = QString::fromUtf8(m_Process.readLine()).trimmed();
                m_Seen.append(sLine);
                if (m_Seen.size() > 12)
                    m_Seen.removeFirst();
                if (pattern.match(sLine).hasMatch())
                    return sLine;
            }
            // An ended process prints nothing more, so the wait stops early and returns empty.
            if (m_Process.state() == QProcess::NotRunning)
                return QString();
            // Waits at most 100 ms for output, so the deadline is checked at least that often.
            m_Process.waitForReadyRead(100);
        }
        return QString();
    }
    // Asks until an answer matches.
    QString ask(const QString &rsCommand, const QString &rsReply, const QString &rsPattern, int iMs)
    {
        // Resends the command each round. A round waits up to 5000 ms for a line matching rsReply
        // and succeeds only if that line also matches rsPattern. With "windows", the reply pattern
        // accepts either a WINDOW line naming the dialog or the DONE line that ends the list. So a
        // DONE line seen first means the dialog is not there yet, and the command goes out again
        // after 300 ms.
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
        // Counts as clean only if the process finished within iMs, exited normally and returned
        // code 0.
        return m_Process.waitForFinished(iMs) && m_Process.exitStatus() == QProcess::NormalExit &&
               m_Process.exitCode() == 0;
    }
    // The last lines it printed, for a report of what went wrong.
    QString lastLines() const { return m_Seen.join(QLatin1Char('\n')); }
    ~Tuvo()
    {
        // A run that stopped midway leaves tuvo running; it is killed here and waited for up to
        // 5000 ms.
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
    // Grabs the whole screen (window 0) after a 300 ms pause. A missing primary screen or a failed
    // save fails the step.
    QThread::msleep(300);
    QScreen *pScreen = QGuiApplication::primaryScreen();
    const QString sPath = QDir(rsFolder).filePath(rsName + QStringLiteral(".png"));
    if (!pScreen || !pScreen->grabWindow(0).save(sPath))
        return fail(QStringLiteral("cannot save ") + sPath);
    step(QStringLiteral("  screenshot: ") + sPath);
    return true;
}

// Clicks the device selector's first row as a user would (the window system's
// input, through xdotool): 8-point rows start below the list's header.
bool chooseFirstRow()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^Select Device - Tuvo Assistant$")});
    if (!search.waitForFinished(10000) || search.exitCode() != 0)
        return false;
    // The first line of xdotool's output is the ID of the first matching window.
    const QString sWindow = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
    // Moves to 60,55 inside that window and clicks the left button; success means xdotool exited
    // with 0.
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), sWindow,
                                                         QStringLiteral("60"), QStringLiteral("55"), QStringLiteral("click"),
                                                         QStringLiteral("1")}) == 0;
}

bool run(Tuvo &tuvo, const QString &rsFolder, const QString &rsShots)
{
    step(QStringLiteral("1. Tuvo Assistant starts and searches for devices."));
    // The STARTED line must come within 20000 ms of the start.
    if (!tuvo.start(rsFolder) || tuvo.waitFor(QStringLiteral("^STARTED "), 20000).isEmpty())
        return fail(QStringLiteral("tuvo did not start"));
    if (tuvo.ask(QStringLiteral("windows"), QStringLiteral("^WINDOW .*TuvoSplashDialog|^DONE windows"),
                 QStringLiteral("TuvoSplashDialog"), 40000)
            .isEmpty())
        return fail(QStringLiteral("the search window did not show"));
    if (!screenshot(rsShots, QStringLiteral("1-splash")))
        return false;

    step(QStringLiteral("2. It finds two routers: the device selector asks which one to follow."));
    if (tuvo.ask(QStringLiteral("windows"), QStringLiteral("^WINDOW .*CTuvoDeviceSelectorDialog|^DONE windows"),
                 QStringLiteral("CTuvoDeviceSelectorDialog"), 45000)
            .isEmpty())
        return fail(QStringLiteral("the device selector did not show"));
    QThread::msleep(3000); // the rows' addresses, versions and boards come with the next polls
    if (!screenshot(rsShots, QStringLiteral("2-selector")))
        return false;
    QString sActive;
    // Up to ten tries: click the first row, confirm with Ok, then ask for Gui.Device.Active for up
    // to 3000 ms until its value starts with CP. The CLICKED or NOBUTTON line is waited for but
    // not checked.
    for (int i = 0; i < 10 && sActive.isEmpty(); ++i) {
        if (!chooseFirstRow())
            return fail(QStringLiteral("cannot click the selector's first row"));
        QThread::msleep(500); // the click reaches the list first
        tuvo.send(QStringLiteral("click &Ok"));
        tuvo.waitFor(QStringLiteral("^CLICKED |^NOBUTTON "));
        sActive = tuvo.ask(QStringLiteral("get Gui.Device.Active"), QStringLiteral("^GET "),
                           QStringLiteral("^GET Gui.Device.Active CP"), 3000);
    }
    if (sActive.isEmpty())
        return fail(QStringLiteral("no router was chosen"));
    // section(' ', 2) drops "GET" and the key, so "GET Gui.Device.Active CP1" prints as "CP1".
    step(QStringLiteral("   chosen: ") + sActive.section(QLatin1Char(' '), 2));

    step(QStringLiteral("3. The chosen router shows in the notification area."));
    // The pattern matches a literal backslash followed by n, the form in which the TRAY line
    // carries the tool tip's line breaks. The tip's last line must read PPP connected, and up to
    // 90000 ms are allowed.
    const QString sTray = tuvo.ask(QStringLiteral("tray"), QStringLiteral("^TRAY "),
                                   QStringLiteral("^TRAY visible .*\\\\nPPP connected$"), 90000);
    if (sTray.isEmpty())
        return fail(QStringLiteral("the tray icon did not show a connected router"));
    // The text after the first '|' is the tool tip; each literal \n in it is shown as " / ".
    step(QStringLiteral("   tool tip: ") + sTray.section(QLatin1Char('|'), 1).replace(QStringLiteral("\\n"), QStringLiteral(" / ")));
    if (!screenshot(rsShots, QStringLiteral("3-connected")))
        return false;

    step(QStringLiteral("4. Its menu opens from the icon; a technician also gets the Data Collector Explorer."));
    tuvo.send(QStringLiteral("menu"));
    const QString sMenu = tuvo.waitFor(QStringLiteral("^MENU "));
    // The MENU line must hold both the bold status item and the explorer entry, including the '>'
    // before its name.
    if (!sMenu.contains(QStringLiteral("Show Kestrel Status(bold)")) ||
        !sMenu.contains(QStringLiteral(">Data Collector Explorer")))
        return fail(QStringLiteral("the menu is not as expected: ") + sMenu);
    if (!screenshot(rsShots, QStringLiteral("4-menu")))
        return false;
    tuvo.send(QStringLiteral("menu-hide"));

    step(QStringLiteral("5. The Data Collector Explorer shows the whole tree."));
    tuvo.send(QStringLiteral("menu-trigger Data Collector Explorer"));
    if (tuvo.ask(QStringLiteral("windows"), QStringLiteral("^WINDOW .*CTuvoStatExTreeAllDialog|^DONE windows"),
                 QStringLiteral("CTuvoStatExTreeAllDialog"), 20000)
            .isEmpty())
        return fail(QStringLiteral("the explorer did not show"));
    // The explorer reads the same element: its tree comes with this value.
    tuvo.send(QStringLiteral("sub Dc."));
    // Allows up to 45000 ms for the first value of Dc.; the subscription is dropped once it has
    // come.
    if (tuvo.waitFor(QStringLiteral("^VALUE Dc\\. <GetDataElementResponse>"), 45000).isEmpty())
        return fail(QStringLiteral("the data collector did not answer"));
    tuvo.send(QStringLiteral("unsub Dc."));
    if (!screenshot(rsShots, QStringLiteral("5-explorer")))
        return false;
    tuvo.send(QStringLiteral("click &Close"));

    step(QStringLiteral("6. Write log file to disk writes the diagnostic report."));
    const QString sReport = QDir(rsShots).filePath(QStringLiteral("tuvo_log.xml"));
    // The subscription is made before the menu item fires, so the TRUE value and the later FALSE
    // or FAILED value are reported back.
    tuvo.send(QStringLiteral("sub Gui.Log.Logging"));
    tuvo.send(QStringLiteral("menu-trigger Write log file to disk"));
    if (tuvo.ask(QStringLiteral("windows"), QStringLiteral("^WINDOW .*QFileDialog|^DONE windows"),
                 QStringLiteral("QFileDialog"), 20000)
            .isEmpty())
        return fail(QStringLiteral("the save dialog did not show"));
    // The save dialog is answered with the report's path inside the screenshots folder.
    tuvo.send(QStringLiteral("save-as ") + sReport);
    if (tuvo.waitFor(QStringLiteral("^VALUE Gui.Log.Logging TRUE"), 20000).isEmpty())
        return fail(QStringLiteral("the report was not started"));
    // FALSE after TRUE counts as written. FAILED, or no line within 40000 ms (an empty result),
    // fails the step.
    const QString sEnd = tuvo.waitFor(QStringLiteral("^VALUE Gui.Log.Logging (FALSE|FAILED)"), 40000);
    if (!sEnd.endsWith(QStringLiteral("FALSE")))
        return fail(QStringLiteral("the report was not written"));
    step(QStringLiteral("   report: ") + sReport);

    step(QStringLiteral("7. Exit in the menu ends the tool."));
    tuvo.send(QStringLiteral("menu-trigger Exit"));
    // The tool must end by itself within 20000 ms with code 0; otherwise the Tuvo destructor kills
    // it.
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
    // Missing options exit with 2, which keeps them apart from 1 for a failed run.
    if (!parser.isSet(folder) || !parser.isSet(shots)) {
        fail(QStringLiteral("--folder and --screenshots are needed"));
        return 2;
    }
    // Creates the screenshots folder with any missing parents; the report is written there too.
    QDir().mkpath(parser.value(shots));
    Tuvo tuvo;
    if (run(tuvo, parser.value(folder), parser.value(shots)))
        return 0;
    // On failure, the last twelve lines tuvo printed are shown, so the output tells where it
    // stopped.
    std::fprintf(stderr, "kestrel-demo-gui: tuvo's last lines:\n%s\n", tuvo.lastLines().toUtf8().constData());
    return 1;
}
