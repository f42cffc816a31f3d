// Writes to a link NetworkManager manages go through its D-Bus interface:
// the device's applied connection is changed and reapplied. Against Debian's
// NetworkManager stand-in (python3-dbusmock) on a private bus; the link kna
// is the stand-in's device, knb belongs to nobody.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include "platform/ip/ip.h"
#include "tests/support/temp_root.h"

namespace {

// Object path of the device created by AddEthernetDevice in SetUpTestSuite; every AddMethod and
// GetMethodCalls call is made on it.
const char *const kDevicePath = "/org/freedesktop/NetworkManager/Devices/kna0";

// The device methods the stand-in's template lacks, in its own language.
const char *const kGetApplied =
    "ret = (getattr(self, 'applied', {'connection': {'id': 'Wired', 'type': '802-3-ethernet'},"
    " 'ipv4': {'method': 'auto'}}), dbus.UInt64(getattr(self, 'version', 1)))";
// Reapply only succeeds when args[1] equals the current version, and then it stores the new
// settings and bumps the version. The layer therefore has to read the version with
// GetAppliedConnection before each reapply. Example: a read gives version 1, a Reapply with 1
// succeeds and sets version 2, and a second Reapply that still sends 1 fails with
// VersionIdMismatch.
const char *const kReapply =
    "if args[1] != getattr(self, 'version', 1):\n"
    "    raise dbus.exceptions.DBusException('stale', name='org.freedesktop.NetworkManager.Device.VersionIdMismatch')\n"
    "self.applied = args[0]\n"
    "self.version = getattr(self, 'version', 1) + 1";
// Flattens the applied ipv4 settings into JSON so the test can read them without unpacking D-Bus
// variants. Lists of dicts become lists of objects whose int values stay numbers and whose other
// values become strings, plain lists such as dns become lists of ints, and scalars become an int
// or a string.
const char *const kIpv4Json =
    "import json\n"
    "ipv4 = getattr(self, 'applied', {}).get('ipv4', {})\n"
    "out = {}\n"
    "for k, v in ipv4.items():\n"
    "    if isinstance(v, (list, tuple)):\n"
    "        out[str(k)] = [({str(a): (int(b) if isinstance(b, int) else str(b)) for a, b in x.items()}"
    " if isinstance(x, dict) else int(x)) for x in v]\n"
    "    elif isinstance(v, int):\n"
    "        out[str(k)] = int(v)\n"
    "    else:\n"
    "        out[str(k)] = str(v)\n"
    "ret = json.dumps(out)";

// One private bus and one mocked NetworkManager serve the whole suite, so the applied connection,
// its version and the method-call logs carry over from one test to the next.
class NetworkManagerLink : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bus = new QProcess;
        // With --print-address=1 the daemon writes its bus address to stdout, and that first line
        // is read as the address.
        s_bus->start("dbus-daemon", {"--config-file=/usr/share/dbus-1/session.conf", "--nofork", "--print-address=1"});
        ASSERT_TRUE(s_bus->waitForReadyRead(10000)) << "no private bus";
        const QByteArray address = s_bus->readLine().trimmed();
        // The layer reaches NetworkManager on the system bus: this one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        s_mock = new QProcess;
        s_mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The --system flag puts the mock on the system bus, which resolves to the private bus
        // because DBUS_SYSTEM_BUS_ADDRESS was set just before.
        s_mock->start("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "networkmanager"});
        ASSERT_TRUE(s_mock->waitForStarted(10000));
        // Polls for up to 20000 ms until the mock has claimed the NetworkManager name, since the
        // process being started does not mean it is ready.
        ASSERT_TRUE(kestrel_test::waitFor(
            [] {
                return QDBusConnection::systemBus().interface()->isServiceRegistered(
                    "org.freedesktop.NetworkManager");
            },
            20000));
        // Creates the device object at kDevicePath and ties it to the link name kna, which is what
        // makes GetLinkOwner treat kna as managed.
        const QDBusMessage device = Mock("/org/freedesktop/NetworkManager", "AddEthernetDevice",
                                         {QString("kna0"), QString("kna"), 100});
        ASSERT_EQ(device.type(), QDBusMessage::ReplyMessage) << device.errorMessage().toStdString();
        const QString dev = "org.freedesktop.NetworkManager.Device";
        // GetAppliedConnection takes a u flags argument and returns the settings plus a t version
        // id. Reapply takes settings, version and flags. Disconnect has an empty body and is only
        // recorded for the call log.
        AddMethod(dev, "GetAppliedConnection", "u", "a{sa{sv}}t", kGetApplied);
        AddMethod(dev, "Reapply", "a{sa{sv}}tu", "", kReapply);
        AddMethod(dev, "Disconnect", "", "", "");
        // Ipv4Json sits on an interface of the test's own, so that it cannot clash with any
        // NetworkManager method name.
        AddMethod("org.kestrel.Test", "Ipv4Json", "", "s", kIpv4Json);
    }

    static void TearDownTestSuite()
    {
        // The mock is stopped before the bus it is connected to.
        s_mock->terminate();
        s_mock->waitForFinished(5000);
        s_bus->terminate();
        s_bus->waitForFinished(5000);
        delete s_mock;
        delete s_bus;
    }

    // Calls a method of the mock's control interface on the given path, blocking for up to 10 s,
    // and returns either the reply or the error message unchanged, so callers have to check its
    // type.
    static QDBusMessage Mock(const QString &path, const char *method, const QVariantList &args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", path,
                                                           "org.freedesktop.DBus.Mock", method);
        call.setArguments(args);
        return QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    }

    // A failed ASSERT inside this helper only returns from the helper, so SetUpTestSuite goes on
    // to register the next method.
    static void AddMethod(const QString &interface, const QString &name, const QString &in, const QString &out,
                          const QString &code)
    {
        const QDBusMessage reply = Mock(kDevicePath, "AddMethod", {interface, name, in, out, code});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // The applied "ipv4" settings as the stand-in holds them.
    static QJsonObject Ipv4()
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", kDevicePath,
                                                           "org.kestrel.Test", "Ipv4Json");
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
        // A missing or non-JSON reply gives a null document, whose object() is empty, so lookups
        // then see missing keys rather than crashing.
        return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object();
    }

    static int Calls(const char *method)
    {
        const QDBusMessage reply = Mock(kDevicePath, "GetMethodCalls", {QString(method)});
        // Returns -1 when the reply has no arguments or its first argument is not an array, as
        // happens with an error reply; otherwise it returns the number of logged calls.
        return reply.arguments().isEmpty() ? -1 : reply.arguments().at(0).value<QDBusArgument>().currentType() ==
                                                              QDBusArgument::ArrayType
                                                          ? CountArray(reply.arguments().at(0))
                                                          : -1;
    }

    // Each log entry is a struct of timestamp, method name and an array of variant arguments.
    // Every field is streamed out in order, even though only the entries are counted, because a
    // QDBusArgument is read sequentially and cannot skip ahead.
    static int CountArray(const QVariant &value)
    {
        const QDBusArgument arg = value.value<QDBusArgument>();
        int n = 0;
        arg.beginArray();
        while (!arg.atEnd()) {
            arg.beginStructure();
            qulonglong time;
            QString name;
            arg >> time >> name;
            QDBusVariant ignored;
            arg.beginArray();
            while (!arg.atEnd())
                arg >> ignored;
            arg.endArray();
            arg.endStructure();
            ++n;
        }
        arg.endArray();
        return n;
    }

    static QProcess *s_bus;
    static QProcess *s_mock;
    // Indices are resolved for each test, and if_nametoindex gives 0 for a link that does not
    // exist.
    const DWORD m_kna = ::if_nametoindex("kna");
    const DWORD m_knb = ::if_nametoindex("knb");
    const DWORD m_mask = ::inet_addr("255.255.255.0");
};

QProcess *NetworkManagerLink::s_bus = nullptr;
QProcess *NetworkManagerLink::s_mock = nullptr;

TEST_F(NetworkManagerLink, TheOwnerOfEachLinkIsKnown)
{
    EXPECT_EQ(GetLinkOwner(m_kna), IpLinkOwner::NetworkManager);
    EXPECT_EQ(GetLinkOwner(m_knb), IpLinkOwner::Netlink);
    EXPECT_EQ(GetLinkOwner(9999), IpLinkOwner::None);
}

TEST_F(NetworkManagerLink, StaticSettingsGoIntoTheAppliedConnection)
{
    // Adds .5 and .6, then .6 again, which must be refused as a duplicate. Deleting .5 then leaves
    // only .6 in address-data.
    ASSERT_EQ(AddIPAddress(::inet_addr("198.51.100.5"), m_mask, m_kna), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(AddIPAddress(::inet_addr("198.51.100.6"), m_mask, m_kna), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(AddIPAddress(::inet_addr("198.51.100.6"), m_mask, m_kna), DWORD(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(DeleteIPAddress(::inet_addr("198.51.100.5"), m_mask, m_kna), DWORD(ERROR_SUCCESS));
    MIB_IPFORWARDROW gateway;
    gateway.dwForwardNextHop = ::inet_addr("198.51.100.1");
    gateway.dwForwardIfIndex = m_kna;
    // Only the next hop and the interface index are set, which the layer turns into the
    // connection's gateway setting.
    ASSERT_EQ(CreateIpForwardEntry(gateway), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(SetDnsServerList(m_kna, {"198.51.100.53", "203.0.113.53"}), DWORD(ERROR_SUCCESS));

    const QJsonObject ipv4 = Ipv4();
    EXPECT_EQ(ipv4.value("method").toString(), "manual");
    const QJsonArray addresses = ipv4.value("address-data").toArray();
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses.at(0).toObject().value("address").toString(), "198.51.100.6");
    EXPECT_EQ(addresses.at(0).toObject().value("prefix").toInt(), 24);
    EXPECT_EQ(ipv4.value("gateway").toString(), "198.51.100.1");
    const QJsonArray dns = ipv4.value("dns").toArray();
    ASSERT_EQ(dns.size(), 2);
    // JSON numbers arrive as doubles, which hold any 32-bit value exactly, so the cast back to
    // DWORD compares the raw network-order integer.
    EXPECT_EQ(DWORD(dns.at(0).toDouble()), ::inet_addr("198.51.100.53")) << "network order, as NetworkManager keeps it";
    // Setting DNS servers by hand also sets ignore-auto-dns to 1.
    EXPECT_EQ(ipv4.value("ignore-auto-dns").toInt(), 1);

    // Nothing went behind NetworkManager's back.
    std::vector<IP_ADAPTER_INFO> adapters;
    GetAdaptersInfo(adapters);
    // The mock never configures the link itself, so .6 showing up on kna in the kernel's list
    // would mean the layer had also written it over netlink.
    for (const IP_ADAPTER_INFO &a : adapters) {
        if (a.Index != m_kna)
            continue;
        for (const IP_ADDR_STRING &address : a.IpAddressList)
            EXPECT_NE(address.IpAddress, "198.51.100.6");
    }
}

TEST_F(NetworkManagerLink, DhcpOnRenewAndRelease)
{
    // Turning DHCP on switches method to auto and clears whatever static addresses and gateway are
    // applied.
    ASSERT_EQ(SetDhcpEnabled(m_kna, true), DWORD(ERROR_SUCCESS));
    const QJsonObject ipv4 = Ipv4();
    EXPECT_EQ(ipv4.value("method").toString(), "auto");
    EXPECT_TRUE(ipv4.value("address-data").toArray().isEmpty());
    EXPECT_FALSE(ipv4.contains("gateway"));

    // Reading the Reapply count first means the check below counts only the reapply made by the
    // renew.
    const int reapplied = Calls("Reapply");
    EXPECT_EQ(IpRenewAddress({m_kna, "kna"}), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(Calls("Reapply"), reapplied + 1);
    EXPECT_EQ(IpReleaseAddress({m_kna, "kna"}), DWORD(ERROR_SUCCESS));
    // Expects exactly one Disconnect, which holds because no other test in the suite releases the
    // link.
    EXPECT_EQ(Calls("Disconnect"), 1);
}

} // namespace
