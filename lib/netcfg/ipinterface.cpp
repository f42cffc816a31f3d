/*
 * Keeps one network interface's data in a private struct that each copy duplicates, so copies
 * never share state. Readers fill it through the setters. refresh() rebuilds the struct, keeping
 * only index, ordinal and the CIpConfig made on first use, then has that CIpConfig read the
 * interface back into this object. The address, gateway and DNS lists share helpers that return
 * the null address past the end and counts that stop at 0xFFFF. Equality looks only at index,
 * adapter name, the three lists as text and the DHCP enabled flag.
 */
#include "lib/netcfg/ipinterface.h"

#include "lib/netcfg/ipconfig.h"

// Holds every value a reader can set. The copy constructor lists every field except config, so a
// copied interface starts with no CIpConfig and makes its own the first time it needs one.
struct CIpInterfacePrivate {
    quint32 index = 0;
    quint32 ordinal = 0;
    QString description;
    QString adapterName;
    // Starts as an empty but non-null string, and setFriendlyName keeps it that way, so callers
    // never have to tell null from empty.
    QString friendlyName = QLatin1String("");
    CMacAddress mac;
    quint32 type = CIpInterface::TypeUnknown;
    bool dhcpKnown = false;
    bool dhcpEnabled = false;
    CIpAddress dhcpServer;
    bool autoconfigKnown = false;
    bool autoconfigEnabled = false;
    bool autoconfigActive = false;
    quint64 bytesSent = 0;
    quint64 bytesReceived = 0;
    quint32 packetsSent = 0;
    quint32 packetsReceived = 0;
    quint32 mediaState = CIpInterface::MediaUnknown;
    CIpAddressList addresses;
    CIpAddressList gateways;
    CIpAddressList dnsServers;
    std::unique_ptr<CIpConfig> config; // made on first refresh, never copied

    CIpInterfacePrivate() = default;
    CIpInterfacePrivate(const CIpInterfacePrivate &o)
        : index(o.index), ordinal(o.ordinal), description(o.description), adapterName(o.adapterName)
        , friendlyName(o.friendlyName), mac(o.mac), type(o.type), dhcpKnown(o.dhcpKnown)
        , dhcpEnabled(o.dhcpEnabled), dhcpServer(o.dhcpServer), autoconfigKnown(o.autoconfigKnown)
        , autoconfigEnabled(o.autoconfigEnabled), autoconfigActive(o.autoconfigActive), bytesSent(o.bytesSent)
        , bytesReceived(o.bytesReceived), packetsSent(o.packetsSent), packetsReceived(o.packetsReceived)
        , mediaState(o.mediaState), addresses(o.addresses), gateways(o.gateways), dnsServers(o.dnsServers)
    {
    }
};

CIpInterface::CIpInterface() : d(std::make_unique<CIpInterfacePrivate>()) {}

CIpInterface::CIpInterface(quint32 index) : CIpInterface()
{
    d->index = index;
}

// Builds a new private from the other's fields, with config left empty.
CIpInterface::CIpInterface(const CIpInterface &other) : d(std::make_unique<CIpInterfacePrivate>(*other.d)) {}

CIpInterface &CIpInterface::operator=(const CIpInterface &other)
{
    // The self check keeps an interface from rebuilding its data from itself; like the copy
    // constructor, assignment leaves this object with no CIpConfig.
    if (this != &other)
        d = std::make_unique<CIpInterfacePrivate>(*other.d);
    return *this;
}

CIpInterface::~CIpInterface() = default;

const CIpInterface &CIpInterface::none()
{
    // A function-local static, built on the first call: index 0, TypeUnknown and no addresses.
    static const CIpInterface nothing;
    return nothing;
}

quint32 CIpInterface::index() const { return d->index; }
quint32 CIpInterface::ordinal() const { return d->ordinal; }
void CIpInterface::setOrdinal(quint32 ordinal) { d->ordinal = ordinal; }
QString CIpInterface::description() const { return d->description; }
void CIpInterface::setDescription(const QString &text) { d->description = text; }
QString CIpInterface::adapterName() const { return d->adapterName; }
void CIpInterface::setAdapterName(const QString &name) { d->adapterName = name; }
QString CIpInterface::friendlyName() const { return d->friendlyName; }
// A null name is stored as the empty string, the same value as the default.
void CIpInterface::setFriendlyName(const QString &name) { d->friendlyName = name.isNull() ? QLatin1String("") : name; }
CMacAddress CIpInterface::macAddress() const { return d->mac; }
void CIpInterface::setMacAddress(const CMacAddress &mac) { d->mac = mac; }
quint32 CIpInterface::type() const { return d->type; }
void CIpInterface::setType(quint32 type) { d->type = type; }

bool CIpInterface::isDhcpKnown() const { return d->dhcpKnown; }
bool CIpInterface::isDhcpEnabled() const { return d->dhcpEnabled; }
CIpAddress CIpInterface::dhcpServer() const { return d->dhcpServer; }

void CIpInterface::setDhcp(bool enabled, const CIpAddress &server)
{
    d->dhcpKnown = true;
    d->dhcpEnabled = enabled;
    // Disabling does not clear a server stored earlier, so dhcpServer() can still return it; check
    // isDhcpEnabled() first.
    if (enabled)
        d->dhcpServer = server;
}

bool CIpInterface::isAutoconfigKnown() const { return d->autoconfigKnown; }
bool CIpInterface::isAutoconfigEnabled() const { return d->autoconfigEnabled; }
bool CIpInterface::isAutoconfigActive() const { return d->autoconfigActive; }

void CIpInterface::setAutoconfig(bool enabled, bool active)
{
    d->autoconfigKnown = true;
    d->autoconfigEnabled = enabled;
    d->autoconfigActive = active;
}

namespace {

const CIpAddress &nth(const CIpAddressList &list, quint16 i)
{
    // Returns a reference into the list, or the shared CIpAddress::null() past the end; for
    // example, i = 3 on a two-entry list gives the null address.
    return i < list.count() ? list.at(i) : CIpAddress::null();
}

quint16 count16(const CIpAddressList &list)
{
    // Saturates rather than wraps: a list of 70000 entries reports 65535, which still fits the
    // 16-bit index that address(i) takes.
    return quint16(qMin(list.count(), 0xFFFF));
}

void add(CIpAddressList &list, const CIpAddress &address, bool prepend)
{
    if (prepend)
        list.prepend(address);
    else
        list.append(address);
}

} // namespace

const CIpAddressList &CIpInterface::addresses() const { return d->addresses; }
quint16 CIpInterface::addressCount() const { return count16(d->addresses); }
const CIpAddress &CIpInterface::address(quint16 i) const { return nth(d->addresses, i); }

void CIpInterface::addAddress(const CIpAddress &address, bool prepend)
{
    add(d->addresses, address, prepend);
    // Order matters: a reader must call setDhcp(true, ...) after adding addresses, or this line
    // turns DHCP off again.
    d->dhcpEnabled = false;
}

const CIpAddressList &CIpInterface::gateways() const { return d->gateways; }
quint16 CIpInterface::gatewayCount() const { return count16(d->gateways); }
const CIpAddress &CIpInterface::gateway(quint16 i) const { return nth(d->gateways, i); }
void CIpInterface::addGateway(const CIpAddress &address, bool prepend) { add(d->gateways, address, prepend); }
const CIpAddressList &CIpInterface::dnsServers() const { return d->dnsServers; }
quint16 CIpInterface::dnsServerCount() const { return count16(d->dnsServers); }
const CIpAddress &CIpInterface::dnsServer(quint16 i) const { return nth(d->dnsServers, i); }
void CIpInterface::addDnsServer(const CIpAddress &address, bool prepend) { add(d->dnsServers, address, prepend); }

quint64 CIpInterface::bytesReceived() const { return d->bytesReceived; }
quint64 CIpInterface::bytesSent() const { return d->bytesSent; }
quint32 CIpInterface::packetsReceived() const { return d->packetsReceived; }
quint32 CIpInterface::packetsSent() const { return d->packetsSent; }

void CIpInterface::setByteCounters(quint64 received, quint64 sent)
{
    d->bytesReceived = received;
    d->bytesSent = sent;
}

void CIpInterface::setByteCounters(quint32 receivedLow, quint32 receivedHigh, quint32 sentLow, quint32 sentHigh)
{
    // The cast to quint64 comes before the shift, because shifting a 32-bit value by 32 is
    // undefined. For example, receivedHigh 1 and receivedLow 0 give 0x100000000.
    setByteCounters(quint64(receivedHigh) << 32 | receivedLow, quint64(sentHigh) << 32 | sentLow);
}

void CIpInterface::setPacketCounters(quint32 received, quint32 sent)
{
    d->packetsReceived = received;
    d->packetsSent = sent;
}

quint32 CIpInterface::mediaState() const { return d->mediaState; }
void CIpInterface::setMediaState(quint32 state) { d->mediaState = state; }

QString CIpInterface::linkStatusText() const
{
    if (d->mediaState == MediaConnected)
        return QStringLiteral("Connected");
    if (d->mediaState == MediaDisconnected)
        return QStringLiteral("Disconnected");
    // MediaUnknown, or any value other than the two named states, gives a null QString.
    return QString();
}

CIpConfig &CIpInterface::config()
{
    // Made on first use and owned by this object alone; refresh() moves it into the rebuilt
    // private rather than making a new one.
    if (!d->config)
        d->config = std::make_unique<CIpConfig>();
    return *d->config;
}

void CIpInterface::refresh(bool withStatistics)
{
    // A fresh private clears every value read earlier, so a field the next read does not report
    // cannot keep a stale value. Only index and ordinal carry over, because they identify the
    // interface across reads.
    auto fresh = std::make_unique<CIpInterfacePrivate>();
    fresh->index = d->index;
    fresh->ordinal = d->ordinal;
    fresh->config = std::move(d->config);
    d = std::move(fresh);
    // config() returns the CIpConfig moved across, or makes one if this object had none, as a copy
    // does.
    config().readInterface(*this, withStatistics);
}

void CIpInterface::refreshStatistics()
{
    // Nothing is cleared first, unlike refresh().
    config().readStatistics(*this);
}

bool CIpInterface::operator==(const CIpInterface &other) const
{
    // Lists are compared through their text, so lists that print the same are equal. Description,
    // MAC, counters, media state and friendly name are ignored, so a changed counter alone never
    // makes interfaces unequal.
    return d->index == other.d->index && d->adapterName == other.d->adapterName
        && d->addresses.toString() == other.d->addresses.toString()
        && d->gateways.toString() == other.d->gateways.toString()
        && d->dnsServers.toString() == other.d->dnsServers.toString() && d->dhcpEnabled == other.d->dhcpEnabled;
}
