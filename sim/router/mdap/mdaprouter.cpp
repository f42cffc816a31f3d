/*
 * Runs one simulated MDAP router on a UDP multicast group and answers the requests it receives
 * there. start binds the port and joins the group on the chosen interfaces. readPending keeps only
 * datagrams that arrive on those interfaces and come from other hosts, then passes each one to
 * handle. handle validates the datagram with parseRequest and builds a reply that repeats the
 * request's method and version. ANT-SEARCH is answered whatever its target; every other method
 * needs a matching TO-ANT and, when a login is required, valid credentials. INFO is served in
 * chunks here, and other methods go to handleMore.
 */
#include <QThread>
#include "sim/router/mdap/mdaprouter.h"

#include <QMap>
#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace {

// The parsed form of one request datagram; valid stays false unless parseRequest gets all the way
// through it.
struct Request {
    bool valid = false;
    bool resend = false;
    QByteArray method;
    int version = 0;
    QMap<QByteArray, QByteArray> fields;
    QByteArray content;
};

// The last two bytes must be the checksum of everything before them, or the datagram is rejected;
// for the body "AB" that means the two bytes "03".
Request parseRequest(const QByteArray &datagram)
{
    Request r;
    if (datagram.size() < 4)
        return r;
    const QByteArray body = datagram.left(datagram.size() - 2);
    if (MdapRouterSim::checksum(body) != datagram.right(2))
        return r;
    QByteArray text = body;
    // The 13-character "RESEND-REPLY-" prefix is taken off and remembered, so the rest is parsed
    // like a normal request.
    if (text.startsWith("RESEND-REPLY-")) {
        r.resend = true;
        text = text.mid(13);
    }
    // Header and content are split at the first blank line; without one, the whole text is header
    // and the content is empty.
    const int split = text.indexOf("\r\n\r\n");
    const QByteArray header = split < 0 ? text : text.left(split);
    r.content = split < 0 ? QByteArray() : text.mid(split + 4);
    const QList<QByteArray> lines = header.split('\n');
    if (lines.isEmpty())
        return r;
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    // The first line must be exactly "METHOD MDAP/x.y", and the version token must be 8 characters
    // long, as "MDAP/1.2" is.
    if (first.size() != 2 || !first.at(1).startsWith("MDAP/") || first.at(1).size() != 8)
        return r;
    r.method = first.at(0);
    // For "MDAP/1.2" this takes the digits at index 5 and 7: 1*10 + 2 = 12.
    r.version = (first.at(1).at(5) - '0') * 10 + (first.at(1).at(7) - '0');
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        // One header line without a name before a colon rejects the whole request. Names are
        // upper-cased so lookups ignore case, and a repeated name keeps its last value.
        if (colon <= 0)
            return r;
        r.fields.insert(line.left(colon).trimmed().toUpper(), line.mid(colon + 1).trimmed());
    }
    r.valid = true;
    return r;
}

// Turns the two-digit form back into text: 12 becomes "MDAP/1.2". The reply head uses it to echo
// the request's version.
QByteArray versionText(int version)
{
    return "MDAP/" + QByteArray::number(version / 10) + '.' + QByteArray::number(version % 10);
}

} // namespace

MdapRouterSim::MdapRouterSim(const Identity &identity, QObject *parent)
    : QObject(parent), m_gateway(std::make_unique<IgdGatewaySim>(
                           IgdGatewaySim::Identity{identity.antId, identity.antName, identity.tpVersion})),
      m_id(identity)
{
    // These are the default INFO lines; the two address lines start out empty.
    m_info = {{QStringLiteral("ANT-NAME"), identity.antName}, {QStringLiteral("IP_MAIN"), QString()},
              {QStringLiteral("IPMASK_MAIN"), QString()}};
    connect(&m_socket, &QUdpSocket::readyRead, this, &MdapRouterSim::readPending);
}

MdapRouterSim::~MdapRouterSim() = default;

// XORs every byte and prints the result as two upper-case hex digits, zero-padded: 0x41 ^ 0x42 =
// 0x03 gives "03".
QByteArray MdapRouterSim::checksum(const QByteArray &bytes)
{
    unsigned char sum = 0;
    for (char c : bytes)
        sum ^= static_cast<unsigned char>(c);
    return QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
}

bool MdapRouterSim::start(quint16 port, const QHostAddress &group, const QList<QHostAddress> &onlyOn)
{
    m_port = port;
    m_group = group;
    // The sharing flags let other sockets on the same host bind this port as well.
    if (!m_socket.bind(QHostAddress(QHostAddress::AnyIPv4), port,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return false;
    // A namespace made a moment ago may not list its links yet; try again
    // for a short, bounded while before giving up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // At most 20 tries, 50 ms apart, so start can block for about one second.
        if (joinGroupOnInterfaces(group, onlyOn))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool MdapRouterSim::joinGroupOnInterfaces(const QHostAddress &group, const QList<QHostAddress> &onlyOn)
{
    // The list is rebuilt on every try, so an earlier failed try leaves no stale indexes behind.
    m_interfaces.clear();
    bool joined = false;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        bool take = false;
        QHostAddress first;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // With an empty list, any interface that has an IPv4 address qualifies; interfaces
            // that have only IPv6 addresses never do.
            if (onlyOn.isEmpty() || onlyOn.contains(e.ip()))
                take = true;
        }
        if (!take || !(iface.flags() & QNetworkInterface::IsUp))
            continue;
        if (m_socket.joinMulticastGroup(group, iface)) {
            // readPending drops every datagram whose interface index is missing from this list.
            m_interfaces << iface.index();
            joined = true;
        }
    }
    // True as soon as the group was joined on at least one interface.
    return joined;
}

void MdapRouterSim::stop()
{
    m_socket.close();
    m_interfaces.clear();
}

void MdapRouterSim::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = m_socket.receiveDatagram();
        if (!m_interfaces.contains(int(d.interfaceIndex())))
            continue; // came in on an interface this router is not on
        if (m_down || isOwnAddress(d.senderAddress(), int(d.interfaceIndex())))
            continue; // rebooting, or the host's own datagram looped back on this wire
        handle(d.data(), d.senderAddress(), quint16(d.senderPort()), int(d.interfaceIndex()));
    }
}

// Each line becomes "KEY:value\r\n", and the checksum of the whole text is appended, so the INFO
// content carries its own checksum inside the datagram.
QByteArray MdapRouterSim::infoContent() const
{
    QByteArray text;
    for (const auto &line : m_info)
        text += line.first.toLatin1() + ':' + line.second.toLatin1() + "\r\n";
    return text + checksum(text);
}

void MdapRouterSim::handle(const QByteArray &datagram, const QHostAddress &from, quint16 fromPort, int ifIndex)
{
    if (datagram.startsWith("REPLY-"))
        return; // our own answers and other routers' come back on the group
    const Request r = parseRequest(datagram);
    if (!r.valid)
        return;
    // The request is counted and announced before the silent check, so a silent router still
    // records what it received.
    ++m_requests;
    m_lastRequest = QString::fromLatin1(datagram);
    emit requestReceived(QString::fromLatin1(r.method));
    if (m_silent)
        return;

    QByteArray head = "REPLY-" + r.method + ' ' + versionText(r.version) + "\r\n";
    // Names the requester's address and port, because the reply goes to the whole group and not to
    // the sender alone.
    const QByteArray toHost = "TO-HOST:" + from.toString().toLatin1() + ':' + QByteArray::number(fromPort) + "\r\n";
    if (r.method == "ANT-SEARCH") {
        QByteArray dgram = head;
        dgram += "ANT-ID:" + m_id.antId.toLatin1() + "\r\n";
        dgram += "ANT-NAME:" + m_id.antName.toLatin1() + "\r\n";
        if (!m_id.igdxVersion.isEmpty()) // routers without the IGD extension leave the line out
            dgram += "IGDX-VERSION:" + m_id.igdxVersion.toLatin1() + "\r\n";
        dgram += "MDAP-VERSION:" + QByteArray::number(m_id.mdapVersion / 10) + '.'
               + QByteArray::number(m_id.mdapVersion % 10) + "\r\n";
        dgram += toHost;
        dgram += "TP-VERSION:" + m_id.tpVersion.toLatin1() + "\r\n";
        reply(dgram + checksum(dgram), ifIndex);
        return;
    }
    if (r.fields.value("TO-ANT") != m_id.antId.toLatin1())
        return; // for another router
    QByteArray dgram = head + "ANT-ID:" + m_id.antId.toLatin1() + "\r\n";
    // An empty configured user accepts any USER-ID.
    const bool userOk = m_id.user.isEmpty() || r.fields.value("USER-ID") == m_id.user.toLatin1();
    // Credentials are checked only when a login is required and a password is set. On failure the
    // reply is SEQ-NR:-1 with no content.
    if (m_loginRequired && !m_id.password.isEmpty() &&
        (!userOk || r.fields.value("USER-PWD") != m_id.password.toLatin1())) {
        dgram += "SEQ-NR:-1\r\n" + toHost;
        reply(dgram + checksum(dgram), ifIndex);
        return;
    }
    if (r.method != "INFO") {
        handleMore(r.method, r.fields, r.content, r.resend, r.version, dgram, toHost, ifIndex);
        return;
    }
    // Only the first word of SEQ-NR counts. A missing or non-numeric value reads as 0, which the
    // offset below treats as 1.
    const int seq = r.fields.value("SEQ-NR").split(' ').first().toInt();
    const QByteArray content = infoContent();
    // A chunk size of zero or less selects the default: 344 bytes below version 11, 1016 bytes
    // from version 11 on.
    const int chunk = m_chunk > 0 ? m_chunk : (r.version < 11 ? 344 : 1016);
    // Sequence numbers start at 1: seq 2 with a 1016-byte chunk starts at offset 1016.
    const int offset = (qMax(seq, 1) - 1) * chunk;
    if (offset >= content.size()) {
        dgram += "SEQ-NR:-11\r\n" + toHost; // no more data
        reply(dgram + checksum(dgram), ifIndex);
        return;
    }
    const QByteArray part = content.mid(offset, chunk);
    // With 1500 bytes of content, seq 2 takes the remaining 484 bytes, and 1016 + 484 >= 1500
    // marks it DONE.
    const bool last = offset + part.size() >= content.size();
    // The blank line separates header from content, the same split parseRequest looks for.
    dgram += "SEQ-NR:" + QByteArray::number(seq) + (last ? " DONE" : "") + "\r\n" + toHost + "\r\n" + part;
    reply(dgram + checksum(dgram), ifIndex);
}

void MdapRouterSim::reply(const QByteArray &datagram, int ifIndex)
{
    // The reply leaves on the interface the request came in on and is multicast to the group port.
    m_socket.setMulticastInterface(QNetworkInterface::interfaceFromIndex(ifIndex));
    m_socket.writeDatagram(datagram, m_group, m_port);
}
