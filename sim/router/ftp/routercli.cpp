/*
 * Executes text commands against the simulated router's NAT table and default inbound host.
 * execute splits a command on spaces and hands "nat list", "nat create", "nat delete" and "nat
 * defserver" to private handlers. It handles "config save" itself by copying the live table and
 * default server into the saved copy. Every handler returns a CliReply whose last line carries the
 * result, and failures go into that same last line as "ERROR: ..." text. The anonymous-namespace
 * helpers check protocols, ports and addresses before anything in the table changes.
 */
#include "sim/router/ftp/routercli.h"

#include <QHostAddress>
#include <QMap>

namespace simrouter {

namespace {

// Only IPv4 passes, and the result is QHostAddress's own text form, so entries are stored and
// compared in one canonical spelling rather than as typed.
bool parseAddress(const QString &text, QString &out)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    out = address.toString();
    return true;
}

// Base 10 only; 0 and anything above 65535 fail, so "70000" is refused even though toUInt itself
// accepts it.
bool parsePort(const QString &text, quint16 &out)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value < 1 || value > 65535)
        return false;
    out = static_cast<quint16>(value);
    return true;
}

// Case-insensitive: "TCP", "tcp" and "6" give 6, and "udp" or "17" give 17. Anything else, such as
// "ICMP", fails and leaves out untouched.
bool parseProtocol(const QString &text, int &out)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("tcp") || lower == QLatin1String("6"))
        out = 6;
    else if (lower == QLatin1String("udp") || lower == QLatin1String("17"))
        out = 17;
    else
        return false;
    return true;
}

} // namespace

// The reply has no body lines, only the message in the final line, which always contains "CLI
// command failed".
CliReply RouterCli::error(const QString &why)
{
    return CliReply{{}, QStringLiteral("ERROR: CLI command failed: ") + why};
}

CliReply RouterCli::execute(const QString &command)
{
    // SkipEmptyParts makes repeated spaces harmless, so "nat  list" still lists; an empty command
    // gives no words and ends as unknown.
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 2 && words[0] == QLatin1String("nat")) {
        // "nat list" takes no arguments; "nat list x" falls through to the unknown-command reply.
        if (words[1] == QLatin1String("list") && words.size() == 2)
            return natList();
        if (words[1] == QLatin1String("create"))
            return natChange(words, true);
        if (words[1] == QLatin1String("delete"))
            return natChange(words, false);
        if (words[1] == QLatin1String("defserver"))
            return natDefServer(words);
    }
    // This must match exactly, so "config save now" is unknown. The saved copy changes only here,
    // never on create or delete.
    if (words == QStringList{QStringLiteral("config"), QStringLiteral("save")}) {
        m_savedEntries = m_entries;
        m_savedDefServer = m_defServer;
        ++m_saveCount;
        return CliReply{{}, QStringLiteral("Configuration saved")};
    }
    // Unknown commands use a different prefix from error(), so their text lacks "CLI command
    // failed".
    return CliReply{{}, QStringLiteral("ERROR: unknown CLI command: ") + command};
}

CliReply RouterCli::natList() const
{
    CliReply reply;
    reply.lines << QStringLiteral("Index Prot Inside Outside Type");
    // Indexes are 1-based and worked out while listing, so they shift after a delete instead of
    // being stored with the entry.
    int index = 1;
    for (const NatEntry &e : m_entries) {
        reply.lines << QStringLiteral("%1 %2 %3:%4 %5:%6 %7")
                           .arg(index++)
                           .arg(e.protocol)
                           .arg(e.insideAddr)
                           .arg(e.insidePort)
                           .arg(e.outsideAddr)
                           .arg(e.outsidePort)
                           .arg(e.upnp ? QStringLiteral("UPnP template") : QStringLiteral("template"));
    }
    // The count goes in the final "200 " line, for example "1 entries" for one entry and "0
    // entries" for an empty table.
    reply.last = QStringLiteral("%1 entries").arg(m_entries.size());
    return reply;
}

CliReply RouterCli::natChange(const QStringList &words, bool create)
{
    QMap<QString, QString> args;
    // Every word from the third on must be key=value. eq <= 0 rejects both a word with no '=' and
    // an empty key such as "=80".
    for (int i = 2; i < words.size(); ++i) {
        const int eq = words[i].indexOf(QLatin1Char('='));
        if (eq <= 0)
            return error(QStringLiteral("bad argument ") + words[i]);
        const QString key = words[i].left(eq);
        // A key given twice fails even when both values agree.
        if (args.contains(key))
            return error(QStringLiteral("argument given twice: ") + key);
        args.insert(key, words[i].mid(eq + 1));
    }
    const QStringList required{QStringLiteral("protocol"), QStringLiteral("inside_port"),
                               QStringLiteral("inside_addr"), QStringLiteral("outside_addr"),
                               QStringLiteral("outside_port")};
    QStringList sortedRequired = required;
    sortedRequired.sort();
    // Comparing sorted key lists lets the five keys come in any order, while an extra, missing or
    // misspelled key fails.
    if (args.keys() != sortedRequired) // QMap keys come sorted
        return error(QStringLiteral("arguments must be ") + required.join(QLatin1Char(' ')));

    NatEntry entry;
    // Any bad value gives the same "bad value" reply without naming which argument failed, and the
    // table stays unchanged.
    if (!parseProtocol(args.value(QStringLiteral("protocol")), entry.protocol)
        || !parsePort(args.value(QStringLiteral("inside_port")), entry.insidePort)
        || !parsePort(args.value(QStringLiteral("outside_port")), entry.outsidePort)
        || !parseAddress(args.value(QStringLiteral("inside_addr")), entry.insideAddr)
        || !parseAddress(args.value(QStringLiteral("outside_addr")), entry.outsideAddr))
        return error(QStringLiteral("bad value"));

    // Create matches on protocol, outside address and outside port only, so a second create with
    // the same outside side but another inside host is refused as "entry exists". Delete needs all
    // five values to match and removes only the first such entry.
    for (int i = 0; i < m_entries.size(); ++i) {
        const NatEntry &e = m_entries[i];
        const bool sameOutside = e.protocol == entry.protocol && e.outsidePort == entry.outsidePort
                                 && e.outsideAddr == entry.outsideAddr;
        if (create && sameOutside)
            return error(QStringLiteral("entry exists"));
        if (!create && sameOutside && e.insideAddr == entry.insideAddr && e.insidePort == entry.insidePort) {
            m_entries.removeAt(i);
            return CliReply{{}, QStringLiteral("OK")};
        }
    }
    // Reaching this point on delete means no entry matched all five values.
    if (!create)
        return error(QStringLiteral("no such entry"));
    // New entries go at the end with upnp false, so "nat list" shows them as "template".
    m_entries.append(entry);
    return CliReply{{}, QStringLiteral("OK")};
}

CliReply RouterCli::natDefServer(const QStringList &words)
{
    // With no argument the current value is reported, "undefined" when it is empty.
    if (words.size() == 2) {
        return CliReply{{}, QStringLiteral("Default server address ")
                                + (m_defServer.isEmpty() ? QStringLiteral("undefined") : m_defServer)};
    }
    if (words.size() == 3 && words[2].startsWith(QLatin1String("addr="))) {
        const QString value = words[2].mid(5);
        if (value == QLatin1String("0")) { // no default inbound host
            m_defServer.clear();
            return CliReply{{}, QStringLiteral("OK")};
        }
        QString address;
        if (!parseAddress(value, address))
            return CliReply{{}, QStringLiteral("ERROR: unknown address ") + value};
        m_defServer = address == QLatin1String("0.0.0.0") ? QString() : address;
        return CliReply{{}, QStringLiteral("OK")};
    }
    return error(QStringLiteral("usage: nat defserver [addr=<address>]"));
}

} // namespace simrouter
