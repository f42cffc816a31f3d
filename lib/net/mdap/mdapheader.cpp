/*
 * Holds the state that MDAP requests and replies share, plus the codec helpers both sides use.
 * Header fields live in a QMap keyed by upper-cased name, so lookups ignore case and headerLines
 * emits the fields sorted by name. setField rejects any name or value that could split a header
 * line, and a refusal sets a flag that no setter clears. Content is stored with its two-character
 * XOR checksum appended. Method names, reply time-outs and the datagram and chunk limits come from
 * the method number and the protocol version, and device errors come from a negative SEQ-NR.
 */
#include "lib/net/mdap/mdapheader.h"

#include <QtGlobal>

namespace {

// Wire name and reply time-out in milliseconds of one method.
struct MethodInfo {
    const char *name;
    int timeoutMs;
};

// Indexed by method number minus one: entry 0 is INFO (1) and entry 6 is EXEC-SOAP (7).
// methodName, methodFromName and replyTimeoutMs all depend on this order matching the Method enum.
const MethodInfo kMethods[] = {
    {"INFO", 5000}, {"ANT-SEARCH", 3000}, {"EXEC-CLI", 8000}, {"DOWNLOAD-FILE", 3000},
    {"UPLOAD-FILE", 15000}, {"GET-HTTP", 3000}, {"EXEC-SOAP", 10000},
};

// A CR or LF would end a header line early, and whatever followed it would be read as one more
// header line.
bool refusedText(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

} // namespace

void mdapAssertWarning(const char *condition, int line)
{
    // The module path is fixed text here, and the condition and line come from the caller.
    qWarning("ASSERT: \"%s\" in %s (%d)", condition, "lib\\net\\mdap\\mdapheader", line);
}

CMdapHeader::CMdapHeader(int method, int version) : m_method(method), m_version(version) {}

CMdapHeader::~CMdapHeader() = default;

QByteArray CMdapHeader::headerLines() const
{
    QByteArray lines;
    // QMap iterates in key order, so the lines come out sorted by upper-cased name, for example
    // CLI-CMD, then SEQ-NR, then TO-ANT.
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        appendHeaderLine(lines, it.key(), it.value());
    return lines;
}

void CMdapHeader::appendHeaderLine(QByteArray &out, const QString &name, const QString &value)
{
    // toLatin1 turns each character outside Latin-1 into "?".
    out += name.toLatin1();
    out += ':';
    out += value.toLatin1();
    out += "\r\n";
}

QString CMdapHeader::field(const QString &name) const
{
    return m_fields.value(name.toUpper());
}

bool CMdapHeader::hasField(const QString &name) const
{
    return m_fields.contains(name.toUpper());
}

bool CMdapHeader::setField(const QString &name, const QString &value)
{
    // A colon in the name would move the point where a reader splits name from value, so the name
    // is refused like a line break.
    if (name.isEmpty() || name.contains(QLatin1Char(':')) || refusedText(name) || refusedText(value)) {
        // The value is not printed: it may be a password.
        qWarning("MDAP header field refused: line break in the value of '%s'",
                 qPrintable(refusedText(name) ? QStringLiteral("?") : name.toUpper()));
        // Set even when the refused call leaves the fields unchanged, so isValid of a request
        // stays false from here on.
        m_refused = true;
        return false;
    }
    // insert replaces any value already stored under the same upper-cased name.
    m_fields.insert(name.toUpper(), value);
    return true;
}

void CMdapHeader::removeField(const QString &name)
{
    m_fields.remove(name.toUpper());
}

int CMdapHeader::sequenceNumber() const
{
    const QString value = field(QStringLiteral("SEQ-NR"));
    // Worked example: "  -12 x" skips two spaces, takes the "-", reads 1 and 2 into n = 12, stops
    // at the space and returns -12. "3 DONE" gives 3, and an absent field (empty text) gives 0.
    int i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < value.size() && (value.at(i) == QLatin1Char('-') || value.at(i) == QLatin1Char('+'))) {
        negative = value.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 n = 0;
    for (; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = n * 10 + (c.unicode() - '0');
        // Capping at INT_MAX + 1 keeps n * 10 inside qint64 on the next digit. That value then
        // becomes INT_MIN for a negative number and INT_MAX otherwise, so "-99999999999" gives
        // INT_MIN.
        if (n > qint64(INT_MAX))
            n = qint64(INT_MAX) + 1; // saturate; the sign decides below
    }
    if (negative)
        return n > qint64(INT_MAX) ? INT_MIN : int(-n);
    return n > qint64(INT_MAX) ? INT_MAX : int(n);
}

bool CMdapHeader::isBase64() const
{
    return hasField(QStringLiteral("ENC-BASE64"));
}

void CMdapHeader::setContent(const QByteArray &bytes)
{
    // The checksum covers only the content bytes, so "abc" is stored as "abc60".
    m_content = bytes + checksumText(bytes);
}

int CMdapHeader::maxMdapDatagramLength() const
{
    // Versions below 11 (MDAP/1.0) get the smaller limits.
    return m_version < 11 ? 500 : 1470;
}

int CMdapHeader::maxMdapContentLength() const
{
    return m_version < 11 ? 350 : 1024;
}

int CMdapHeader::contentChunkLength() const
{
    // Worked example: version 11 gives (1024 - 5) / 4 * 4 = 1016, and version 10 gives (350 - 5) /
    // 4 * 4 = 344.
    return (maxMdapContentLength() - 5) / 4 * 4;
}

QString CMdapHeader::methodName(int method)
{
    // Out-of-range numbers give a null QString after a warning, and startLine then has no method
    // word.
    if (method < 1 || method > 7) {
        qWarning("Invalid method#: '%d'", method);
        return QString();
    }
    return QString::fromLatin1(kMethods[method - 1].name);
}

int CMdapHeader::methodFromName(const QString &name)
{
    for (int i = 0; i < 7; ++i) {
        // An exact, case-sensitive comparison, so "info" matches nothing and gives 0.
        if (name == QLatin1String(kMethods[i].name))
            return i + 1;
    }
    qWarning("Invalid method: '%s'", qPrintable(name.left(32)));
    return 0;
}

quint8 CMdapHeader::checksum(const QByteArray &bytes)
{
    quint8 sum = 0;
    // XOR of every byte, so byte order does not matter and empty input gives 0.
    for (const char c : bytes)
        sum ^= quint8(c);
    return sum;
}

QByteArray CMdapHeader::checksumText(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    const quint8 sum = checksum(bytes);
    // The high nibble comes first, in upper case: 0x0A gives "0A" and 0xF0 gives "F0".
    const char out[2] = {digits[sum >> 4], digits[sum & 15]};
    return QByteArray(out, 2);
}

QString CMdapHeader::datagramText(const QByteArray &bytes)
{
    // Bytes after the first zero are ignored, and a zero at index 0 gives an empty string.
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(bytes.constData(), zero < 0 ? bytes.size() : zero);
}

int CMdapHeader::deviceErrorFromCode(int seqNr)
{
    // Zero and positive numbers mean no error. -4 and -8 share DeviceError, -6 and -9 share
    // InvalidContent, and any unlisted negative gives UknownError.
    if (seqNr >= 0)
        return NoError;
    switch (seqNr) {
    case -1: return UnAuthorized;
    case -2: return Aborted;
    case -3: return Invalid;
    case -4: case -8: return DeviceError;
    case -5: return InvalidSequence;
    case -6: case -9: return InvalidContent;
    case -7: return FileOpenError;
    case -10: return FileAccessError;
    case -11: return NoMoreDataError;
    case -12: return UnnamedError;
    case -13: return FeatureNotSupported;
    default: return UknownError;
    }
}

QString CMdapHeader::deviceErrorName(int deviceError)
{
    // UnnamedError has no case of its own, so it falls to the default and is named "UknownError"
    // like 12.
    switch (deviceError) {
    case NoError: return QStringLiteral("NoError");
    case UnAuthorized: return QStringLiteral("UnAuthorized");
    case Aborted: return QStringLiteral("Aborted");
    case Invalid: return QStringLiteral("Invalid ");
    case DeviceError: return QStringLiteral("DeviceError");
    case InvalidSequence: return QStringLiteral("InvalidSequence");
    case InvalidContent: return QStringLiteral("InvalidContent");
    case FileOpenError: return QStringLiteral("FileOpenError");
    case FileAccessError: return QStringLiteral("FileAccessError");
    case NoMoreDataError: return QStringLiteral("NoMoreDataError");
    case FeatureNotSupported: return QStringLiteral("FeatureNotSupported");
    default: return QStringLiteral("UknownError");
    }
}

int CMdapHeader::replyTimeoutMs(int method)
{
    // Gives 0 outside 1..7, so timeoutTicks is 0 for such a request.
    return method >= 1 && method <= 7 ? kMethods[method - 1].timeoutMs : 0;
}
