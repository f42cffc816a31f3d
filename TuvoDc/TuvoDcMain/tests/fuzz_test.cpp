// Fuzz targets of the two parsers that read outside text: the SOAP response
// reader (router answers) and the XML request handler (client requests).
// Each runs over many mutations of a few seeds; under the sanitizer preset a
// fault in either parser stops the test.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "TuvoDc/TuvoDcFramework/tuvodcsoap.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlrequesthandler.h"
#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"

namespace {

void FuzzSOAPResponse(const QByteArray &rData)
{
    CTuvoDcSOAPMessage message;
    CTuvoDcSOAPMessageBuilder builder(message);
    CTuvoDcSOAPResponseParser parser(builder);
    parser.Parse(QString::fromUtf8(rData));
    // Either an action or a fault; a fault always carries a code.
    if (message.GetBody().IsFault() && !rData.isEmpty())
        (void)message.GetBody().GetFault().GetFaultCode();
}

class CountingClient : public CTuvoDcClient
{
public:
    void HandleRequestFinished(const QString &) override { ++m_iAnswers; }
    int m_iAnswers = 0;
};

QByteArray Mutate(QByteArray data, QRandomGenerator &rRandom)
{
    static const char *const s_pszTokens[] = {"<", ">", "</", "&amp;", "&", "<![CDATA[", "]]>", ".", "\"",
                                              "<DataElementID>", "</DataValue>", "<s:Fault>", "\n", "\0"};
    const int iEdits = 1 + rRandom.bounded(4);
    for (int i = 0; i < iEdits; ++i) {
        const int iPosition = data.isEmpty() ? 0 : rRandom.bounded(data.size() + 1);
        switch (rRandom.bounded(4)) {
        case 0:
            if (!data.isEmpty())
                data.remove(qMin(iPosition, data.size() - 1), 1 + rRandom.bounded(8));
            break;
        case 1:
            data.insert(iPosition, s_pszTokens[rRandom.bounded(int(sizeof(s_pszTokens) / sizeof(*s_pszTokens)))]);
            break;
        case 2:
            if (!data.isEmpty())
                data[qMin(iPosition, data.size() - 1)] = char(rRandom.bounded(256));
            break;
        default:
            data = data.left(iPosition);
            break;
        }
    }
    return data;
}

} // namespace

TEST(Fuzz, SOAPResponseReader)
{
    const QByteArray seeds[] = {
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:GetResponse xmlns:u=\"urn:x\">"
        "<NewA>1</NewA><NewB>x&amp;y</NewB></u:GetResponse></s:Body></s:Envelope>",
        "<s:Envelope xmlns:s=\"urn:e\"><s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError"
        "</faultstring><detail><UPnPError><errorCode>501</errorCode><errorDescription>Action failed"
        "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>",
    };
    QRandomGenerator random(4711);
    for (const QByteArray &seed : seeds) {
        FuzzSOAPResponse(seed);
        for (int i = 0; i < 3000; ++i)
            FuzzSOAPResponse(Mutate(seed, random));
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
    CountingClient client;
    const QByteArray seeds[] = {
        "<GetDataElement><DataElementID>System</DataElementID><DataNodeDepth>ALL_LEVELS</DataNodeDepth>"
        "</GetDataElement>",
        "<SetDataElement><DataElementID>System.Writable</DataElementID><DataValue>a&amp;b</DataValue>"
        "</SetDataElement>",
    };
    QRandomGenerator random(815);
    int iRequests = 0;
    for (const QByteArray &seed : seeds) {
        for (int i = 0; i < 3000; ++i) {
            handler.Enqueue(client, QString::fromUtf8(i == 0 ? seed : Mutate(seed, random)));
            ++iRequests;
            ASSERT_EQ(client.m_iAnswers, iRequests) << "every request gets exactly one answer";
        }
    }
    root.RemoveAllChildren();
    system.RemoveAllChildren();
}
