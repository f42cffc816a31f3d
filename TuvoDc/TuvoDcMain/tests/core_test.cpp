// The core through its entry points, over the stand-in host collector:
// answers at every depth, faults, escaping, writes, and the request queue.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMain/tests/core_test_support.h"
#include "TuvoDc/TuvoDcMain/tuvodc.h"
#include "tests/support/temp_root.h"

using namespace tuvodc_core_test;
using D = CTuvoDcXMLInterfaceDefinitions;

namespace {

// Requests are built with the same builders the clients use; an empty depth leaves the depth to
// the core's default.
QString Get(const QString &rsID, const QString &rsDepth = QString())
{
    return D::MakeGetDataElementRequest(rsID, rsDepth);
}

QString Set(const QString &rsID, const QString &rsValue)
{
    return D::MakeSetDataElementRequest(rsID, rsValue);
}

// Node, Param and GetAnswer only join raw text, so any ID or value passed to them must already be
// in its escaped form.
QString Node(const QString &rsID, const QString &rsInner = QString())
{
    return "<DataNode><DataElementID>" + rsID + "</DataElementID>" + rsInner + "</DataNode>";
}

QString Param(const QString &rsID, const QString &rsValue)
{
    return "<Parameter><DataElementID>" + rsID + "</DataElementID><DataValue>" + rsValue +
           "</DataValue></Parameter>";
}

QString GetAnswer(const QString &rsInner)
{
    return "<GetDataElementResponse>" + rsInner + "</GetDataElementResponse>";
}

// The core gives this same empty response for every write it accepts, whether or not the value was
// stored.
const QString s_sSetAnswer = "<SetDataElementResponse></SetDataElementResponse>";
// The escaped form of the Name value: <, >, & and " come back escaped and the apostrophe stays as
// it is.
const QString s_sName = "Kestrel &lt;PC&gt; &amp; &quot;co&quot; 'x'";
// The System node's leaves at the default depth, in this order. The write-only leaf is left out.
const QString s_sSystemParams = Param("Name", s_sName) + Param("Writable", "initial") +
                                Param("ReadOnly", "fixed") + Param("SinkSet", "TRUE");
// The escaped form of the ID that is asked for raw as "Dev<b>&\"x\"</b>".
const QString s_sOutsideID = "Dev&lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;";

class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDcModuleFolder(TUVODC_TEST_MODULE_DIR);
        m_pDc = getDcInstance(&m_Sink);
        ASSERT_NE(m_pDc, nullptr);
    }
    void TearDown() override
    {
        destroyDcInstance();
        SetDcModuleFolder(QString());
    }
    // Sends one request and waits for its answer.
    QString Ask(const QString &rsRequest)
    {
        // A fresh client per request keeps answers from mixing. The wait covers packages that
        // answer later from the event loop, and exactly one answer must arrive.
        RecordingClient client;
        m_pDc->HandleRequest(client, rsRequest);
        kestrel_test::waitFor([&] { return !client.m_Answers.isEmpty(); }, 3000);
        EXPECT_EQ(client.m_Answers.count(), 1) << rsRequest.toStdString();
        // On a timeout, value(0) gives an empty string instead of failing, so the case shows up as
        // a wrong answer.
        return client.m_Answers.value(0);
    }
    RecordingSink m_Sink;
    CTuvoDc *m_pDc = nullptr;
};

} // namespace

TEST_F(CoreTest, AnswersAtEveryDepth)
{
    struct Case { const char *pszName; QString sRequest; QString sAnswer; };
    // Three levels under Deep; only ALL_LEVELS reaches the Leaf parameter.
    const QString sDeepAll = Node("Deep", Node("L2", Node("L3", Param("Leaf", "deep"))));
    const Case cases[] = {
        {"root, default depth 1", "<GetDataElement><DataElementID></DataElementID></GetDataElement>",
         GetAnswer(Node("Dc", Node("HostDevice")))},
        {"root, depth 0", Get("", "0"), GetAnswer(Node("Dc"))},
        {"node, depth 0", Get("HostDevice.System", "0"), GetAnswer(Node("System"))},
        {"negative depth acts as 0", Get("HostDevice.System", "-3"), GetAnswer(Node("System"))},
        {"node, default depth: leaves with values, write-only left out", Get("HostDevice.System"),
         GetAnswer(Node("System", s_sSystemParams))},
        {"depth 1 lists child nodes by ID only", Get("HostDevice.Deep", "1"), GetAnswer(Node("Deep", Node("L2")))},
        {"depth n", Get("HostDevice.Deep", "2"), GetAnswer(Node("Deep", Node("L2", Node("L3"))))},
        {"ALL_LEVELS", Get("HostDevice.Deep", "ALL_LEVELS"), GetAnswer(sDeepAll)},
        {"a leaf", Get("HostDevice.System.Name"), GetAnswer(Param("Name", s_sName))},
        {"doubled and leading dots", Get("..HostDevice..System.Name."), GetAnswer(Param("Name", s_sName))},
        {"text arriving in pieces is joined",
         "<GetDataElement><DataElementID>HostDevice.<![CDATA[Sys]]>tem.Na<![CDATA[me]]></DataElementID></GetDataElement>",
         GetAnswer(Param("Name", s_sName))},
        {"layout between elements is no content",
         "<GetDataElement>\n  <DataElementID>HostDevice.System.Name</DataElementID>\n</GetDataElement>\n",
         GetAnswer(Param("Name", s_sName))},
        {"a package that builds later", Get("HostDevice.Slow", "ALL_LEVELS"),
         GetAnswer(Node("Slow", Param("Value", "late")))},
        {"an outside name stays one escaped text", Get("HostDevice.Dev<b>&\"x\"</b>"),
         GetAnswer(Node(s_sOutsideID, Param("Id", "1")))},
    };
    // Each case puts its name in the failure output, so one failing row can be told from the
    // others.
    for (const Case &c : cases)
        EXPECT_EQ(Ask(c.sRequest), c.sAnswer) << c.pszName;

    // The whole host tree: every name and value escaped, the secret never shown.
    const QString sAll = Ask(Get("HostDevice", "ALL_LEVELS"));
    // The whole tree must keep the host collector's order of children: System, Deep, the
    // outside-named device, then Slow.
    EXPECT_EQ(sAll, GetAnswer(Node("HostDevice", Node("System", s_sSystemParams) + sDeepAll +
                                                     Node(s_sOutsideID, Param("Id", "1")) +
                                                     Node("Slow", Param("Value", "late")))));
    EXPECT_FALSE(sAll.contains("hunter2"));
}

TEST_F(CoreTest, UnusableRequestsGetTheClientFault)
{
    // A bare ID with no GetDataElement or SetDataElement around it, so the request has no kind.
    const QString sSystem = "<DataElementID>HostDevice.System</DataElementID>";
    struct Case { const char *pszName; QString sRequest; };
    const Case cases[] = {
        {"empty text", ""},
        {"no XML", "GetDataElement HostDevice"},
        {"malformed", "<GetDataElement><DataElementID>HostDevice</GetDataElement>"},
        {"unknown element", "<GetDataElement><Foo>x</Foo></GetDataElement>"},
        {"no kind", sSystem},
        {"no kind, value only", "<DataValue>1</DataValue>"},
        {"element not found", Get("HostDevice.Nope")},
        {"path continues below a leaf", Get("HostDevice.System.Name.More")},
        {"depth is a word", Get("HostDevice", "deep")},
        {"set aimed at a node", Set("HostDevice.System", "x")},
        {"set aimed at nothing", Set("HostDevice.Nope", "x")},
        {"entity declarations",
         "<!DOCTYPE GetDataElement [<!ENTITY e \"HostDevice\">]><GetDataElement><DataElementID>&e;</DataElementID>"
         "</GetDataElement>"},
        {"two requests in one text", Get("HostDevice") + Get("HostDevice")},
    };
    for (const Case &c : cases) {
        // A good request first, so that no kind or path is left over from it.
        ASSERT_NE(Ask(Get("HostDevice.System")), D::s_sFaultClient);
        // The core keeps state while it parses, so each bad case comes right after a good request;
        // this shows the fault comes from the bad text itself and not from something left over.
        EXPECT_EQ(Ask(c.sRequest), D::s_sFaultClient) << c.pszName;
    }
    // This pins the exact fault text, so the comparisons above cannot pass against some other
    // answer.
    EXPECT_EQ(D::s_sFaultClient, "<unknown/><Fault><FaultCode>Client</FaultCode></Fault>");
    // The core keeps answering.
    EXPECT_EQ(Ask(Get("HostDevice.System.ReadOnly")), GetAnswer(Param("ReadOnly", "fixed")));
}

namespace {

// The message handler is a plain function with no context, so it reaches the test's list through
// this pointer; while the pointer is null, warnings are dropped.
QStringList *s_pWarnings = nullptr;

// Only warnings are recorded, and nothing is passed on to the previous handler while this one is
// installed.
void RecordWarning(QtMsgType type, const QMessageLogContext &, const QString &rsMessage)
{
    if (type == QtWarningMsg && s_pWarnings)
        s_pWarnings->append(rsMessage);
}

} // namespace

TEST_F(CoreTest, TextBetweenElementsIsIgnoredWithAWarning)
{
    const QString sNameID = "<DataElementID>HostDevice.System.Name</DataElementID>";
    struct Case { const char *pszName; QString sRequest; QString sAnswer; bool bWarned; };
    const Case cases[] = {
        {"before the content", "<GetDataElement>junk" + sNameID + "</GetDataElement>",
         GetAnswer(Param("Name", s_sName)), true},
        {"after the content, not taken as more of it", "<GetDataElement>" + sNameID + ".More</GetDataElement>",
         GetAnswer(Param("Name", s_sName)), true},
        {"between two content elements",
         "<GetDataElement>" + sNameID + "x<DataNodeDepth>0</DataNodeDepth></GetDataElement>",
         GetAnswer(Param("Name", s_sName)), true},
        {"beside a value, which is written alone",
         "<SetDataElement><DataElementID>HostDevice.System.Writable</DataElementID>junk<DataValue>v</DataValue>"
         "tail</SetDataElement>",
         s_sSetAnswer, true},
        {"layout is ignored without a word", "<GetDataElement>\n\t" + sNameID + " </GetDataElement>",
         GetAnswer(Param("Name", s_sName)), false},
    };
    QStringList warnings;
    s_pWarnings = &warnings;
    // Keep the handler this one replaces, so it can be put back after the loop.
    const QtMessageHandler previous = qInstallMessageHandler(RecordWarning);
    for (const Case &c : cases) {
        warnings.clear();
        EXPECT_EQ(Ask(c.sRequest), c.sAnswer) << c.pszName;
        // Warned or not is told by the parser's own message; "layout" whitespace must not raise
        // it.
        EXPECT_EQ(!warnings.filter("\"\" != m_ParsedElementName").isEmpty(), c.bWarned)
            << c.pszName << ": " << warnings.join(" | ").toStdString();
    }
    // The loop uses EXPECT only, so this line is always reached and the previous handler is always
    // restored.
    qInstallMessageHandler(previous);
    s_pWarnings = nullptr;
    // The "beside a value" case wrote only "v"; the stray "junk" and "tail" never became part of
    // the value.
    EXPECT_EQ(Ask(Get("HostDevice.System.Writable")), GetAnswer(Param("Writable", "v")));
    // The kind still comes from the request alone: stray text does not bring back the previous one.
    EXPECT_EQ(Ask("<DataElementID>HostDevice.System.Name</DataElementID>"), D::s_sFaultClient);
}

TEST_F(CoreTest, WritesGoOnlyWhereTheAccessAllows)
{
    struct Case { QString sID; QString sValue; QString sReadBack; };
    const Case cases[] = {
        {"HostDevice.System.Writable", "new & <v> \"q\" 'a'", "new &amp; &lt;v&gt; &quot;q&quot; 'a'"},
        {"HostDevice.System.ReadOnly", "changed", "fixed"},
    };
    // A write always gets the same answer, so only reading back shows whether it was stored.
    // section('.', -1) takes the last part of the path, e.g. "Writable" from
    // "HostDevice.System.Writable".
    for (const Case &c : cases) {
        EXPECT_EQ(Ask(Set(c.sID, c.sValue)), s_sSetAnswer);
        const QString sLeaf = c.sID.section('.', -1);
        EXPECT_EQ(Ask(Get(c.sID)), GetAnswer(Param(sLeaf, c.sReadBack)));
    }
    // Write-only: accepted, never read back.
    EXPECT_EQ(Ask(Set("HostDevice.System.Secret", "s3cret")), s_sSetAnswer);
    // The leaf exists but its value is held back, so the answer is an empty response rather than a
    // fault.
    EXPECT_EQ(Ask(Get("HostDevice.System.Secret")), GetAnswer(""));
    // A value arriving in pieces is written whole.
    EXPECT_EQ(Ask("<SetDataElement><DataElementID>HostDevice.System.Writable</DataElementID>"
                  "<DataValue>ab<![CDATA[<cd>]]>ef&amp;</DataValue></SetDataElement>"),
              s_sSetAnswer);
    // The text and CDATA pieces are joined into "ab<cd>ef&", which comes back escaped.
    EXPECT_EQ(Ask(Get("HostDevice.System.Writable")), GetAnswer(Param("Writable", "ab&lt;cd&gt;ef&amp;")));
    // An empty value is a value.
    EXPECT_EQ(Ask(Set("HostDevice.System.Writable", "")), s_sSetAnswer);
    // An empty value is stored and read back as an empty DataValue, not refused.
    EXPECT_EQ(Ask(Get("HostDevice.System.Writable")), GetAnswer(Param("Writable", "")));
}

TEST_F(CoreTest, QueueAnswersInArrivalOrderEachToItsOwnClient)
{
    QStringList log;
    RecordingClient slow(&log, "slow"), fast(&log, "fast"), nested(&log, "nested");
    // The fast client asks again from inside its answer: queued behind, answered after.
    fast.m_OnAnswer = [&](const QString &) {
        if (fast.m_Answers.count() == 1)
            m_pDc->HandleRequest(nested, Get("HostDevice.System.ReadOnly"));
    };
    // The slow package answers from the event loop, so it cannot answer inside the call, and the
    // fast request queued behind it has to wait as well.
    m_pDc->HandleRequest(slow, Get("HostDevice.Slow.Value"));
    EXPECT_TRUE(slow.m_Answers.isEmpty()) << "the slow package answers later";
    m_pDc->HandleRequest(fast, Get("HostDevice.System.Name"));
    EXPECT_TRUE(fast.m_Answers.isEmpty()) << "queued behind the slow request";
    // All three answers arrive through the shared log, whose order shows the queue order.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return log.count() == 3; }));
    EXPECT_EQ(log, QStringList({"slow:" + GetAnswer(Param("Value", "late")),
                                "fast:" + GetAnswer(Param("Name", s_sName)),
                                "nested:" + GetAnswer(Param("ReadOnly", "fixed"))}));

    // A tree that answers at once answers inside the call.
    RecordingClient direct;
    // When the queue is empty and the tree answers at once, the answer arrives before
    // HandleRequest returns.
    m_pDc->HandleRequest(direct, Get("HostDevice.System.Name"));
    EXPECT_EQ(direct.m_Answers.count(), 1);
}

namespace {

// Checks each answer against the one its request should get, in order,
// without keeping them all.
class InOrderClient : public CTuvoDcClient
{
public:
    // The expected answers are given in the order the requests are sent.
    explicit InOrderClient(QStringList expected) : m_Expected(std::move(expected)) {}
    void HandleRequestFinished(const QString &rsResponse) override
    {
        // Only the first answer that differs is kept. Answers beyond the expected list are counted
        // but not compared.
        if (m_iAnswers < m_Expected.count() && rsResponse != m_Expected.at(m_iAnswers) && m_iFirstWrong < 0)
            m_iFirstWrong = m_iAnswers;
        ++m_iAnswers;
    }
    QStringList m_Expected;
    int m_iAnswers = 0;
    int m_iFirstWrong = -1;
};

} // namespace

TEST_F(CoreTest, AHundredThousandRequestsBehindAHeldOneAreAllAnsweredInOrder)
{
    // Requests that the tree answers at once, queued behind one that answers
    // from the event loop: its answer starts them all in one go.
    const QString sLeaves[] = {"Name", "ReadOnly", "SinkSet"};
    const QString sAnswers[] = {GetAnswer(Param("Name", s_sName)), GetAnswer(Param("ReadOnly", "fixed")),
                                GetAnswer(Param("SinkSet", "TRUE"))};
    const int iCount = 100000;
    QStringList requests, expected;
    requests << Get("HostDevice.Slow.Value");
    expected << GetAnswer(Param("Value", "late"));
    for (quint32 i = 0; i < quint32(iCount); ++i) {
        // The product wraps modulo 2^32; >> 20 keeps its top 12 bits, and % 3 picks a leaf, so the
        // mix is the same on every run. For example, i = 0 gives 0, which is Name; i = 1 gives
        // 2531, and 2531 % 3 = 2, which is SinkSet.
        const int iLeaf = int((i * 2654435761u) >> 20) % 3;
        requests << Get("HostDevice.System." + sLeaves[iLeaf]);
        expected << sAnswers[iLeaf];
    }
    InOrderClient client(expected);
    for (const QString &sRequest : requests)
        m_pDc->HandleRequest(client, sRequest);
    // The first request answers only from the event loop, so none of the 100001 requests can be
    // answered during the sending loop.
    EXPECT_EQ(client.m_iAnswers, 0) << "all wait behind the held request";
    // The held request plus iCount immediate ones, so iCount + 1 answers are expected.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return client.m_iAnswers == iCount + 1; }, 120000))
        << client.m_iAnswers << " answers";
    EXPECT_EQ(client.m_iFirstWrong, -1) << "first answer out of order: " << client.m_iFirstWrong;
}

TEST_F(CoreTest, RequestsStillQueuedAtDestructionGetTheFault)
{
    QStringList log;
    RecordingClient inWork(&log, "a"), waiting1(&log, "b"), waiting2(&log, "c");
    RecordingClient late(&log, "late");
    // Asking again while the core goes is answered at once, with the fault.
    waiting2.m_OnAnswer = [&](const QString &) { m_pDc->HandleRequest(late, Get("HostDevice")); };
    m_pDc->HandleRequest(inWork, Get("HostDevice.Slow", "ALL_LEVELS"));
    m_pDc->HandleRequest(waiting1, Get("HostDevice.System"));
    m_pDc->HandleRequest(waiting2, Set("HostDevice.System.Writable", "x"));
    // Destruction answers the request in work and both queued ones with the client fault, in queue
    // order and before it returns.
    destroyDcInstance();
    EXPECT_EQ(log, QStringList({"a:" + D::s_sFaultClient, "b:" + D::s_sFaultClient, "c:" + D::s_sFaultClient,
                                "late:" + D::s_sFaultClient}));
    // The condition never holds, so this only serves events for 60 ms, giving any late answer time
    // to show up.
    kestrel_test::waitFor([] { return false; }, 60);
    EXPECT_EQ(log.count(), 4) << "nothing arrives after the core is gone";
    // A new instance, so that TearDown has one to destroy.
    m_pDc = getDcInstance(&m_Sink);  // for TearDown
}

TEST_F(CoreTest, OneInstanceAndTheSinkOfItsCreation)
{
    RecordingSink other;
    // A second call returns the existing instance and does not take on the new sink.
    EXPECT_EQ(getDcInstance(&other), m_pDc);
    EXPECT_EQ(CTuvoDc::s_pDcMain, m_pDc);
    destroyDcInstance();
    EXPECT_EQ(CTuvoDc::s_pDcMain, nullptr);
    // A second destroy, with no instance left, must do nothing.
    destroyDcInstance();  // nothing to destroy: does nothing

    // A new instance stores the new sink; without a host collector the proxy reports there.
    QTemporaryDir emptyFolder;
    // The empty folder has no host collector, so the new instance reports to the sink it was
    // created with.
    SetDcModuleFolder(emptyFolder.path());
    m_pDc = getDcInstance(&other);
    EXPECT_TRUE(m_Sink.m_Reports.isEmpty());
    EXPECT_EQ(other.m_Reports, QStringList({"Unable to load library: tuvodchost"}));
    destroyDcInstance();
    m_pDc = getDcInstance(&m_Sink);
}

TEST(CoreWithoutHost, ReportsTheMissingModuleOnceAndKeepsAnswering)
{
    QTemporaryDir emptyFolder;
    SetDcModuleFolder(emptyFolder.path());
    RecordingSink sink;
    CTuvoDc *pDc = getDcInstance(&sink);
    RecordingClient client;
    // The root at all levels lists tuvodchost as an empty node. A path below it gets the client
    // fault, and depth 1 shows only the node itself.
    const QString requests[] = {Get("", "ALL_LEVELS"), Get("tuvodchost.System"), Get("tuvodchost", "1")};
    for (const QString &sRequest : requests)
        pDc->HandleRequest(client, sRequest);
    EXPECT_EQ(client.m_Answers,
              QStringList({GetAnswer(Node("Dc", Node("tuvodchost"))), D::s_sFaultClient,
                           GetAnswer(Node("tuvodchost"))}));
    // Three requests, yet the missing module is reported only once, when the instance was created.
    EXPECT_EQ(sink.m_Reports, QStringList({"Unable to load library: tuvodchost"}));
    destroyDcInstance();
    // Put the module folder back for the tests that follow, since this test has no fixture to do
    // it.
    SetDcModuleFolder(QString());
}
