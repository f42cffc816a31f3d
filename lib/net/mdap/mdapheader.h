#pragma once
// MDAP datagrams: the text protocol spoken with Kestrel routers over UDP
// multicast. CMdapHeader holds what requests and replies share (method,
// version, header fields, content, device error); CMdapRequest builds request
// datagrams segment by segment; CMdapReply parses one reply datagram.
//
// The classes take and give datagrams as bytes. Header fields are text that
// travels as Latin-1, one byte per character (a character outside Latin-1
// goes out as "?"); a received datagram ends at its first zero byte. Every
// datagram and every content ends with a two-digit upper-case XOR checksum
// of the bytes before it.
#include <QByteArray>
#include <QMap>
#include <QString>

class CMdapHeader
{
public:
    enum Method {
        MethodNone = 0,
        MethodInfo = 1,
        MethodAntSearch = 2,
        MethodExecCli = 3,
        MethodDownloadFile = 4,
        MethodUploadFile = 5,
        MethodGetHttp = 6,
        MethodExecSoap = 7,
    };

    // Errors a device reports through a negative SEQ-NR.
    enum DeviceErrorCode {
        NoError = 0,
        UnAuthorized = 1,
        Aborted = 2,
        Invalid = 3,
        DeviceError = 4,
        InvalidSequence = 5,
        InvalidContent = 6,
        FileOpenError = 7,
        FileAccessError = 8,
        NoMoreDataError = 9,
        UnnamedError = 10, // named "UknownError" like 12
        FeatureNotSupported = 11,
        UknownError = 12,
    };

    explicit CMdapHeader(int method = MethodNone, int version = 11);
    virtual ~CMdapHeader();
    CMdapHeader(const CMdapHeader &) = default;
    CMdapHeader &operator=(const CMdapHeader &) = default;

    virtual QByteArray startLine() const = 0;
    // Every field in name order as NAME ":" value CR LF.
    virtual QByteArray headerLines() const;

    int method() const { return m_method; }
    int version() const { return m_version; }

    // Field names are upper-cased by every accessor.
    QString field(const QString &name) const;
    bool hasField(const QString &name) const;
    // Refuses (false, field unchanged, header marked refused) a name or value
    // that holds CR or LF, or a name that is empty or holds ":": such a value
    // would add header lines of its own.
    bool setField(const QString &name, const QString &value);
    void removeField(const QString &name);
    const QMap<QString, QString> &fields() const { return m_fields; }
    // True once a setter refused a value; such a header yields no datagram.
    bool hasRefusedField() const { return m_refused; }

    // Leading decimal integer of SEQ-NR, sign included; 0 when absent.
    int sequenceNumber() const;
    bool isBase64() const;
    int deviceError() const { return m_deviceError; }

    // Stores the bytes followed by their two-digit checksum.
    void setContent(const QByteArray &bytes);
    const QByteArray &content() const { return m_content; }

    int maxMdapDatagramLength() const;
    int maxMdapContentLength() const;
    // Content carried per datagram: (content limit - 5) down to a multiple of 4.
    int contentChunkLength() const;

    static QString methodName(int method);
    static int methodFromName(const QString &name);
    static quint8 checksum(const QByteArray &bytes);
    static QByteArray checksumText(const QByteArray &bytes);
    // The text of received bytes: Latin-1, up to the first zero byte.
    static QString datagramText(const QByteArray &bytes);
    static int deviceErrorFromCode(int seqNr);
    static QString deviceErrorName(int deviceError);
    // Reply time-out of a method in milliseconds (0 for no valid method).
    static int replyTimeoutMs(int method);

protected:
    void setMethod(int method) { m_method = method; }
    void setVersionValue(int version) { m_version = version; }
    void setDeviceError(int error) { m_deviceError = error; }
    void markRefused() { m_refused = true; }
    void setRawContent(const QByteArray &content) { m_content = content; }
    // NAME ":" value CR LF, appended as Latin-1.
    static void appendHeaderLine(QByteArray &out, const QString &name, const QString &value);

private:
    int m_method;
    int m_version;
    QMap<QString, QString> m_fields;
    int m_deviceError = 0;
    QByteArray m_content;
    bool m_refused = false;
};

// Prints an internal check that failed, as every library module does: the
// check never stops the caller.
void mdapAssertWarning(const char *condition, int line);
