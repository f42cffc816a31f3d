#pragma once
// One datagram received from a router, parsed and classified. Parsing never
// fails: a datagram that is not a well-formed reply stays unclassified.
#include <QByteArray>

namespace setupwiz {

class CAntReply
{
public:
    enum Type {
        Unclassified = 0,
        ReplySearch = 1,
        ReplyInfo = 2,
        ReplyExecCli = 3,
        ReplyUploadFile = 4,
        ReplyDownloadFile = 5,
    };

    CAntReply() = default;
    explicit CAntReply(const QByteArray &sDatagram);

    // The CAntAction type this reply answers (0 for search replies and
    // unclassified datagrams).
    int GetActionType() const;

    int GetType() const { return m_iType; }
    QByteArray GetAntId() const { return m_sAntId; }
    QByteArray GetAntName() const { return m_sAntName; }
    QByteArray GetTpVersion() const { return m_sTpVersion; }
    unsigned char GetVersion() const { return m_uVersion; }
    unsigned char GetMdapVersion() const { return m_uMdapVersion; }
    QByteArray GetToHost() const { return m_sToHost; }
    QByteArray GetSeqNr() const { return m_sSeqNr; }
    // The SEQ-NR field read as a decimal integer (it stops before " DONE").
    int GetSeqNumber() const;
    QByteArray GetBody() const { return m_sBody; }
    bool IsChecksumOk() const { return m_iChecksumOk != 0; }

private:
    int m_iType = Unclassified;
    QByteArray m_sAntId;
    QByteArray m_sAntName;
    QByteArray m_sTpVersion;
    unsigned char m_uVersion = 0;
    unsigned char m_uMdapVersion = 0;
    QByteArray m_sToHost;
    QByteArray m_sSeqNr;
    QByteArray m_sBody;
    int m_iChecksumOk = 0;
};

// Reads a decimal integer at the start of a text as the C library does:
// leading blanks, an optional sign, digits; 0 when there are none.
int LeadingInteger(const QByteArray &sText);

} // namespace setupwiz
