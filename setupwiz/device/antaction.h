#pragma once
// One MDAP request of the wizard to one router (an "ANT") together with the
// reply it collects: builds each request datagram of a segmented transfer and
// joins the reply segments. The transport that sends the requests and waits
// for the replies is CMcANTServer.
#include <QByteArray>

namespace setupwiz {

class CAntAction
{
public:
    enum Type { Info = 1, ExecCli = 2, UploadFile = 3, DownloadFile = 4 };

    // INFO ignores both texts; EXEC-CLI takes the first as the command line;
    // UPLOAD-FILE the first as the file name and the second as the content
    // (which gets its checksum appended); DOWNLOAD-FILE the first as the
    // file name. Every action starts at MDAP/1.0, without credentials and
    // without Base64.
    CAntAction(int iType, const QByteArray &sTarget,
               const QByteArray &sFirst = QByteArray(), const QByteArray &sSecond = QByteArray());

    void SetCredentials(const QByteArray &sUserId, const QByteArray &sPassword);
    void SetBase64(bool bBase64) { m_iBase64 = bBase64 ? 1 : 0; }
    void SetVersion(unsigned char uVersion);

    int GetType() const { return m_iType; }
    QByteArray GetTarget() const { return m_sTarget; }
    QByteArray GetFileName() const { return m_sFileName; }
    QByteArray GetCommand() const { return m_sCommand; }
    QByteArray GetUserId() const { return m_sUserId; }
    QByteArray GetPassword() const { return m_sPassword; }
    bool IsBase64() const { return m_iBase64 != 0; }
    unsigned char GetVersion() const { return m_uVersion; }
    QByteArray GetVersionText() const { return m_sVersionText; }

    // 350 below MDAP/1.1, else 1024.
    int GetSegmentSize() const;
    // Attempts allowed since the last accepted segment: the method's time
    // budget divided by the 500 ms one attempt waits.
    int GetMaxAttempts() const;
    // "RESEND-REPLY-EXEC-CLI" for the first request of a repeated EXEC-CLI
    // pass, so the router sends the output again instead of running the
    // command twice.
    QByteArray GetMethodName(int iPass, int iSeq) const;

    // Throws CMcsException when a header value holds CR or LF, which would
    // add header lines of its own: 110 for the command, 114 or 120 for the
    // file name, 104 for the credentials, 105 for the target.
    void CheckHeaders() const;

    // The request text for a pass and sequence number, without checksum.
    // For UPLOAD-FILE it also picks the chunk that request carries.
    QByteArray BuildRequest(int iPass, int iSeq);

    void AddReplySegment(int iSeq, const QByteArray &sBody);
    bool IsLastSegment() const;
    // Checks the checksum at the end of the joined reply body and removes it
    // when it verifies. Always true for UPLOAD-FILE.
    bool VerifyBody();

    // For a reply with another sequence number than expected: throws the
    // router's error as CMcsException, or returns a text for the log.
    QByteArray HandleErrorReply(int iExpected, int iReceived) const;

    QByteArray Describe() const;
    QByteArray GetBody() const { return m_sBody; }

    // Upload state, readable for tests and logs.
    int GetUploadOffset() const { return m_iUploadOffset; }
    int GetChunkLength() const { return m_iChunkLength; }
    QByteArray GetUploadContent() const { return m_sUploadContent; }

private:
    QByteArray NextChunk(int iSeq);

    int m_iType;
    QByteArray m_sTarget;
    QByteArray m_sBody;
    QByteArray m_sFileName;
    QByteArray m_sCommand;
    QByteArray m_sUploadContent;
    QByteArray m_sUserId;
    QByteArray m_sPassword;
    int m_iUploadOffset = 0;
    int m_iChunkLength = 0;
    int m_iLastChunk = 0;
    int m_iBase64 = 0;
    QByteArray m_sVersionText;
    unsigned char m_uVersion = 10;
};

} // namespace setupwiz
