/*
 * Reads and writes fixed-size BOOTP datagrams and their 64-byte vendor area. CBootpDatagram reads
 * fixed offsets from a buffer of exact size (big-endian numbers, zero-terminated text) and writes
 * them back the same way. CBootpVendorArea keeps the raw vendor bytes, finds options by walking
 * code and length pairs after a four-byte cookie, and unpacks the sub-options of option 43 into
 * fields that check() tests. setBootLoaderFields builds that option and reparses it, so the raw
 * bytes and the fields agree.
 */
#include "lib/net/bootp/bootpdatagram.h"

#include <cstring>

namespace {

// Written at the start of the area by clear(); findOption starts reading after it.
const unsigned char kCookie[4] = {99, 130, 83, 99};
constexpr quint8 kVendorOption = 43;
constexpr quint8 kEnd = 255;

// Data bytes of each boot-loader sub-option, by code 5 to 12.
int subOptionLength(quint8 code)
{
    // Lengths for codes 5 to 12 in order, for example 16 for code 8; -1 for any other code, which
    // parse treats as bad.
    static const int lengths[] = {2, 3, 1, 16, 2, 12, 8, 1};
    return code >= 5 && code <= 12 ? lengths[code - 5] : -1;
}

quint32 get32(const unsigned char *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void put32(unsigned char *p, quint32 v)
{
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// A zero-terminated text field of n bytes (no terminator needed at the end).
QString textField(const unsigned char *p, int n)
{
    int len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return QString::fromLatin1(reinterpret_cast<const char *>(p), len);
}

void putText(unsigned char *p, int n, const QString &text)
{
    // At most n - 1 bytes, so at least one zero follows; the caller's buffer is already zeroed.
    const QByteArray bytes = text.toLatin1().left(n - 1);
    std::memcpy(p, bytes.constData(), size_t(bytes.size()));
}

} // namespace

// ---- vendor area ----

CBootpVendorArea::CBootpVendorArea() = default;

void CBootpVendorArea::parse(const unsigned char *bytes, int length)
{
    // The input is copied first because bytes may point at m_raw, which the reset below clears.
    unsigned char copy[size] = {};
    const int used = bytes ? qBound(0, length, size) : 0;
    if (used > 0)
        std::memcpy(copy, bytes, size_t(used)); // bytes may be this area's own
    *this = CBootpVendorArea();
    std::memcpy(m_raw, copy, sizeof m_raw);
    m_used = used;
    // Fewer than 5 bytes cannot hold the cookie and an option code.
    if (m_used < 5)
        return;
    QByteArray option;
    if (!findOption(kVendorOption, &option))
        return;
    if (option.size() < 2)
        return;
    // The option's data opens with the marker "KR"; sub-options start at offset 2.
    m_marker = option.at(0) == 'K' && option.at(1) == 'R';
    const auto *p = reinterpret_cast<const unsigned char *>(option.constData());
    int i = 2;
    while (i < option.size() && !m_bad) {
        const quint8 code = p[i++];
        if (code == kEnd)
            break;
        const int n = subOptionLength(code);
        // For example, a code 8 with 12 bytes left needs 16 and marks the area bad.
        if (n < 0 || i + n > option.size()) {
            m_bad = true; // unknown code, or data cut off by the option's end
            break;
        }
        unsigned char *target = nullptr;
        switch (code) {
        case 5: target = m_sub5; break;
        case 6: target = m_version; break;
        case 7: target = &m_flags; break;
        case 8: target = m_ident; break;
        case 9: target = m_sea; break;
        case 10: target = m_sub10; break;
        case 11: target = m_build; break;
        case 12: target = &m_sub12; break;
        }
        // target is set for every code reaching here, since subOptionLength accepts only 5 to 12.
        std::memcpy(target, p + i, size_t(n));
        i += n;
        // Duplicates count too; check() requires this count to equal subOptionCount.
        ++m_read;
    }
}

bool CBootpVendorArea::check() const
{
    if (m_used < 5 || m_read != subOptionCount || m_bad)
        return false;
    QByteArray option;
    if (findOption(kVendorOption, &option) && !m_marker)
        return false;
    // Sub-option 12 must hold 255, the value setBootLoaderFields writes.
    return m_version[0] != 0 && m_flags != 0 && m_sub12 == 255;
}

bool CBootpVendorArea::findOption(quint8 code, QByteArray *data) const
{
    // Options begin after the four cookie bytes.
    int i = 4;
    while (i < m_used) {
        const quint8 c = m_raw[i];
        if (c == kEnd)
            return false;
        if (i + 1 >= m_used)
            return false;
        const int n = m_raw[i + 1];
        // For example, with 10 bytes used, an option at 4 with length 5 needs 11 and ends the
        // search.
        if (i + 2 + n > m_used)
            return false; // the length runs past the area: trust nothing behind it
        if (c == code) {
            if (data)
                *data = bytes(m_raw + i + 2, n);
            return true;
        }
        i += 2 + n;
    }
    return false;
}

void CBootpVendorArea::clear()
{
    std::memset(m_raw, 0, sizeof m_raw);
    std::memcpy(m_raw, kCookie, 4);
    m_used = 4;
}

bool CBootpVendorArea::addOption(quint8 code, const QByteArray &data)
{
    // Code, length byte and data must fit in the area; the length byte limits data to 255.
    if (data.size() > 255 || m_used + 2 + data.size() > size)
        return false;
    m_raw[m_used] = code;
    m_raw[m_used + 1] = uchar(data.size());
    std::memcpy(m_raw + m_used + 2, data.constData(), size_t(data.size()));
    m_used += 2 + data.size();
    return true;
}

bool CBootpVendorArea::addEnd()
{
    if (m_used >= size)
        return false;
    m_raw[m_used++] = kEnd;
    return true;
}

QString CBootpVendorArea::buildText() const
{
    // 255 in the first build byte means unknown; only the first five of its eight bytes are shown.
    if (m_build[0] == 255)
        return QStringLiteral("?");
    QStringList parts;
    for (int i = 0; i < 5; ++i)
        parts << QString::number(m_build[i]);
    return parts.join(QLatin1Char('.'));
}

QString CBootpVendorArea::identification() const
{
    return textField(m_ident, 16);
}

void CBootpVendorArea::setBootLoaderFields(const BootLoaderFields &f)
{
    QByteArray option("KR");
    auto add = [&option](quint8 code, const void *data, int n) {
        option.append(char(code));
        option.append(static_cast<const char *>(data), n);
    };
    const unsigned char sub5[2] = {uchar(f.subOption5 >> 8), uchar(f.subOption5)};
    const unsigned char sea[2] = {uchar(f.seaVersion >> 8), uchar(f.seaVersion)};
    unsigned char ident[16] = {};
    // Up to 16 Latin-1 bytes, zero-padded.
    const QByteArray id = f.identification.toLatin1().left(16);
    std::memcpy(ident, id.constData(), size_t(id.size()));
    const unsigned char end = 255;
    add(5, sub5, 2);
    add(6, f.version, 3);
    add(7, &f.flags, 1);
    add(8, ident, 16);
    add(9, sea, 2);
    add(10, f.subOption10, 12);
    add(11, f.build, 8);
    add(12, &end, 1);
    // Resets the area to the cookie alone, dropping earlier options. The new option is 2 + 8 codes
    // + 45 data bytes = 55; with its header, the cookie and the end byte the area uses 62 bytes.
    clear();
    addOption(kVendorOption, option);
    addEnd();
    // Reparsed so the unpacked fields match the raw bytes just built.
    parse(m_raw, m_used);
}

// ---- datagram ----

CBootpDatagram::CBootpDatagram()
{
    // A new datagram starts with a vendor area holding only the cookie.
    m_vend.clear();
}

CBootpDatagram::CBootpDatagram(const QByteArray &bytes)
    : CBootpDatagram(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size())
{
}

CBootpDatagram::CBootpDatagram(const unsigned char *p, int length)
{
    m_valid = false;
    // Only a buffer of exactly the datagram size is read; anything else leaves it invalid.
    if (!p || length != size)
        return;
    m_op = p[0];
    m_htype = p[1];
    m_hlen = p[2];
    if (m_op != Request && m_op != Reply)
        return;
    // Only hardware type 1 with six-byte addresses is accepted.
    if (m_htype != 1 || m_hlen != 6)
        return;
    m_hops = p[3];
    m_xid = get32(p + 4);
    m_secs = quint16(p[8] << 8 | p[9]);
    m_flags = quint16(p[10] << 8 | p[11]);
    m_ciaddr = get32(p + 12);
    m_yiaddr = get32(p + 16);
    m_siaddr = get32(p + 20);
    m_giaddr = get32(p + 24);
    std::memcpy(m_chaddr, p + 28, 16);
    // Text fields at fixed offsets: sname 44 to 107, file 108 to 235; the vendor area starts at
    // 236.
    m_sname = textField(p + 44, 64);
    m_file = textField(p + 108, 128);
    m_vend.parse(p + 236, 64);
    m_valid = true;
}

void CBootpDatagram::setChaddr(const QByteArray &bytes)
{
    std::memset(m_chaddr, 0, sizeof m_chaddr);
    const int n = qMin(bytes.size(), 16);
    std::memcpy(m_chaddr, bytes.constData(), size_t(n));
    // The address length follows the given bytes, capped at 16.
    m_hlen = quint8(n);
}

QByteArray CBootpDatagram::toByteArray() const
{
    // Zeroed, so the text fields that putText writes stay terminated.
    unsigned char p[size] = {};
    p[0] = m_op;
    p[1] = m_htype;
    p[2] = m_hlen;
    p[3] = m_hops;
    put32(p + 4, m_xid);
    p[8] = uchar(m_secs >> 8);
    p[9] = uchar(m_secs);
    p[10] = uchar(m_flags >> 8);
    p[11] = uchar(m_flags);
    put32(p + 12, m_ciaddr);
    put32(p + 16, m_yiaddr);
    put32(p + 20, m_siaddr);
    put32(p + 24, m_giaddr);
    std::memcpy(p + 28, m_chaddr, 16);
    putText(p + 44, 64, m_sname);
    putText(p + 108, 128, m_file);
    const QByteArray vend = m_vend.raw();
    std::memcpy(p + 236, vend.constData(), 64);
    return QByteArray(reinterpret_cast<const char *>(p), size);
}
