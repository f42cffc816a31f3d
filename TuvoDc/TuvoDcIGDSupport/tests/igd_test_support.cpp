/*
 * Builds UPnP IGD description texts from a Description, a ScriptedGateway that answers SOAP
 * actions, logins and file requests from per-action scripts, and a TreeClient that sends XML
 * requests to the core request handler. Every gateway answer is posted as a zero-delay timer on
 * m_pContext, so it arrives only once the event loop runs. TreeClient::Request runs a local event
 * loop until an answer arrives, which is also what lets the gateway's queued answers be delivered.
 * Flatten turns a GetDataElementResponse into a map of dotted paths to values. Tests read the
 * gateway's run counts, last arguments, logins and file request count after their requests.
 */
#include "TuvoDc/TuvoDcIGDSupport/tests/igd_test_support.h"

#include <QDomDocument>
#include <QEventLoop>
#include <QTimer>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcMain/tuvodcxmlrequesthandler.h"

namespace igd_test {

namespace {

// Always version 1. For example, ("service", "DeviceInfo") gives
// "urn:schemas-upnp-org:service:DeviceInfo:1".
QString Urn(const QString &rsKind, const QString &rsName)
{
    return QStringLiteral("urn:schemas-upnp-org:%1:%2:1").arg(rsKind, rsName);
}

// A single <service> element with an empty eventSubURL and a fixed SCPDURL; only type, ID and
// control URL vary.
QString Service(const QString &rsType, const QString &rsServiceId, const QString &rsControlURL)
{
    return QStringLiteral("<service><serviceType>%1</serviceType><serviceId>%2</serviceId>"
                          "<controlURL>%3</controlURL><eventSubURL/><SCPDURL>/x.xml</SCPDURL></service>")
        .arg(rsType, rsServiceId, rsControlURL);
}

// For example, the ID tail "WANPPPConn1" becomes the service ID
// "urn:upnp-org:serviceId:WANPPPConn1".
QString ServiceOf(const QString &rsName, const QString &rsIdTail, const QString &rsControlURL)
{
    return Service(Urn(QStringLiteral("service"), rsName), QStringLiteral("urn:upnp-org:serviceId:") + rsIdTail,
                   rsControlURL);
}

// The serviceList is always written, even when empty. The deviceList is written only when there
// are child devices, and bServicesFirst decides which of the two lists comes first.
QString Device(const QString &rsType, const QString &rsUDN, const QString &rsServices, const QString &rsDevices,
               bool bServicesFirst = true)
{
    const QString sServices = QStringLiteral("<serviceList>") + rsServices + QStringLiteral("</serviceList>");
    const QString sDevices =
        rsDevices.isEmpty() ? QString() : QStringLiteral("<deviceList>") + rsDevices + QStringLiteral("</deviceList>");
    return QStringLiteral("<device><deviceType>%1</deviceType><friendlyName>x</friendlyName><UDN>%2</UDN>")
               .arg(Urn(QStringLiteral("device"), rsType), rsUDN) +
           (bServicesFirst ? sServices + sDevices : sDevices + sServices) + QStringLiteral("</device>");
}

} // namespace

// Builds the reference form the default scripts answer. For example, (0, "x") gives
// "uuid:wcd-0:WANConnectionDevice:1,x": the device's UDN, the device type, then the service ID
// after a single comma.
QString ConnectionReference(int iDevice, const QString &rsServiceId)
{
    return QStringLiteral("uuid:wcd-%1:WANConnectionDevice:1,%2").arg(iDevice).arg(rsServiceId);
}

// The connection devices are nested only inside the WAN device. With bWAN false they are still
// built but never reach the text.
QString MakeDescription(const Description &o)
{
    QString sConnectionDevices;
    for (int i = 0; i < o.iConnectionDevices; ++i) {
        // Each connection device gets its own control URL prefix, "/upnp/control/wcd<i>/".
        const QString sBase = QStringLiteral("/upnp/control/wcd%1/").arg(i);
        // Services inside one connection device come in this order: DSL link config, the PPP
        // connections, the IP connection, then the PPP transport.
        QString sServices = ServiceOf(QStringLiteral("WANDSLLinkConfig"), QStringLiteral("WANDSLLinkC1"),
                                      sBase + QStringLiteral("dsl"));
        // For j = 0 the service ID is WANPPPConn1 and the control URL ends in "ppp0"; the ID
        // number is one ahead of the tree index.
        for (int j = 0; j < o.iPPPConnections; ++j)
            sServices += ServiceOf(QStringLiteral("WANPPPConnection"), QStringLiteral("WANPPPConn%1").arg(j + 1),
                                   sBase + QStringLiteral("ppp%1").arg(j));
        sServices += ServiceOf(QStringLiteral("WANIPConnection"), QStringLiteral("WANIPConn1"), sBase + "ip");
        sServices += ServiceOf(QStringLiteral("WANPPPTransport"), QStringLiteral("WANPPPTrans1"), sBase + "trans");
        sConnectionDevices += Device(QStringLiteral("WANConnectionDevice"), QStringLiteral("uuid:wcd-%1").arg(i),
                                     sServices, QString());
    }
    QString sDevices;
    if (o.bLAN)
        sDevices += Device(QStringLiteral("LANDevice"), QStringLiteral("uuid:lan-0"),
                           ServiceOf(QStringLiteral("LANHostConfigManagement"), QStringLiteral("LANHostCfg1"),
                                     QStringLiteral("/upnp/control/lanhost")) +
                               ServiceOf(QStringLiteral("LANEthernetLinkConfig"), QStringLiteral("LANEthLink1"),
                                         QStringLiteral("/upnp/control/laneth")),
                           QString());
    if (o.bWAN)
        sDevices += Device(QStringLiteral("WANDevice"), QStringLiteral("uuid:wan-0"),
                           ServiceOf(QStringLiteral("WANCommonInterfaceConfig"), QStringLiteral("WANCommonIFC1"),
                                     QStringLiteral("/upnp/control/wancommon")),
                           sConnectionDevices);
    // When sDeviceInfoType is set, it replaces the version-1 DeviceInfo type while the service ID
    // stays the same.
    const QString sDeviceInfo =
        Service(o.sDeviceInfoType.isEmpty() ? Urn(QStringLiteral("service"), QStringLiteral("DeviceInfo"))
                                            : o.sDeviceInfoType,
                QStringLiteral("urn:upnp-org:serviceId:DeviceInfo1"), QStringLiteral("/upnp/control/info"));
    const QString sLayer3 = ServiceOf(QStringLiteral("Layer3Forwarding"), QStringLiteral("L3Forwarding1"),
                                      QStringLiteral("/upnp/control/l3f"));
    const QString sRootServices = o.bLayer3ForwardingFirst ? sLayer3 + sDeviceInfo : sDeviceInfo + sLayer3;
    return QStringLiteral("<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                          "<specVersion><major>1</major><minor>0</minor></specVersion>") +
           Device(QStringLiteral("InternetGatewayDevice"), QStringLiteral("uuid:igd-0"), sRootServices, sDevices,
                  o.bLayer3ForwardingFirst) +
           QStringLiteral("</root>\n");
}

// ---- ScriptedGateway ---------------------------------------------------------

ScriptedGateway::ScriptedGateway(const QString &rsID) : m_sID(rsID), m_pContext(std::make_unique<QObject>())
{
    // Answers 1000 times the action's run count. InvokeAction counts the run before calling the
    // script, so the first run answers "1000" and the second "2000".
    auto counter = [this](const QString &rsAction) { return QString::number(1000 * m_Runs.value(rsAction)); };
    // Makes a script that always succeeds with fixed arguments. The values are copied into a QList
    // because the array behind an initializer_list ends with the call, while the returned lambda
    // is stored.
    auto facts = [](std::initializer_list<std::pair<const char *, const char *>> values) {
        return [values = QList<std::pair<const char *, const char *>>(values)](int, const TuvoDcSOAPArgumentMap &,
                                                                              TuvoDcSOAPArgumentMap &rOut) {
            for (const auto &v : values)
                rOut.insert(v.first, CTuvoDcSOAPArgument(v.first, v.second));
            return true;
        };
    };
    SetScript("X_GetDeviceInfo", facts({{"NewProductName", "Kestrel 240"}, {"NewSerialNumber", "SN-4711"},
                                        {"NewSoftwareRelease", "4.2.1.7"}}));
    SetScript("GetDefaultConnectionService",
              facts({{"NewDefaultConnectionService", "uuid:wcd-0:WANConnectionDevice:1,urn:upnp-org:serviceId:WANPPPConn1"}}));
    SetScript("X_GetCommonInterfaceProperties", facts({{"NewWANAccessType", "DSL"}, {"NewLayer1UpstreamMaxBitRate", "1024000"}}));
    SetScript("X_GetCommonInterfaceStatistics", [counter](int, const TuvoDcSOAPArgumentMap &, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewTotalBytesSent", CTuvoDcSOAPArgument("NewTotalBytesSent", counter("X_GetCommonInterfaceStatistics")));
        rOut.insert("NewDDDUpdated", CTuvoDcSOAPArgument("NewDDDUpdated", "0"));
        return true;
    });
    SetScript("X_GetDSLLinkProperties", facts({{"NewLinkType", "PPPoA_LLC"}}));
    SetScript("X_GetDSLLinkStatistics", [counter](int, const TuvoDcSOAPArgumentMap &, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("TotalATMCellsSent", CTuvoDcSOAPArgument("TotalATMCellsSent", counter("X_GetDSLLinkStatistics")));
        return true;
    });
    SetScript("X_GetPPPProperties", facts({{"NewConnectionStatus", "Connected"}, {"NewExternalIPAddress", "203.0.113.9"},
                                           {"NewTransportService", "uuid:wcd-0:WANConnectionDevice:1,urn:upnp-org:serviceId:WANPPPTrans1"}}));
    SetScript("X_GetPPPStatistics", [counter](int, const TuvoDcSOAPArgumentMap &, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("TotalPPPBytesSent", CTuvoDcSOAPArgument("TotalPPPBytesSent", counter("X_GetPPPStatistics")));
        return true;
    });
    auto dnsTable = [](int, const TuvoDcSOAPArgumentMap &rIn, TuvoDcSOAPArgumentMap &rOut) {
        const QString sIndex = rIn.value("NewExternalDNSServerIndex").GetValue();
        rOut.insert("NewExternalDNSServer", CTuvoDcSOAPArgument("NewExternalDNSServer", "198.51.100.5" + sIndex));
        rOut.insert("NewExternalDNSServerNumberOfEntries", CTuvoDcSOAPArgument("NewExternalDNSServerNumberOfEntries", "2"));
        return true;
    };
    SetScript("X_GetExternalDNSServer", dnsTable);
    SetScript("X_GetIPProperties", facts({{"NewConnectionType", "IP_Routed"}}));
    SetScript("X_GetIPStatistics", facts({{"NewTotalIPBytesSent", "7"}}));
    SetScript("X_GetTransportProperties", facts({{"NewTransportType", "PPPoE"},
                                                 {"NewTransportedPPPConnection", "uuid:wcd-0:WANConnectionDevice:1,urn:upnp-org:serviceId:WANPPPConn2"}}));
    SetScript("X_GetPPPoEProperties", facts({{"NewPPPoEACName", "ac"}}));
    SetScript("X_GetGenericPPPoEServiceEntry", [](int, const TuvoDcSOAPArgumentMap &rIn, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewPPPoEServiceName", CTuvoDcSOAPArgument("NewPPPoEServiceName", "svc" + rIn.value("NewPPPoEServiceIndex").GetValue()));
        rOut.insert("NewPPPoEServiceNumberOfEntries", CTuvoDcSOAPArgument("NewPPPoEServiceNumberOfEntries", "1"));
        return true;
    });
    // Echoes the requested timeout as the entry count, so a test can see that the value it set
    // reached the gateway.
    SetScript("X_GetPPPoEServiceRefresh", [](int, const TuvoDcSOAPArgumentMap &rIn, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewServiceNumberOfEntries", CTuvoDcSOAPArgument("NewServiceNumberOfEntries", rIn.value("NewRefreshTimeout").GetValue()));
        return true;
    });
    // Always reports 3 entries and names each destination by its index. A table read therefore
    // runs this action once for every entry.
    SetScript("X_GetGenericForwardingTableEntry", [](int, const TuvoDcSOAPArgumentMap &rIn, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewDestIPAddress", CTuvoDcSOAPArgument("NewDestIPAddress", "192.0.2." + rIn.value("NewForwardIndex").GetValue()));
        rOut.insert("NewForwardNumberOfEntries", CTuvoDcSOAPArgument("NewForwardNumberOfEntries", "3"));
        return true;
    });
    SetScript("X_GetGenericIPAddressEntry", [](int, const TuvoDcSOAPArgumentMap &, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewLANDeviceIPAddress", CTuvoDcSOAPArgument("NewLANDeviceIPAddress", "192.0.2.1"));
        rOut.insert("NewLANDeviceIPNumberofEntries", CTuvoDcSOAPArgument("NewLANDeviceIPNumberofEntries", "1"));
        return true;
    });
    SetScript("X_GetHostConfigProperties", facts({{"NewDHCPServerEnabled", "1"}}));
    SetScript("X_GetInterfaceStatistics", [counter](int, const TuvoDcSOAPArgumentMap &, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("NewTotalBytesReceived", CTuvoDcSOAPArgument("NewTotalBytesReceived", counter("X_GetInterfaceStatistics")));
        return true;
    });
    // Echoes the request object name as the response name and the community string as the response
    // value, always with error status "0".
    auto mib = [](int, const TuvoDcSOAPArgumentMap &rIn, TuvoDcSOAPArgumentMap &rOut) {
        rOut.insert("ResponseObjectName", CTuvoDcSOAPArgument("ResponseObjectName", rIn.value("NewRequestObjectName").GetValue()));
        rOut.insert("ResponseObjectValue", CTuvoDcSOAPArgument("ResponseObjectValue", rIn.value("NewCommunityString").GetValue()));
        rOut.insert("ResponseErrorStatus", CTuvoDcSOAPArgument("ResponseErrorStatus", "0"));
        return true;
    };
    // The same script serves both the MIB request and the MIB next request.
    SetScript("X_GetMIBRequest", mib);
    SetScript("X_GetMIBNextRequest", mib);
}

ScriptedGateway::~ScriptedGateway() = default;

// Records the action path, counts runs per action name and keeps the last arguments before the
// script runs, so the script sees iRun = 1 on its first call. If a script returns false, the
// response is still filled but is delivered as failed.
void ScriptedGateway::InvokeAction(CTuvoDcIGDSOAPClient &rClient, const QString &rsActionPath,
                                   const CTuvoDcSOAPMessage &rRequest)
{
    m_Actions.append(rsActionPath);
    const QString sAction = rRequest.GetBody().GetAction().GetName();
    const int iRun = ++m_Runs[sAction];
    const TuvoDcSOAPArgumentMap in = rRequest.GetBody().GetAction().GetArguments();
    m_LastArguments.insert(sAction, in);
    auto pResponse = std::make_shared<CTuvoDcSOAPMessage>();
    bool bOk = false;
    const auto script = m_Scripts.constFind(sAction);
    if (script != m_Scripts.constEnd()) {
        TuvoDcSOAPArgumentMap out;
        bOk = script.value()(iRun, in, out);
        pResponse->GetBody().GetAction().SetName(sAction + QStringLiteral("Response"));
        for (const CTuvoDcSOAPArgument &rArgument : qAsConst(out))
            pResponse->GetBody().GetAction().SetArgument(rArgument);
    } else {
        // An action without a script gets a SOAP fault with code "Client" instead of a transport
        // failure.
        pResponse->GetBody().SetFault(true);
        pResponse->GetBody().GetFault().SetFaultCode(QStringLiteral("Client"));
        bOk = true;  // the gateway answered, with a fault
    }
    CTuvoDcIGDSOAPClient *pClient = &rClient;
    // The shared_ptr keeps the response alive until the timer fires. Because the timer's context
    // is the gateway's own object, an answer still queued when the gateway is destroyed is never
    // delivered.
    QTimer::singleShot(0, m_pContext.get(), [pClient, pResponse, bOk] { pClient->SOAPActionFinished(*pResponse, bOk); });
}

void ScriptedGateway::Authenticate(CTuvoDcIGDDeviceClient &rClient, const QString &rsUser, const QString &rsPassword)
{
    m_Logins.append(rsUser);
    const bool bOk = rsPassword == m_sPassword;
    CTuvoDcIGDDeviceClient *pClient = &rClient;
    // The state changes only when the answer is delivered, so GetAuthenticationState still reports
    // the old state until the event loop runs.
    QTimer::singleShot(0, m_pContext.get(), [this, pClient, bOk] {
        m_iState = bOk ? AUTHENTICATION_GRANTED : AUTHENTICATION_DENIED;
        pClient->ActionFinished(bOk, QString());
    });
}

void ScriptedGateway::GetFile(CTuvoDcIGDDeviceClient &rClient, const QString &rsFileName)
{
    // Every request is counted, including refused file names and failed fetches.
    ++m_iFileRequests;
    // Only "TUVO.xml" gets the stored text, and only when the description was set as fetchable;
    // anything else fails with empty text.
    const bool bOk = rsFileName == QLatin1String("TUVO.xml") && m_bDescriptionOk;
    const QString sText = bOk ? m_sDescription : QString();
    CTuvoDcIGDDeviceClient *pClient = &rClient;
    QTimer::singleShot(0, m_pContext.get(), [pClient, bOk, sText] { pClient->ActionFinished(bOk, sText); });
}

// ---- TreeClient --------------------------------------------------------------

TreeClient::TreeClient(CTuvoDcDataElement &rRoot) : m_pHandler(std::make_unique<CTuvoDcXMLRequestHandler>(rRoot)) {}

TreeClient::~TreeClient() = default;

void TreeClient::HandleRequestFinished(const QString &rsResponse)
{
    m_Answers.append(rsResponse);
}

// Remembers how many answers exist, enqueues the request and waits in a local event loop. The loop
// ends when a 1 ms poll sees a new answer or after a 20000 ms bound.
QString TreeClient::Request(const QString &rsRequest)
{
    const int iBefore = m_Answers.count();
    m_pHandler->Enqueue(*this, rsRequest);
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(20000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_Answers.count() > iBefore)
            loop.quit();
    });
    poll.start(1);
    // If the handler already answered inside Enqueue, the loop is skipped; entering it anyway
    // would wait for the full bound.
    if (m_Answers.count() == iBefore)
        loop.exec();
    // Returns the first answer that came after this request; an empty text means no answer came
    // within the bound.
    return m_Answers.count() > iBefore ? m_Answers.at(iBefore) : QString();
}

QMap<QString, QString> TreeClient::GetAll(const QString &rsPath)
{
    const QString sAnswer = Request(QStringLiteral("<GetDataElement><DataElementID>") + rsPath +
                                    QStringLiteral("</DataElementID><DataNodeDepth>ALL_LEVELS</DataNodeDepth>"
                                                   "</GetDataElement>"));
    // The response's top node carries only the last component of the requested path, so the parent
    // is the prefix. For example, "CP0123ABCD.DeviceInfo" gives the prefix "CP0123ABCD", and the
    // keys come out as full paths below the root.
    QStringList parent = TuvoDcSplitPath(rsPath);
    if (!parent.isEmpty())
        parent.removeLast();
    return Flatten(sAnswer, parent.join(QLatin1Char('.')));
}

QString TreeClient::GetValue(const QString &rsPath)
{
    // For a parameter path the map holds that one path; an absent parameter gives an empty text.
    return GetAll(rsPath).value(rsPath);
}

bool TreeClient::SetValue(const QString &rsPath, const QString &rsValue)
{
    // The value is HTML-escaped so markup characters stay inside DataValue instead of changing the
    // request.
    const QString sAnswer = Request(QStringLiteral("<SetDataElement><DataElementID>") + rsPath +
                                    QStringLiteral("</DataElementID><DataValue>") + rsValue.toHtmlEscaped() +
                                    QStringLiteral("</DataValue></SetDataElement>"));
    // Success is judged only by whether the response text contains the SetDataElementResponse tag.
    return sAnswer.contains(QLatin1String("SetDataElementResponse"));
}

namespace {
// Parameter children become values and DataNode children are walked with their path added. Any
// other child, such as the DataElementID element itself, is skipped.
void FlattenInto(const QDomElement &rElement, const QString &rsPrefix, QMap<QString, QString> &rOut)
{
    for (QDomElement child = rElement.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString sID = child.firstChildElement(QStringLiteral("DataElementID")).text();
        const QString sPath = rsPrefix.isEmpty() ? sID : rsPrefix + QLatin1Char('.') + sID;
        if (child.tagName() == QLatin1String("Parameter"))
            rOut.insert(sPath, child.firstChildElement(QStringLiteral("DataValue")).text());
        else if (child.tagName() == QLatin1String("DataNode"))
            FlattenInto(child, sPath, rOut);
    }
}
} // namespace

QMap<QString, QString> Flatten(const QString &rsResponse, const QString &rsPrefix)
{
    QDomDocument document;
    QMap<QString, QString> out;
    // Text that does not parse, including the empty answer of a timed-out Request, gives an empty
    // map.
    if (!document.setContent(rsResponse))
        return out;
    FlattenInto(document.documentElement(), rsPrefix, out);
    return out;
}

} // namespace igd_test
