/*
 * Parses one received reply datagram into the shared header state. parse cuts the bytes at the
 * first zero and resets the whole object. It then checks the REPLY- prefix and the trailing
 * checksum, and splits header text from content at the first blank line. The first line gives
 * method and version, and each further line becomes a field through setField. The reply is valid
 * only when every step passes, and the accessors read ANT-ID, TO-HOST and SEQ-NR from the stored
 * fields.
 */
#include "lib/net/mdap/mdapreply.h"

#include <QStringList>

CMdapReply::CMdapReply() = default;

CMdapReply::CMdapReply(const QByteArray &datagram)
{
    parse(datagram);
}

QByteArray CMdapReply::startLine() const
{
    return m_firstLine.toLatin1() + "\r\n";
}

bool CMdapReply::parse(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    const QByteArray datagram = zero < 0 ? bytes : bytes.left(zero);
    // Nothing of an earlier datagram survives: fields, content, device error.
    *this = CMdapReply();
    if (!datagram.startsWith("REPLY-") || datagram.size() < 2)
        return false;
    const int bodySize = datagram.size() - 2;
    const QByteArray body = QByteArray::fromRawData(datagram.constData(), bodySize);
    // This is an exact byte comparison with the upper-case text, so a lower-case checksum makes
    // the reply invalid.
    if (checksumText(body) != datagram.mid(bodySize))
        return false;

    const int split = body.indexOf("\r\n\r\n");
    // The header is read as text; the content stays bytes.
    const QString header = QString::fromLatin1(body.constData(), split < 0 ? bodySize : split);
    // Content is the raw bytes between the blank line and the two checksum characters. Without a
    // blank line the content is empty.
    setRawContent(split < 0 ? QByteArray() : datagram.mid(split + 4, bodySize - split - 4));

    const QStringList lines = header.trimmed().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return false;

    m_firstLine = lines.at(0);
    // simplified collapses runs of spaces, so "REPLY-INFO   MDAP/1.1" still splits into two words.
    const QStringList words = m_firstLine.simplified().split(QLatin1Char(' '));
    if (words.size() < 2 || !words.at(0).startsWith(QLatin1String("REPLY-")))
        return false;
    const int method = methodFromName(words.at(0).mid(6));
    if (method == MethodNone)
        return false;
    const QString &ver = words.at(1);
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (ver.size() < 8 || !ver.startsWith(QLatin1String("MDAP/")) || !digit(ver.at(5))
        || ver.at(6) != QLatin1Char('.') || !digit(ver.at(7)))
        return false;
    // "MDAP/1.2" gives 12. Characters after the third one of the version word are not checked.
    const int version = (ver.at(5).unicode() - '0') * 10 + (ver.at(7).unicode() - '0');
    if (version < 10)
        return false;
    setMethod(method);
    setVersionValue(version);

    for (int i = 1; i < lines.size(); ++i) {
        // One line without a colon, with an empty name, or with a stray CR or LF makes the whole
        // reply invalid.
        if (!parseHeaderLine(lines.at(i)))
            return false;
    }
    if (hasField(QStringLiteral("SEQ-NR")))
        setDeviceError(deviceErrorFromCode(sequenceNumber()));
    m_valid = true;
    return true;
}

bool CMdapReply::parseHeaderLine(const QString &line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString name = line.left(colon).trimmed();
    if (name.isEmpty())
        return false;
    return setField(name, line.mid(colon + 1).trimmed());
}

QString CMdapReply::antId() const
{
    return field(QStringLiteral("ANT-ID"));
}

QString CMdapReply::toHostAddress() const
{
    const QString value = field(QStringLiteral("TO-HOST"));
    const int colon = value.indexOf(QLatin1Char(':'));
    return colon < 0 ? value : value.left(colon);
}

quint16 CMdapReply::toHostPort() const
{
    const QString value = field(QStringLiteral("TO-HOST"));
    const int colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return 0;
    int port = 0;
    // Reading stops at the first non-digit. "99999" passes 65535 and gives 0, and no digits after
    // the colon also gives 0.
    for (int i = colon + 1; i < value.size() && value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9'); ++i) {
        port = port * 10 + value.at(i).digitValue();
        if (port > 65535)
            return 0;
    }
    return quint16(port);
}

bool CMdapReply::isLastSegment() const
{
    // A reply without SEQ-NR counts as the last segment. Otherwise "DONE" anywhere in the value
    // marks it as last.
    return !hasField(QStringLiteral("SEQ-NR")) || field(QStringLiteral("SEQ-NR")).contains(QLatin1String("DONE"));
}
