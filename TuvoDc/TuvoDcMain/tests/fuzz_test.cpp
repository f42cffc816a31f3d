// Mutation loops of the two parsers that read outside text: the SOAP response
// reader (router answers) and the XML request handler (client requests).
// Each runs over many mutations of a few seeds and checks what the parser
// promises; under the sanitizer preset a memory fault stops the test too.
#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "TuvoDc/TuvoDcFramework/tuvodcsoap.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMain/tuvodcxmlrequesthandler.h"
#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"
#include "tests/support/mutate.h"

using kestrel_test::Mutator;

namespace {

const std::vector<QByteArray> kTokens =
    Mutator::tokens("<", ">", "</", "&amp;", "&", "<![CDATA[", "]]>", ".", "\"", "<DataElementID>", "</DataValue>",
                    "<s:Fault>", "\n", "\0");

// A response that does not parse becomes the Server fault with its reason;
// one that parses is kept as the router sent it.
void CheckSOAPResponse(const QByteArray &rData)
{
    CTuvoDcSOAPMessage message;
    CTuvoDcSOAPMessageBuilder builder(message);
    CTuvoDcSOAPResponseParser parser(builder);
    if (parser.Parse(QString::fromUtf8(rData)))
        return;
    ASSERT_TRUE(message.GetBody().IsFault()) << rData.constData();
    EXPECT_EQ(message.GetBody().GetFault().GetFaultCode(), QStringLiteral("Server")) << rData.constData();
    EXPECT_FALSE(message.GetBody().GetFault().GetFaultString().isEmpty()) << rData.constData();
}

class RecordingClient : public CTuvoDcClient
{
public:
    void HandleRequestFinished(const QString &rsResponse) override { m_Answers << rsResponse; }
    QStringList m_Answers;
};

// Every answer is the whole Client fault or one well-formed response element.
::testing::AssertionResult IsAnAnswer(const QString &rsAnswer)
{
    using Defs = CTuvoDcXMLInterfaceDefinitions;
    if (rsAnswer == Defs::s_sFaultClient)
        return ::testing::AssertionSuccess();
    if (rsAnswer == Defs::s_sTagSetDataElementResponseOpen + Defs::s_sTagSetDataElementResponseClose)
        return ::testing::AssertionSuccess();
    if (!rsAnswer.startsWith(Defs::s_sTagGetDataElementResponseOpen))
        return ::testing::AssertionFailure() << "not an answer: " << rsAnswer.toStdString();
    QXmlStreamReader reader(rsAnswer);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return ::testing::AssertionFailure() << reader.errorString().toStdString() << ": " << rsAnswer.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Fuzz, SOAPResponseReaderKeepsItsPromises)
{
    const QByteArray seeds[] = {
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:GetResponse xmlns:u=\"urn:x\">"
        "<NewA>1</NewA><NewB>x&amp;y</NewB></u:GetResponse></s:Body></s:Envelope>",
        "<s:Envelope xmlns:s=\"urn:e\"><s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError"
        "</faultstring><detail><UPnPError><errorCode>501</errorCode><errorDescription>Action failed"
        "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>",
    };
    Mutator mutate(4711, kTokens);
    for (const QByteArray &seed : seeds) {
        for (int i = 0; i < 3000; ++i) {
            CheckSOAPResponse(i == 0 ? seed : mutate(seed));
            if (HasFailure())
                return;
        }
    }
}

TEST(Fuzz, XMLRequestsAreAnsweredOnceEach)
{
    CTuvoDcDataNode root("Dc");
    CTuvoDcDataNode system("System");
    CTuvoDcParameter name("Name", "pc"), writable("Writable", "w");
    root.AddChild(system);
    system.AddChild(name);
    system.AddChild(writable);
    CTuvoDcXMLRequestHandler handler(root);
    RecordingClient client;
    const QByteArray seeds[] = {
        "<GetDataElement><DataElementID>System</DataElementID><DataNodeDepth>ALL_LEVELS</DataNodeDepth>"
        "</GetDataElement>",
        "<SetDataElement><DataElementID>System.Writable</DataElementID><DataValue>a&amp;b</DataValue>"
        "</SetDataElement>",
    };
    // Stray text draws a warning per request: keep the log readable.
    struct Quiet
    {
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        ~Quiet() { qInstallMessageHandler(previous); }
    } quiet;
    Mutator mutate(815, kTokens);
    int iRequests = 0;
    int iFaults = 0;
    for (const QByteArray &seed : seeds) {
        for (int i = 0; i < 3000; ++i) {
            const QByteArray request = i == 0 ? seed : mutate(seed);
            handler.Enqueue(client, QString::fromUtf8(request));
            ++iRequests;
            ASSERT_EQ(client.m_Answers.size(), iRequests) << "every request gets exactly one answer";
            ASSERT_TRUE(IsAnAnswer(client.m_Answers.last())) << request.constData();
            iFaults += client.m_Answers.last() == CTuvoDcXMLInterfaceDefinitions::s_sFaultClient;
        }
    }
    EXPECT_GT(iFaults, 100);
    EXPECT_LT(iFaults, iRequests - 10) << "some mutations should reach the visitors too";
    root.RemoveAllChildren();
    system.RemoveAllChildren();
}
