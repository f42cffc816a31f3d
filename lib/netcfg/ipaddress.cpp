/*
 * Stores an IPv4 address in QHostAddress together with a prefix length and a validity flag, and
 * derives masks and subnet addresses from them. Text parsing splits off an optional "/prefix",
 * hands the address to QHostAddress and accepts only IPv4. Dotted masks become prefixes by
 * counting contiguous one bits. A stored prefix of 0 means none was given, and every derived value
 * (netmask, mask text, subnet hosts) then uses the classful length of the first octet.
 * CIpAddressList parses separated text into addresses and joins them back.
 */
#include "lib/netcfg/ipaddress.h"

#include <QRegExp>
#include <QStringList>

namespace {

quint32 maskOf(quint8 prefix)
{
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Prefix 24
    // gives 0xFFFFFF00.
    if (prefix == 0)
        return 0;
    if (prefix >= 32)
        return 0xFFFFFFFFu;
    return 0xFFFFFFFFu << (32 - prefix);
}

// The number as atoi reads it: leading digits, 0 when none; capped at 255 so
// that an absurd prefix stays absurd rather than wrapping into range.
quint8 leadingPrefix(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    int n = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        n = n * 10 + (text.at(i).unicode() - '0');
        // For "300" the value runs 3, 30, 300 and returns 255; "24x" gives 24.
        if (n > 255)
            return 255;
    }
    return quint8(n);
}

} // namespace

CIpAddress::CIpAddress() = default;

CIpAddress::CIpAddress(const QString &text)
{
    setAddress(text);
}

CIpAddress::CIpAddress(const QString &text, const QString &mask)
{
    setAddress(text);
    setMask(mask);
}

CIpAddress::CIpAddress(quint32 value) : QHostAddress(value), m_valid(true) {}

CIpAddress::CIpAddress(quint32 value, quint8 prefix) : QHostAddress(value), m_prefix(prefix), m_valid(true) {}

// An address that is not IPv4 becomes value 0 but is still marked valid; the prefix stays 0.
CIpAddress::CIpAddress(const QHostAddress &address)
    : QHostAddress(address.protocol() == QAbstractSocket::IPv4Protocol ? address.toIPv4Address() : 0u)
    , m_valid(true)
{
}

CIpAddress::~CIpAddress() = default;

CIpAddress &CIpAddress::operator=(quint32 value)
{
    QHostAddress::setAddress(value);
    // Assigning a bare value drops any stored prefix.
    m_prefix = 0;
    m_valid = true;
    return *this;
}

void CIpAddress::setAddress(const QString &text)
{
    // Empty text leaves the address, the prefix and the validity unchanged.
    if (text.isEmpty())
        return;
    QString address = text;
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        m_prefix = leadingPrefix(text.mid(slash + 1));
        address = text.left(slash);
    } else {
        m_prefix = 0;
    }
    QHostAddress parsed;
    if (parsed.setAddress(address.trimmed()) && parsed.protocol() == QAbstractSocket::IPv4Protocol) {
        QHostAddress::setAddress(parsed.toIPv4Address());
        m_valid = true;
    } else {
        // After clear the address is null, so value returns 0.
        clear();
        m_prefix = 0;
        m_valid = false;
    }
}

void CIpAddress::setAddress(quint32 value, quint8 prefix)
{
    QHostAddress::setAddress(value);
    m_prefix = prefix;
    m_valid = true;
}

void CIpAddress::setMask(const QString &mask)
{
    m_prefix = prefixFromMask(mask);
}

quint8 CIpAddress::prefixFromMask(const QString &mask)
{
    if (mask.isEmpty())
        return 0;
    QHostAddress parsed;
    if (!parsed.setAddress(mask.trimmed()) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        return 0;
    quint32 bits = parsed.toIPv4Address();
    while (bits && !(bits & 1))
        bits >>= 1;
    quint8 ones = 0;
    while (bits) {
        if (!(bits & 1))
            return 0; // a hole: not a contiguous mask
        ++ones;
        bits >>= 1;
    }
    return ones;
}

quint32 CIpAddress::value() const
{
    // A cleared address, or one that is not IPv4, reads as 0.
    return protocol() == QAbstractSocket::IPv4Protocol ? toIPv4Address() : 0u;
}

quint8 CIpAddress::classfulPrefixLength() const
{
    const quint32 first = value() >> 24;
    if (first >= 1 && first <= 127)
        return 8;
    if (first >= 128 && first <= 191)
        return 16;
    if (first >= 192 && first <= 223)
        return 24;
    // A first octet of 0, or from 224 up, gets 32.
    return 32;
}

quint8 CIpAddress::prefixLength() const
{
    return m_prefix ? m_prefix : classfulPrefixLength();
}

quint32 CIpAddress::netmask() const
{
    return maskOf(prefixLength());
}

QString CIpAddress::maskText() const
{
    return maskTextFromPrefix(prefixLength());
}

QString CIpAddress::maskTextFromPrefix(quint8 prefix)
{
    const quint32 m = maskOf(prefix);
    // Prefix 20 gives 255.255.240.0.
    return QStringLiteral("%1.%2.%3.%4").arg(m >> 24).arg((m >> 16) & 255).arg((m >> 8) & 255).arg(m & 255);
}

QString CIpAddress::toString(bool withPrefix) const
{
    if (!m_valid)
        return QString();
    QString text = QHostAddress(value()).toString();
    if (withPrefix)
        text += QLatin1Char('/') + QString::number(prefixLength());
    return text;
}

bool CIpAddress::isEqual(const CIpAddress &other, bool ignorePrefix) const
{
    return value() == other.value() && (ignorePrefix || m_prefix == other.m_prefix);
}

CIpAddress CIpAddress::network() const
{
    // The network address keeps no stored prefix.
    return CIpAddress(value() & netmask(), 0);
}

CIpAddress CIpAddress::firstHost() const
{
    return CIpAddress((value() & netmask()) + 1, m_prefix);
}

CIpAddress CIpAddress::lastHost() const
{
    return CIpAddress(((value() & netmask()) | ~netmask()) - 1, prefixLength());
}

CIpAddress CIpAddress::nextHost() const
{
    if (*this == lastHost())
        return firstHost();
    return CIpAddress(value() + 1, prefixLength());
}

int CIpAddress::check(bool hostAddress) const
{
    // A host prefix must lie in 4 to 30; any other address allows up to 32. A prefix that was
    // never stored is not checked.
    if (m_prefix != 0 && (hostAddress ? (m_prefix < 4 || m_prefix > 30) : m_prefix > 32))
        return CheckBadPrefix;
    const quint32 v = value();
    if (hostAddress) {
        // A host may not lie in network 0, in 127 or from 224 up, and its last octet may be
        // neither 0 nor 255, whatever the prefix.
        const quint32 first = v >> 24, last = v & 255;
        if (first == 0 || first == 127 || first > 223 || last == 0 || last == 255)
            return CheckBadAddress;
    }
    if (v == 0 || v == 0xFFFFFFFFu)
        return CheckBadAddress;
    return CheckOk;
}

const CIpAddress &CIpAddress::null()
{
    // Built once on the first call and shared by every caller.
    static const CIpAddress none;
    return none;
}

CIpAddressList::CIpAddressList(const QString &text)
{
    fromString(text);
}

CIpAddressList &CIpAddressList::operator=(const CIpAddress &address)
{
    m_list.clear();
    m_list.append(address);
    return *this;
}

void CIpAddressList::fromString(const QString &text)
{
    m_list.clear();
    const QRegExp separators(QStringLiteral(",| |;"));
    // Empty pieces from runs of separators are skipped, so "a, b" gives two entries. A piece that
    // does not parse is kept as a not-valid address.
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts))
        m_list.append(CIpAddress(piece));
}

QString CIpAddressList::join(const QString &separator, bool withPrefix) const
{
    QStringList texts;
    // Not-valid addresses join as empty texts.
    for (const CIpAddress &a : m_list)
        texts << a.toString(withPrefix);
    return texts.join(separator);
}
