#pragma once
#include <QByteArray>

#include "lib/net/mdap/mdapheader.h"

// One MDAP request. Its content is cut into chunks, one per datagram; the
// sequence number names the segment being exchanged.
class CMdapRequest : public CMdapHeader
{
public:
    static constexpr int tickMs = 500;

    explicit CMdapRequest(int method = MethodNone, int version = 11);

    void setVersion(int version);

    void setToAnt(const QString &antId);
    QString toAnt() const;
    // Nothing is set for an empty password; USER-ID only for a non-empty user.
    void setCredentials(const QString &user, const QString &password);
    void setCliCommand(const QString &command);
    void setFileName(const QString &name);
    // The text goes out as Latin-1.
    void setUploadFile(const QString &name, const QString &text);
    // Content is the Base64 text of the bytes with ENC-BASE64 "1". When the
    // bytes cannot be encoded the request is refused (no datagram) and the
    // result is false.
    bool setUploadFileBase64(const QString &name, const QByteArray &bytes);
    void setSoapAction(const QString &action, const QString &body);
    void setBase64(bool on);
    // CLI-CMD of EXEC-CLI, SOAPACTION of EXEC-SOAP, else empty.
    QString command() const;
    void setSequenceNumber(int n, bool last);

    int timeoutTicks() const;

    // A request whose setters refused a value (CR/LF in a header value, a
    // failed encoding) yields no datagram.
    bool isValid() const { return !hasRefusedField() && method() != MethodNone; }

    // The datagram for sequence number n (1, the current one to send it
    // again, or the next one), as it goes on the wire. Null when the request
    // is not valid.
    QByteArray datagram(bool resend, int n);

    QByteArray startLine() const override;
    QByteArray headerLines() const override;

    int contentOffset() const { return m_offset; }
    int chunkLength() const { return m_chunk; }
    int currentSequenceNumber() const { return m_seq; }

private:
    bool isMethod(int method, int line) const;
    QString perRequestFieldName() const;

    int m_offset = 0;
    int m_chunk = 0;
    int m_seq = -1;
};
