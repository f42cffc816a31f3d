// The data collector as the diagnostic tool uses it: the core library
// `tuvodc` loaded from the program's folder, with the host collector
// `tuvodchost` below it. The step prints the PC's system facts, its
// interfaces with their addresses, the router the collector found on the LAN,
// an ICMP echo to it, and the router's own data through the router plug-in.
#include <QMap>
#include <QXmlStreamReader>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMain/tuvodcloader.h"
#include "demo/demo.h"

namespace demo {

namespace {

using D = CTuvoDcXMLInterfaceDefinitions;

// Keeps every error text the collector reports, in order. askCollector searches it for the host
// library's load failure and prints all of them at the end.
class Sink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override { reports << rsError; }
    QStringList reports;
};

class Client : public CTuvoDcClient
{
public:
    // Stores the latest answer and sets the flag that ask() polls.
    void HandleRequestFinished(const QString &rsResponse) override
    {
        answer = rsResponse;
        answered = true;
    }
    QString answer;
    bool answered = false;
};

// One request and its answer; empty when none came within the bound.
QString ask(CTuvoDc &dc, const QString &request)
{
    // A new client per request, so each answer and flag start out empty.
    Client client;
    dc.HandleRequest(client, request);
    // If 10000 ms pass without an answer, the empty answer is returned, and callers then find
    // every value missing.
    waitUntil([&] { return client.answered; }, 10000);
    return client.answer;
}

// An answer flattened: dotted path -> value of each parameter.
QMap<QString, QString> values(const QString &answer)
{
    QMap<QString, QString> out;
    QStringList nodes; // the open nodes' IDs; a null one has not named itself yet
    QString id;        // the last ID read: a parameter's, before its value
    QXmlStreamReader xml(answer);
    while (!xml.atEnd()) {
        xml.readNext();
        // A data node opens a level whose name is not yet known; the first ID read inside it names
        // that level. Later IDs at the same level belong to its parameters and only set id.
        // Example: a node with ID OSInfo that holds a parameter with ID OSName and value X yields
        // the key "OSInfo.OSName" -> X, the form printFacts looks up.
        if (xml.isStartElement() && xml.name() == D::s_sElementNameDataNode) {
            nodes << QString();
        } else if (xml.isStartElement() && xml.name() == D::s_sElementNameDataElementID) {
            id = xml.readElementText();
            if (!nodes.isEmpty() && nodes.last().isNull())
                nodes.last() = id;
        } else if (xml.isStartElement() && xml.name() == D::s_sElementNameDataValue) {
            // The key joins the open nodes' IDs with the parameter's own ID. A value outside any
            // node is keyed by its ID alone, and a repeated path keeps the last value.
            out.insert((nodes + QStringList(id)).join('.'), xml.readElementText());
        } else if (xml.isEndElement() && xml.name() == D::s_sElementNameDataNode && !nodes.isEmpty()) {
            // Closing a node drops its level, so a sibling node that follows starts from the same
            // prefix.
            nodes.removeLast();
        }
    }
    return out;
}

QMap<QString, QString> tree(CTuvoDc &dc, const QString &path)
{
    // Keys start with the ID of the outermost node in the answer, which is why callers look them
    // up as "OSInfo.…" or "<antId>.…" and not by the requested path.
    return values(ask(dc, D::MakeGetDataElementRequest(path, D::s_sDepthAllLevels)));
}

void printFacts(CTuvoDc &dc)
{
    const QMap<QString, QString> os = tree(dc, QStringLiteral("HostDevice.OSInfo"));
    // A fact missing from the answer prints as an empty value.
    for (const char *name : {"OSName", "OSVersion", "OSManufacturer", "Locale"})
        detail(QStringLiteral("  %1: %2").arg(QLatin1String(name), os.value(QStringLiteral("OSInfo.") + name)));
    const QMap<QString, QString> system = tree(dc, QStringLiteral("HostDevice.SystemInfo"));
    for (const char *name : {"CurrentTime", "CurrentDate", "SystemModel", "SystemType", "Processor", "BIOSVersion"})
        detail(QStringLiteral("  %1: %2").arg(QLatin1String(name), system.value(QStringLiteral("SystemInfo.") + name)));
}

void printInterfaces(CTuvoDc &dc)
{
    const QMap<QString, QString> l3 = tree(dc, QStringLiteral("HostDevice.Layer3InterfaceDevice"));
    // A missing or non-numeric count reads as 0; that prints "0 network interface(s)" and no rows.
    const int count = l3.value(QStringLiteral("Layer3InterfaceDevice.NumberOfEntries")).toInt();
    detail(QStringLiteral("%1 network interface(s):").arg(count));
    // Entries are numbered from 0. Each address prints as IPAddress/SubnetMask, and an entry
    // without addresses prints "no address".
    for (int i = 0; i < count; ++i) {
        const QString entry = QStringLiteral("Layer3InterfaceDevice.%1.").arg(i);
        QStringList addresses;
        const int n = l3.value(entry + QStringLiteral("IPAddress.NumberOfEntries")).toInt();
        for (int a = 0; a < n; ++a)
            addresses << l3.value(entry + QStringLiteral("IPAddress.%1.IPAddress").arg(a)) + '/'
                             + l3.value(entry + QStringLiteral("IPAddress.%1.SubnetMask").arg(a));
        detail(QStringLiteral("  %1: %2 (DHCP %3)")
                   .arg(l3.value(entry + QStringLiteral("InterfaceName")),
                        addresses.isEmpty() ? QStringLiteral("no address") : addresses.join(QStringLiteral(", ")),
                        l3.value(entry + QStringLiteral("DHCPEnabled"))));
    }
}

// The DiscoverService row of the router, once the collector's finder has seen it.
bool printRouterRow(CTuvoDc &dc, const Router &router)
{
    QString row;
    // Rereads the whole LAN tree on every poll, for up to 15000 ms, until some DiscoverService
    // row's SerialNumber equals the router's antId.
    waitUntil([&] {
        const QMap<QString, QString> lan = tree(dc, QStringLiteral("HostDevice.LANDevice"));
        for (auto it = lan.cbegin(); it != lan.cend(); ++it) {
            if (it.key().contains(QStringLiteral(".DiscoverService.")) && it.key().endsWith(QStringLiteral(".SerialNumber"))
                && it.value() == router.antId) {
                // The Name key is the SerialNumber key with its last part swapped. section(0, -3)
                // drops the last two parts, so X.DiscoverService.2.SerialNumber prints as
                // X.DiscoverService.
                QString name = it.key();
                name.replace(QStringLiteral(".SerialNumber"), QStringLiteral(".Name"));
                row = QStringLiteral("%1: SerialNumber %2, Name %3").arg(it.key().section('.', 0, -3), it.value(),
                                                                         lan.value(name));
                return true;
            }
        }
        return false;
    }, 15000);
    // row is filled only on a match, so an empty row means the wait ran out.
    if (row.isEmpty())
        return fail(QStringLiteral("the collector did not list the router %1 in LANDevice").arg(router.antId));
    detail(QStringLiteral("the router found on the LAN: ") + row);
    return true;
}

bool echoRouter(CTuvoDc &dc, const Router &router)
{
    // The timeout is written before the destination address; the answers to both writes are waited
    // for but not checked.
    ask(dc, D::MakeSetDataElementRequest(QStringLiteral("HostDevice.Layer3Forwarding.ICMPEcho.EchoTimeout"),
                                         QStringLiteral("2000")));
    ask(dc, D::MakeSetDataElementRequest(QStringLiteral("HostDevice.Layer3Forwarding.ICMPEcho.DestIPAddress"),
                                         router.address));
    QString reply;
    // Any reply other than TRUE or FALSE, an empty one included, keeps the poll going for up to
    // 10000 ms. After that, the last reply is printed as it stands.
    waitUntil([&] {
        reply = values(ask(dc, D::MakeGetDataElementRequest(
                                   QStringLiteral("HostDevice.Layer3Forwarding.ICMPEcho.EchoReply"))))
                    .value(QStringLiteral("EchoReply"));
        return reply == QLatin1String("TRUE") || reply == QLatin1String("FALSE");
    }, 10000);
    detail(QStringLiteral("ICMPEcho to %1: EchoReply %2").arg(router.address, reply));
    // fail() returns false, so the step succeeds only on TRUE.
    return reply == QLatin1String("TRUE") || fail(QStringLiteral("the router did not answer the collector's echo"));
}

// The router's own branch, read by the router plug-in tuvodckrETH: a login
// through the tree (the password is set, never printed), then its IGD data.
bool printRouterBranch(CTuvoDc &dc, const Settings &settings, const Router &router)
{
    const QString branch = QStringLiteral("KR240.") + router.antId;
    const QString access = branch + QStringLiteral(".Authentication.Access");
    // Waits up to 15000 ms until an answer for the branch's Access path contains the Access
    // parameter.
    if (!waitUntil([&] { return values(ask(dc, D::MakeGetDataElementRequest(access))).contains(QStringLiteral("Access")); },
                   15000))
        return fail(QStringLiteral("the router plug-in did not show Dc.%1").arg(branch));
    detail(QStringLiteral("Dc.%1 shows only its Authentication until the login").arg(branch));
    // The user name is written first, then the password; Access is then read again to learn the
    // outcome of the log-in.
    ask(dc, D::MakeSetDataElementRequest(branch + QStringLiteral(".Authentication.UserInfo.UserName"), settings.user));
    ask(dc, D::MakeSetDataElementRequest(branch + QStringLiteral(".Authentication.UserInfo.Password"), settings.password));
    const QString granted = values(ask(dc, D::MakeGetDataElementRequest(access))).value(QStringLiteral("Access"));
    detail(QStringLiteral("log-in as %1 through the tree: Access %2").arg(settings.user, granted));
    if (granted != QLatin1String("TRUE"))
        return fail(QStringLiteral("the router refused the log-in through the collector"));
    // Reads the whole branch at once. Its keys start with the antId node, hence the prefix p.
    const QMap<QString, QString> t = tree(dc, branch);
    const QString p = router.antId + QLatin1Char('.');
    const QString wcd = p + QStringLiteral("WANDevice.WANConnectionDevice.0.");
    // A path absent from the branch prints as "(missing)" rather than as an empty value.
    auto v = [&](const QString &path) { return t.value(path, QStringLiteral("(missing)")); };
    detail(QStringLiteral("DeviceInfo: %1, serial number %2, software %3")
               .arg(v(p + "DeviceInfo.ProductName"), v(p + "DeviceInfo.SerialNumber"),
                    v(p + "DeviceInfo.SoftwareRelease")));
    detail(QStringLiteral("DSL line: %1, %2; rates up %3 bit/s, down %4 bit/s")
               .arg(v(wcd + "WANDSLLinkConfig.LinkStatus"), v(wcd + "WANDSLLinkConfig.ModulationType"),
                    v(p + "WANDevice.WANCommonInterfaceConfig.Layer1UpstreamMaxBitRate"),
                    v(p + "WANDevice.WANCommonInterfaceConfig.Layer1DownstreamMaxBitRate")));
    detail(QStringLiteral("PPP connection: %1, address %2")
               .arg(v(wcd + "WANPPPConnection.0.ConnectionStatus"), v(wcd + "WANPPPConnection.0.ExternalIPAddress")));
    detail(QStringLiteral("Layer3Forwarding.DefaultConnectionService: %1")
               .arg(v(p + "Layer3Forwarding.DefaultConnectionService")));
    // Success needs only the product name; other missing fields are printed but do not fail the
    // step.
    return t.contains(p + QStringLiteral("DeviceInfo.ProductName"))
           || fail(QStringLiteral("the router's branch holds no IGD data"));
}

} // namespace

bool askCollector(const Settings &settings, const Router &router)
{
    step(QStringLiteral("Data collector: loading tuvodc, which loads the host collector tuvodchost"));
    CTuvoDcLoader core(settings.programDir);
    // NoEntry fails with the loader's own error text; any other result except Loaded shows that
    // text behind a prefix.
    switch (core.load()) {
    case CTuvoDcLoader::Loaded:
        break;
    case CTuvoDcLoader::NoEntry:
        return fail(core.errorString());
    default:
        return fail(QStringLiteral("tuvodc did not load: %1").arg(core.errorString()));
    }

    Sink sink;
    CTuvoDc *dc = core.getInstance(&sink);
    // Without an instance, the library is unloaded before the step fails.
    if (!dc) {
        core.unload();
        return fail(QStringLiteral("tuvodc handed out no collector"));
    }
    bool ok = true;
    // This check runs right after getInstance. A report with exactly this text marks the host
    // collector as not loaded, and then none of the queries run.
    if (sink.reports.contains(QStringLiteral("Unable to load library: tuvodchost"))) {
        ok = fail(QStringLiteral("the host collector tuvodchost did not load"));
    } else {
        detail(QStringLiteral("operating system and system facts (HostDevice.OSInfo, HostDevice.SystemInfo):"));
        printFacts(*dc);
        printInterfaces(*dc);
        // && stops at the first failed step, so the echo and the branch are tried only after the
        // router's row was found.
        ok = printRouterRow(*dc, router) && echoRouter(*dc, router) && printRouterBranch(*dc, settings, router);
    }
    // Every report is printed whatever the outcome, before the library is unloaded.
    for (const QString &report : sink.reports)
        detail(QStringLiteral("the collector reports: ") + report);
    core.unload();
    return ok;
}

} // namespace demo
