/*
 * Parses one received datagram into fields and a reply type. The text is cut at its first zero
 * byte and must end in a valid checksum; otherwise nothing else is read. Then the version after
 * "MDAP/", the body after the first blank line and the known headers are read through CHeaderView,
 * and the method name at the start picks the type. Search replies need no other headers, while the
 * other four types require ANT-ID, TO-HOST and SEQ-NR.
 */
#include "setupwiz/device/antreply.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "setupwiz/device/antchecksum.h"

namespace setupwiz {

namespace {

const QByteArray s_sCrLf("\r\n");

// A version text such as "1.1" as major * 10 + minor.
unsigned char VersionByte(const QByteArray &sText)
{
    // "1.1" gives 11 after rounding; texts without a leading number, zero, negatives and values
    // over 25.5 all give 0.
    const double dValue = std::atof(sText.constData()) * 10.0;
    if (!(dValue > 0.0) || dValue > 255.0)
        return 0;
    return static_cast<unsigned char>(std::lround(dValue));
}

struct CHeaderView
{
    QByteArray sText;
    int iBodySeparator; // index of the first empty line, -1 when none

    bool Has(const QByteArray &sKey) const
    {
        // A key counts only at the start of a line after the first and before the blank line, so
        // neither body text nor the method line can pose as a header.
        const int iAt = sText.indexOf(s_sCrLf + sKey);
        return iAt >= 0 && (iBodySeparator < 0 || iAt < iBodySeparator);
    }

    QByteArray Value(const QByteArray &sKey) const
    {
        // Takes the first occurrence of the key anywhere and the text between the next colon and
        // that line's end: "SEQ-NR:3 DONE" gives "3 DONE". A line without a colon gives an empty
        // value.
        const int iKey = sText.indexOf(sKey);
        int iEnd = sText.indexOf(s_sCrLf, iKey);
        if (iEnd < 0)
            iEnd = sText.size();
        const int iColon = sText.indexOf(':', iKey);
        if (iColon < 0 || iColon >= iEnd)
            return QByteArray();
        return sText.mid(iColon + 1, iEnd - iColon - 1);
    }
};

bool NamesReply(const QByteArray &sText, const char *pName)
{
    const QByteArray sName(pName);
    // The name must be followed by exactly one character and then "MDAP/", as in "REPLY-INFO
    // MDAP/1.1", so a longer method such as "REPLY-INFOX MDAP/1.1" does not match REPLY-INFO.
    return sText.startsWith(sName) && sText.indexOf("MDAP/", sName.size() + 1) == sName.size() + 1;
}

} // namespace

int LeadingInteger(const QByteArray &sText)
{
    // strtol reads as much of a number as it can; the clamps keep a larger value inside the int
    // range.
    const long lValue = std::strtol(sText.constData(), nullptr, 10);
    if (lValue > INT_MAX)
        return INT_MAX;
    if (lValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(lValue);
}

CAntReply::CAntReply(const QByteArray &sDatagram)
{
    // A datagram is text up to its first zero byte.
    QByteArray sText = sDatagram.left(qstrnlen(sDatagram.constData(), sDatagram.size()));
    m_iChecksumOk = VerifyChecksum(sText) ? 1 : 0;
    if (!m_iChecksumOk)
        return;
    StripChecksum(sText);

    const int iMdap = sText.indexOf("MDAP/");
    if (iMdap >= 0)
        m_uVersion = VersionByte(sText.mid(iMdap + 5, 3));

    CHeaderView header{sText, static_cast<int>(sText.indexOf("\r\n\r\n"))};
    // A blank line at the very end leaves the body empty.
    const bool bHasBody = header.iBodySeparator >= 0 && header.iBodySeparator + 4 < sText.size();
    if (bHasBody)
        m_sBody = sText.mid(header.iBodySeparator + 4);

    const bool bHasAntId = header.Has("ANT-ID");
    const bool bHasToHost = header.Has("TO-HOST");
    const bool bHasSeqNr = header.Has("SEQ-NR");
    if (bHasAntId)
        m_sAntId = header.Value("ANT-ID");
    if (header.Has("ANT-NAME"))
        m_sAntName = header.Value("ANT-NAME");
    if (header.Has("TP-VERSION"))
        m_sTpVersion = header.Value("TP-VERSION");
    if (bHasToHost)
        m_sToHost = header.Value("TO-HOST");
    if (bHasSeqNr)
        m_sSeqNr = header.Value("SEQ-NR");
    const QByteArray sMdapVersion = header.Has("MDAP-VERSION") ? header.Value("MDAP-VERSION") : QByteArray();
    // An absent or empty MDAP-VERSION falls back to the version from the method line.
    m_uMdapVersion = sMdapVersion.isEmpty() ? m_uVersion : VersionByte(sMdapVersion);

    if (NamesReply(sText, "REPLY-ANT-SEARCH")) {
        if (!bHasBody)
            m_iType = ReplySearch;
        return;
    }
    if (!bHasAntId || !bHasToHost || !bHasSeqNr)
        return;
    if (NamesReply(sText, "REPLY-INFO"))
        m_iType = ReplyInfo;
    else if (NamesReply(sText, "REPLY-EXEC-CLI"))
        m_iType = ReplyExecCli;
    else if (NamesReply(sText, "REPLY-UPLOAD-FILE"))
        m_iType = bHasBody ? Unclassified : ReplyUploadFile;
    else if (NamesReply(sText, "REPLY-DOWNLOAD-FILE"))
        m_iType = ReplyDownloadFile;
}

int CAntReply::GetActionType() const
{
    switch (m_iType) {
    case ReplyInfo:
        return 1;
    case ReplyExecCli:
        return 2;
    case ReplyUploadFile:
        return 3;
    case ReplyDownloadFile:
        return 4;
    default:
        return 0;
    }
}

int CAntReply::GetSeqNumber() const
{
    return LeadingInteger(m_sSeqNr);
}

} // namespace setupwiz
