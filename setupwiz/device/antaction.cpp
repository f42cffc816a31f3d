/*
 * Builds the MDAP request texts that one action sends to a router, and collects what the replies
 * return. The constructor sorts its two texts by action type and seals upload content with a
 * checksum. BuildRequest is called once per pass and sequence number. For uploads it takes the
 * chunk at the current offset, and only AddReplySegment moves that offset, once a reply is
 * accepted. For other actions the reply bodies are joined, and VerifyBody checks and strips their
 * checksum. HandleErrorReply looks up a negative sequence number from the router per action type
 * and either throws a code or returns a log text.
 */
#include "setupwiz/device/antaction.h"


#include "setupwiz/device/antchecksum.h"
#include "setupwiz/device/mcsexception.h"

namespace setupwiz {

namespace {

// Time budget of one action and the wait of one attempt, in ms.
const int s_iUploadBudgetMs = 15000;
const int s_iCliBudgetMs = 5000;
const int s_iOtherBudgetMs = 2000;
// GetMaxAttempts divides each budget by this wait: 15000 / 500 = 30 attempts for uploads, 10 for
// EXEC-CLI and 4 for the rest.
const int s_iAttemptMs = 500;

const char s_sCrLf[] = "\r\n";

bool HoldsLineEnd(const QByteArray &sValue)
{
    return sValue.contains('\r') || sValue.contains('\n');
}

// An absent line yields an empty array, so concatenating it in BuildRequest drops the header
// entirely. A present line is key, value and CRLF: "CLI-CMD:" with "env list" gives "CLI-CMD:env
// list\r\n".
QByteArray OptionalLine(const char *pKey, const QByteArray &sValue, bool bPresent)
{
    if (!bPresent)
        return QByteArray();
    return QByteArray(pKey) + sValue + s_sCrLf;
}

// What a negative sequence number of the router means, by action type.
// A code is thrown; the markers are texts for the log.
enum Marker { TextUnhandled = 0, TextRestart = -1, TextBadFileChecksum = -2 };

// Indexed as [-seq - 1][type - 1]: seq -3 for UPLOAD-FILE reads row 2, column 2, so 114 is thrown.
// The markers are zero or negative, so they never equal the positive codes in the table.
const int s_aErrorTable[13][4] = {
    //  INFO           EXEC-CLI        UPLOAD-FILE          DOWNLOAD-FILE
    { 104,           104,            104,                 104 },                 // -1
    { 102,           102,            102,                 102 },                 // -2
    { TextUnhandled, 110,            114,                 120 },                 // -3
    { 108,           TextUnhandled,  113,                 TextUnhandled },       // -4
    { TextRestart,   TextRestart,    TextRestart,         TextRestart },         // -5
    { TextUnhandled, TextUnhandled,  TextBadFileChecksum, TextBadFileChecksum }, // -6
    { TextUnhandled, TextUnhandled,  115,                 121 },                 // -7
    { 107,           111,            116,                 122 },                 // -8
    { 105,           105,            105,                 105 },                 // -9
    { TextUnhandled, TextUnhandled,  117,                 123 },                 // -10
    { 109,           112,            118,                 124 },                 // -11
    { TextUnhandled, TextUnhandled,  119,                 125 },                 // -12
    { 106,           106,            106,                 106 },                 // -13
};

} // namespace

CAntAction::CAntAction(int iType, const QByteArray &sTarget, const QByteArray &sFirst, const QByteArray &sSecond)
    : m_iType(iType), m_sTarget(sTarget)
{
    // Texts that do not apply to the type are dropped; INFO keeps neither.
    switch (iType) {
    case ExecCli:
        m_sCommand = sFirst;
        break;
    case UploadFile:
        m_sFileName = sFirst;
        m_sUploadContent = sSecond;
        // The checksum is part of the content itself, so it travels at the end of the final chunk,
        // and the content is never empty, which gives every upload at least one chunk.
        AppendChecksum(m_sUploadContent);
        break;
    case DownloadFile:
        m_sFileName = sFirst;
        break;
    default:
        break;
    }
    // Also fills m_sVersionText, which BuildRequest puts in every first line; the member default
    // of m_uVersion alone would leave that text empty.
    SetVersion(10);
}

void CAntAction::SetCredentials(const QByteArray &sUserId, const QByteArray &sPassword)
{
    m_sUserId = sUserId;
    m_sPassword = sPassword;
}

void CAntAction::SetVersion(unsigned char uVersion)
{
    m_uVersion = uVersion;
    // Major and minor come from the tens and units digits: 12 gives "MDAP/1.2".
    m_sVersionText = "MDAP/" + QByteArray::number(uVersion / 10) + '.' + QByteArray::number(uVersion % 10);
}

int CAntAction::GetSegmentSize() const
{
    return m_uVersion < 11 ? 350 : 1024;
}

int CAntAction::GetMaxAttempts() const
{
    switch (m_iType) {
    case UploadFile:
        return s_iUploadBudgetMs / s_iAttemptMs;
    case ExecCli:
        return s_iCliBudgetMs / s_iAttemptMs;
    default:
        return s_iOtherBudgetMs / s_iAttemptMs;
    }
}

QByteArray CAntAction::GetMethodName(int iPass, int iSeq) const
{
    switch (m_iType) {
    case Info:
        return "INFO";
    case ExecCli:
        return iPass > 0 && iSeq == 1 ? "RESEND-REPLY-EXEC-CLI" : "EXEC-CLI";
    case UploadFile:
        return "UPLOAD-FILE";
    case DownloadFile:
        return "DOWNLOAD-FILE";
    default:
        return "Invalid_CAntAction_Type";
    }
}

void CAntAction::CheckHeaders() const
{
    if (HoldsLineEnd(m_sTarget))
        throw CMcsException(CMcsException::Undocumented);
    if (HoldsLineEnd(m_sUserId) || HoldsLineEnd(m_sPassword))
        throw CMcsException(CMcsException::WrongPassword);
    if (m_iType == ExecCli && HoldsLineEnd(m_sCommand))
        throw CMcsException(CMcsException::BadCliCommand);
    if (m_iType == UploadFile && HoldsLineEnd(m_sFileName))
        throw CMcsException(CMcsException::BadUploadFileName);
    if (m_iType == DownloadFile && HoldsLineEnd(m_sFileName))
        throw CMcsException(CMcsException::BadDownloadFileName);
}

QByteArray CAntAction::NextChunk(int iSeq)
{
    // Sequence 1 starts a pass, so every new pass sends the content again from its beginning.
    if (iSeq == 1)
        m_iUploadOffset = 0;
    // Whole groups of four characters, so Base64 text is never cut in a group.
    const int iMaxChunk = (GetSegmentSize() - 5) / 4 * 4;
    // For MDAP/1.0 the chunk limit is (350 - 5) / 4 * 4 = 344; for 1024 it is 1016. The offset is
    // not moved here, so a retry of the same sequence number gets the same chunk until
    // AddReplySegment advances it.
    const int iLeft = qMax(0, m_sUploadContent.size() - m_iUploadOffset);
    m_iChunkLength = qMin(iMaxChunk, iLeft);
    // Read by BuildRequest, which appends DONE to the SEQ-NR line when this chunk reaches the end
    // of the content.
    m_iLastChunk = m_iUploadOffset + m_iChunkLength >= m_sUploadContent.size() ? 1 : 0;
    return m_sUploadContent.mid(m_iUploadOffset, m_iChunkLength);
}

QByteArray CAntAction::BuildRequest(int iPass, int iSeq)
{
    const bool bFirst = iSeq == 1;
    // Credentials go into every segment, each line only when its value is non-empty.
    const QByteArray sCredentials = OptionalLine("USER-ID:", m_sUserId, !m_sUserId.isEmpty())
        + OptionalLine("USER-PWD:", m_sPassword, !m_sPassword.isEmpty());
    const QByteArray sBase64 = m_iBase64 ? QByteArray("ENC-BASE64:1\r\n") : QByteArray();
    const QByteArray sSeq = "SEQ-NR:" + QByteArray::number(iSeq);

    // Every request opens with method and version, then the target, e.g. "INFO MDAP/1.0" followed
    // by a "TO-ANT:" line.
    QByteArray sText = GetMethodName(iPass, iSeq) + ' ' + m_sVersionText + s_sCrLf
        + "TO-ANT:" + m_sTarget + s_sCrLf;
    switch (m_iType) {
    case Info:
        sText += sCredentials + sSeq + s_sCrLf;
        break;
    case ExecCli:
        // Only the request with sequence number 1 carries the command line.
        sText += OptionalLine("CLI-CMD:", m_sCommand, bFirst) + sCredentials + sSeq + s_sCrLf;
        break;
    case UploadFile: {
        // Must run before the next statement, which reads the m_iLastChunk that NextChunk sets.
        const QByteArray sChunk = NextChunk(iSeq);
        // A blank line separates the headers from the chunk. The SEQ-NR line always gets a space,
        // followed by DONE on the last chunk, as in "SEQ-NR:2 DONE".
        sText += OptionalLine("FILE-NAME:", m_sFileName, bFirst) + sBase64 + sCredentials
            + sSeq + ' ' + (m_iLastChunk ? "DONE" : "") + s_sCrLf + s_sCrLf + sChunk;
        break;
    }
    case DownloadFile:
        sText += sBase64 + OptionalLine("FILE-NAME:", m_sFileName, bFirst) + sCredentials + sSeq + s_sCrLf;
        break;
    default:
        break;
    }
    return sText;
}

void CAntAction::AddReplySegment(int iSeq, const QByteArray &sBody)
{
    // An upload reply confirms the chunk just sent, so the offset moves past it; the reply body
    // itself is not kept.
    if (m_iType == UploadFile)
        m_iUploadOffset += m_iChunkLength;
    else if (iSeq == 1)
        m_sBody = sBody;
    else
        m_sBody += sBody;
}

bool CAntAction::IsLastSegment() const
{
    // Only uploads track their end here; for every other type this is always true.
    return m_iType == UploadFile ? m_iLastChunk != 0 : true;
}

bool CAntAction::VerifyBody()
{
    if (m_iType == UploadFile)
        return true;
    if (!VerifyChecksum(m_sBody))
        return false;
    StripChecksum(m_sBody);
    return true;
}

QByteArray CAntAction::HandleErrorReply(int iExpected, int iReceived) const
{
    // A non-negative number is merely out of order and is logged with the plain method name, e.g.
    // "EXEC-CLI expected seq 3, got seq 1".
    if (iReceived >= 0) {
        return GetMethodName(0, 1) + " expected seq " + QByteArray::number(iExpected)
            + ", got seq " + QByteArray::number(iReceived);
    }
    int iEntry = TextUnhandled;
    // Numbers below -13 and unknown types fall back to "Unhandled error".
    if (iReceived >= -13 && m_iType >= Info && m_iType <= DownloadFile)
        iEntry = s_aErrorTable[-iReceived - 1][m_iType - 1];
    switch (iEntry) {
    case TextUnhandled:
        return "Unhandled error";
    case TextRestart:
        return "Action failed on wrong sequence nr, restart command";
    case TextBadFileChecksum:
        return m_iType == UploadFile ? "UPLOAD-FILE failed on wrong file checksum, resend file"
                                     : "DOWNLOAD-FILE failed on wrong file checksum, restart download";
    default:
        // Every other entry is a router error code and is thrown rather than logged.
        throw CMcsException(iEntry);
    }
}

QByteArray CAntAction::Describe() const
{
    switch (m_iType) {
    case Info:
        return "Get modem info";
    case ExecCli:
        return "Exec cli: " + m_sCommand;
    case UploadFile:
        return "Upload file to ANT: " + m_sFileName;
    case DownloadFile:
        return "Download file to host: " + m_sFileName;
    default:
        return "Invalid_CAntAction_Type";
    }
}

} // namespace setupwiz
