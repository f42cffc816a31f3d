/*
 * Holds the host-wide results (names, proxy settings) and the interface list behind a private
 * struct, and copies duplicate that whole struct. Interfaces are kept by value in the order added
 * and numbered from 1. They are found by index, by address, or by walking them with one shared
 * cursor.
 */
#include "lib/netcfg/iphostinfo.h"

namespace {

struct Proxy {
    QString host;
    quint16 port = 0;
};

} // namespace

struct CIpHostInfoPrivate {
    QList<CIpInterface> interfaces;
    // Position of the next interface nextInterface returns; one cursor per object, so two walks at
    // once interfere.
    int cursor = 0;
    QString hostName;
    QString domain;
    bool proxyRead = false;
    bool proxyEnabled = false;
    Proxy http, https, ftp, gopher, socks;
};

CIpHostInfo::CIpHostInfo() : d(std::make_unique<CIpHostInfoPrivate>()) {}
// A copy gets its own private data, so changing it leaves the original untouched.
CIpHostInfo::CIpHostInfo(const CIpHostInfo &other) : d(std::make_unique<CIpHostInfoPrivate>(*other.d)) {}

CIpHostInfo &CIpHostInfo::operator=(const CIpHostInfo &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

CIpHostInfo::~CIpHostInfo() = default;

QString CIpHostInfo::hostName() const { return d->hostName; }
void CIpHostInfo::setHostName(const QString &name) { d->hostName = name; }
QString CIpHostInfo::domain() const { return d->domain; }
void CIpHostInfo::setDomain(const QString &domain) { d->domain = domain; }
bool CIpHostInfo::isProxyRead() const { return d->proxyRead; }
void CIpHostInfo::setProxyRead(bool read) { d->proxyRead = read; }
bool CIpHostInfo::isProxyEnabled() const { return d->proxyEnabled; }
void CIpHostInfo::setProxyEnabled(bool enabled) { d->proxyEnabled = enabled; }
void CIpHostInfo::setHttpProxy(const QString &host, quint16 port) { d->http = {host, port}; }
void CIpHostInfo::setHttpsProxy(const QString &host, quint16 port) { d->https = {host, port}; }
void CIpHostInfo::setFtpProxy(const QString &host, quint16 port) { d->ftp = {host, port}; }
void CIpHostInfo::setGopherProxy(const QString &host, quint16 port) { d->gopher = {host, port}; }
void CIpHostInfo::setSocksProxy(const QString &host, quint16 port) { d->socks = {host, port}; }
QString CIpHostInfo::httpProxyHost() const { return d->http.host; }
quint16 CIpHostInfo::httpProxyPort() const { return d->http.port; }
QString CIpHostInfo::httpsProxyHost() const { return d->https.host; }
quint16 CIpHostInfo::httpsProxyPort() const { return d->https.port; }
QString CIpHostInfo::ftpProxyHost() const { return d->ftp.host; }
quint16 CIpHostInfo::ftpProxyPort() const { return d->ftp.port; }
QString CIpHostInfo::gopherProxyHost() const { return d->gopher.host; }
quint16 CIpHostInfo::gopherProxyPort() const { return d->gopher.port; }
QString CIpHostInfo::socksProxyHost() const { return d->socks.host; }
quint16 CIpHostInfo::socksProxyPort() const { return d->socks.port; }

quint16 CIpHostInfo::interfaceCount() const
{
    // The count is capped at 65535 to fit the return type.
    return quint16(qMin(d->interfaces.size(), 0xFFFF));
}

void CIpHostInfo::addInterface(CIpInterface &interface)
{
    // The ordinal is set before appending, so the first interface gets 1; the caller's object also
    // receives it.
    interface.setOrdinal(quint32(d->interfaces.size()) + 1);
    d->interfaces.append(interface);
}

CIpInterface *CIpHostInfo::findInterface(quint32 index)
{
    // The first interface with that index wins.
    for (CIpInterface &i : d->interfaces) {
        if (i.index() == index)
            return &i;
    }
    return nullptr;
}

const CIpInterface *CIpHostInfo::findInterface(quint32 index) const
{
    for (const CIpInterface &i : qAsConst(d->interfaces)) {
        if (i.index() == index)
            return &i;
    }
    return nullptr;
}

const CIpInterface *CIpHostInfo::findInterfaceByAddress(const QHostAddress &address) const
{
    const quint32 wanted = CIpAddress(address).value();
    // A zero address selects the first interface, or null when there are none.
    if (wanted == 0)
        return d->interfaces.isEmpty() ? nullptr : &qAsConst(d->interfaces).first();
    for (const CIpInterface &i : qAsConst(d->interfaces)) {
        for (const CIpAddress &a : i.addresses()) {
            // Invalid addresses never match.
            if (a.isValid() && a.value() == wanted)
                return &i;
        }
    }
    return nullptr;
}

CIpInterface *CIpHostInfo::firstInterface()
{
    // Restarts the walk, so any earlier walk on this object starts over.
    d->cursor = 0;
    return nextInterface();
}

CIpInterface *CIpHostInfo::nextInterface()
{
    if (d->cursor >= d->interfaces.size())
        return nullptr;
    // Returns the current interface and then advances, giving null after the last one.
    return &d->interfaces[d->cursor++];
}

const QList<CIpInterface> &CIpHostInfo::interfaces() const
{
    return d->interfaces;
}
