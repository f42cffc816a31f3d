/*
 * Reads host names, proxy settings and, mostly on Windows NT 4.0 and 9x, per-interface TCP/IP
 * values from the registry through the read-only Key wrapper. On NT 4.0 an interface is tied to a
 * network card's service name. readInterfaceList makes interfaces from the NetworkCards subkeys.
 * readAddresses reads the card's Tcpip key when an adapter name is already set, then calls
 * findAdapterName, which compares each card's first address with the interface's addresses to set
 * that name. readDhcp, readGateways and readNames then reach the card through it. Each read first
 * checks the netcfgOs() flags and stores per-interface values only when missing is true.
 */
#include "lib/netcfg/ipconfigaccess_registry.h"

#include <QStringList>

#include "lib/netcfg/netcfg_os.h"
#include "platform/ip/ip.h"
#include "platform/registry/registry_key.h"

namespace {

// Paths opened under HKEY_LOCAL_MACHINE, except kInternet, which is per user and opened under
// HKEY_CURRENT_USER.
const char kMstcp[] = "SYSTEM\\CurrentControlSet\\Services\\VxD\\MSTCP";
const char kTcpip[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
const char kComputerName[] = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const char kInternet[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kNetworkCards[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
// The trailing backslash lets an adapter name be appended directly.
const char kNetworkClass[] = "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
const char kVxdDhcp[] = "SYSTEM\\CurrentControlSet\\Services\\VxD\\DHCP";
const char kNetTrans[] = "System\\CurrentControlSet\\Services\\Class\\NetTrans";

// An open key, read only: these values are read, never written.
class Key
{
public:
    Key() = default; // not open
    // When opening fails the holder stays unopened; type and subKey check for that and return 0 or
    // an empty name.
    Key(HKEY root, const QString &path)
    {
        RegOpenKeyEx(root, path.toUtf8().constData(), 0, KEY_READ, m_key.put());
    }

    bool isOpen() const { return m_key.isOpen(); }

    DWORD type(const char *name) const { return m_key.isOpen() ? registry::valueType(m_key.get(), name) : 0; }

    // A value exists when its registry type is non-zero.
    bool has(const char *name) const { return type(name) != 0; }

    // Texts of at most 255 bytes, as the system reads them.
    QString string(const char *name, const QString &fallback = QString()) const
    {
        std::string text;
        // Any read failure gives the fallback.
        if (registry::readString(m_key.get(), name, 255, &text) != ERROR_SUCCESS)
            return fallback;
        return QString::fromStdString(text);
    }

    QStringList multiString(const char *name) const
    {
        std::vector<std::string> texts;
        QStringList list;
        // The list is empty when the read fails.
        if (registry::readMultiString(m_key.get(), name, 1024, &texts) == ERROR_SUCCESS) {
            for (const std::string &text : texts)
                list << QString::fromStdString(text);
        }
        return list;
    }

    DWORD dword(const char *name, DWORD fallback) const
    {
        DWORD value = 0;
        return registry::readDword(m_key.get(), name, &value) == ERROR_SUCCESS ? value : fallback;
    }

    bool binary(const char *name, BYTE *out, DWORD size) const
    {
        return registry::readBinary(m_key.get(), name, out, &size) == ERROR_SUCCESS;
    }

    QString subKey(DWORD index) const
    {
        std::string name;
        // Callers stop enumerating at the first empty name, so a failed or out-of-range index ends
        // their loops.
        if (!m_key.isOpen() || registry::enumSubKey(m_key.get(), index, 256, &name) != ERROR_SUCCESS)
            return QString();
        return QString::fromStdString(name);
    }

private:
    registry::KeyHolder m_key;
};

QString tcpipKeyOf(const QString &service)
{
    // For a service named Card1 this gives
    // SYSTEM\CurrentControlSet\Services\Card1\Parameters\Tcpip.
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\") + service + QStringLiteral("\\Parameters\\Tcpip");
}

// The Tcpip key of the NT 4.0 card an interface names; not open when it names none.
Key cardTcpipKey(const CIpInterface &interface)
{
    if (interface.adapterName().isEmpty())
        return Key();
    return Key(HKEY_LOCAL_MACHINE, tcpipKeyOf(interface.adapterName()));
}

// The addresses an NT 4.0 card's Tcpip key holds (DHCP lease or static list).
QList<CIpAddress> cardAddresses(const Key &key, bool firstOnly)
{
    QList<CIpAddress> list;
    if (key.dword("EnableDHCP", 0) > 0 && key.has("DhcpIPAddress")) {
        const QString address = key.string("DhcpIPAddress");
        if (address == QLatin1String("0.0.0.0"))
            list << CIpAddress(0u, 0);
        else
            list << CIpAddress(address, key.string("DhcpSubNetMask"));
        return list;
    }
    const QStringList addresses = key.multiString("IPAddress");
    const QStringList masks = key.multiString("SubnetMask");
    if (firstOnly) {
        if (!addresses.isEmpty())
            list << CIpAddress(addresses.first(), masks.value(0));
        return list;
    }
    // Addresses and masks are paired by position; with mismatched counts, for example two
    // addresses and one mask, the list stays empty.
    if (addresses.size() == masks.size() && !addresses.isEmpty()) {
        for (int i = 0; i < addresses.size(); ++i)
            list << CIpAddress(addresses.at(i), masks.at(i));
    }
    return list;
}

// The description of the NT 4.0 network card that service drives; false
// when no card names that service.
bool cardDescription(const QString &service, QString *description)
{
    const Key cards(HKEY_LOCAL_MACHINE, QString::fromLatin1(kNetworkCards));
    // The first card whose ServiceName equals the service decides; an empty subkey name ends the
    // search with false.
    for (DWORD i = 0;; ++i) {
        const QString sub = cards.subKey(i);
        if (sub.isEmpty())
            return false;
        const Key card(HKEY_LOCAL_MACHINE, QString::fromLatin1(kNetworkCards) + QLatin1Char('\\') + sub);
        if (card.string("ServiceName") == service) {
            *description = card.string("Description");
            return true;
        }
    }
}

} // namespace

CIpConfigAccessRegistry::CIpConfigAccessRegistry()
{
    setAvailable(true);
}

bool CIpConfigAccessRegistry::readHostNames(CIpHostInfo &info)
{
    {
        // Host name and domain come from the TCP/IP parameters key, which is MSTCP on 9x.
        const Key key(HKEY_LOCAL_MACHINE, QString::fromLatin1(netcfgOs().win9x ? kMstcp : kTcpip));
        if (key.isOpen()) {
            info.setHostName(key.string("HostName"));
            info.setDomain(key.string("Domain"));
        }
    }
    // An empty host name falls back to the computer name, and the domain read above is then
    // cleared.
    if (info.hostName().isEmpty()) {
        const Key key(HKEY_LOCAL_MACHINE, QString::fromLatin1(kComputerName));
        info.setHostName(key.string("ComputerName"));
        info.setDomain(QString());
    }
    if (info.hostName().isEmpty()) {
        // Linux keeps its names outside the registry. On 9x the DHCP driver
        // may still give the domain.
        FIXED_INFO params;
        if (GetNetworkParams(params) == ERROR_SUCCESS) {
            info.setHostName(QString::fromLocal8Bit(params.HostName.c_str()));
            if (!netcfgOs().win9x)
                info.setDomain(QString::fromLocal8Bit(params.DomainName.c_str()));
        }
    }
    // The result is true even when every source left the host name empty.
    return true;
}

bool CIpConfigAccessRegistry::parseProxyEntry(const QString &text, const QString &key, QString *host, quint16 *port)
{
    const int at = text.indexOf(key);
    if (at < 0)
        return false;
    // Only the text from the key up to the next ";" is parsed, so a colon in a later entry is
    // never taken.
    int end = text.indexOf(QLatin1Char(';'), at);
    if (end < 0)
        end = text.size();
    const QString entry = text.mid(at, end - at);
    const int equals = entry.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    const int colon = entry.indexOf(QLatin1Char(':'), equals + 1);
    if (colon < 0)
        return false;
    if (host)
        *host = entry.mid(equals + 1, colon - equals - 1);
    if (port) {
        quint32 value = 0;
        // Only ASCII digits count, and accumulation stops at the first other character; the value
        // is held at 100000 at most so it cannot overflow, and anything above 65535 becomes port
        // 0. With "ftp=f:21" as the text and "ftp=" as the key, host is "f" and port 21.
        for (int i = colon + 1; i < entry.size() && entry.at(i).isDigit() && entry.at(i).unicode() < 128; ++i)
            value = qMin<quint32>(value * 10 + quint32(entry.at(i).unicode() - '0'), 100000);
        *port = value <= 65535 ? quint16(value) : 0;
    }
    return true;
}

bool CIpConfigAccessRegistry::readProxySettings(CIpHostInfo &info)
{
    const Key key(HKEY_CURRENT_USER, QString::fromLatin1(kInternet));
    // False only when the per-user key cannot be opened; otherwise the proxy state is marked as
    // read even if no proxy is set.
    if (!key.isOpen())
        return false;
    const DWORD enabled = key.dword("ProxyEnable", 0);
    info.setProxyRead(true);
    info.setProxyEnabled(enabled != 0);
    if (!enabled)
        return true;
    const QString server = key.string("ProxyServer");
    QString host;
    quint16 port = 0;
    // A ";" means per-protocol entries; each protocol is set only when its entry parses.
    if (server.contains(QLatin1Char(';'))) {
        if (parseProxyEntry(server, QStringLiteral("http="), &host, &port))
            info.setHttpProxy(host, port);
        if (parseProxyEntry(server, QStringLiteral("https="), &host, &port))
            info.setHttpsProxy(host, port);
        if (parseProxyEntry(server, QStringLiteral("ftp="), &host, &port))
            info.setFtpProxy(host, port);
        if (parseProxyEntry(server, QStringLiteral("gopher="), &host, &port))
            info.setGopherProxy(host, port);
        if (parseProxyEntry(server, QStringLiteral("socks="), &host, &port))
            info.setSocksProxy(host, port);
        return true;
    }
    // Without a colon the single server text sets nothing.
    const int colon = server.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return true;
    host = server.left(colon);
    // Prefixing "=" lets the parser treat the whole text as one entry: "proxy:8080" becomes
    // "=proxy:8080" and yields port 8080, while the host comes from the text before the colon.
    parseProxyEntry(QStringLiteral("=") + server, QStringLiteral("="), nullptr, &port);
    // The single server applies to HTTP, HTTPS, FTP and Gopher but not SOCKS.
    info.setHttpProxy(host, port);
    info.setHttpsProxy(host, port);
    info.setFtpProxy(host, port);
    info.setGopherProxy(host, port);
    return true;
}

bool CIpConfigAccessRegistry::readInterfaceList(CIpHostInfo &info)
{
    // Only on NT 4.0 and only when no earlier back-end listed interfaces.
    if (info.interfaceCount() > 0 || !netcfgOs().nt4)
        return false;
    const Key cards(HKEY_LOCAL_MACHINE, QString::fromLatin1(kNetworkCards));
    for (DWORD i = 0;; ++i) {
        const QString name = cards.subKey(i);
        if (name.isEmpty())
            break;
        // Subkey names are numbers used as indices: "2" gives index 2, and a non-numeric name
        // gives 0.
        CIpInterface interface(name.toUInt());
        info.addInterface(interface);
    }
    return info.interfaceCount() > 0;
}

bool CIpConfigAccessRegistry::readInterfaceTable(CIpInterface &interface, bool fill)
{
    // Only on Windows 2000 or later and only once an adapter name is known; the result is always
    // false.
    if (!netcfgOs().win2000 || interface.adapterName().isEmpty())
        return false;
    if (fill) {
        // The Connection subkey under the network class key, reached through the adapter name,
        // holds the friendly name.
        const Key connection(HKEY_LOCAL_MACHINE,
                             QString::fromLatin1(kNetworkClass) + interface.adapterName() + QStringLiteral("\\Connection"));
        if (connection.isOpen())
            interface.setFriendlyName(connection.string("Name"));
    }
    QString description;
    if (cardDescription(interface.adapterName(), &description) && fill)
        interface.setDescription(description);
    return false;
}

bool CIpConfigAccessRegistry::readAddresses(CIpInterface &interface, bool missing)
{
    if (!netcfgOs().nt4)
        return false;
    const Key key = cardTcpipKey(interface);
    if (key.isOpen()) {
        for (const CIpAddress &a : cardAddresses(key, false)) {
            if (missing)
                interface.addAddress(a);
        }
    }
    // Runs even when no key was open, because it may set the adapter name from addresses added by
    // earlier back-ends.
    findAdapterName(interface);
    return interface.addressCount() > 0;
}

bool CIpConfigAccessRegistry::findAdapterName(CIpInterface &interface)
{
    if (!netcfgOs().nt4)
        return false;
    const Key cards(HKEY_LOCAL_MACHINE, QString::fromLatin1(kNetworkCards));
    // Cards without a service name, an openable Tcpip key or any address are skipped; false when
    // no card's first address matches.
    for (DWORD i = 0;; ++i) {
        const QString sub = cards.subKey(i);
        if (sub.isEmpty())
            return false;
        const Key card(HKEY_LOCAL_MACHINE, QString::fromLatin1(kNetworkCards) + QLatin1Char('\\') + sub);
        const QString service = card.string("ServiceName");
        if (service.isEmpty())
            continue;
        const Key tcpip(HKEY_LOCAL_MACHINE, tcpipKeyOf(service));
        if (!tcpip.isOpen())
            continue;
        const QList<CIpAddress> first = cardAddresses(tcpip, true);
        if (first.isEmpty())
            continue;
        // Addresses are compared as dotted text, so the prefix does not take part.
        const QString text = first.first().toString();
        for (const CIpAddress &a : interface.addresses()) {
            if (a.toString() == text) {
                interface.setAdapterName(service);
                return true;
            }
        }
    }
}

bool CIpConfigAccessRegistry::readDhcp(CIpInterface &interface, bool missing)
{
    if (!netcfgOs().nt4)
        return false;
    const Key key = cardTcpipKey(interface);
    if (key.isOpen() && missing)
        interface.setDhcp(key.dword("EnableDHCP", 0) > 0, CIpAddress(key.string("DhcpServer")));
    // True on NT 4.0 even when the card's key could not be opened.
    return true;
}

bool CIpConfigAccessRegistry::readAutoconfig(CIpInterface &interface, bool missing)
{
    if (!netcfgOs().win9x)
        return false;
    const Key dhcp(HKEY_LOCAL_MACHINE, QString::fromLatin1(kVxdDhcp));
    if (!dhcp.isOpen())
        return false;
    for (DWORD i = 0;; ++i) {
        const QString sub = dhcp.subKey(i);
        if (sub.isEmpty())
            break;
        const Key entry(HKEY_LOCAL_MACHINE, QString::fromLatin1(kVxdDhcp) + QLatin1Char('\\') + sub);
        BYTE mac[6] = {};
        // Each DHCP driver entry is matched to the interface by its 6-byte hardware address;
        // entries without one are skipped.
        if (!entry.binary("HardwareAddress", mac, sizeof mac) || !(CMacAddress(mac) == interface.macAddress()))
            continue;
        const QString autoAddress = entry.string("IPAutoconfigurationAddress");
        const bool active = !autoAddress.isEmpty() && autoAddress != QLatin1String("0.0.0.0");
        if (missing)
            interface.setAutoconfig(true, active);
    }
    return true;
}

bool CIpConfigAccessRegistry::readGateways(CIpInterface &interface, bool missing)
{
    const NetcfgOs os = netcfgOs();
    if (os.win98) {
        const QString own = interface.address(0).toString();
        if (own != QLatin1String("0.0.0.0")) {
            const Key trans(HKEY_LOCAL_MACHINE, QString::fromLatin1(kNetTrans));
            for (DWORD i = 0;; ++i) {
                const QString sub = trans.subKey(i);
                if (sub.isEmpty())
                    break;
                const Key entry(HKEY_LOCAL_MACHINE, QString::fromLatin1(kNetTrans) + QLatin1Char('\\') + sub);
                const QString address = entry.string("IPAddress", QStringLiteral("0.0.0.0"));
                if (address == QLatin1String("0.0.0.0") || address != own)
                    continue;
                for (const QString &gw : entry.string("DefaultGateway").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    if (missing)
                        interface.addGateway(CIpAddress(gw.trimmed()));
                }
            }
        }
    }
    if (!os.nt4)
        return false;
    const Key key = cardTcpipKey(interface);
    if (!key.isOpen())
        return interface.gatewayCount() > 0;
    // On NT 4.0 the card's DefaultGateway is a multi-string, one gateway per entry.
    for (const QString &gw : key.multiString("DefaultGateway")) {
        if (missing)
            interface.addGateway(CIpAddress(gw));
    }
    return interface.gatewayCount() > 0;
}

bool CIpConfigAccessRegistry::readDnsServers(CIpInterface &interface, bool missing)
{
    const bool win9x = netcfgOs().win9x;
    const Key key(HKEY_LOCAL_MACHINE, QString::fromLatin1(win9x ? kMstcp : kTcpip));
    if (!key.isOpen())
        return false;
    // On 9x, servers are read only when EnableDNS is a non-zero number; a missing value counts as
    // "0".
    if (win9x && key.string("EnableDNS", QStringLiteral("0")).toInt() == 0)
        return false;
    // The key is host-wide, so each interface receives the same server list, and the result is
    // false in every case.
    const CIpAddressList servers(key.string("NameServer"));
    for (const CIpAddress &a : servers) {
        if (missing)
            interface.addDnsServer(a);
    }
    return false;
}

void CIpConfigAccessRegistry::readNames(CIpInterface &interface)
{
    if (!netcfgOs().nt4 || interface.adapterName().isEmpty())
        return;
    QString description;
    if (cardDescription(interface.adapterName(), &description))
        interface.setDescription(description);
}
