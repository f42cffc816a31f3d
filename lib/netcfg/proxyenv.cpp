/*
 * Reads proxy variables through the given getenv, or the process environment when none is given,
 * parses each with QUrl and stores host and port through a member-function pointer for each
 * protocol. The proxy flags are set only when at least one variable parsed.
 */
#include "lib/netcfg/proxyenv.h"

#include <QUrl>

bool parseProxyUrl(const QString &text, QString *host, quint16 *port)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    *host = url.host();
    // port(0) yields 0 when the URL names no port, and that 0 is stored as the port.
    const int p = url.port(0);
    *port = p > 0 && p <= 65535 ? quint16(p) : 0;
    return true;
}

bool readProxyEnvironment(CIpHostInfo &info, const std::function<QString(const char *)> &getenv)
{
    const auto value = [&getenv](const char *lower, const char *upper) {
        const auto read = [&getenv](const char *name) {
            return getenv ? getenv(name) : qEnvironmentVariable(name);
        };
        const QString v = read(lower);
        // The lower-case name wins; the upper-case one is read only when the lower one is empty or
        // unset.
        return v.isEmpty() ? read(upper) : v;
    };
    struct Entry {
        QString text;
        void (CIpHostInfo::*set)(const QString &, quint16);
    };
    QString socks = value("socks_proxy", "SOCKS_PROXY");
    if (socks.isEmpty())
        socks = value("all_proxy", "ALL_PROXY");
    const Entry entries[] = {
        {value("http_proxy", "HTTP_PROXY"), &CIpHostInfo::setHttpProxy},
        {value("https_proxy", "HTTPS_PROXY"), &CIpHostInfo::setHttpsProxy},
        {value("ftp_proxy", "FTP_PROXY"), &CIpHostInfo::setFtpProxy},
        {value("gopher_proxy", "GOPHER_PROXY"), &CIpHostInfo::setGopherProxy},
        {socks, &CIpHostInfo::setSocksProxy},
    };
    bool any = false;
    for (const Entry &e : entries) {
        QString host;
        quint16 port = 0;
        if (parseProxyUrl(e.text, &host, &port)) {
            (info.*e.set)(host, port);
            any = true;
        }
    }
    if (any) {
        info.setProxyRead(true);
        info.setProxyEnabled(true);
    }
    return any;
}
