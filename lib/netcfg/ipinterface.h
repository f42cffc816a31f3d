#pragma once
// One network interface of the PC with everything the configuration readers
// learn about it. A plain value: copies are independent.
#include <memory>

#include <QString>

#include "lib/netcfg/ipaddress.h"
#include "lib/netcfg/macaddress.h"

class CIpConfig;
struct CIpInterfacePrivate;

class CIpInterface
{
public:
    enum Type { TypeUnknown = 0, TypeLoopback = 1, TypePpp = 2, TypeEthernet = 3, TypeOther = 4 };
    enum MediaState { MediaUnknown = 0, MediaConnected = 1, MediaDisconnected = 2 };

    CIpInterface();
    explicit CIpInterface(quint32 index);
    CIpInterface(const CIpInterface &other);
    CIpInterface &operator=(const CIpInterface &other);
    ~CIpInterface();

    // The shared value for "no interface".
    static const CIpInterface &none();

    quint32 index() const;
    quint32 ordinal() const;
    void setOrdinal(quint32 ordinal);
    QString description() const;
    void setDescription(const QString &text);
    QString adapterName() const;
    void setAdapterName(const QString &name);
    QString friendlyName() const;
    void setFriendlyName(const QString &name);
    CMacAddress macAddress() const;
    void setMacAddress(const CMacAddress &mac);
    quint32 type() const;
    void setType(quint32 type);

    bool isDhcpKnown() const;
    bool isDhcpEnabled() const;
    CIpAddress dhcpServer() const;
    // Known from now on; the server is kept only when enabled.
    void setDhcp(bool enabled, const CIpAddress &server);

    bool isAutoconfigKnown() const;
    bool isAutoconfigEnabled() const;
    bool isAutoconfigActive() const;
    void setAutoconfig(bool enabled, bool active);

    const CIpAddressList &addresses() const;
    quint16 addressCount() const;
    // The i-th address, or the not-valid null address.
    const CIpAddress &address(quint16 i) const;
    // Also clears DHCP enabled: an address was set by hand.
    void addAddress(const CIpAddress &address, bool prepend = false);
    const CIpAddressList &gateways() const;
    quint16 gatewayCount() const;
    const CIpAddress &gateway(quint16 i) const;
    void addGateway(const CIpAddress &address, bool prepend = false);
    const CIpAddressList &dnsServers() const;
    quint16 dnsServerCount() const;
    const CIpAddress &dnsServer(quint16 i) const;
    void addDnsServer(const CIpAddress &address, bool prepend = false);

    quint64 bytesReceived() const;
    quint64 bytesSent() const;
    quint32 packetsReceived() const;
    quint32 packetsSent() const;
    void setByteCounters(quint64 received, quint64 sent);
    void setByteCounters(quint32 receivedLow, quint32 receivedHigh, quint32 sentLow, quint32 sentHigh);
    void setPacketCounters(quint32 received, quint32 sent);
    quint32 mediaState() const;
    void setMediaState(quint32 state);
    // "Connected", "Disconnected" or empty.
    QString linkStatusText() const;

    // Clears everything but index and ordinal and reads the interface again.
    void refresh(bool withStatistics);
    void refreshStatistics();

    // Same index, adapter name, address, gateway and DNS lists, DHCP enabled.
    bool operator==(const CIpInterface &other) const;
    bool operator!=(const CIpInterface &other) const { return !(*this == other); }

private:
    CIpConfig &config();

    std::unique_ptr<CIpInterfacePrivate> d;
};

#include <QMetaType>
Q_DECLARE_METATYPE(CIpInterface)
