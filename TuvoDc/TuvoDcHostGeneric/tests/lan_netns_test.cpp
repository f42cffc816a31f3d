// The real collector in a child program, in a namespace of its own: the PC on
// hla 192.0.2.1 and hlc 198.51.100.1, simulated routers on the far ends hlb
// 192.0.2.2 and hld 198.51.100.2. LANDevice and Layer3InterfaceDevice against
// what `ip` and resolv.conf say, and the routers the finder reports.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcHostGeneric/tests/collector_child.h"
#include "lib/netcfg/ipaddress.h"
#include "platform/wmi/tests/usb_fixture.h"
#include "tests/support/netns.h"

using namespace host_test;

namespace {
// A run that fails or prints no JSON array gives an empty array, so the callers see no links or
// routes.
QJsonArray IpJson(const QStringList &rArgs)
{
    QProcess ip;
    ip.start("ip", rArgs);
    EXPECT_TRUE(ip.waitForFinished(20000));
    return QJsonDocument::fromJson(ip.readAllStandardOutput()).array();
}

void Ip(const QString &rsArgs)
{
    QProcess ip;
    ip.start("ip", rsArgs.split(' '));
    ASSERT_TRUE(ip.waitForFinished(20000));
    ASSERT_EQ(ip.exitCode(), 0) << rsArgs.toStdString() << ": " << ip.readAllStandardError().toStdString();
}

// Only IPv4 nameserver lines whose address parses; a ':' rules out IPv6, and a missing file gives
// an empty list.
QStringList ResolvConfServers()
{
    QStringList servers;
    QFile f("/etc/resolv.conf");
    if (!f.open(QIODevice::ReadOnly))
        return servers;
    for (const QByteArray &rLine : f.readAll().split('\n')) {
        // simplified() collapses runs of whitespace, so "nameserver   a.b.c.d" still splits into
        // two words.
        const QList<QByteArray> words = rLine.simplified().split(' ');
        if (words.size() >= 2 && words[0] == "nameserver" && CIpAddress(QString::fromLatin1(words[1])).isValid()
            && !words[1].contains(':'))
            servers << QString::fromLatin1(words[1]);
    }
    return servers;
}

// What an interface looks like to `ip`.
struct Expected {
    QString name;
    QStringList addresses; // "a.b.c.d/mask"
    QStringList gateways;
    // True when any IPv4 address of the link carries ip's dynamic flag.
    bool dynamic = false;
    // True only when ip reports the operstate "UP".
    bool up = false;
};

// One Expected per non-loopback link, in the order `ip addr` lists them; the routes are fetched
// once and matched to each link.
QList<Expected> FromIp()
{
    QList<Expected> list;
    const QJsonArray routes = IpJson({"-j", "-4", "route"});
    for (const QJsonValue &rLink : IpJson({"-j", "addr"})) {
        const QJsonObject link = rLink.toObject();
        if (link["link_type"].toString() == "loopback")
            continue;
        Expected e;
        e.name = link["ifname"].toString();
        e.up = link["operstate"].toString() == "UP";
        for (const QJsonValue &rAddr : link["addr_info"].toArray()) {
            const QJsonObject a = rAddr.toObject();
            if (a["family"].toString() != "inet")
                continue;
            // The prefix length is turned into mask text, giving the "address/mask" form that
            // Column builds from the collector's tree.
            e.addresses << a["local"].toString() + "/" + CIpAddress::maskTextFromPrefix(quint8(a["prefixlen"].toInt()));
            e.dynamic = e.dynamic || a["dynamic"].toBool();
        }
        for (const QJsonValue &rRoute : routes) {
            const QJsonObject r = rRoute.toObject();
            // Only default routes through this device count as its gateways.
            if (r["dst"].toString() == "default" && r["dev"].toString() == e.name)
                e.gateways << r["gateway"].toString();
        }
        list << e;
    }
    return list;
}

// Reads the table's NumberOfEntries and joins the chosen columns of each row with '/': two rows
// with columns IPAddress and SubnetMask give two "address/mask" strings. A missing table gives no
// rows.
QStringList Column(const QMap<QString, QString> &rTree, const QString &rsTable, const QStringList &rColumns)
{
    QStringList rows;
    const int n = rTree.value(rsTable + ".NumberOfEntries").toInt();
    for (int i = 0; i < n; ++i) {
        QStringList fields;
        for (const QString &rsColumn : rColumns)
            fields << rTree.value(QStringLiteral("%1.%2.%3").arg(rsTable).arg(i).arg(rsColumn));
        rows << fields.join('/');
    }
    return rows;
}

// The LANDevice entry (index) whose Layer3InterfaceDevice entry has the name.
int EntryOf(CollectorChild &rChild, const QString &rsName)
{
    // The returned index is used for LANDevice as well, so both tables must list the interfaces in
    // the same order; -1 when no entry has the name.
    const QMap<QString, QString> l3 = rChild.Tree("HostDevice.Layer3InterfaceDevice");
    const int n = l3.value("Layer3InterfaceDevice.NumberOfEntries").toInt();
    for (int i = 0; i < n; ++i)
        if (l3.value(QStringLiteral("Layer3InterfaceDevice.%1.InterfaceName").arg(i)) == rsName)
            return i;
    return -1;
}

class LanNetns : public ::testing::Test
{
protected:
    // Done once for the whole suite, before any test starts the child.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"hla", "hlb", "hlc", "hld"}); }
};
} // namespace

TEST_F(LanNetns, InterfacesEqualWhatIpAndResolvConfSay)
{
    // An extra labelled address, an address with a finite lifetime, and a default route, so the
    // address, DHCP and gateway columns each have a case.
    Ip("addr add 192.0.2.9/24 dev hla label hla:1");
    Ip("addr add 198.51.100.7/25 dev hld valid_lft 600 preferred_lft 600");
    Ip("route add default via 192.0.2.254 dev hla");
    CollectorChild child;
    ASSERT_TRUE(child.Start());
    // Compared by position, so the collector must list the interfaces in the order ip does.
    const QList<Expected> expected = FromIp();
    const QMap<QString, QString> l3 = child.Tree("HostDevice.Layer3InterfaceDevice");
    ASSERT_EQ(l3.value("Layer3InterfaceDevice.NumberOfEntries").toInt(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Expected &e = expected[i];
        const QString entry = QStringLiteral("Layer3InterfaceDevice.%1").arg(i);
        EXPECT_EQ(l3.value(entry + ".InterfaceName"), e.name);
        // The order of addresses is not asserted; both sides are sorted.
        QStringList addresses = Column(l3, entry + ".IPAddress", {"IPAddress", "SubnetMask"});
        addresses.sort();
        QStringList expectedAddresses = e.addresses;
        expectedAddresses.sort();
        EXPECT_EQ(addresses, expectedAddresses) << e.name.toStdString();
        EXPECT_EQ(Column(l3, entry + ".DefaultGateway", {"DefaultGateway"}), e.gateways) << e.name.toStdString();
        // Every interface lists the same resolv.conf servers.
        EXPECT_EQ(Column(l3, entry + ".DNSServer", {"DNSServer"}), ResolvConfServers());
        EXPECT_EQ(l3.value(entry + ".DHCPEnabled"), e.dynamic ? "TRUE" : "FALSE") << e.name.toStdString();
    }

    // Link state and counters: the counters lie between two readings of `ip -s`.
    const auto bytes = [](const QString &rsName, const char *pszDirection) {
        for (const QJsonValue &rLink : IpJson({"-s", "-j", "link"}))
            if (rLink.toObject()["ifname"].toString() == rsName)
                return quint32(rLink.toObject()["stats64"].toObject()[pszDirection].toObject()["bytes"].toDouble());
        return quint32(0);
    };
    // Taking hld down gives a Disconnected case, and the readings before and after the tree query
    // bound the counters.
    Ip("link set hld down");
    const QList<Expected> afterDown = FromIp();
    QList<quint32> before;
    for (const Expected &e : afterDown)
        before << bytes(e.name, "rx") << bytes(e.name, "tx");
    const QMap<QString, QString> lan = child.Tree("HostDevice.LANDevice");
    ASSERT_EQ(lan.value("LANDevice.NumberOfEntries").toInt(), afterDown.size());
    for (int i = 0; i < afterDown.size(); ++i) {
        const Expected &e = afterDown[i];
        const QString link = QStringLiteral("LANDevice.%1.LANEthernetLinkConfig.").arg(i);
        EXPECT_EQ(lan.value(link + "PhysicalLinkStatus"), e.up ? "Connected" : "Disconnected") << e.name.toStdString();
        const quint32 rx = lan.value(link + "TotalBytesReceived").toUInt(), tx = lan.value(link + "TotalBytesSent").toUInt();
        // before holds rx at 2i and tx at 2i+1, in afterDown's order.
        EXPECT_GE(rx, before[2 * i]) << e.name.toStdString();
        EXPECT_LE(rx, bytes(e.name, "rx")) << e.name.toStdString();
        EXPECT_GE(tx, before[2 * i + 1]) << e.name.toStdString();
        EXPECT_LE(tx, bytes(e.name, "tx")) << e.name.toStdString();
    }
    EXPECT_EQ(afterDown[EntryOf(child, "hlc")].up, false) << "hlc's peer is down";

    // A link that appears later is not listed until a router is found through it.
    Ip("link add hle type veth peer name hlf");
    Ip("addr add 203.0.113.1/24 dev hle");
    Ip("addr add 203.0.113.2/24 dev hlf");
    Ip("link set hle up");
    Ip("link set hlf up");
    kestrel_test::acceptOwnSourcesFromTheWire({"hle", "hlf"});
    EXPECT_EQ(child.Value("HostDevice.Layer3InterfaceDevice.NumberOfEntries"), QString::number(expected.size()));
    EXPECT_EQ(child.Value("HostDevice.LANDevice.NumberOfEntries"), QString::number(expected.size()));
    // The router answers on hlf's address.
    SimRouter router({"--name", "Kestrel 240", "--ant-id", "CPLATE0001", "--on", "203.0.113.2"});
    ASSERT_TRUE(child.TreeUntil("HostDevice.LANDevice", [&](const QMap<QString, QString> &t) {
        return t.value("LANDevice.NumberOfEntries").toInt() == expected.size() + 1;
    }));
    // The new entry is appended after the existing ones, at index expected.size().
    const QString newEntry = QStringLiteral("LANDevice.%1.DiscoverService.0.").arg(expected.size());
    const QMap<QString, QString> grown = child.Tree("HostDevice.LANDevice");
    EXPECT_EQ(grown.value(newEntry + "SerialNumber"), "CPLATE0001");
    EXPECT_EQ(grown.value(newEntry + "Name"), "KR240");
    // The new link shows up only in LANDevice, not in Layer3InterfaceDevice.
    EXPECT_EQ(child.Value("HostDevice.Layer3InterfaceDevice.NumberOfEntries"), QString::number(expected.size()));
    router.Stop();
    // Undoes this test's changes so later tests see the namespace's original interfaces.
    Ip("link del hle");
    Ip("link set hld up");
    Ip("route del default via 192.0.2.254 dev hla");
    Ip("addr del 192.0.2.9/24 dev hla");
    Ip("addr del 198.51.100.7/25 dev hld");
}

TEST_F(LanNetns, ARouterIsListedUnderItsInterfaceRequestedAndDroppedWhenSilent)
{
    // The router starts before the child, so it is already there at the first search.
    SimRouter router({"--name", "Kestrel 240", "--ant-id", "CP0123ABCD", "--on", "192.0.2.2"});
    CollectorChild child;
    ASSERT_TRUE(child.Start());
    const int hla = EntryOf(child, "hla");
    ASSERT_GE(hla, 0);
    // Key prefix of the discovery table under hla's entry.
    const QString discover = QStringLiteral("LANDevice.%1.DiscoverService.").arg(hla);
    ASSERT_TRUE(child.TreeUntil("HostDevice.LANDevice", [&](const QMap<QString, QString> &t) {
        return t.value(discover + "0.SerialNumber") == "CP0123ABCD";
    }));
    const QMap<QString, QString> lan = child.Tree("HostDevice.LANDevice");
    EXPECT_EQ(lan.value(discover + "NumberOfEntries"), "1");
    EXPECT_EQ(lan.value(discover + "0.Name"), "KR240");
    // Every other interface must list no router.
    for (int i = 0; i < lan.value("LANDevice.NumberOfEntries").toInt(); ++i)
        if (i != hla) {
            EXPECT_EQ(lan.value(QStringLiteral("LANDevice.%1.DiscoverService.NumberOfEntries").arg(i)), "0");
        }
    // SerialToIndex maps the serial number to the LANDevice index in both trees.
    EXPECT_EQ(lan.value("LANDevice.SerialToIndex.CP0123ABCD"), QString::number(hla));
    EXPECT_EQ(child.Value("HostDevice.Layer3InterfaceDevice.SerialToIndex.CP0123ABCD"), QString::number(hla));
    // The plug-in reports the request through the error sink, which the probe prints as an ERROR
    // line.
    EXPECT_TRUE(child.Errors().contains("requested CP0123ABCD"));
    EXPECT_EQ(child.Value("KR240.CP0123ABCD"), "present");

    // The whole tree in one answer: the index of Layer3InterfaceDevice walks
    // LANDevice again, which must leave LANDevice's values readable.
    const QMap<QString, QString> whole = child.Tree("HostDevice");
    EXPECT_EQ(whole.value("HostDevice.Layer3InterfaceDevice.SerialToIndex.CP0123ABCD"), QString::number(hla));
    // Counts the link values in the whole answer: three per LANDevice entry, none of them unknown
    // or empty.
    int iLinkValues = 0;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        if (!it.key().contains(".LANEthernetLinkConfig."))
            continue;
        ++iLinkValues;
        EXPECT_NE(it.value(), "<unknown/>") << it.key().toStdString();
        EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
    }
    EXPECT_EQ(iLinkValues, 3 * lan.value("LANDevice.NumberOfEntries").toInt());

    // After the stop, the discovery table under hla must empty within the 45 s bound.
    router.Stop();
    // The finder drops a router after four to eight silent searches of a second each.
    EXPECT_TRUE(child.TreeUntil("HostDevice.LANDevice", [&](const QMap<QString, QString> &t) {
        return t.value(discover + "NumberOfEntries") == "0";
    }, 45000));
    // The device manager keeps the router once added.
    EXPECT_EQ(child.Value("KR240.CP0123ABCD"), "present");
}

TEST_F(LanNetns, ARouterWithoutIgdxVersionOrOfAnotherFamilyIsListedNowhere)
{
    // One router without the version, one whose name the device table refuses, and one supported
    // router beside it.
    SimRouter plain({"--name", "Kestrel 240", "--ant-id", "CPNOIGDX01", "--on", "192.0.2.2", "--no-igdx-version"});
    SimRouter other({"--name", "Kestrel KR240", "--ant-id", "CPOTHER001", "--on", "198.51.100.2"});
    SimRouter supported({"--name", "Kestrel 380", "--ant-id", "CP380AB001", "--on", "198.51.100.2"});
    CollectorChild child;
    ASSERT_TRUE(child.Start());
    ASSERT_TRUE(child.TreeUntil("HostDevice.LANDevice", [&](const QMap<QString, QString> &t) {
        // key() returns the first key holding the value, or an empty string, so this waits until
        // the serial number appears as a SerialNumber.
        return t.key("CP380AB001").endsWith(".SerialNumber");
    }));
    // The finder answers in the order the routers replied: wait two more rounds.
    child.TreeUntil("HostDevice.LANDevice", [](const QMap<QString, QString> &) { return false; }, 2500);
    const QMap<QString, QString> lan = child.Tree("HostDevice.LANDevice");
    // The Name key is derived from the SerialNumber key of the same entry.
    EXPECT_EQ(lan.value(QString(lan.key("CP380AB001")).replace("SerialNumber", "Name")), "KR380");
    EXPECT_TRUE(lan.key("CPNOIGDX01").isEmpty());
    EXPECT_TRUE(lan.key("CPOTHER001").isEmpty());
    // Only the supported router is requested.
    EXPECT_EQ(child.Errors(), QStringList({"requested CP380AB001"}));
}

TEST_F(LanNetns, AModemInAUsbFolderLoadsTheUsbPlugInThroughTheRealModules)
{
    QTemporaryDir usb;
    // A USB tree with two controllers in a temporary folder; the environment points the child at
    // it.
    ASSERT_TRUE(wmi_test::writeUsbFixture(usb.path(), wmi_test::twoControllerFixture()));
    CollectorChild child({"KESTREL_USB_SYSFS=" + usb.path()});
    ASSERT_TRUE(child.Start());
    const QMap<QString, QString> tree = child.Tree("HostDevice.USBDevice");
    EXPECT_EQ(tree.value("USBDevice.NumberOfEntries"), "2");
    EXPECT_EQ(tree.value("USBDevice.0.USBInfoService.HCIName"), "xHCI Host Controller");
    EXPECT_EQ(tree.value("USBDevice.0.USBTopologyService.NumberOfEntries"), "4");
    EXPECT_EQ(tree.value("USBDevice.0.DiscoverService.0.SerialNumber"), "KR1200042");
    EXPECT_EQ(tree.value("USBDevice.0.DiscoverService.0.Name"), "KR120");
    EXPECT_EQ(tree.value("USBDevice.SerialToIndex.KR1200042"), "0");
    // Requested at every build of the discovery; the plug-in is loaded once.
    EXPECT_FALSE(child.Errors().isEmpty());
    // Every error line is the request report; nothing else was reported.
    EXPECT_EQ(child.Errors().filter("requested KR1200042").size(), child.Errors().size());
    EXPECT_EQ(child.Value("KR120.KR1200042"), "present");
    // Depth "1" from the empty path gives the root and its direct children, so the keys keep the
    // "Dc" prefix.
    const QMap<QString, QString> root = FlattenAnswer(child.Ask(
        CTuvoDcXMLInterfaceDefinitions::MakeGetDataElementRequest(QString(), "1")));
    EXPECT_EQ(root.keys(), QStringList({"Dc", "Dc.HostDevice", "Dc.KR120"}));
}
