/*
 * Simulates a UPnP Internet gateway device, serving both its description and its SOAP control
 * actions. The constructor registers services, each with a control path under /upnp/control/ and a
 * list of allowed actions. description() builds the nested device XML from that list, and answer()
 * parses a SOAP request, finds the service by SOAPAction header or control path, and passes the
 * action to run(), which returns the response arguments in order. Counters and uptimes derive from
 * running clocks and the number of answers, so repeated polls see values move. Switches can
 * truncate the description, fail chosen actions, or add a second PPP connection service.
 */
#include "sim/router/mdap/igdgateway.h"

#include <QXmlStreamReader>

namespace {

// Namespace of the SOAP envelope that wraps every reply.
const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// urn("service", "WANIPConnection") gives "urn:schemas-upnp-org:service:WANIPConnection:1", and
// answer matches the SOAPAction's type part against exactly this string.
QString urn(const char *kind, const QString &name)
{
    return QStringLiteral("urn:schemas-upnp-org:%1:%2:1").arg(QLatin1String(kind), name);
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Only the value is escaped; the element name is written as given.
QString element(const QString &name, const QString &value)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + escaped(value) + QLatin1String("</") + name + QLatin1Char('>');
}

} // namespace

IgdGatewaySim::IgdGatewaySim(const Identity &identity) : m_id(identity)
{
    // m_clock starts with the object and drives the default counters and default uptime.
    m_clock.start();
    const QString base = QStringLiteral("/upnp/control/");
    // Each entry holds the short type name, the full service id, the control path and the allowed
    // actions. answer refuses, with a 501 fault, any action not in that service's list.
    auto add = [&](const QString &name, const QString &id, const QString &url, QStringList actions) {
        m_services.append({name, QStringLiteral("urn:upnp-org:serviceId:") + id, base + url, std::move(actions)});
    };
    add(QStringLiteral("DeviceInfo"), QStringLiteral("DeviceInfo1"), QStringLiteral("info"),
        {QStringLiteral("X_GetDeviceInfo"), QStringLiteral("X_GetMIBRequest"), QStringLiteral("X_GetMIBNextRequest")});
    add(QStringLiteral("Layer3Forwarding"), QStringLiteral("L3Forwarding1"), QStringLiteral("l3f"),
        {QStringLiteral("GetDefaultConnectionService"), QStringLiteral("X_GetGenericForwardingTableEntry")});
    add(QStringLiteral("WANCommonInterfaceConfig"), QStringLiteral("WANCommonIFC1"), QStringLiteral("wancommon"),
        {QStringLiteral("X_GetCommonInterfaceStatistics"), QStringLiteral("X_GetCommonInterfaceProperties"),
         QStringLiteral("GetCommonLinkProperties")});
    add(QStringLiteral("WANDSLLinkConfig"), QStringLiteral("WANDSLLinkC1"), QStringLiteral("wandsl"),
        {QStringLiteral("X_GetDSLLinkProperties"), QStringLiteral("X_GetDSLLinkStatistics")});
    add(QStringLiteral("WANPPPConnection"), QStringLiteral("WANPPPConn1"), QStringLiteral("wanppp"),
        {QStringLiteral("X_GetPPPProperties"), QStringLiteral("X_GetPPPStatistics"),
         QStringLiteral("X_GetExternalDNSServer"), QStringLiteral("GetStatusInfo")});
    add(QStringLiteral("WANIPConnection"), QStringLiteral("WANIPConn1"), QStringLiteral("wanip"),
        {QStringLiteral("X_GetIPProperties"), QStringLiteral("X_GetIPStatistics"),
         QStringLiteral("X_GetExternalDNSServer"), QStringLiteral("GetStatusInfo")});
    add(QStringLiteral("WANPPPTransport"), QStringLiteral("WANPPPTrans1"), QStringLiteral("wanpppt"),
        {QStringLiteral("X_GetTransportProperties"), QStringLiteral("X_GetPPPoEProperties"),
         QStringLiteral("X_GetGenericPPPoEServiceEntry"), QStringLiteral("X_GetPPPoEServiceRefresh")});
    add(QStringLiteral("LANHostConfigManagement"), QStringLiteral("LANHostCfg1"), QStringLiteral("lanhost"),
        {QStringLiteral("X_GetGenericIPAddressEntry"), QStringLiteral("X_GetHostConfigProperties")});
    add(QStringLiteral("LANEthernetLinkConfig"), QStringLiteral("LANEthLink1"), QStringLiteral("laneth"),
        {QStringLiteral("X_GetInterfaceStatistics")});
}

// Exact match on the control path; returns the first service with that path, or null.
const IgdGatewaySim::Service *IgdGatewaySim::serviceAt(const QString &controlUrl) const
{
    for (const Service &s : m_services)
        if (s.controlUrl == controlUrl)
            return &s;
    return nullptr;
}

// Returns (control path, action) pairs for all services in registration order. An action shared by
// services, such as GetStatusInfo, appears once for each.
QList<QPair<QString, QString>> IgdGatewaySim::actions() const
{
    QList<QPair<QString, QString>> out;
    for (const Service &s : m_services)
        for (const QString &a : s.actions)
            out.append({s.controlUrl, a});
    return out;
}

void IgdGatewaySim::changeDescription()
{
    // Only the first call adds the second PPP service, a copy of wanppp under a new id and a path
    // ending in 2. Every call sets m_changed, which X_GetCommonInterfaceStatistics reports as
    // NewDDDUpdated until description() runs again.
    if (!m_secondPpp) {
        m_secondPpp = true;
        // The copy keeps the name WANPPPConnection, so description() lists it beside the first
        // under the connection device, and run answers its X_GetPPPProperties with "Internet 2".
        Service second = *serviceAt(QStringLiteral("/upnp/control/wanppp"));
        second.id = QStringLiteral("urn:upnp-org:serviceId:WANPPPConn2");
        second.controlUrl = QStringLiteral("/upnp/control/wanppp2");
        m_services.append(second);
    }
    m_changed = true;
}

// For antId X this gives "uuid:X-wcd1", the same UDN description() writes for the connection
// device.
QString IgdGatewaySim::connectionDeviceUdn() const
{
    return QStringLiteral("uuid:") + m_id.antId + QStringLiteral("-wcd1");
}

QString IgdGatewaySim::reference(const QString &serviceId) const
{
    // For example the IP connection's reference is
    // "uuid:X-wcd1:WANConnectionDevice:1,urn:upnp-org:serviceId:WANIPConn1".
    return connectionDeviceUdn() + QStringLiteral(":WANConnectionDevice:1,") + serviceId;
}

QByteArray IgdGatewaySim::description()
{
    // Each fetch is counted and clears the changed flag that the statistics report.
    ++m_descriptions;
    m_changed = false;
    auto service = [](const Service &s) {
        return QStringLiteral("<service>") + element(QStringLiteral("serviceType"), urn("service", s.name)) +
               element(QStringLiteral("serviceId"), s.id) + element(QStringLiteral("controlURL"), s.controlUrl) +
               element(QStringLiteral("eventSubURL"), QString()) +
               element(QStringLiteral("SCPDURL"), QStringLiteral("/") + s.name + QStringLiteral(".xml")) +
               QStringLiteral("</service>");
    };
    // Services are picked by name in registration order, so the second PPP service, which has the
    // same name, appears right after the first.
    auto services = [&](const QStringList &names) {
        QString text = QStringLiteral("<serviceList>");
        for (const Service &s : qAsConst(m_services))
            if (names.contains(s.name))
                text += service(s);
        return text + QStringLiteral("</serviceList>");
    };
    // Each device's UDN is the antId plus a fixed suffix, keeping the four UDNs distinct within
    // one description.
    auto device = [&](const QString &type, const QString &udnTail, const QString &inner) {
        return QStringLiteral("<device>") + element(QStringLiteral("deviceType"), urn("device", type)) +
               element(QStringLiteral("friendlyName"), m_id.antName) +
               element(QStringLiteral("manufacturer"), QStringLiteral("Kestrel")) +
               element(QStringLiteral("UDN"), QStringLiteral("uuid:") + m_id.antId + udnTail) + inner +
               QStringLiteral("</device>");
    };
    // The tree is built from the inside out: the connection device inside the WAN device, then the
    // LAN and WAN devices inside the root.
    const QString connection = device(
        QStringLiteral("WANConnectionDevice"), QStringLiteral("-wcd1"),
        services({QStringLiteral("WANDSLLinkConfig"), QStringLiteral("WANPPPConnection"),
                  QStringLiteral("WANIPConnection"), QStringLiteral("WANPPPTransport")}));
    const QString wan = device(QStringLiteral("WANDevice"), QStringLiteral("-wan1"),
                               services({QStringLiteral("WANCommonInterfaceConfig")}) + QStringLiteral("<deviceList>") +
                                   connection + QStringLiteral("</deviceList>"));
    const QString lan = device(
        QStringLiteral("LANDevice"), QStringLiteral("-lan1"),
        services({QStringLiteral("LANHostConfigManagement"), QStringLiteral("LANEthernetLinkConfig")}));
    const QString root = device(QStringLiteral("InternetGatewayDevice"), QStringLiteral("-igd"),
                                services({QStringLiteral("DeviceInfo"), QStringLiteral("Layer3Forwarding")}) +
                                    QStringLiteral("<deviceList>") + lan + wan + QStringLiteral("</deviceList>"));
    const QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                                        "<specVersion><major>1</major><minor>0</minor></specVersion>") +
                         root + QStringLiteral("</root>\r\n");
    const QByteArray bytes = text.toUtf8();
    // With the broken-description switch only the first half of the bytes goes out, so the XML
    // stops partway.
    return m_brokenDescription ? bytes.left(bytes.size() / 2) : bytes;
}

// With a rate set the value grows linearly. For rate 1000 bytes per second, base 5000000 and
// m_rateBase R, five seconds after setTrafficRate it reads 5000000 + R + 5000. Without a rate it
// grows by 3 per millisecond plus 1517 per answer.
qint64 IgdGatewaySim::counter(qint64 base)
{
    if (m_rate >= 0)
        return base + m_rateBase + m_rate * m_rateClock.elapsed() / 1000;
    // Moves with time and with every answer, so two polls never read the same.
    return base + m_clock.elapsed() * 3 + qint64(m_answers) * 1517;
}

void IgdGatewaySim::setTrafficRate(qint64 bytesPerSecond)
{
    // The counters go on from where they are: no counter ever falls.
    m_rateBase = counter(0);
    m_rateClock.start();
    m_rate = bytesPerSecond;
}

void IgdGatewaySim::setMaxRates(qint64 upstream, qint64 downstream)
{
    m_maxUp = upstream;
    m_maxDown = downstream;
}

void IgdGatewaySim::setUptime(qint64 seconds)
{
    // From here the uptime counts up from seconds, and m_uptime >= 0 makes run use it instead of
    // the default.
    m_uptime = seconds;
    m_uptimeClock.start();
}

QByteArray IgdGatewaySim::answer(const QByteArray &soapAction, const QByteArray &body)
{
    // Counted before parsing, so even requests that end in a fault move the default counters and
    // uptime.
    ++m_answers;
    // The action and its arguments, from the body.
    QString action;
    QString serviceType;
    QMap<QString, QString> in;
    QXmlStreamReader reader(body);
    int depth = 0;
    int actionDepth = -1;
    QString argument;
    // The first element not locally named Envelope or Body is taken as the action, and its
    // namespace as the service type. Its direct children become arguments with their text
    // collected into in, and an empty child gives an empty value.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (action.isEmpty() && reader.name() != QLatin1String("Envelope") && reader.name() != QLatin1String("Body")) {
                action = reader.name().toString();
                serviceType = reader.namespaceUri().toString();
                actionDepth = depth;
            } else if (actionDepth > 0 && depth == actionDepth + 1) {
                argument = reader.name().toString();
                in.insert(argument, QString());
            }
        } else if (token == QXmlStreamReader::Characters && !argument.isEmpty()) {
            in[argument] += reader.text().toString();
        } else if (token == QXmlStreamReader::EndElement) {
            argument.clear();
            --depth;
        }
    }
    // Quotes are removed from SOAPAction. The "type#action" form picks the service by type and
    // takes the action from the header. Otherwise the header must end in "/" plus the body's
    // action, and what comes before it is the control path.
    const QString path = QString::fromLatin1(soapAction).remove(QLatin1Char('"'));
    const Service *service = nullptr;
    if (path.contains(QLatin1Char('#'))) {
        // "service type#action": the body need not name the action.
        action = path.section(QLatin1Char('#'), 1);
        for (const Service &s : qAsConst(m_services))
            if (urn("service", s.name) == path.section(QLatin1Char('#'), 0, 0) && !service)
                service = &s;
    } else if (!action.isEmpty() && path.endsWith(QLatin1Char('/') + action)) {
        // A header of "/upnp/control/wanip/GetStatusInfo" with GetStatusInfo in the body gives the
        // control path "/upnp/control/wanip".
        service = serviceAt(path.left(path.size() - action.size() - 1));
    }
    const QString head = QStringLiteral("<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"") + QLatin1String(kEnvelopeNs) +
                         QStringLiteral("\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>");
    const QString tail = QStringLiteral("</s:Body></s:Envelope>\r\n");
    // The reply is a 501 fault when the body fails to parse and the header has no '#', when no
    // service matched, when the service does not list the action, or when the fault-action switch
    // names this action or "*".
    if ((reader.hasError() && !path.contains(QLatin1Char('#'))) || !service || !service->actions.contains(action) || m_faultAction == action
        || m_faultAction == QLatin1String("*")) {
        return (head + QStringLiteral("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                                      "<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                                      "<errorCode>501</errorCode><errorDescription>Action failed</errorDescription>"
                                      "</UPnPError></detail></s:Fault>") +
                tail)
            .toUtf8();
    }
    // The response element is the action name plus "Response" in the service's namespace, with the
    // arguments in the order run returns them.
    QString out = QStringLiteral("<u:") + action + QStringLiteral("Response xmlns:u=\"") + urn("service", service->name) +
                  QStringLiteral("\">");
    for (const auto &a : run(*service, action, in))
        out += element(a.first, a.second);
    out += QStringLiteral("</u:") + action + QStringLiteral("Response>");
    return (head + out + tail).toUtf8();
}

QList<QPair<QString, QString>> IgdGatewaySim::run(const Service &service, const QString &action,
                                                  const QMap<QString, QString> &in)
{
    using Args = QList<QPair<QString, QString>>;
    // Uptime in seconds: the set value plus the seconds since setUptime, or by default 3600 plus
    // the seconds since construction plus the answer count.
    const qint64 uptime =
        m_uptime >= 0 ? m_uptime + m_uptimeClock.elapsed() / 1000 : 3600 + m_clock.elapsed() / 1000 + m_answers;
    auto n = [](qint64 v) { return QString::number(v); };
    // Gives the row only when the named argument parses as an integer from 0 to count-1, and
    // otherwise an empty row. The callers append the entry count in both cases.
    auto indexed = [&](const QString &name, int count, Args row) {
        bool ok = false;
        const int index = in.value(name).toInt(&ok);
        if (!ok || index < 0 || index >= count)
            row.clear();
        return row;
    };
    if (action == QLatin1String("X_GetDeviceInfo"))
        return {{"NewProductName", m_id.antName},  {"NewVendorName", "Kestrel"},
                {"NewProductRelease", "1.0"},      {"NewBoardName", "KR-B2"},
                {"NewSerialNumber", m_id.antId},   {"NewCustomizationPattern", "default"},
                {"NewBootloaderFlags", "0"},       {"NewSoftwareRelease", m_id.tpVersion},
                {"NewASICVersion", "2.1"},         {"NewFlashInfo", "4MB"},
                {"NewIGDModelVersion", "1.1"},     {"NewUptime", n(uptime)}};
    // The object name is echoed back. Only the community "public" gets the antName as value with
    // status 0; any other gets an empty value and status 5.
    if (action == QLatin1String("X_GetMIBRequest") || action == QLatin1String("X_GetMIBNextRequest"))
        return {{"ResponseObjectName", in.value("NewRequestObjectName")},
                {"ResponseObjectValue", in.value("NewCommunityString") == QLatin1String("public") ? m_id.antName : QString()},
                {"ResponseErrorStatus", in.value("NewCommunityString") == QLatin1String("public") ? "0" : "5"}};
    // With the empty-default switch the value is empty; otherwise it refers to WANIPConn1 or
    // WANPPPConn1, depending on which connection is in use.
    if (action == QLatin1String("GetDefaultConnectionService"))
        return {{"NewDefaultConnectionService",
                 m_emptyDefault ? QString()
                                : reference(m_ipConnection ? QStringLiteral("urn:upnp-org:serviceId:WANIPConn1")
                                                           : QStringLiteral("urn:upnp-org:serviceId:WANPPPConn1"))}};
    if (action == QLatin1String("X_GetGenericForwardingTableEntry")) {
        // i picks the row values. NewForwardIndex=1 gives the second route, while 2 or a missing
        // argument gives only NewForwardNumberOfEntries "2", because indexed clears the row.
        const int i = in.value("NewForwardIndex").toInt();
        return indexed("NewForwardIndex", 2,
                       {{"NewDestIPAddress", i == 0 ? "0.0.0.0" : "192.0.2.0"},
                        {"NewDestSubnetMask", i == 0 ? "0.0.0.0" : "255.255.255.0"},
                        {"NewGatewayIPAddress", i == 0 ? "203.0.113.1" : "0.0.0.0"},
                        {"NewInterface", i == 0 ? "ppp0" : "eth0"}})
               << QPair<QString, QString>("NewForwardNumberOfEntries", "2");
    }
    if (action == QLatin1String("X_GetCommonInterfaceStatistics"))
        return {{"NewTotalBytesSent", n(counter(5000000))},
                {"NewTotalBytesReceived", n(counter(9000000) * 2)},
                {"NewTotalPacketsSent", n(counter(40000) / 100)},
                {"NewTotalPacketsReceived", n(counter(70000) / 100)},
                {"NewPhysicalLinkStatus", m_linkStatus},
                {"NewDDDUpdated", m_changed ? "1" : "0"}};
    // The line's state comes with the statistics, which are asked at every poll.
    if (action == QLatin1String("X_GetCommonInterfaceProperties"))
        return {{"NewWANAccessType", "DSL"},
                {"NewLayer1UpstreamMaxBitRate", n(m_maxUp)},
                {"NewLayer1DownstreamMaxBitRate", n(m_maxDown)}};
    if (action == QLatin1String("GetCommonLinkProperties"))
        return {{"NewWANAccessType", "DSL"},
                {"NewLayer1UpstreamMaxBitRate", n(m_maxUp)},
                {"NewLayer1DownstreamMaxBitRate", n(m_maxDown)},
                {"NewPhysicalLinkStatus", m_linkStatus}};
    if (action == QLatin1String("X_GetDSLLinkProperties"))
        return {{"NewLinkType", "PPPoE_LLC"},
                {"NewModulationType", "ADSL_G.dmt"},   {"NewDestinationAddress", "PVC: 8/35"},
                {"NewATMEncapsulation", "LLC"},        {"NewFCSPreserved", "0"},
                {"NewAutoConfig", "1"},                {"NewModemMode", "Multimode"},
                {"NewATMOAMStatus", "Up"},             {"NewATMQoSCategory", "UBR"}};
    // The bit rates here are divided by 1000, unlike the properties actions, which report m_maxUp
    // and m_maxDown as set.
    if (action == QLatin1String("X_GetDSLLinkStatistics"))
        return {{"NewPhysicalLinkStatus", m_linkStatus}, {"NewLinkStatus", m_linkStatus}, {"NewReceiveMargin", "9.5"},      {"NewSendMargin", "12.0"},
                {"NewReceiveAttenuation", "21.5"}, {"NewSendAttenuation", "11.0"}, {"NewLossOfSignal", "0"},
                {"NewLossOfLink", "0"},            {"NewLossOfFraming", "0"},      {"NewErrorredSeconds", "2"},
                {"NewUptime", n(uptime)},          {"UpstreamMaxBitRate", n(m_maxUp / 1000)}, {"DownstreamMaxBitRate", n(m_maxDown / 1000)},
                {"TotalATMCellsSent", n(counter(200000))}, {"TotalATMCellsReceived", n(counter(400000))}};
    // The copy added by changeDescription has a control path ending in '2', so it calls itself
    // "Internet 2".
    if (action == QLatin1String("X_GetPPPProperties"))
        return {{"NewConnectionType", "IP_Routed"},
                {"NewName", service.controlUrl.endsWith(QLatin1Char('2')) ? "Internet 2" : "Internet"},
                {"NewExternalIPAddress", "203.0.113.7"},
                {"NewExternalIPMask", "255.255.255.255"},
                {"NewExternalDefaultGateway", "203.0.113.1"},
                {"NewNATEnabled", "1"},
                {"NewRSIPAvailable", "0"},
                {"NewLastConnectionError", "ERROR_NONE"},
                {"NewTransportService", reference(QStringLiteral("urn:upnp-org:serviceId:WANPPPTrans1"))},
                {"PPPAuthenticationProtocol", "CHAP"},
                {"PPPMRU", "1492"},
                {"PPPMTU", "1492"}};
    if (action == QLatin1String("X_GetPPPStatistics"))
        return {{"NewConnectionStatus", m_connectionStatus},
                {"NewUptime", n(uptime)},
                {"TotalPPPSDUSent", n(counter(3000) / 10)},
                {"TotalPPPSDUReceived", n(counter(6000) / 10)},
                {"TotalPPPBytesSent", n(counter(4000000))},
                {"TotalPPPBytesReceived", n(counter(8000000))}};
    if (action == QLatin1String("X_GetExternalDNSServer")) {
        const int i = in.value("NewExternalDNSServerIndex").toInt();
        // Two servers: index 0 or 1 gives one address each, and any other index gives only the
        // count.
        return indexed("NewExternalDNSServerIndex", 2, {{"NewExternalDNSServer", i == 0 ? "198.51.100.53" : "198.51.100.54"}})
               << QPair<QString, QString>("NewExternalDNSServerNumberOfEntries", "2");
    }
    if (action == QLatin1String("GetStatusInfo")) {
        // Exactly one connection service is active, PPP when m_ipConnection is false and IP when
        // it is true; the other reports Unconfigured with uptime 0.
        const bool ppp = service.name == QLatin1String("WANPPPConnection");
        const bool active = ppp != m_ipConnection;
        return {{"NewConnectionStatus", active ? m_connectionStatus : QStringLiteral("Unconfigured")},
                {"NewLastConnectionError", "ERROR_NONE"},
                {"NewUptime", active ? n(uptime) : QStringLiteral("0")}};
    }
    // When the IP connection is in use its properties are live; otherwise the next case answers
    // with an unconfigured placeholder.
    if (action == QLatin1String("X_GetIPProperties") && m_ipConnection)
        return {{"NewConnectionType", "IP_Routed"}, {"NewConnectionStatus", m_connectionStatus},
                {"NewExternalIPAddress", "203.0.113.8"}, {"NewDHCPEnabled", "1"},
                {"NewNATEnabled", "1"}};
    if (action == QLatin1String("X_GetIPProperties"))
        return {{"NewConnectionType", "Unconfigured"}, {"NewConnectionStatus", "Disconnected"},
                {"NewExternalIPAddress", "0.0.0.0"},   {"NewDHCPEnabled", "0"},
                {"NewNATEnabled", "0"}};
    if (action == QLatin1String("X_GetIPStatistics") && m_ipConnection)
        return {{"NewTotalIPPacketsSent", n(counter(3000) / 10)}, {"NewTotalIPPacketsReceived", n(counter(6000) / 10)},
                {"NewTotalIPBytesSent", n(counter(4000000))},   {"NewTotalIPBytesReceived", n(counter(8000000))},
                {"NewUptime", n(uptime)}};
    if (action == QLatin1String("X_GetIPStatistics"))
        return {{"NewTotalIPPacketsSent", "0"}, {"NewTotalIPPacketsReceived", "0"},
                {"NewTotalIPBytesSent", "0"},   {"NewTotalIPBytesReceived", "0"}, {"NewUptime", "0"}};
    if (action == QLatin1String("X_GetTransportProperties"))
        return {{"NewTransportType", "PPPoE"},
                {"NewTransportedPPPConnection", reference(QStringLiteral("urn:upnp-org:serviceId:WANPPPConn1"))},
                {"NewTransportedPPPoEState", "Connected"}};
    if (action == QLatin1String("X_GetPPPoEProperties"))
        return {{"NewPPPoEACName", "BRAS-1"}, {"NewPPPoEServiceName", "internet"}};
    // Only index 0 is valid, since there is a single service entry.
    if (action == QLatin1String("X_GetGenericPPPoEServiceEntry"))
        return indexed("NewPPPoEServiceIndex", 1, {{"NewPPPoEServiceName", "internet"}, {"NewPPPoEACName", "BRAS-1"}})
               << QPair<QString, QString>("NewPPPoEServiceNumberOfEntries", "1");
    if (action == QLatin1String("X_GetPPPoEServiceRefresh"))
        return {{"NewServiceNumberOfEntries", "1"}};
    // Only index 0 is valid; note the lower-case "of" in the count's name, as written.
    if (action == QLatin1String("X_GetGenericIPAddressEntry"))
        return indexed("NewLANDeviceIPIndex", 1, {{"NewLANDeviceIPAddress", "192.0.2.254"}, {"NewLANDeviceIPMask", "255.255.255.0"}})
               << QPair<QString, QString>("NewLANDeviceIPNumberofEntries", "1");
    if (action == QLatin1String("X_GetHostConfigProperties"))
        return {{"NewDHCPServerConfigurable", "1"}, {"NewDHCPRelay", "0"}, {"NewDomainName", "lan"},
                {"NewMinAddress", "192.0.2.100"},   {"NewMaxAddress", "192.0.2.199"}};
    if (action == QLatin1String("X_GetInterfaceStatistics"))
        return {{"NewTotalBytesSent", n(counter(7000000))}, {"NewTotalBytesReceived", n(counter(3000000))},
                {"NewTotalPacketsSent", n(counter(50000) / 100)}, {"NewTotalPacketsReceived", n(counter(60000) / 100)}};
    // Reached only by an action with no case above, which gives a response element with no
    // arguments.
    return {};
}
