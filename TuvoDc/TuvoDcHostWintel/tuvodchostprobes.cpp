/*
 * Reads and checks the probe inputs, runs each probe and writes its results, then wires the
 * commands into data packages. The HTTP and DNS probes first clear their results, while the echo
 * probe sets FALSE on bad input. Each probe validates its inputs through DecimalInput, TextInput,
 * ParseIPv4 and ReadSocketTarget, and returns early on any failure so that the negative result
 * stands. The proxy command copies freshly read settings into the CIpHostInfo passed to it and
 * reports them. The packages build CTuvoDcHostProbeNode children that bind each parameter name to
 * its command.
 */
#include "TuvoDc/TuvoDcHostWintel/tuvodchostprobes.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"
#include "TuvoDc/TuvoDcHostWintel/tuvodcdnsmessage.h"
#include "lib/netcfg/ipconfig.h"
#include "platform/ip/ip.h"

namespace {
// A decimal input: absent counts as given-and-empty; a text that is no number fails.
bool DecimalInput(const CTuvoDcCommand &rCommand, const QString &rsName, QString &rsText, int &riValue)
{
    // An input still holding the unknown marker counts as empty. A client that never set it
    // therefore gets true with riValue untouched, so callers must test the text as well as the
    // return value.
    rsText = rCommand.GetParameter(rsName, DIRECTION_INPUT);
    if (rsText == s_sUnknownValue)
        rsText.clear();
    if (rsText.isEmpty())
        return true;
    bool bOk = false;
    // Only base 10 is accepted: "0x10" fails and "010" gives 10.
    riValue = rsText.toInt(&bOk, 10);
    return bOk;
}

QString TextInput(const CTuvoDcCommand &rCommand, const QString &rsName)
{
    const QString sText = rCommand.GetParameter(rsName, DIRECTION_INPUT);
    // The unknown marker becomes an empty string, so callers can use isEmpty to mean "not given".
    return sText == s_sUnknownValue ? QString() : sText;
}

// Dotted IPv4 text only.
bool ParseIPv4(const QString &rsText, QHostAddress &rAddress)
{
    static const QRegularExpression s_Dotted(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return s_Dotted.match(rsText).hasMatch() && rAddress.setAddress(rsText)
           && rAddress.protocol() == QAbstractSocket::IPv4Protocol;
}

// Where a socket probe goes and how long it may wait: every input given,
// the address dotted IPv4, the numbers decimal and in range.
struct SocketTarget {
    QHostAddress address;
    quint16 iPort = 0;
    int iTimeout = 0;
};
bool ReadSocketTarget(const CTuvoDcCommand &rCommand, const QString &rsTimeoutName, SocketTarget &rTarget)
{
    QString sTimeout, sPort;
    int iPort = 0;
    // A time-out of 0 passes, and the port must lie in 1..65535, so "0" or "70000" fail. An empty
    // text leaves its number at 0, which is why the texts are also tested for emptiness.
    if (!DecimalInput(rCommand, rsTimeoutName, sTimeout, rTarget.iTimeout)
        || !DecimalInput(rCommand, s_sIdDestPort, sPort, iPort) || sTimeout.isEmpty() || sPort.isEmpty()
        || iPort <= 0 || iPort > 65535 || rTarget.iTimeout < 0)
        return false;
    rTarget.iPort = quint16(iPort);
    // The address is parsed only after both numbers have passed.
    return ParseIPv4(TextInput(rCommand, s_sIdDestIPAddress), rTarget.address);
}

int Remaining(const QDeadlineTimer &rDeadline)
{
    // remainingTime gives -1 for a deadline that never expires, and Qt's waitFor calls take -1 as
    // no limit. Clamping to 0 keeps every wait bounded.
    return int(qMax<qint64>(0, rDeadline.remainingTime()));
}
} // namespace

// ---- ICMP echo ---------------------------------------------------------------

CTuvoDcCommandICMPEcho::CTuvoDcCommandICMPEcho() : CTuvoDcCommandThreaded(false) {}
CTuvoDcCommandICMPEcho::~CTuvoDcCommandICMPEcho() { WaitForWorker(); }

bool CTuvoDcCommandICMPEcho::ExecuteThreaded()
{
    QString sTimeout;
    int iTimeout = 0;
    const bool bNumber = DecimalInput(*this, s_sIdEchoTimeout, sTimeout, iTimeout);
    const QString sDest = TextInput(*this, s_sIdDestIPAddress);
    QHostAddress dest;
    // Any bad input, such as a time-out of "-5", reports FALSE without sending anything.
    if (!bNumber || sTimeout.isEmpty() || iTimeout < 0 || !ParseIPv4(sDest, dest)) {
        SetResult(s_sIdEchoReply, s_sFalse);
        return true;
    }
    // The tick count, then 32 bytes of 'E', as the echo request carries them.
    const quint32 iTick = quint32(QDeadlineTimer::current().deadline());
    // The tick's four bytes go in host byte order, followed by the fill, for 36 bytes in all.
    std::string payload(reinterpret_cast<const char *>(&iTick), sizeof iTick);
    payload.append(32, 'E');
    IP_OPTION_INFORMATION options;
    options.Ttl = 128;
    const DWORD dwDest = qToBigEndian(dest.toIPv4Address());
    const ICMP_ECHO_REPLY reply = IcmpSendEcho(dwDest, payload, options, DWORD(iTimeout));
    // Only an echo reply from the address asked counts; an unreachable
    // report from a router on the way does not.
    const bool bAnswered = reply.Probed && reply.Status == IP_SUCCESS && reply.Address == dwDest;
    SetResult(s_sIdEchoReply, bAnswered ? s_sTrue : s_sFalse);
    return true;
}

// ---- HTTP request ------------------------------------------------------------

CTuvoDcCommandHTTPRequest::CTuvoDcCommandHTTPRequest() : CTuvoDcCommandThreaded(false) {}
CTuvoDcCommandHTTPRequest::~CTuvoDcCommandHTTPRequest() { WaitForWorker(); }

QByteArray CTuvoDcCommandHTTPRequest::MakeRequest(const QString &rsURI, const QString &rsHost)
{
    // Control characters below 0x20 (CR and LF among them), DEL, and anything beyond Latin-1
    // reject the request. So "/a\nX: y" gives an empty array, and toLatin1 never has to substitute
    // a character.
    for (const QString *pText : {&rsURI, &rsHost}) {
        for (const QChar c : *pText) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() > 0xFF)
                return QByteArray();
        }
    }
    // Each line ends in a single LF, and an empty line ends the request.
    return QStringLiteral("HEAD %1 HTTP/1.0\nUser-Agent: Mozilla/4.0\nHost: %2\n\n").arg(rsURI, rsHost).toLatin1();
}

QString CTuvoDcCommandHTTPRequest::StatusFromReply(const QByteArray &rReply)
{
    // simplified folds CR, LF and runs of spaces into single spaces. So "HTTP/1.0  200 OK\r\n"
    // splits into "HTTP/1.0", "200" and "OK", while a reply of one word or none gives an empty
    // status.
    const QList<QByteArray> fields = rReply.simplified().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return QString();
    // Only the leading digits count: "301Moved" gives "301" and "+200" gives "200". A number too
    // big for int makes toInt fail, and the result is empty.
    static const QRegularExpression s_Number(QStringLiteral("^[+-]?\\d+"));
    const QRegularExpressionMatch m = s_Number.match(QString::fromLatin1(fields[1]));
    bool bOk = false;
    const int iStatus = m.hasMatch() ? m.captured(0).toInt(&bOk) : 0;
    return bOk ? QString::number(iStatus) : QString();
}

bool CTuvoDcCommandHTTPRequest::ExecuteThreaded()
{
    // The status is cleared first so that each early return below leaves it empty rather than
    // holding the previous run's value.
    SetResult(s_sIdHTTPReplyStatus, QString());
    SocketTarget target;
    const QString sURI = TextInput(*this, s_sIdRequestURI);
    const QString sHost = TextInput(*this, s_sIdRequestHost);
    if (!ReadSocketTarget(*this, s_sIdRequestTimeout, target) || sURI.isEmpty() || sHost.isEmpty())
        return true;
    const int iTimeout = target.iTimeout;
    const QByteArray request = MakeRequest(sURI, sHost);
    if (request.isEmpty())
        return true;

    QTcpSocket socket;
    // With a time-out of 0 the deadline expires at once, so the connect wait gets 0 ms.
    const QDeadlineTimer deadline(iTimeout);
    socket.connectToHost(target.address, target.iPort);
    // Connected only when the connection completed without error.
    if (!socket.waitForConnected(Remaining(deadline)) || socket.state() != QAbstractSocket::ConnectedState)
        return true;
    // Send and receive each have the whole time-out, as the socket options gave them.
    socket.write(request);
    if (!socket.waitForBytesWritten(iTimeout))
        return true;
    QByteArray reply;
    // Data that has already arrived is read without waiting. At most 1023 bytes are kept, and only
    // the first two fields are used.
    if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(iTimeout))
        reply = socket.read(1023);
    // abort drops the connection at once without waiting for the peer.
    socket.abort();
    SetResult(s_sIdHTTPReplyStatus, StatusFromReply(reply));
    return true;
}

// ---- DNS query ---------------------------------------------------------------

CTuvoDcCommandDNSQuery::CTuvoDcCommandDNSQuery() : CTuvoDcCommandThreaded(false)
{
    // Port 53 is preset as an input value, so a client need not set DestPort.
    SetParameter(s_sIdDestPort, QStringLiteral("53"), DIRECTION_INPUT);
}
CTuvoDcCommandDNSQuery::~CTuvoDcCommandDNSQuery() { WaitForWorker(); }

bool CTuvoDcCommandDNSQuery::ExecuteThreaded()
{
    // Both results are cleared first, so bad input, a send failure or a time-out leaves them
    // empty.
    SetResult(s_sIdDNSAnswerCode, QString());
    SetResult(s_sIdAnswerIPAddress, QString());
    SocketTarget target;
    const QString sDomain = TextInput(*this, s_sIdDomain);
    if (!ReadSocketTarget(*this, s_sIdQueryTimeout, target) || sDomain.isEmpty())
        return true;
    const QHostAddress &server = target.address;
    const int iPort = target.iPort;
    const int iTimeout = target.iTimeout;
    // TypeFromText("A") gives 1, so the query asks only for IPv4 address records.
    const QByteArray query = TuvoDcDns::MakeQuery(sDomain, TuvoDcDns::TypeFromText(QStringLiteral("A")));
    if (query.isEmpty())
        return true;

    QUdpSocket socket;
    // Port 0 lets the system pick the local port, and a short write counts as failure.
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), quint16(0)) || socket.writeDatagram(query, server, target.iPort) != query.size())
        return true;
    // One wait, bounded by the time-out; datagrams from elsewhere or for
    // another query are dropped and do not extend it.
    const QDeadlineTimer deadline(iTimeout);
    while (!deadline.hasExpired()) {
        // Datagrams already queued are handled before any wait, and each wait gets only what is
        // left of the deadline.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(Remaining(deadline)))
            break;
        while (socket.hasPendingDatagrams()) {
            // A larger datagram is cut to 1023 bytes, and ParseAnswer then fails if a record runs
            // past the cut.
            const QNetworkDatagram datagram = socket.receiveDatagram(1023);
            // ConvertV4MappedToIPv4 lets a sender reported as ::ffff:a.b.c.d match the IPv4
            // server.
            if (!datagram.isValid() || !datagram.senderAddress().isEqual(server, QHostAddress::ConvertV4MappedToIPv4)
                || datagram.senderPort() != iPort)
                continue;
            const TuvoDcDns::Answer answer = TuvoDcDns::ParseAnswer(datagram.data());
            if (!answer.bValid)
                continue;
            // The first valid reply ends the probe. NXDOMAIN, for example, sets the code to 3 and
            // leaves the address empty.
            SetResult(s_sIdDNSAnswerCode, QString::number(answer.iResponseCode));
            SetResult(s_sIdAnswerIPAddress, answer.sAddress);
            return true;
        }
    }
    return true;
}

// ---- Proxy settings ----------------------------------------------------------

CTuvoDcCommandGetProxySettings::CTuvoDcCommandGetProxySettings(CIpHostInfo &rHostInfo)
    : CTuvoDcCommand(true), m_rHostInfo(rHostInfo)
{
}

void CTuvoDcCommandGetProxySettings::ExecuteCommand()
{
    CIpConfig config;
    // hostInfo(true) reads the settings anew. Every field is then copied into the CIpHostInfo held
    // by reference, so others holding it see the refreshed values.
    const CIpHostInfo fresh = config.hostInfo(true);
    m_rHostInfo.setProxyRead(fresh.isProxyRead());
    m_rHostInfo.setProxyEnabled(fresh.isProxyEnabled());
    m_rHostInfo.setHttpProxy(fresh.httpProxyHost(), fresh.httpProxyPort());
    m_rHostInfo.setHttpsProxy(fresh.httpsProxyHost(), fresh.httpsProxyPort());
    m_rHostInfo.setFtpProxy(fresh.ftpProxyHost(), fresh.ftpProxyPort());
    m_rHostInfo.setGopherProxy(fresh.gopherProxyHost(), fresh.gopherProxyPort());
    m_rHostInfo.setSocksProxy(fresh.socksProxyHost(), fresh.socksProxyPort());
    // Results are set only when the settings were read. Ports are written as decimal text whatever
    // the host text is.
    if (m_rHostInfo.isProxyRead()) {
        SetResult(s_sIdProxyEnabled, m_rHostInfo.isProxyEnabled() ? s_sTrue : s_sFalse);
        SetResult(s_sIdHTTPProxy, m_rHostInfo.httpProxyHost());
        SetResult(s_sIdSecureProxy, m_rHostInfo.httpsProxyHost());
        SetResult(s_sIdFTPProxy, m_rHostInfo.ftpProxyHost());
        SetResult(s_sIdGopherProxy, m_rHostInfo.gopherProxyHost());
        SetResult(s_sIdSocksProxy, m_rHostInfo.socksProxyHost());
        SetResult(s_sIdHTTPPort, QString::number(m_rHostInfo.httpProxyPort()));
        SetResult(s_sIdSecurePort, QString::number(m_rHostInfo.httpsProxyPort()));
        SetResult(s_sIdFTPPort, QString::number(m_rHostInfo.ftpProxyPort()));
        SetResult(s_sIdGopherPort, QString::number(m_rHostInfo.gopherProxyPort()));
        SetResult(s_sIdSocksPort, QString::number(m_rHostInfo.socksProxyPort()));
    }
    // The command succeeds exactly when the settings could be read.
    FinishExecution(m_rHostInfo.isProxyRead());
}

// ---- Packages ----------------------------------------------------------------

CTuvoDcHostProbeNode::CTuvoDcHostProbeNode(const QString &rsID, CTuvoDcCommand &rCommand, const QStringList &rInputs,
                                           const QStringList &rResults)
    : CTuvoDcFunctionNode(rsID)
{
    // Each name gets one bound child, inputs first and then results, in list order. A name counts
    // as an input when rInputs contains it.
    for (const QString &rsName : rInputs + rResults) {
        const bool bInput = rInputs.contains(rsName);
        AddChild(m_Parameters.Add(rsName, rCommand, bInput ? ACCESS_READ_WRITE : ACCESS_READ_ONLY,
                                  rsName == s_sIdDestIPAddress));
    }
}

// The children are member objects, so they are removed from the node before those members are
// destroyed.
CTuvoDcHostProbeNode::~CTuvoDcHostProbeNode() { RemoveAllChildren(); }

// m_Echo is declared before m_ICMPEcho, so the command already exists when the node's constructor
// binds to it.
CTuvoDcHostLayer3ForwardingPackage::CTuvoDcHostLayer3ForwardingPackage()
    : CTuvoDcDataPackage(s_sIdLayer3Forwarding, UPDATEMODE_BUILD_ONCE),
      m_ICMPEcho(s_sIdICMPEcho, m_Echo, {s_sIdEchoTimeout, s_sIdDestIPAddress}, {s_sIdEchoReply}),
      m_Builder(*this)
{
    // The builder is a member, so the pointer stays valid for the package's whole life.
    SetDataTreeBuilder(&m_Builder);
    AddChild(m_ICMPEcho);
}

CTuvoDcHostLayer3ForwardingPackage::~CTuvoDcHostLayer3ForwardingPackage() { RemoveAllChildren(); }

// m_Http, m_Dns and m_Proxy are declared before the nodes and proxy parameters that bind to them,
// so each command exists first.
CTuvoDcHostInternetConfigPackage::CTuvoDcHostInternetConfigPackage(CIpHostInfo &rHostInfo)
    : CTuvoDcDataPackage(s_sIdInternetConfig, UPDATEMODE_BUILD_ONCE),
      m_Proxy(rHostInfo),
      m_HTTPRequest(s_sIdHTTPRequest, m_Http,
                    {s_sIdDestIPAddress, s_sIdDestPort, s_sIdRequestURI, s_sIdRequestTimeout, s_sIdRequestHost},
                    {s_sIdHTTPReplyStatus}),
      m_DNSQuery(s_sIdDNSQuery, m_Dns, {s_sIdDestIPAddress, s_sIdDestPort, s_sIdDomain, s_sIdQueryTimeout},
                 {s_sIdDNSAnswerCode, s_sIdAnswerIPAddress}),
      m_Builder(*this)
{
    SetDataTreeBuilder(&m_Builder);
    AddChild(m_HTTPRequest);
    AddChild(m_DNSQuery);
    // The eleven proxy values become read-only children bound to m_Proxy, the command that sets
    // them as results.
    for (const QString *pName : {&s_sIdProxyEnabled, &s_sIdHTTPProxy, &s_sIdSecureProxy, &s_sIdFTPProxy,
                                 &s_sIdGopherProxy, &s_sIdSocksProxy, &s_sIdHTTPPort, &s_sIdSecurePort, &s_sIdFTPPort,
                                 &s_sIdGopherPort, &s_sIdSocksPort})
        AddChild(m_ProxyParameters.Add(*pName, m_Proxy, ACCESS_READ_ONLY));
}

CTuvoDcHostInternetConfigPackage::~CTuvoDcHostInternetConfigPackage() { RemoveAllChildren(); }
