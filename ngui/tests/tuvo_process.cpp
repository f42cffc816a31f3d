/*
 * Builds a temporary folder laid out like an installed `tuvo` and drives the program in it through
 * its standard streams. TuvoFolder copies the program and its modules into one temporary directory
 * and keeps a second one as the state root; it hands both to the child through environment().
 * TuvoProcess starts the program there, writes command lines to its standard input and gathers
 * standard output into whole lines. waitFor moves a cursor through those lines, while count looks
 * back over every line gathered so far. A TuvoProcess only keeps a reference to its TuvoFolder, so
 * the folder must outlive it.
 */
#include "ngui/tests/tuvo_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace ngui_test {

namespace {
// Keeps the file's own name; false when the copy fails, which QFile::copy also does when the
// target already exists.
bool copyInto(const QString &rsFile, const QString &rsFolder)
{
    return QFile::copy(rsFile, QDir(rsFolder).filePath(QFileInfo(rsFile).fileName()));
}
} // namespace

TuvoFolder::TuvoFolder(const QString &rsHostCollector)
{
    // Whichever collector is chosen, it is always laid down as tuvodchost.so.
    const QString sHost = rsHostCollector.isEmpty() ? QStringLiteral(NGUI_TUVODCHOST) : rsHostCollector;
    // The && chain stops at the first failed step, leaving m_bOk false and the later files
    // uncopied; the language folder is made before the translation is copied into it.
    m_bOk = m_Dir.isValid() && m_Root.isValid() && copyInto(NGUI_TUVO, m_Dir.path()) &&
            copyInto(NGUI_TUVODC, m_Dir.path()) && copyInto(NGUI_GUIMANAGER, m_Dir.path()) &&
            QFile::copy(sHost, m_Dir.filePath("tuvodchost.so")) && copyInto(NGUI_TESTDRIVER, m_Dir.path()) &&
            copyInto(NGUI_SYSTRAY, m_Dir.path()) && copyInto(NGUI_TESTGUI, m_Dir.path()) &&
            // The help module is not built yet: the plain widgets stand in for it.
            QFile::copy(NGUI_TESTGUI, m_Dir.filePath("tuvohelp.so")) && QDir(m_Dir.path()).mkdir("language") &&
            copyInto(QStringLiteral(NGUI_LANGUAGE_DIR "/tuvo_en.qm"), m_Dir.filePath("language"));
}

bool TuvoFolder::add(const QString &rsFile, const QString &rsName)
{
    // An empty name keeps the file's own; an existing file is not replaced, so add returns false.
    return QFile::copy(rsFile, m_Dir.filePath(rsName.isEmpty() ? QFileInfo(rsFile).fileName() : rsName));
}

QProcessEnvironment TuvoFolder::environment() const
{
    // Starts from the test's own environment, so everything not changed below passes through.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTREL_ROOT", m_Root.path());
    env.insert("XDG_CONFIG_HOME", m_Root.filePath("config"));
    // Under xvfb-run the program shows itself on the test's own X server.
    env.insert("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM") == "xcb" ? "xcb" : "offscreen");
    // LC_ALL and LANGUAGE take precedence over LANG, so removing them leaves LANG=C as the locale
    // setting the child sees.
    env.insert("LANG", "C");
    env.remove("LANGUAGE");
    env.remove("LC_ALL");
    return env;
}

// Only a reference is kept: the folder must outlive this object.
TuvoProcess::TuvoProcess(const TuvoFolder &rFolder)
    : m_Folder(rFolder)
{
}

TuvoProcess::~TuvoProcess()
{
    // Kills a child that still runs and waits up to 5 s, so it does not outlive the test.
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.kill();
        m_Process.waitForFinished(5000);
    }
}

bool TuvoProcess::start(const QStringList &rArguments)
{
    m_Process.setProcessEnvironment(m_Folder.environment());
    m_Process.setWorkingDirectory(QDir::tempPath());
    QStringList arguments = rArguments;
    // -TEST is added only once, e.g. start({"-b"}) runs tuvo -b -TEST.
    if (!arguments.contains(QStringLiteral("-TEST")))
        arguments << QStringLiteral("-TEST");
    m_Process.start(m_Folder.program(), arguments);
    return m_Process.waitForStarted(10000);
}

void TuvoProcess::send(const QString &rsLine)
{
    // One command per line, as the driver's reader splits input at '\n'.
    m_Process.write((rsLine + QLatin1Char('\n')).toUtf8());
    m_Process.waitForBytesWritten(2000);
}

void TuvoProcess::readLines()
{
    // Standard error is kept apart for errorOutput; a trailing piece without '\n' waits in
    // m_Partial for the rest of its line.
    m_Partial += m_Process.readAllStandardOutput();
    m_Error += m_Process.readAllStandardError();
    int iEnd;
    while ((iEnd = m_Partial.indexOf('\n')) >= 0) {
        m_Lines << QString::fromUtf8(m_Partial.left(iEnd));
        m_Partial.remove(0, iEnd + 1);
    }
}

QString TuvoProcess::waitFor(const QString &rsPattern, int iTimeoutMs)
{
    // m_iSeen makes each line examined once: if the output is A, B, C and this waits for C, a
    // later waitFor for B no longer finds it.
    const QRegularExpression pattern(rsPattern);
    QDeadlineTimer deadline(iTimeoutMs);
    for (;;) {
        readLines();
        while (m_iSeen < m_Lines.count()) {
            const QString sLine = m_Lines.at(m_iSeen++);
            if (pattern.match(sLine).hasMatch())
                return sLine;
        }
        // Checked after the scan, so lines received before exit still match; time-out or exit
        // returns an empty string.
        if (deadline.hasExpired() || m_Process.state() == QProcess::NotRunning)
            return QString();
        // Blocks at most 50 ms so the deadline and process state are checked again.
        m_Process.waitForReadyRead(50);
    }
}

int TuvoProcess::count(const QString &rsPattern) const
{
    // Reads no new output: only lines gathered by earlier calls count.
    const QRegularExpression pattern(rsPattern);
    int iCount = 0;
    for (const QString &rsLine : m_Lines)
        if (pattern.match(rsLine).hasMatch())
            ++iCount;
    return iCount;
}

bool TuvoProcess::waitForExit(int iTimeoutMs)
{
    // A process already stopped counts as done; its last output is gathered afterwards.
    const bool bDone = m_Process.state() == QProcess::NotRunning || m_Process.waitForFinished(iTimeoutMs);
    readLines();
    return bDone;
}

QString TuvoProcess::errorOutput()
{
    readLines();
    return QString::fromUtf8(m_Error);
}

double processCpuSeconds(qint64 iPid)
{
    // -1 when the file cannot be opened, e.g. the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(iPid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Ticks to seconds, e.g. 250 + 50 ticks at 100 per second gives 3.0.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace ngui_test
