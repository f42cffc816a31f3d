#pragma once
// HostDevice.Layer3Forwarding and HostDevice.InternetConfig: an ICMP echo,
// an HTTP HEAD request and a DNS query that a client starts by setting
// DestIPAddress (each on a worker thread), and the browser proxy settings.
// Every failure ends in a negative result ("FALSE" or empty texts).
#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodccommandthreaded.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostpackage.h"
#include "lib/netcfg/iphostinfo.h"

#include <memory>
#include <vector>

class CTuvoDcCommandICMPEcho : public CTuvoDcCommandThreaded
{
    Q_OBJECT
public:
    CTuvoDcCommandICMPEcho();
    ~CTuvoDcCommandICMPEcho() override;
    bool ExecuteThreaded() override;
};

class CTuvoDcCommandHTTPRequest : public CTuvoDcCommandThreaded
{
    Q_OBJECT
public:
    CTuvoDcCommandHTTPRequest();
    ~CTuvoDcCommandHTTPRequest() override;
    bool ExecuteThreaded() override;
    // The request bytes; empty when a text would add or break header lines.
    static QByteArray MakeRequest(const QString &rsURI, const QString &rsHost);
    // The status code of a reply's first two fields ("HTTP/1.0 200 ..."), or empty.
    static QString StatusFromReply(const QByteArray &rReply);
};

class CTuvoDcCommandDNSQuery : public CTuvoDcCommandThreaded
{
    Q_OBJECT
public:
    CTuvoDcCommandDNSQuery();
    ~CTuvoDcCommandDNSQuery() override;
    bool ExecuteThreaded() override;
};

class CTuvoDcCommandGetProxySettings : public CTuvoDcCommand
{
    Q_OBJECT
public:
    explicit CTuvoDcCommandGetProxySettings(CIpHostInfo &rHostInfo);
    void ExecuteCommand() override;

private:
    CIpHostInfo &m_rHostInfo;
};

// A function node whose parameters are bound to one command: inputs are
// read-write (DestIPAddress starts the command), results read-only.
class CTuvoDcHostProbeNode : public CTuvoDcFunctionNode
{
public:
    CTuvoDcHostProbeNode(const QString &rsID, CTuvoDcCommand &rCommand, const QStringList &rInputs,
                         const QStringList &rResults);
    ~CTuvoDcHostProbeNode() override;

private:
    CTuvoDcHostBoundParameters m_Parameters;
};

class CTuvoDcHostLayer3ForwardingPackage : public CTuvoDcDataPackage
{
public:
    CTuvoDcHostLayer3ForwardingPackage();
    ~CTuvoDcHostLayer3ForwardingPackage() override;

private:
    CTuvoDcCommandICMPEcho m_Echo;
    CTuvoDcHostProbeNode m_ICMPEcho;
    CTuvoDcDataTreeBuilder m_Builder;
};

class CTuvoDcHostInternetConfigPackage : public CTuvoDcDataPackage
{
public:
    explicit CTuvoDcHostInternetConfigPackage(CIpHostInfo &rHostInfo);
    ~CTuvoDcHostInternetConfigPackage() override;

private:
    CTuvoDcCommandHTTPRequest m_Http;
    CTuvoDcCommandDNSQuery m_Dns;
    CTuvoDcCommandGetProxySettings m_Proxy;
    CTuvoDcHostProbeNode m_HTTPRequest;
    CTuvoDcHostProbeNode m_DNSQuery;
    CTuvoDcHostBoundParameters m_ProxyParameters;
    CTuvoDcDataTreeBuilder m_Builder;
};
