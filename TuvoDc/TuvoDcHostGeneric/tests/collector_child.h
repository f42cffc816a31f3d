#pragma once
// The real collector in a child program: a temporary program folder with
// hostdc_probe, tuvodc, tuvodchost and the stand-in plug-ins, answering
// requests one line at a time; the reading of its XML answers; and a
// simulated router in a child process.
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace host_test {

class CollectorChild
{
public:
    // Extra environment (KESTREL_USB_SYSFS, ...) for the child.
    explicit CollectorChild(const QStringList &rEnvironment = QStringList());
    ~CollectorChild();
    bool Start();
    // One request, its answer (empty when none came within the bound).
    QString Ask(const QString &rsRequest, int iTimeoutMs = 20000);
    // The element below "Dc" flattened: dotted path -> value, nodes without value.
    QMap<QString, QString> Tree(const QString &rsPath);
    QString Value(const QString &rsPath);
    bool Set(const QString &rsPath, const QString &rsValue);
    // Asks again (every 200 ms) until the tree satisfies the condition or the bound passes.
    bool TreeUntil(const QString &rsPath, const std::function<bool(const QMap<QString, QString> &)> &rCondition,
                   int iTimeoutMs = 20000);
    QStringList Errors() const { return m_Errors; }
    QString Folder() const { return m_Folder.path(); }

private:
    QString NextLine(int iTimeoutMs);

    QTemporaryDir m_Folder;
    QProcess m_Process;
    QStringList m_Errors;
    QByteArray m_Buffer;
};

// The simulated router (SIM_ROUTER) in a child process, started with the
// arguments and ready once it said so; stopped at the latest on destruction.
class SimRouter
{
public:
    explicit SimRouter(const QStringList &rArgs);
    ~SimRouter();
    void Stop();

private:
    QProcess m_Process;
};

// Flattens a GetDataElementResponse: "a.b.c" -> value of each parameter,
// "a.b" -> "" for each node.
QMap<QString, QString> FlattenAnswer(const QString &rsAnswer);

} // namespace host_test
