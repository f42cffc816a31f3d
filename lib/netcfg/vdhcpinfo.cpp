/*
 * Answers queries on the DHCP client's lease table, which is held as raw bytes: the domain name,
 * the DNS servers and the lease of a MAC address. The table is a 4-byte record count followed by
 * 44-byte records of 4-byte words, some of them offsets into the same buffer. word() and
 * recordCount() bound every read, and each query walks the records in order.
 */
#include "lib/netcfg/vdhcpinfo.h"

#include <cstring>

#include "lib/netcfg/ipaddress.h"
#include "platform/ip/ip.h"

namespace {

// The last field read in a record is the word at 40, so a record takes 40 + 4 = 44 bytes.
constexpr size_t kRecordSize = 44;
// Added to the table's second counts to give seconds since the Unix epoch; a stored 0 becomes
// 315532800.
constexpr qint64 kEpoch1980 = 315532800;

// The table's addresses are in network byte order.
QString dottedNetworkOrder(const unsigned char *p)
{
    return QStringLiteral("%1.%2.%3.%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
}

} // namespace

CVdhcpInfo::CVdhcpInfo()
{
    refresh(true);
}

CVdhcpInfo::~CVdhcpInfo() = default;

void CVdhcpInfo::refresh(bool force)
{
    // The old table is dropped before reading, so a failed read leaves none and hasTable() turns
    // false.
    const bool held = hasTable();
    m_table.clear();
    if (!held && !force)
        return;
    std::vector<BYTE> table;
    if (VdhcpReadTable(table) == ERROR_SUCCESS)
        m_table = table;
}

// Every offset and length inside the table is checked against its size: the
// table comes from a driver and is never trusted.
bool CVdhcpInfo::word(size_t offset, quint32 *value) const
{
    if (offset > m_table.size() || m_table.size() - offset < 4)
        return false;
    std::memcpy(value, m_table.data() + offset, 4); // little-endian on this platform
    return true;
}

int CVdhcpInfo::recordCount() const
{
    quint32 n = 0;
    if (!word(0, &n))
        return 0;
    // word() succeeded, so the size is at least 4. A 100-byte table fits (100 - 4) / 44 = 2
    // records, so a header claiming 5 still gives 2.
    const size_t fit = (m_table.size() - 4) / kRecordSize;
    return int(qMin<size_t>(n, fit));
}

QString CVdhcpInfo::domainName() const
{
    for (int i = 0; i < recordCount(); ++i) {
        const size_t rec = 4 + kRecordSize * size_t(i);
        quint32 length = 0, offset = 0;
        // The first record with a non-empty domain wins. An offset past the end ends the search
        // with an empty name rather than trying later records.
        if (!word(rec + 36, &length) || !word(rec + 40, &offset) || length == 0)
            continue;
        if (offset >= m_table.size())
            return QString();
        const char *start = reinterpret_cast<const char *>(m_table.data() + offset);
        const size_t room = m_table.size() - offset;
        // The name stops at its first NUL, at its stated length or at the table's end, whichever
        // comes first: a length of 10 with 6 bytes left reads at most 6.
        return QString::fromLatin1(start, int(strnlen(start, qMin<size_t>(room, length))));
    }
    return QString();
}

QString CVdhcpInfo::dnsServerText() const
{
    QString text;
    QList<QString> seen;
    for (int i = 0; i < recordCount(); ++i) {
        const size_t rec = 4 + kRecordSize * size_t(i);
        quint32 length = 0, offset = 0;
        if (!word(rec + 28, &length) || !word(rec + 32, &offset))
            continue;
        // The length is rounded up to whole addresses, so a length of 6 gives 2 entries; an entry
        // running past the end stops this record's list.
        const size_t entries = (size_t(length) + 3) / 4;
        for (size_t e = 0; e < entries; ++e) {
            const size_t at = size_t(offset) + 4 * e;
            if (at > m_table.size() || m_table.size() - at < 4)
                break;
            const QString server = dottedNetworkOrder(m_table.data() + at);
            if (seen.contains(server))
                continue;
            if (seen.size() < 16)
                seen.append(server);
            text += server + QLatin1Char(',');
        }
    }
    return text;
}

bool CVdhcpInfo::leaseOf(const CMacAddress &mac, QString *server, QDateTime *leaseStart, QDateTime *leaseEnd) const
{
    for (int i = 0; i < recordCount(); ++i) {
        const size_t rec = 4 + kRecordSize * size_t(i);
        quint32 macOffset = 0, start = 0, end = 0;
        if (!word(rec, &macOffset) || !word(rec + 16, &start) || !word(rec + 20, &end))
            continue;
        // The MAC bytes are reached through an offset and are bounds-checked here. The server word
        // at rec + 24 lies within the record, which recordCount() keeps inside the table.
        if (macOffset > m_table.size() || m_table.size() - macOffset < 6)
            continue;
        if (std::memcmp(m_table.data() + macOffset, mac.bytes(), 6) != 0)
            continue;
        if (server)
            *server = dottedNetworkOrder(m_table.data() + rec + 24);
        if (leaseStart)
            *leaseStart = QDateTime::fromSecsSinceEpoch(qint64(start) + kEpoch1980);
        if (leaseEnd)
            *leaseEnd = QDateTime::fromSecsSinceEpoch(qint64(end) + kEpoch1980);
        return true;
    }
    return false;
}
