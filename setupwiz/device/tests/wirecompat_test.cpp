// The wizard keeps its own MDAP codec, but where both peers of the system
// put the same thing on the wire, the bytes are the same: the search
// request, checksums, the content checksum and its cut into chunks, and the
// header lines of each request (whose order differs by design).
#include <QStringList>
#include <gtest/gtest.h>

#include "lib/net/mdap/mdapreply.h"
#include "lib/net/mdap/mdaprequest.h"
#include "setupwiz/device/antaction.h"
#include "setupwiz/device/antchecksum.h"
#include "setupwiz/device/antreply.h"

using namespace setupwiz;

namespace {

QByteArray Wire(QByteArray sText)
{
    AppendChecksum(sText);
    return sText;
}

// The header lines of a request datagram (checksum and start line removed),
// sorted, and its content.
struct CParts
{
    QByteArray sStart;
    QByteArray sHeaders; // sorted, joined by '|'
    QByteArray sContent;
};

CParts Split(QByteArray sDatagram)
{
    StripChecksum(sDatagram);
    CParts parts;
    const int iSeparator = sDatagram.indexOf("\r\n\r\n");
    QByteArray sHead = sDatagram;
    if (iSeparator >= 0) {
        parts.sContent = sDatagram.mid(iSeparator + 4);
        sHead = sDatagram.left(iSeparator + 2);
    }
    QList<QByteArray> lines = sHead.split('\n');
    parts.sStart = lines.takeFirst();
    QList<QByteArray> headers;
    for (QByteArray line : lines) {
        line = line.trimmed();
        // The wizard ends the sequence line of an upload chunk that is not
        // the last in a blank; the number reads the same.
        if (!line.isEmpty())
            headers << line;
    }
    std::sort(headers.begin(), headers.end());
    parts.sHeaders = headers.join('|');
    return parts;
}

} // namespace

TEST(WireCompat, SearchRequestsAreTheSame)
{
    for (int iVersion : {10, 11}) {
        CMdapRequest library(CMdapHeader::MethodAntSearch, iVersion);
        const QByteArray sWizard = Wire("ANT-SEARCH MDAP/" + QByteArray::number(iVersion / 10) + '.'
                                        + QByteArray::number(iVersion % 10) + "\r\n");
        EXPECT_EQ(library.datagram(false, 1), sWizard);
    }
}

TEST(WireCompat, ChecksumsAreTheSameForEveryByte)
{
    QByteArray sAll;
    for (int i = 1; i < 256; ++i) {
        sAll += char(i);
        EXPECT_EQ(CMdapHeader::checksumText(sAll), ChecksumOf(sAll)) << i;
    }
}

TEST(WireCompat, RequestsCarryTheSameLinesAndChunks)
{
    struct Case { const char *pName; int iWizardType; int iLibraryMethod; int iVersion; int iContent; };
    const Case aCases[] = {
        {"info", CAntAction::Info, CMdapHeader::MethodInfo, 11, 0},
        {"cli", CAntAction::ExecCli, CMdapHeader::MethodExecCli, 11, 0},
        {"download", CAntAction::DownloadFile, CMdapHeader::MethodDownloadFile, 11, 0},
        {"upload 1.1", CAntAction::UploadFile, CMdapHeader::MethodUploadFile, 11, 2500},
        {"upload 1.0", CAntAction::UploadFile, CMdapHeader::MethodUploadFile, 10, 800},
    };
    for (const Case &c : aCases) {
        QByteArray sContent;
        for (int i = 0; i < c.iContent; ++i)
            sContent += char('a' + i % 23);
        CAntAction wizard(c.iWizardType, "CP0123ABCD", c.iWizardType == CAntAction::ExecCli ? "config save" : "user.ini",
                          sContent);
        wizard.SetVersion(static_cast<unsigned char>(c.iVersion));
        wizard.SetCredentials("admin", "pw");
        CMdapRequest library(c.iLibraryMethod, c.iVersion);
        library.setToAnt("CP0123ABCD");
        library.setCredentials("admin", "pw");
        if (c.iLibraryMethod == CMdapHeader::MethodExecCli)
            library.setCliCommand("config save");
        else if (c.iLibraryMethod == CMdapHeader::MethodDownloadFile)
            library.setFileName("user.ini");
        else if (c.iLibraryMethod == CMdapHeader::MethodUploadFile)
            library.setUploadFile("user.ini", QString::fromLatin1(sContent));

        const int iSegments = c.iContent == 0 ? 2 : (c.iContent + 2 + 1015) / (c.iVersion < 11 ? 344 : 1016) + 1;
        for (int iSeq = 1; iSeq <= iSegments; ++iSeq) {
            const CParts mine = Split(wizard.BuildRequest(0, iSeq) + "00");
            const CParts theirs = Split(library.datagram(false, iSeq));
            EXPECT_EQ(mine.sStart, theirs.sStart) << c.pName << " seq " << iSeq;
            EXPECT_EQ(mine.sHeaders, theirs.sHeaders) << c.pName << " seq " << iSeq;
            EXPECT_EQ(mine.sContent, theirs.sContent) << c.pName << " seq " << iSeq;
            if (c.iWizardType == CAntAction::UploadFile)
                wizard.AddReplySegment(iSeq, QByteArray());
            if (wizard.IsLastSegment() && c.iWizardType == CAntAction::UploadFile)
                break;
        }
    }
    // Both ask a router to send a command's output again in the same words.
    CAntAction wizard(CAntAction::ExecCli, "CP0123ABCD", "config save");
    wizard.SetVersion(11);
    CMdapRequest library(CMdapHeader::MethodExecCli, 11);
    library.setToAnt("CP0123ABCD");
    library.setCliCommand("config save");
    EXPECT_EQ(Split(wizard.BuildRequest(1, 1) + "00").sStart, Split(library.datagram(true, 1)).sStart);
}

TEST(WireCompat, WhereTheWizardDiffersByDesign)
{
    // The wizard sends its user id even without a password, and keeps its
    // own header order (TO-ANT first); the library sends neither.
    CAntAction wizard(CAntAction::Info, "CP0123ABCD");
    wizard.SetVersion(11);
    wizard.SetCredentials("admin", "");
    CMdapRequest library(CMdapHeader::MethodInfo, 11);
    library.setToAnt("CP0123ABCD");
    library.setCredentials("admin", "");
    EXPECT_EQ(wizard.BuildRequest(0, 1), "INFO MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nUSER-ID:admin\r\nSEQ-NR:1\r\n");
    EXPECT_EQ(library.datagram(false, 1), "INFO MDAP/1.1\r\nSEQ-NR:1\r\nTO-ANT:CP0123ABCD\r\n0D");

    // A chunk that does not end an upload: the wizard's sequence line ends
    // in a blank.
    CAntAction upload(CAntAction::UploadFile, "CP0123ABCD", "f", QByteArray(2000, 'z'));
    upload.SetVersion(11);
    EXPECT_TRUE(upload.BuildRequest(0, 1).contains("\r\nSEQ-NR:1 \r\n\r\n"));
}

TEST(WireCompat, BothReadTheSameReply)
{
    const QByteArray sReply = Wire("REPLY-EXEC-CLI MDAP/1.1\r\nANT-ID:CP0123ABCD\r\nTO-HOST:192.0.2.1:1034\r\n"
                                   "SEQ-NR:2 DONE\r\n\r\nsome output\r\n");
    const CAntReply wizard(sReply);
    const CMdapReply library(sReply);
    ASSERT_TRUE(library.isValid());
    EXPECT_EQ(wizard.GetType(), CAntReply::ReplyExecCli);
    EXPECT_EQ(wizard.GetAntId(), library.antId().toLatin1());
    EXPECT_EQ(wizard.GetSeqNumber(), library.sequenceNumber());
    EXPECT_EQ(wizard.GetToHost(), library.field("TO-HOST").toLatin1());
}
