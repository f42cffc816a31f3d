/*
 * Changes the IPv4 settings of a network link through NetworkManager over the system D-Bus. Each
 * editing call maps the kernel interface index to a managed device object, fetches that device's
 * applied connection with its version, lets a callback edit only the "ipv4" group, and sends the
 * whole connection back with Reapply. release instead asks the device to disconnect. Nested D-Bus
 * containers in the fetched settings are first turned into plain Qt types so they can be edited
 * and marshalled again, which needs the container types registered once per process.
 */
#include "platform/ip/nm_ip_p.h"
#include "platform/ip/linux_ip_p.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <algorithm>

#include <arpa/inet.h>
#include <net/if.h>

using NmConnection = QMap<QString, QVariantMap>;
using NmDataList = QList<QVariantMap>;
// Declaring the aliases lets them travel inside QVariant, which RegisterTypes and the Reapply
// arguments rely on.
Q_DECLARE_METATYPE(NmConnection)
Q_DECLARE_METATYPE(NmDataList)

namespace ip_nm {

namespace {

const char *const kService = "org.freedesktop.NetworkManager";
const char *const kPath = "/org/freedesktop/NetworkManager";
const char *const kDevice = "org.freedesktop.NetworkManager.Device";
// Every bus call below blocks for up to five seconds.
constexpr int kTimeoutMs = 5000;
// A device whose State value is at or below this is treated as not managed.
constexpr uint kStateUnmanaged = 10;

void RegisterTypes()
{
    // A function-local static is initialised once, and thread-safely, so the registration runs
    // only on the first use of Bus().
    static const bool once = [] {
        qDBusRegisterMetaType<NmConnection>();
        qDBusRegisterMetaType<NmDataList>();
        qDBusRegisterMetaType<QList<uint>>();
        return true;
    }();
    (void)once;
}

QDBusConnection Bus()
{
    RegisterTypes();
    return QDBusConnection::systemBus();
}

// A failure or timeout comes back as an error message, not an exception, so each caller checks the
// reply type.
QDBusMessage Call(const QString &path, const char *interface, const char *method, const QVariantList &args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    return Bus().call(message, QDBus::Block, kTimeoutMs);
}

// Uses the standard Properties.Get method and returns an invalid QVariant on error. toBool() and
// toUInt() read that as false and 0, so DevicePath then rejects the device.
QVariant Property(const QString &path, const char *interface, const char *name)
{
    const QDBusMessage reply =
        Call(path, "org.freedesktop.DBus.Properties", "Get", {QString::fromLatin1(interface), QString::fromLatin1(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// The device object of a link NetworkManager manages; empty when none.
QString DevicePath(DWORD ifIndex)
{
    char name[IF_NAMESIZE + 1] = {};
    if (ifIndex == 0 || !::if_indextoname(ifIndex, name))
        return QString();
    // Without a connected bus and a registered NetworkManager service, the result is empty and no
    // method call is made.
    if (!Bus().isConnected() || !Bus().interface()->isServiceRegistered(kService))
        return QString();
    const QDBusMessage reply = Call(kPath, kService, "GetDeviceByIpIface", {QString::fromLocal8Bit(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    const QString path = reply.arguments().at(0).value<QDBusObjectPath>().path();
    // "/" is the D-Bus null object path, which stands for no device.
    if (path.isEmpty() || path == QLatin1String("/"))
        return QString();
    if (!Property(path, kDevice, "Managed").toBool() || Property(path, kDevice, "State").toUInt() <= kStateUnmanaged)
        return QString();
    return path;
}

// Plain values out of what the bus delivered: nested containers arrive as
// QDBusArgument and are read here into the types the settings use.
QVariant Plain(const QVariant &value)
{
    // Values that are not a QDBusArgument pass unchanged. Lists of dictionaries (address-data),
    // uint arrays (dns) and plain dictionaries are converted; any other signature stays a
    // QDBusArgument.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const QDBusArgument arg = value.value<QDBusArgument>();
    const QString signature = arg.currentSignature();
    if (signature == QLatin1String("aa{sv}"))
        return QVariant::fromValue(qdbus_cast<NmDataList>(arg));
    if (signature == QLatin1String("au"))
        return QVariant::fromValue(qdbus_cast<QList<uint>>(arg));
    if (signature == QLatin1String("a{sv}"))
        return qdbus_cast<QVariantMap>(arg);
    return value; // passed back as it came
}

// Holds the settings and version exactly as GetAppliedConnection returned them; the version is
// handed back with Reapply.
struct Applied {
    NmConnection settings;
    qulonglong version = 0;
};

bool GetApplied(const QString &device, Applied &applied)
{
    // Flags are 0. The reply must carry at least two arguments: the settings and the version.
    const QDBusMessage reply = Call(device, kDevice, "GetAppliedConnection", {QVariant::fromValue(uint(0))});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return false;
    applied.settings = qdbus_cast<NmConnection>(reply.arguments().at(0));
    // Every value in every group is converted, not only ipv4, because the whole connection is sent
    // back in Reapply.
    for (QVariantMap &group : applied.settings) {
        for (auto it = group.begin(); it != group.end(); ++it)
            it.value() = Plain(it.value());
    }
    applied.version = reply.arguments().at(1).toULongLong();
    return true;
}

DWORD Reapply(const QString &device, const Applied &applied)
{
    const QDBusMessage reply = Call(device, kDevice, "Reapply",
                                    {QVariant::fromValue(applied.settings), QVariant::fromValue(applied.version),
                                     QVariant::fromValue(uint(0))});
    // Any error or timeout collapses to ERROR_GEN_FAILURE, with no further detail.
    return reply.type() == QDBusMessage::ReplyMessage ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_GEN_FAILURE);
}

QString Dotted(DWORD netOrder)
{
    return QString::fromStdString(ip_linux::dotted(netOrder));
}

// Reads the applied connection, lets the change edit its "ipv4" settings
// and applies it again. The old address list forms are dropped: the data
// forms replace them.
template <typename Change>
DWORD ChangeIpv4(DWORD ifIndex, Change change)
{
    // An unmanaged link gives ERROR_INVALID_PARAMETER and a failed fetch gives ERROR_GEN_FAILURE.
    // A callback error returns before Reapply, so NetworkManager is left untouched.
    const QString device = DevicePath(ifIndex);
    if (device.isEmpty())
        return ERROR_INVALID_PARAMETER;
    Applied applied;
    if (!GetApplied(device, applied))
        return ERROR_GEN_FAILURE;
    // operator[] creates an empty ipv4 group when the connection has none.
    QVariantMap &ipv4 = applied.settings[QStringLiteral("ipv4")];
    ipv4.remove(QStringLiteral("addresses"));
    ipv4.remove(QStringLiteral("routes"));
    const DWORD result = change(ipv4);
    if (result != ERROR_SUCCESS)
        return result;
    return Reapply(device, applied);
}

// A missing key, or a value of another type, yields an empty list.
NmDataList Addresses(const QVariantMap &ipv4)
{
    return ipv4.value(QStringLiteral("address-data")).value<NmDataList>();
}

} // namespace

bool manages(DWORD ifIndex)
{
    return !DevicePath(ifIndex).isEmpty();
}

DWORD addAddress(DWORD ifIndex, DWORD address, DWORD mask)
{
    const int prefix = ip_linux::prefixOf(mask);
    // A negative prefixOf result rejects the mask, and address 0 is rejected as well.
    if (prefix < 0 || address == 0)
        return ERROR_INVALID_PARAMETER;
    return ChangeIpv4(ifIndex, [&](QVariantMap &ipv4) {
        NmDataList list = Addresses(ipv4);
        // Duplicates are found by dotted address alone, so the same address with another prefix
        // still gives ERROR_ALREADY_EXISTS.
        for (const QVariantMap &entry : list) {
            if (entry.value(QStringLiteral("address")).toString() == Dotted(address))
                return DWORD(ERROR_ALREADY_EXISTS);
        }
        list.append(QVariantMap{{QStringLiteral("address"), Dotted(address)},
                                {QStringLiteral("prefix"), QVariant::fromValue(uint(prefix))}});
        ipv4[QStringLiteral("address-data")] = QVariant::fromValue(list);
        // The method is forced to manual so that the listed addresses take effect, even on a link
        // that was set to auto.
        ipv4[QStringLiteral("method")] = QStringLiteral("manual");
        return DWORD(ERROR_SUCCESS);
    });
}

DWORD deleteAddress(DWORD ifIndex, DWORD address, DWORD mask)
{
    // The mask is only checked for validity; entries are removed by matching the address alone.
    if (ip_linux::prefixOf(mask) < 0)
        return ERROR_INVALID_PARAMETER;
    return ChangeIpv4(ifIndex, [&](QVariantMap &ipv4) {
        NmDataList list = Addresses(ipv4);
        const int before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const QVariantMap &entry) {
                                      return entry.value(QStringLiteral("address")).toString() == Dotted(address);
                                  }),
                   list.end());
        // If nothing matched, the call returns ERROR_INVALID_PARAMETER and Reapply is never sent.
        if (list.size() == before)
            return DWORD(ERROR_INVALID_PARAMETER);
        ipv4[QStringLiteral("address-data")] = QVariant::fromValue(list);
        return DWORD(ERROR_SUCCESS);
    });
}

DWORD setGateway(DWORD ifIndex, DWORD gateway, bool add)
{
    return ChangeIpv4(ifIndex, [&](QVariantMap &ipv4) {
        if (add) {
            // There is one gateway key, so adding a gateway replaces any earlier one.
            ipv4[QStringLiteral("gateway")] = Dotted(gateway);
        } else {
            // A removal applies only to the gateway currently set; any other value is refused.
            if (ipv4.value(QStringLiteral("gateway")).toString() != Dotted(gateway))
                return DWORD(ERROR_INVALID_PARAMETER);
            ipv4.remove(QStringLiteral("gateway"));
        }
        return DWORD(ERROR_SUCCESS);
    });
}

DWORD setDnsServers(DWORD ifIndex, const std::vector<std::string> &servers)
{
    QList<uint> list;
    for (const std::string &server : servers) {
        in_addr a{};
        // Anything that is not dotted IPv4 rejects the whole list before any change is made.
        if (::inet_pton(AF_INET, server.c_str(), &a) != 1)
            return ERROR_INVALID_PARAMETER;
        list.append(a.s_addr); // NetworkManager keeps them in network order
    }
    return ChangeIpv4(ifIndex, [&](QVariantMap &ipv4) {
        ipv4[QStringLiteral("dns")] = QVariant::fromValue(list);
        // A non-empty list sets ignore-auto-dns so that only these servers are used; an empty list
        // clears that flag.
        ipv4[QStringLiteral("ignore-auto-dns")] = !list.isEmpty();
        return DWORD(ERROR_SUCCESS);
    });
}

DWORD setDhcp(DWORD ifIndex, bool enabled)
{
    return ChangeIpv4(ifIndex, [&](QVariantMap &ipv4) {
        // Enabling DHCP clears the static addresses and the gateway as well.
        if (enabled) {
            ipv4[QStringLiteral("method")] = QStringLiteral("auto");
            ipv4[QStringLiteral("address-data")] = QVariant::fromValue(NmDataList());
            ipv4.remove(QStringLiteral("gateway"));
        } else if (Addresses(ipv4).isEmpty()) {
            // Manual needs an address; the addresses written next bring it.
            ipv4[QStringLiteral("method")] = QStringLiteral("disabled");
        } else {
            // With addresses present the link stays manual, keeping them.
            ipv4[QStringLiteral("method")] = QStringLiteral("manual");
        }
        return DWORD(ERROR_SUCCESS);
    });
}

DWORD renew(DWORD ifIndex)
{
    // The edit changes nothing, so the only effect is Reapply with the fetched settings, minus the
    // address and route keys that ChangeIpv4 drops.
    return ChangeIpv4(ifIndex, [](QVariantMap &) { return DWORD(ERROR_SUCCESS); });
}

DWORD release(DWORD ifIndex)
{
    const QString device = DevicePath(ifIndex);
    // An unmanaged link gives ERROR_INVALID_INDEX here, where the ChangeIpv4 paths give
    // ERROR_INVALID_PARAMETER.
    if (device.isEmpty())
        return ERROR_INVALID_INDEX;
    const QDBusMessage reply = Call(device, kDevice, "Disconnect", {});
    return reply.type() == QDBusMessage::ReplyMessage ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_GEN_FAILURE);
}

} // namespace ip_nm
