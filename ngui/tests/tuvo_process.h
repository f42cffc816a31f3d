#pragma once
// Runs the real `tuvo` in a folder of its own, as it is installed: beside it
// the core `tuvodc`, the GUI manager and tray modules, a stand-in host
// collector, the test driver and the translations; its state in a fresh
// $KESTREL_ROOT. The test driver (started with -TEST) takes commands on
// standard input and reports on standard output.
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace ngui_test {

// A folder laid out as an installed program.
class TuvoFolder
{
public:
    // The host collector is the ngui stand-in unless another is named.
    explicit TuvoFolder(const QString &rsHostCollector = QString());
    bool ok() const { return m_bOk; }
    // Lays one more module into the folder, under its own or the given name.
    bool add(const QString &rsFile, const QString &rsName = QString());
    QString path() const { return m_Dir.path(); }
    QString program() const { return m_Dir.filePath("tuvo"); }
    QString root() const { return m_Root.path(); } // $KESTREL_ROOT
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_Dir;
    QTemporaryDir m_Root;
    bool m_bOk = false;
};

class TuvoProcess
{
public:
    explicit TuvoProcess(const TuvoFolder &rFolder);
    ~TuvoProcess(); // kills what still runs
    // Adds -TEST unless the arguments name it.
    bool start(const QStringList &rArguments = {});
    void send(const QString &rsLine);
    // Waits for a new output line matching the pattern; returns it (empty on time-out).
    QString waitFor(const QString &rsPattern, int iTimeoutMs = 10000);
    // Every line so far that matches.
    int count(const QString &rsPattern) const;
    bool waitForExit(int iTimeoutMs = 15000);
    int exitCode() const { return m_Process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_Process.exitStatus(); }
    qint64 pid() const { return m_Process.processId(); }
    QString errorOutput();
    const QStringList &lines() const { return m_Lines; }

private:
    void readLines();
    const TuvoFolder &m_Folder;
    QProcess m_Process;
    QStringList m_Lines;
    int m_iSeen = 0;
    QByteArray m_Partial;
    QByteArray m_Error;
};

// utime + stime of a running process in seconds (-1 when it cannot be read),
// from the kernel's accounting in /proc/<pid>/stat.
double processCpuSeconds(qint64 iPid);

} // namespace ngui_test
