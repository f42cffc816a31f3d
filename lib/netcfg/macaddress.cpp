/*
 * Holds six bytes and a valid flag that only setBytes sets. The text constructor parses with a
 * small scanner, trying '-' and then ':', and keeps the all-zero, not-valid default unless one
 * separator yields all six fields.
 */
#include "lib/netcfg/macaddress.h"

#include <cstring>

namespace {

// Reads six fields of one or two hex digits joined by sep, as the scan format
// "%2X-%2X-..." does; returns the number of fields converted.
int scanFields(const QString &text, QChar sep, unsigned char out[6])
{
    int i = 0, fields = 0;
    for (; fields < 6; ++fields) {
        if (fields > 0) {
            if (i >= text.size() || text.at(i) != sep)
                break;
            ++i;
        }
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        int value = 0, digits = 0;
        // At most two digits are read per field, so "001-..." reads 00 and then stops at '1',
        // where the separator is expected.
        while (digits < 2 && i < text.size()) {
            const ushort c = text.at(i).unicode();
            const int d = c >= '0' && c <= '9' ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                break;
            value = value * 16 + d;
            ++digits;
            ++i;
        }
        // A field with no hex digit ends the scan; "00-11-zz-..." converts two fields, so the
        // constructor rejects it.
        if (digits == 0)
            break;
        out[fields] = static_cast<unsigned char>(value);
    }
    return fields;
}

} // namespace

CMacAddress::CMacAddress() = default;

CMacAddress::CMacAddress(const unsigned char bytes[6])
{
    setBytes(bytes);
}

CMacAddress::CMacAddress(const QString &text)
{
    unsigned char parsed[6] = {0, 0, 0, 0, 0, 0};
    // A partial '-' scan may have written bytes into parsed. The ':' scan overwrites from field 0,
    // and parsed is used only when one of the scans reached 6.
    if (scanFields(text, QLatin1Char('-'), parsed) == 6 || scanFields(text, QLatin1Char(':'), parsed) == 6) {
        setBytes(parsed);
    }
}

CMacAddress::~CMacAddress() = default;

void CMacAddress::setBytes(const unsigned char bytes[6])
{
    std::memcpy(m_bytes, bytes, 6);
    m_valid = true;
}

bool CMacAddress::operator==(const CMacAddress &other) const
{
    return std::memcmp(m_bytes, other.m_bytes, 6) == 0;
}

QString CMacAddress::toString() const
{
    return QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", m_bytes[0], m_bytes[1], m_bytes[2], m_bytes[3],
                             m_bytes[4], m_bytes[5]);
}
