// The SOAP message codec: request writer, escaping and response reader.
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcFramework/tuvodcsoap.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

// NewA is written before NewB although it was set later; setting NewA twice keeps only the last
// value; values are escaped but apostrophes are not, and an existing &amp; is escaped again.
TEST(SOAPCodec, RequestIsWrittenInArgumentOrderWithEscapedValues)
{
    CTuvoDcSOAPMessage message("urn:schemas-upnp-org:service:WANIPConnection:1", "AddPortMapping");
    message.GetBody().GetAction().SetArgument("NewB", "x&y<z\"w>'v&amp;");
    message.GetBody().GetAction().SetArgument("NewA", "first");
    message.GetBody().GetAction().SetArgument("NewA", "replaced");
    // Serialize appends, so the prefix stays at the front.
    QString sText = "prefix:";
    message.Serialize(sText);
    EXPECT_EQ(sText,
              "prefix:<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
              "<u:AddPortMapping xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">"
              "<NewA>replaced</NewA><NewB>x&amp;y&lt;z&quot;w&gt;'v&amp;amp;</NewB>"
              "</u:AddPortMapping></s:Body></s:Envelope>");
}

namespace {
// One response to parse, with the body the parser must produce from it.
struct ParseCase
{
    const char *pszName;
    QString sResponse;
    bool bFault;
    QString sFaultCode;
    QString sFaultString;
    QString sDetail;           // exact, or a suffix when bDetailSuffix
    bool bDetailSuffix;
    QString sActionName;
    QMap<QString, QString> arguments;
};

// Wraps a body in the envelope and body elements with the envelope namespace, so each case only
// spells out its body.
QString Envelope(const QString &rsBody)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + rsBody +
           "</s:Body></s:Envelope>";
}
} // namespace

TEST(SOAPCodec, ResponsesFaultsAndBrokenAnswers)
{
    // The cases check that entities are decoded, that CDATA is joined with the text around it and
    // that an empty argument is dropped; that a UPnP fault detail is built from its code and
    // description; and that unknown elements, broken XML and an empty reply turn into a Server
    // fault.
    const ParseCase cases[] = {
        {"response", Envelope("<u:GetInfoResponse xmlns:u=\"urn:x\"><NewName>KR &amp; co</NewName>"
                              "<NewEmpty></NewEmpty><NewSplit>a<![CDATA[<b>]]>c</NewSplit></u:GetInfoResponse>"),
         false, {}, {}, {}, false, "GetInfoResponse", {{"NewName", "KR & co"}, {"NewSplit", "a<b>c"}}},
        {"upnp fault", Envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                                "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>501</errorCode>"
                                "<errorDescription>Action failed</errorDescription></UPnPError></detail></s:Fault>"),
         true, "s:Client", "UPnPError", "UPnP error code: 501; UPnP error description: Action failed; ", false, {}, {}},
        {"unknown element in fault", Envelope("<s:Fault><faultcode>s:Client</faultcode><oops/></s:Fault>"),
         true, "Server", "Error parsing SOAP server response", "unknown element in SOAP request: oops", true, {}, {}},
        {"broken xml", "<s:Envelope xmlns:s=\"urn:e\"><s:Body><u:A xmlns:u=\"urn:x\"><N>1</s:Body>",
         true, "Server", "Error parsing SOAP server response", {}, false, {}, {}},
        {"empty", "", true, "Server", "Empty SOAP server response", {}, false, {}, {}},
    };
    for (const ParseCase &c : cases) {
        CTuvoDcSOAPMessage message;
        // The parser feeds the builder, which fills the message, so the body is read from the
        // message afterwards.
        CTuvoDcSOAPMessageBuilder builder(message);
        CTuvoDcSOAPResponseParser parser(builder);
        parser.Parse(c.sResponse);
        const CTuvoDcSOAPBody &body = message.GetBody();
        EXPECT_EQ(body.IsFault(), c.bFault) << c.pszName;
        if (c.bFault) {
            EXPECT_EQ(body.GetFault().GetFaultCode(), c.sFaultCode) << c.pszName;
            EXPECT_EQ(body.GetFault().GetFaultString(), c.sFaultString) << c.pszName;
            if (c.bDetailSuffix) {
                EXPECT_TRUE(body.GetFault().GetDetail().endsWith(c.sDetail)) << body.GetFault().GetDetail().toStdString();
            } else if (!c.sDetail.isEmpty()) {
                EXPECT_EQ(body.GetFault().GetDetail(), c.sDetail) << c.pszName;
            }
            if (QString(c.pszName) == "broken xml") {
                EXPECT_TRUE(body.GetFault().GetDetail().startsWith("Error parsing SOAP response, Line: "));
            }
            // A fault carries no action, so the action name and arguments are checked only for the
            // replies without a fault.
            continue;
        }
        EXPECT_EQ(body.GetAction().GetName(), c.sActionName);
        // The service type is taken from the xmlns:u declaration on the action element.
        EXPECT_EQ(body.GetAction().GetServiceType(), "urn:x");
        EXPECT_EQ(body.GetAction().GetArguments().count(), c.arguments.count()) << "an empty argument is left out";
        for (auto it = c.arguments.constBegin(); it != c.arguments.constEnd(); ++it) {
            CTuvoDcSOAPArgument argument;
            ASSERT_TRUE(body.GetAction().GetArgument(it.key(), argument)) << it.key().toStdString();
            EXPECT_EQ(argument.GetValue(), it.value());
        }
    }
}

TEST(SOAPCodec, EscapeLeavesApostrophes)
{
    // &, <, > and " are replaced, while the apostrophe passes through unchanged.
    EXPECT_EQ(EscapeXML("a'b&c<d>e\"f"), "a'b&amp;c&lt;d&gt;e&quot;f");
}
