/*
 * Builds MDAP request datagrams. The setters for method-specific fields first check the method,
 * and for any other method they warn or return and change nothing. datagram(resend, n) assembles
 * one segment from the start line, the sorted header lines and a content chunk of at most
 * contentChunkLength bytes. m_offset, m_chunk and m_seq remember the chunk the last call sent, so
 * repeating n resends it and n + 1 moves on. Passing 1 rewinds, and a refused field or MethodNone
 * yields a null datagram.
 */
#include "lib/net/mdap/mdaprequest.h"

#include <vector>

#include "lib/net/base64.h"

CMdapRequest::CMdapRequest(int method, int version) : CMdapHeader(method, version) {}

void CMdapRequest::setVersion(int version)
{
    setVersionValue(version);
}

bool CMdapRequest::isMethod(int wanted, int line) const
{
    // Only warns with the caller's line. The request stays valid, as the setters that use this
    // check just skip their fields.
    if (method() == wanted)
        return true;
    mdapAssertWarning("FALSE", line);
    return false;
}

void CMdapRequest::setToAnt(const QString &antId)
{
    // The result of setField is not passed on, but a refusal marks the header, and datagram then
    // returns null.
    setField(QStringLiteral("TO-ANT"), antId);
}

QString CMdapRequest::toAnt() const
{
    return field(QStringLiteral("TO-ANT"));
}

void CMdapRequest::setCredentials(const QString &user, const QString &password)
{
    // An empty password sets neither field, even when a user is given.
    if (password.isEmpty())
        return;
    if (!user.isEmpty())
        setField(QStringLiteral("USER-ID"), user);
    setField(QStringLiteral("USER-PWD"), password);
}

void CMdapRequest::setCliCommand(const QString &command)
{
    if (isMethod(MethodExecCli, __LINE__))
        setField(QStringLiteral("CLI-CMD"), command);
}

void CMdapRequest::setFileName(const QString &name)
{
    // Only DOWNLOAD-FILE and GET-HTTP take a bare file name. UPLOAD-FILE sets FILE-NAME through
    // its own setters.
    if (method() != MethodDownloadFile && method() != MethodGetHttp) {
        mdapAssertWarning("FALSE", __LINE__);
        return;
    }
    setField(QStringLiteral("FILE-NAME"), name);
}

void CMdapRequest::setUploadFile(const QString &name, const QString &text)
{
    if (!isMethod(MethodUploadFile, __LINE__))
        return;
    setField(QStringLiteral("FILE-NAME"), name);
    setContent(text.toLatin1());
}

bool CMdapRequest::setUploadFileBase64(const QString &name, const QByteArray &bytes)
{
    if (!isMethod(MethodUploadFile, __LINE__))
        return false;
    setField(QStringLiteral("FILE-NAME"), name);
    // An encoded size of zero or above INT_MAX counts as a failure, the same as a failed
    // Base64Encode.
    const std::size_t size = Base64EncodedSize(std::size_t(bytes.size()));
    std::vector<char> text;
    bool encoded = false;
    if (size > 0 && size <= std::size_t(INT_MAX)) {
        text.resize(size);
        encoded = Base64Encode(reinterpret_cast<const unsigned char *>(bytes.constData()),
                               std::size_t(bytes.size()), text.data(), text.size());
    }
    if (!encoded) {
        // Never send a stand-in text as the file: the request fails instead.
        qWarning("base64 encoding of file content failed");
        // Dropping the flag and the content and marking the header makes isValid false, so no
        // datagram can carry a partial upload.
        removeField(QStringLiteral("ENC-BASE64"));
        setRawContent(QByteArray());
        markRefused();
        return false;
    }
    setContent(QByteArray(text.data()));
    setField(QStringLiteral("ENC-BASE64"), QStringLiteral("1"));
    return true;
}

void CMdapRequest::setSoapAction(const QString &action, const QString &body)
{
    if (!isMethod(MethodExecSoap, __LINE__))
        return;
    setField(QStringLiteral("SOAPACTION"), action);
    setContent(body.toLatin1());
}

void CMdapRequest::setBase64(bool on)
{
    // Other methods are ignored without a warning.
    if (method() != MethodDownloadFile && method() != MethodUploadFile)
        return;
    if (on)
        setField(QStringLiteral("ENC-BASE64"), QStringLiteral("1"));
    else
        removeField(QStringLiteral("ENC-BASE64"));
}

QString CMdapRequest::command() const
{
    if (method() == MethodExecCli)
        return field(QStringLiteral("CLI-CMD"));
    if (method() == MethodExecSoap)
        return field(QStringLiteral("SOAPACTION"));
    return QString();
}

void CMdapRequest::setSequenceNumber(int n, bool last)
{
    // For example, 5 with last set gives "5 DONE".
    QString value = QString::number(n);
    if (last)
        value += QLatin1String(" DONE");
    setField(QStringLiteral("SEQ-NR"), value);
}

int CMdapRequest::timeoutTicks() const
{
    // For example, INFO gives 5000 / 500 = 10 ticks.
    return replyTimeoutMs(method()) / tickMs;
}

QByteArray CMdapRequest::startLine() const
{
    QByteArray line = methodName(method()).toLatin1();
    line += " MDAP/";
    // Version 11 is written as "1.1" and version 12 as "1.2".
    line += QByteArray::number(version() / 10);
    line += '.';
    line += QByteArray::number(version() % 10);
    line += "\r\n";
    return line;
}

QString CMdapRequest::perRequestFieldName() const
{
    switch (method()) {
    case MethodExecCli: return QStringLiteral("CLI-CMD");
    case MethodDownloadFile:
    case MethodUploadFile:
    case MethodGetHttp: return QStringLiteral("FILE-NAME");
    case MethodExecSoap: return QStringLiteral("SOAPACTION");
    default: return QString();
    }
}

QByteArray CMdapRequest::headerLines() const
{
    // Segment 1 carries every field. Later segments drop only the field named by
    // perRequestFieldName and keep TO-ANT, the credentials and SEQ-NR.
    if (m_seq == 1)
        return CMdapHeader::headerLines();
    const QString skip = perRequestFieldName();
    QByteArray lines;
    for (auto it = fields().cbegin(); it != fields().cend(); ++it) {
        if (it.key() != skip)
            appendHeaderLine(lines, it.key(), it.value());
    }
    return lines;
}

QByteArray CMdapRequest::datagram(bool resend, int n)
{
    if (!isValid())
        return QByteArray();

    // Any other n only warns, and the call goes on with the stored offset.
    if (n != 1 && n != m_seq && n != m_seq + 1)
        mdapAssertWarning("FALSE", __LINE__);
    if (n == 1) {
        m_offset = 0;
        m_chunk = 0;
        m_seq = 1;
    }

    QByteArray dgram;
    dgram.reserve(maxMdapDatagramLength());
    if (method() == MethodExecCli && n == 1 && resend)
        dgram += "RESEND-REPLY-";
    dgram += startLine();

    const QByteArray &bytes = content();
    // The window moves only on segment 1 or the next one, so repeating the current n sends the
    // same chunk. Worked example with 3002 content bytes at version 11: segment 1 has offset 0 and
    // 1016 bytes, segment 2 has 1016 and 1016, segment 3 has 2032 and 970.
    if (!bytes.isEmpty() && (m_seq == 1 || n == m_seq + 1)) {
        m_offset += m_chunk;
        m_chunk = qMin(bytes.size() - m_offset, contentChunkLength());
    }
    // The clamp keeps the slice inside the content. Once the content is used up, later segments
    // carry a chunk of 0 bytes.
    const int chunk = qBound(0, qMin(m_chunk, bytes.size() - m_offset), bytes.size());
    // With 1017 bytes, segment 2 has offset 1016 and a chunk of 1, so it ends the content and gets
    // DONE. Without content no segment is ever last.
    const bool last = chunk > 0 && m_offset + m_chunk == bytes.size();

    // ANT-SEARCH gets no SEQ-NR, and its m_seq stays at the value set by the rewind.
    if (method() != MethodAntSearch) {
        m_seq = n;
        setSequenceNumber(n, last);
    }
    // headerLines runs after m_seq is updated, so the choice to drop the per-request field follows
    // this segment's number.
    dgram += headerLines();
    if (chunk > 0) {
        // This CR LF follows the CR LF of the last header line and forms the blank line that
        // separates header from content.
        dgram += "\r\n";
        dgram.append(bytes.constData() + m_offset, chunk);
    }
    // The checksum covers the whole datagram, including any RESEND-REPLY- prefix.
    dgram += checksumText(dgram);
    if (dgram.size() > maxMdapDatagramLength())
        mdapAssertWarning("dgram.length() <= maxMdapDatagramLength()", __LINE__);
    return dgram;
}
