#pragma once
// The PC's network picture: its interfaces, names and web proxy settings.
// A plain value; the interface list is shared between copies until changed.
#include <memory>

#include <QList>
#include <QString>

#include "lib/netcfg/ipinterface.h"

struct CIpHostInfoPrivate;

class CIpHostInfo
{
public:
    CIpHostInfo();
    CIpHostInfo(const CIpHostInfo &other);
    CIpHostInfo &operator=(const CIpHostInfo &other);
    ~CIpHostInfo();

    QString hostName() const;
    void setHostName(const QString &name);
    QString domain() const;
    void setDomain(const QString &domain);

    bool isProxyRead() const;
    void setProxyRead(bool read);
    bool isProxyEnabled() const;
    void setProxyEnabled(bool enabled);
    void setHttpProxy(const QString &host, quint16 port);
    void setHttpsProxy(const QString &host, quint16 port);
    void setFtpProxy(const QString &host, quint16 port);
    void setGopherProxy(const QString &host, quint16 port);
    void setSocksProxy(const QString &host, quint16 port);
    QString httpProxyHost() const;
    quint16 httpProxyPort() const;
    QString httpsProxyHost() const;
    quint16 httpsProxyPort() const;
    QString ftpProxyHost() const;
    quint16 ftpProxyPort() const;
    QString gopherProxyHost() const;
    quint16 gopherProxyPort() const;
    QString socksProxyHost() const;
    quint16 socksProxyPort() const;

    quint16 interfaceCount() const;
    // Sets the interface's ordinal to its 1-based position and appends a copy.
    void addInterface(CIpInterface &interface);
    CIpInterface *findInterface(quint32 index);
    const CIpInterface *findInterface(quint32 index) const;
    // Address 0: the first interface; otherwise the first holding the address.
    const CIpInterface *findInterfaceByAddress(const QHostAddress &address) const;
    // One iteration at a time: the cursor lives in the object.
    CIpInterface *firstInterface();
    CIpInterface *nextInterface();
    const QList<CIpInterface> &interfaces() const;

private:
    std::unique_ptr<CIpHostInfoPrivate> d;
};
