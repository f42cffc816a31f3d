/*
 * Runs the collector as a child program and talks to it one line at a time, then turns its XML
 * answers into flat maps from dotted path to value. The constructor copies the probe program, the
 * core library, the host module and two plug-in libraries into a temporary folder and prepares the
 * child's environment; Start must come before any request, launching the probe there and waiting
 * for its READY line. Ask writes one request and reads lines through NextLine, which buffers
 * standard output and splits it at newlines; ERROR lines are kept and the first ANSWER text is
 * returned. Tree, Value, Set and TreeUntil build requests on Ask and FlattenAnswer, and SimRouter
 * runs the simulated router and stops it with terminate, then kill.
 */
#include "TuvoDc/TuvoDcHostGeneric/tests/collector_child.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

namespace host_test {

using D = CTuvoDcXMLInterfaceDefinitions;

namespace {
bool CopyInto(const QString &rsFile, const QString &rsFolder)
{
    // The file keeps its own name, because the probe loads its libraries from the folder it runs
    // from.
    return QFile::copy(rsFile, QDir(rsFolder).filePath(QFileInfo(rsFile).fileName()));
}

// Depth first: a node "HostDevice" holding a parameter "OSName" gives "HostDevice" -> "" and
// "HostDevice.OSName" -> its value. Elements that are neither parameters nor data nodes are
// skipped along with everything below them, and a repeated path keeps the last value inserted.
void Walk(const QDomElement &rElement, const QString &rsPrefix, QMap<QString, QString> &rOut)
{
    for (QDomElement child = rElement.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString sId = child.firstChildElement(D::s_sElementNameDataElementID).text();
        const QString sPath = rsPrefix.isEmpty() ? sId : rsPrefix + '.' + sId;
        if (child.tagName() == D::s_sElementNameParameter) {
            const QDomElement value = child.firstChildElement(D::s_sElementNameDataValue);
            rOut.insert(sPath, value.isNull() ? QStringLiteral("<novalue/>") : value.text());
        } else if (child.tagName() == D::s_sElementNameDataNode) {
            rOut.insert(sPath, QString());
            Walk(child, sPath, rOut);
        }
    }
}
} // namespace

QMap<QString, QString> FlattenAnswer(const QString &rsAnswer)
{
    QMap<QString, QString> out;
    QDomDocument doc;
    // An answer that does not parse gives an empty map, which Value turns into an empty string.
    if (!doc.setContent(rsAnswer))
        return out;
    Walk(doc.documentElement(), QString(), out);
    return out;
}

CollectorChild::CollectorChild(const QStringList &rEnvironment)
{
    // A failed copy is reported with its file name, but the constructor goes on; Start then fails
    // to launch or load.
    for (const char *pszFile : {HOSTDC_PROBE, TUVODC_LIBRARY, TUVODCHOST_MODULE, TUVODCHOST_STANDIN_DIR "/libtuvodckrETH.so",
                                TUVODCHOST_STANDIN_DIR "/libtuvodckrUSB.so"})
        EXPECT_TRUE(CopyInto(QString::fromUtf8(pszFile), m_Folder.path())) << pszFile;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &rsEntry : rEnvironment) {
        const int iEq = rsEntry.indexOf('=');
        // The entry is split at the first '=', so "A=b=c" sets A to "b=c".
        environment.insert(rsEntry.left(iEq), rsEntry.mid(iEq + 1));
    }
    m_Process.setProcessEnvironment(environment);
    // Standard error stays separate, so only standard-output lines reach m_Buffer.
    m_Process.setProcessChannelMode(QProcess::SeparateChannels);
}

CollectorChild::~CollectorChild()
{
    if (m_Process.state() != QProcess::NotRunning) {
        // Closing standard input ends the probe's input, which makes it quit; kill is used only if
        // it has not ended after 15 s.
        m_Process.closeWriteChannel();
        if (!m_Process.waitForFinished(15000))
            m_Process.kill();
        m_Process.waitForFinished(5000);
    }
}

bool CollectorChild::Start()
{
    m_Process.start(QDir(m_Folder.path()).filePath("hostdc_probe"), QStringList());
    if (!m_Process.waitForStarted(10000))
        return false;
    // True only when the first line is exactly READY; a LOADFAILED line, an exit or a timeout
    // gives false.
    return NextLine(20000) == QLatin1String("READY");
}

QString CollectorChild::NextLine(int iTimeoutMs)
{
    QDeadlineTimer deadline(iTimeoutMs);
    for (;;) {
        // Buffered lines are served before any wait, so one read that carried several lines
        // answers several calls.
        const int iEnd = m_Buffer.indexOf('\n');
        if (iEnd >= 0) {
            const QString sLine = QString::fromUtf8(m_Buffer.left(iEnd));
            m_Buffer.remove(0, iEnd + 1);
            return sLine;
        }
        if (deadline.hasExpired() || m_Process.state() == QProcess::NotRunning)
            return QString();
        // Waits in slices of at most 500 ms, so a child that exits is noticed between slices.
        if (m_Process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 500))))
            m_Buffer += m_Process.readAllStandardOutput();
    }
}

QString CollectorChild::Ask(const QString &rsRequest, int iTimeoutMs)
{
    m_Process.write((rsRequest + '\n').toUtf8());
    QDeadlineTimer deadline(iTimeoutMs);
    while (!deadline.hasExpired()) {
        // ERROR lines are collected, not returned; an empty line while the child still runs is
        // ignored, and the loop goes on until the deadline.
        const QString sLine = NextLine(int(deadline.remainingTime()));
        if (sLine.startsWith(QLatin1String("ERROR ")))
            m_Errors << sLine.mid(6);
        else if (sLine.startsWith(QLatin1String("ANSWER ")))
            return sLine.mid(7);
        else if (sLine.isEmpty() && m_Process.state() == QProcess::NotRunning)
            break;
    }
    ADD_FAILURE() << "no answer to " << rsRequest.toStdString();
    return QString();
}

QMap<QString, QString> CollectorChild::Tree(const QString &rsPath)
{
    return FlattenAnswer(Ask(D::MakeGetDataElementRequest(rsPath, D::s_sDepthAllLevels)));
}

QString CollectorChild::Value(const QString &rsPath)
{
    // QMap keeps its keys sorted, so first() is the value with the smallest path; for an answer
    // holding a single parameter, that is the parameter's value.
    const QMap<QString, QString> tree = FlattenAnswer(Ask(D::MakeGetDataElementRequest(rsPath)));
    return tree.isEmpty() ? QString() : tree.first();
}

bool CollectorChild::Set(const QString &rsPath, const QString &rsValue)
{
    // Success means the answer is exactly an empty SetDataElementResponse.
    return Ask(D::MakeSetDataElementRequest(rsPath, rsValue)) == D::s_sTagSetDataElementResponseOpen
                                                                    + D::s_sTagSetDataElementResponseClose;
}

bool CollectorChild::TreeUntil(const QString &rsPath,
                               const std::function<bool(const QMap<QString, QString> &)> &rCondition, int iTimeoutMs)
{
    QDeadlineTimer deadline(iTimeoutMs);
    for (;;) {
        // The condition is checked before the deadline, so even a zero bound queries once.
        if (rCondition(Tree(rsPath)))
            return true;
        if (deadline.hasExpired())
            return false;
        // There are 200 ms between queries, slept in 20 ms steps.
        QDeadlineTimer pause(200);
        while (!pause.hasExpired())
            QThread::msleep(20);
    }
}

SimRouter::SimRouter(const QStringList &rArgs)
{
    m_Process.start(SIM_ROUTER, rArgs);
    EXPECT_TRUE(m_Process.waitForStarted(10000));
    // The router must print a first line starting with "ready". Failures are recorded, but the
    // object is still built.
    EXPECT_TRUE(m_Process.waitForReadyRead(20000));
    EXPECT_TRUE(m_Process.readLine().startsWith("ready"));
}

SimRouter::~SimRouter()
{
    Stop();
}

void SimRouter::Stop()
{
    if (m_Process.state() == QProcess::NotRunning)
        return;
    // A stop on a router that is not running returns at once, so calling Stop and then the
    // destructor is harmless.
    m_Process.terminate();
    if (!m_Process.waitForFinished(10000))
        m_Process.kill();
    m_Process.waitForFinished(5000);
}

} // namespace host_test
