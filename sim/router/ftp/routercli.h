#pragma once
// The simulated router's CLI as far as NAT goes: a NAT table with a default
// inbound host that "nat" commands read and change, and "config save", which
// keeps a copy as the saved configuration.
#include <QList>
#include <QString>
#include <QStringList>

namespace simrouter {

struct NatEntry
{
    int protocol = 6; // IP protocol number: 6 TCP, 17 UDP
    QString insideAddr;
    quint16 insidePort = 0;
    QString outsideAddr = QStringLiteral("0.0.0.0");
    quint16 outsidePort = 0;
    bool upnp = false; // made by UPnP, not by the user

    bool operator==(const NatEntry &o) const
    {
        return protocol == o.protocol && insideAddr == o.insideAddr && insidePort == o.insidePort
               && outsideAddr == o.outsideAddr && outsidePort == o.outsidePort && upnp == o.upnp;
    }
};

// One reply: lines sent as "200- <line>", then "200 <last>".
struct CliReply
{
    QStringList lines;
    QString last;
};

class RouterCli
{
public:
    CliReply execute(const QString &command);

    QList<NatEntry> entries() const { return m_entries; }
    void addEntry(const NatEntry &entry) { m_entries.append(entry); }
    QString defServer() const { return m_defServer; }
    void setDefServer(const QString &address) { m_defServer = address; }

    QList<NatEntry> savedEntries() const { return m_savedEntries; }
    QString savedDefServer() const { return m_savedDefServer; }
    int saveCount() const { return m_saveCount; }

private:
    CliReply natList() const;
    CliReply natChange(const QStringList &words, bool create);
    CliReply natDefServer(const QStringList &words);
    static CliReply error(const QString &why);

    QList<NatEntry> m_entries;
    QString m_defServer; // empty: undefined
    QList<NatEntry> m_savedEntries;
    QString m_savedDefServer;
    int m_saveCount = 0;
};

} // namespace simrouter
