#pragma once
// Proxy settings as Linux programs take them from the environment:
// http_proxy, https_proxy, ftp_proxy, gopher_proxy, and socks_proxy or else
// all_proxy, each in lower or upper case. Only host and port are kept; a
// user name or password in the URL is dropped.
#include <functional>

#include <QString>

#include "lib/netcfg/iphostinfo.h"

// True (and the settings stored, enabled) when any variable is set.
bool readProxyEnvironment(CIpHostInfo &info,
                          const std::function<QString(const char *)> &getenv = nullptr);
// "http://user:pw@host:port/", "host:port" or "host": host and port (0 when none).
bool parseProxyUrl(const QString &text, QString *host, quint16 *port);
