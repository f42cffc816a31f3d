/*
 * Runs a self-test definition on a worker thread and reports each step to a receiver. The
 * constructor reads the definition file name, the active serial and its type from the interface
 * object, and starts the result XML with a tested_device block. run() hands the file name to the
 * host collector, reads back the tree and parses it. It counts the leading test elements of the
 * root's fourth child, then walks them, posting start, result and skip events and appending one
 * record per test. Each location's tests are padded to at least s_iStageMs on the clock. The
 * destructor blocks until run() returns and only then writes the result XML.
 */
#include "gui/diag/tuvoselftestthread.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/common/tuvoguiplugin.h"
#include "gui/diag/tuvoselftestinterpreter.h"
#include "gui/diag/tuvoselftesttest.h"
#include "ngui/tuvonguiitfc.h"

namespace {
// run() writes the bare file name to this element first, then reads the tree element below.
const QString s_sDefinitionFile = QStringLiteral("Dc.HostDevice.AAA.Definition.File");
const QString s_sDefinitionTree = QStringLiteral("Dc.HostDevice.AAA.Definition.Tree");

// The default clock. nowMs counts from construction, so its values are only used as differences,
// as waitOutStage does.
class CRealClock : public CTuvoSelftestClock
{
public:
    CRealClock() { m_Timer.start(); }
    qint64 nowMs() override { return m_Timer.elapsed(); }
    void sleepMs(qint64 iMs) override { QThread::msleep(static_cast<unsigned long>(iMs)); }

private:
    QElapsedTimer m_Timer;
};

// The definition is code: only a file of the plugin folder may be named.
bool isBareFileName(const QString &rsName)
{
    // Names with a slash are refused, and so are names that start with a dot. The empty string is
    // refused too, since at least one character is required. For example "tests.xml" passes, while
    // "../x.xml" and "a/b" do not.
    static const QRegularExpression s_Name(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]*$"));
    return s_Name.match(rsName).hasMatch();
}

QString element(const QString &rsName, const QString &rsContent)
{
    return xmlElement(rsName, rsContent);
}
} // namespace

// m_pClient is null when pNgui is null or its client is no CTuvoDcMTProxy; run() then ends as
// unreadable.
CTuvoSelftestThread::CTuvoSelftestThread(QObject *pReceiver, CTuvoNguiItfc *pNgui,
                                         std::unique_ptr<CTuvoSelftestClock> pClock)
    : m_pReceiver(pReceiver),
      m_pNgui(pNgui),
      m_pClient(pNgui ? dynamic_cast<CTuvoDcMTProxy *>(pNgui->dcClient()) : nullptr),
      m_pClock(pClock ? std::move(pClock) : std::make_unique<CRealClock>())
{
    // An unknown value leaves the file name empty, which isBareFileName refuses, so the run ends
    // as unreadable.
    const QString sFile = readNguiValue(QStringLiteral("Arg.AAA"), pNgui);
    if (sFile != TuvoGui::s_sUnknownValue)
        m_sDefinitionFile = sFile;
    const QString sActive = readNguiValue(TuvoGui::s_sGuiDeviceActive, pNgui);
    // The type is only looked up for an active device. Otherwise serial and type stay empty in the
    // tested_device block and in every event.
    if (!sActive.isEmpty() && sActive != TuvoGui::s_sUnknownValue) {
        m_sSerial = sActive;
        const QString sType = readNguiValue(QStringLiteral("Gui.Device.") + sActive + QStringLiteral(".Type"), pNgui);
        if (sType != TuvoGui::s_sUnknownValue)
            m_sType = sType;
    }
    // The device block always comes first, before any test record appended by run().
    m_sResultXml = xmlOpenTag(QStringLiteral("tested_device")) + element(QStringLiteral("serial"), m_sSerial) +
                   element(QStringLiteral("type"), m_sType) + xmlCloseTag(QStringLiteral("tested_device")) +
                   QLatin1Char('\n');
}

CTuvoSelftestThread::~CTuvoSelftestThread()
{
    // run() appends to m_sResultXml on the worker thread, so the text is written only after that
    // thread has returned.
    wait();
    writeNguiValue(TuvoGui::s_sGuiLogSelftestResult, m_sResultXml, m_pNgui);
}

void CTuvoSelftestThread::post(CTuvoSelftestEvent *pEvent)
{
    // postEvent takes ownership of the heap-allocated event; the receiver handles it in its own
    // thread.
    QCoreApplication::postEvent(m_pReceiver, pEvent);
    // Lets the window follow each step.
    QThread::usleep(1);
}

void CTuvoSelftestThread::waitOutStage(qint64 iStageStartMs)
{
    // Example: the stage began at 500 ms and it is now 1700 ms, so 2000 - 1200 = 800 ms are slept.
    // Once 2000 ms or more have passed, nothing is slept.
    const qint64 iLeft = s_iStageMs - (m_pClock->nowMs() - iStageStartMs);
    if (iLeft > 0)
        m_pClock->sleepMs(iLeft);
}

void CTuvoSelftestThread::appendRecord(const QString &rsTestId, const QString &rsStatus, const QString &rsError,
                                       bool bWithError)
{
    QString sRecord = xmlOpenTag(QStringLiteral("test")) + element(QStringLiteral("testID"), rsTestId) +
                      element(QStringLiteral("Status"), rsStatus);
    // Without bWithError the Error element is left out entirely, not written empty.
    if (bWithError)
        sRecord += element(QStringLiteral("Error"), rsError);
    m_sResultXml += sRecord + xmlCloseTag(QStringLiteral("test")) + QLatin1Char('\n');
}

void CTuvoSelftestThread::endUnreadable()
{
    appendRecord(QStringLiteral("0"), QStringLiteral("Failed"), QStringLiteral("1"), true);
    post(new CTuvoSelftestStartEvent(QStringLiteral("0"), QStringLiteral("Getting selftest description"),
                                     TuvoGui::s_sLocHost));
    m_pClock->sleepMs(s_iUnreadablePauseMs);
    // No count event is sent on this path; the receiver sees start, a fatal failed result with 0
    // done, then end as stopped.
    post(new CTuvoSelftestResultEvent(false, true, QStringLiteral("1"), TuvoGui::s_sLocHost, 0));
    post(new CTuvoSelftestEndEvent(true, m_sSerial));
}

void CTuvoSelftestThread::run()
{
    m_pClock->sleepMs(s_iStartPauseMs);

    QString sTree = TuvoGui::s_sUnknownValue;
    // Without a client or with a non-bare name, the collector is never asked, and sTree keeps the
    // unknown value.
    if (m_pClient && isBareFileName(m_sDefinitionFile)) {
        m_pClient->setDataElement(s_sDefinitionFile, m_sDefinitionFile);
        sTree = getResponseValue(QStringLiteral("Tree"), m_pClient->getDataElement(s_sDefinitionTree));
    }
    QDomDocument document;
    // A text of another root is no definition either: it ends as unreadable,
    // never as a run that passed.
    if (sTree == TuvoGui::s_sUnknownValue || !document.setContent(sTree) ||
        document.documentElement().tagName() != QLatin1String("selftest")) {
        endUnreadable();
        return;
    }

    // The fourth child node is the test list, by position.
    QDomNode list = document.documentElement().firstChild();
    // Any node type counts as a step here. With fewer than four children, list becomes null, no
    // test runs, and the run ends as not stopped.
    for (int i = 0; i < 3 && !list.isNull(); ++i)
        list = list.nextSibling();
    auto isTest = [](const QDomNode &rNode) {
        return rNode.isElement() && rNode.toElement().tagName() == QLatin1String("test");
    };
    QDomNode first = list.isNull() ? QDomNode() : list.firstChild();
    int iCount = 0;
    // Counting stops at the first sibling that is not a test element; tests after it are neither
    // counted nor run.
    for (QDomNode n = first; isTest(n); n = n.nextSibling())
        ++iCount;
    post(new CTuvoSelftestCountEvent(iCount));

    CTuvoSelftestInterpreter interpreter(m_pClient);
    qint64 iStageStart = m_pClock->nowMs();
    QString sLocation;
    bool bStopped = false;
    bool bWaited = false;
    int iDone = 0;
    QDomNode node = first;
    while (isTest(node)) {
        const CTuvoSelftestTest test(node.toElement());
        // Tests at s_sLocNone never change the stage. The first located test only records its
        // location, because the stage clock already started. Example: locations A, A, B pad A's
        // tests to 2000 ms before B starts.
        if (test.m_sLocationID != sLocation && test.m_sLocationID != TuvoGui::s_sLocNone) {
            if (!sLocation.isEmpty()) {
                waitOutStage(iStageStart);
                iStageStart = m_pClock->nowMs();
            }
            sLocation = test.m_sLocationID;
        }
        post(new CTuvoSelftestStartEvent(test.m_sTestID, test.m_sDescription, test.m_sLocationID));
        // The end marker posts a passed result but appends no record. iDone is not raised, and the
        // run is not marked stopped.
        if (test.isEndMarker()) {
            post(new CTuvoSelftestResultEvent(true, test.m_bFatal, test.m_sErrorID, test.m_sLocationID, iDone));
            break;
        }
        const bool bPassed = interpreter.evaluate(m_sSerial, m_sType, test.m_lsExpectedResult);
        if (bPassed)
            appendRecord(test.m_sTestID, QStringLiteral("Passed"), QString(), false);
        else
            appendRecord(test.m_sTestID, QStringLiteral("Failed"), test.m_sErrorID, !test.m_bForNavigation);
        ++iDone;
        // A fatal failure waits out its stage before its result is posted. bWaited keeps the final
        // wait from running a second time.
        if (!bPassed && test.m_bFatal) {
            waitOutStage(iStageStart);
            bWaited = true;
            bStopped = true;
        }
        post(new CTuvoSelftestResultEvent(bPassed, test.m_bFatal, test.m_sErrorID, test.m_sLocationID, iDone));
        node = node.nextSibling();
        if (bStopped)
            break;
        if (bPassed || !test.m_bForNavigation)
            continue;
        // A failed navigation test: its sub-tests, by identifier, are skipped.
        while (isTest(node)) {
            const CTuvoSelftestTest sub(node.toElement());
            // The match is by prefix only. After a failed "2", the tests "21" and "22" are skipped
            // and the walk resumes at "3". A test "20x" would be skipped too.
            if (!sub.m_sTestID.startsWith(test.m_sTestID))
                break;
            // Skipped tests raise iDone as well, so done can reach the count posted at the start.
            ++iDone;
            post(new CTuvoSelftestSkipEvent(sub.m_sTestID, sub.m_sDescription, iDone));
            appendRecord(sub.m_sTestID, QStringLiteral("Skipped"), QString(), false);
            node = node.nextSibling();
        }
    }
    if (!bWaited)
        waitOutStage(iStageStart);
    // stopped is true only after a fatal failure; the end marker and the end of the list both give
    // false.
    post(new CTuvoSelftestEndEvent(bStopped, m_sSerial));
}
