// Building and parsing of the wizard's MDAP messages, byte for byte.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "setupwiz/device/antaction.h"
#include "setupwiz/device/antchecksum.h"
#include "setupwiz/device/antreply.h"
#include "setupwiz/device/mcsexception.h"

using namespace setupwiz;

namespace {

// Appends the checksum to a copy, giving the text as it goes on the wire.
QByteArray WithChecksum(QByteArray sText)
{
    AppendChecksum(sText);
    return sText;
}

// The chunk an upload request carries: everything after its empty line.
QByteArray ChunkOf(const QByteArray &sRequest)
{
    // Four is the length of the CR LF CR LF that ends the headers.
    return sRequest.mid(sRequest.indexOf("\r\n\r\n") + 4);
}

QByteArray SeqLineOf(const QByteArray &sRequest)
{
    const int iAt = sRequest.indexOf("SEQ-NR:");
    // From "SEQ-NR:" up to, not including, the next CR LF, so a trailing " DONE" or space stays in
    // the result.
    return sRequest.mid(iAt, sRequest.indexOf("\r\n", iAt) - iAt);
}

} // namespace

TEST(AntChecksum, WorkedExamples)
{
    // The expected values match an XOR of all bytes written as two upper-case hex digits: 0x61 ^
    // 0x62 ^ 0x63 = 0x60, and no bytes at all give 00.
    EXPECT_EQ(ChecksumOf("abc"), "60");
    EXPECT_EQ(ChecksumOf(""), "00");
    // The search requests as every MDAP peer of the system writes them.
    EXPECT_EQ(WithChecksum("ANT-SEARCH MDAP/1.1\r\n"), "ANT-SEARCH MDAP/1.1\r\n46");
    // The two search texts differ in one byte, '1' against '0', and their checksums differ in the
    // same bit: 46 against 47.
    EXPECT_EQ(WithChecksum("ANT-SEARCH MDAP/1.0\r\n"), "ANT-SEARCH MDAP/1.0\r\n47");
    // Upper-case digits, also above 9.
    EXPECT_EQ(ChecksumOf(QByteArray(1, char(0xAB))), "AB");
}

TEST(AntChecksum, StripAndVerify)
{
    struct Case { QByteArray sText; bool bVerifies; QByteArray sStripped; };
    // Each case gives the verdict and what StripChecksum leaves: the last two characters go
    // whenever the text has at least two, even when they do not verify, while "0" and the empty
    // text stay as they are; lower-case hex digits fail to verify.
    const Case aCases[] = {
        {"abc60", true, "abc"},
        {"abc61", false, "abc"},
        {"00", true, ""},
        {"0", false, "0"},
        {"", false, ""},
        {QByteArray("x\xAB", 2) + "AB", false, QByteArray("x\xAB", 2)},
        {QByteArray(1, char(0xAB)) + "ab", false, QByteArray(1, char(0xAB))}, // lower-case digits
        {QByteArray(1, char(0xAB)) + "AB", true, QByteArray(1, char(0xAB))},
    };
    for (const Case &c : aCases) {
        EXPECT_EQ(VerifyChecksum(c.sText), c.bVerifies) << c.sText.toStdString();
        QByteArray sCopy = c.sText;
        StripChecksum(sCopy);
        EXPECT_EQ(sCopy, c.sStripped) << c.sText.toStdString();
    }
}

TEST(AntAction, RequestTexts)
{
    struct Case {
        const char *pName;
        int iType;
        QByteArray sFirst, sSecond, sUser, sPassword;
        bool bBase64;
        unsigned char uVersion;
        int iPass, iSeq;
        QByteArray sExpected;
    };
    // Each case fixes pass and sequence number and expects the whole request, showing the header
    // order: start line with method and version, TO-ANT, then command or file name, ENC-BASE64,
    // USER-ID, USER-PWD and SEQ-NR, with download putting ENC-BASE64 before FILE-NAME and upload
    // after it; an empty user id or password leaves out its line.
    const Case aCases[] = {
        {"info plain", CAntAction::Info, "", "", "", "", false, 10, 0, 1,
         "INFO MDAP/1.0\r\nTO-ANT:CP0123ABCD\r\nSEQ-NR:1\r\n"},
        {"info with user id only", CAntAction::Info, "", "", "admin", "", false, 10, 0, 1,
         "INFO MDAP/1.0\r\nTO-ANT:CP0123ABCD\r\nUSER-ID:admin\r\nSEQ-NR:1\r\n"},
        {"info with password only", CAntAction::Info, "", "", "", "pw", false, 11, 0, 1,
         "INFO MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nUSER-PWD:pw\r\nSEQ-NR:1\r\n"},
        {"info with both, later segment", CAntAction::Info, "", "", "admin", "pw", false, 11, 2, 3,
         "INFO MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nUSER-ID:admin\r\nUSER-PWD:pw\r\nSEQ-NR:3\r\n"},
        {"cli first", CAntAction::ExecCli, "config save", "", "admin", "pw", false, 11, 0, 1,
         "EXEC-CLI MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nCLI-CMD:config save\r\nUSER-ID:admin\r\nUSER-PWD:pw\r\nSEQ-NR:1\r\n"},
        {"cli second segment", CAntAction::ExecCli, "config save", "", "", "", false, 11, 0, 2,
         "EXEC-CLI MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nSEQ-NR:2\r\n"},
        {"cli repeated pass", CAntAction::ExecCli, "config save", "", "", "", false, 11, 1, 1,
         "RESEND-REPLY-EXEC-CLI MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nCLI-CMD:config save\r\nSEQ-NR:1\r\n"},
        {"cli repeated pass, second segment", CAntAction::ExecCli, "config save", "", "", "", false, 11, 1, 2,
         "EXEC-CLI MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nSEQ-NR:2\r\n"},
        {"upload of empty text", CAntAction::UploadFile, "user.ini", "", "", "", false, 10, 0, 1,
         "UPLOAD-FILE MDAP/1.0\r\nTO-ANT:CP0123ABCD\r\nFILE-NAME:user.ini\r\nSEQ-NR:1 DONE\r\n\r\n00"},
        {"upload base64 with credentials", CAntAction::UploadFile, "f.bin", "YWJj", "admin", "pw", true, 12, 0, 1,
         "UPLOAD-FILE MDAP/1.2\r\nTO-ANT:CP0123ABCD\r\nFILE-NAME:f.bin\r\nENC-BASE64:1\r\nUSER-ID:admin\r\n"
         "USER-PWD:pw\r\nSEQ-NR:1 DONE\r\n\r\nYWJj" + ChecksumOf("YWJj")},
        {"download", CAntAction::DownloadFile, "user.ini", "", "", "", false, 11, 0, 1,
         "DOWNLOAD-FILE MDAP/1.1\r\nTO-ANT:CP0123ABCD\r\nFILE-NAME:user.ini\r\nSEQ-NR:1\r\n"},
        {"download base64 line before file name", CAntAction::DownloadFile, "f.bin", "", "u", "p", true, 12, 0, 1,
         "DOWNLOAD-FILE MDAP/1.2\r\nTO-ANT:CP0123ABCD\r\nENC-BASE64:1\r\nFILE-NAME:f.bin\r\nUSER-ID:u\r\n"
         "USER-PWD:p\r\nSEQ-NR:1\r\n"},
        {"download second segment", CAntAction::DownloadFile, "f.bin", "", "", "", true, 12, 0, 2,
         "DOWNLOAD-FILE MDAP/1.2\r\nTO-ANT:CP0123ABCD\r\nENC-BASE64:1\r\nSEQ-NR:2\r\n"},
    };
    // iPass counts repeats of a whole action from 0 and iSeq the segment from 1; a later segment
    // carries no command or file name, and segment 1 of pass 1 of a cli action is sent as
    // RESEND-REPLY-EXEC-CLI.
    for (const Case &c : aCases) {
        CAntAction action(c.iType, "CP0123ABCD", c.sFirst, c.sSecond);
        action.SetCredentials(c.sUser, c.sPassword);
        action.SetBase64(c.bBase64);
        action.SetVersion(c.uVersion);
        EXPECT_EQ(action.BuildRequest(c.iPass, c.iSeq), c.sExpected) << c.pName;
    }
}

TEST(AntAction, NewActionSpeaksMdap10WithoutCredentials)
{
    CAntAction action(CAntAction::Info, "X");
    // A fresh action starts at version 10, whose text is MDAP/1.0; version 12 reads MDAP/1.2.
    EXPECT_EQ(action.GetVersion(), 10);
    EXPECT_EQ(action.GetVersionText(), "MDAP/1.0");
    EXPECT_TRUE(action.GetUserId().isEmpty());
    EXPECT_FALSE(action.IsBase64());
    action.SetVersion(12);
    EXPECT_EQ(action.GetVersionText(), "MDAP/1.2");
}

TEST(AntAction, NamesBudgetsSegmentSizesAndDescriptions)
{
    struct Case { int iType; QByteArray sName; int iAttempts; QByteArray sDescription; };
    // Type 7 is outside the four known types and gets the fallback name and description; the
    // attempt budget is 4 for every type except EXEC-CLI with 10 and UPLOAD-FILE with 30.
    const Case aCases[] = {
        {CAntAction::Info, "INFO", 4, "Get modem info"},
        {CAntAction::ExecCli, "EXEC-CLI", 10, "Exec cli: a"},
        {CAntAction::UploadFile, "UPLOAD-FILE", 30, "Upload file to ANT: a"},
        {CAntAction::DownloadFile, "DOWNLOAD-FILE", 4, "Download file to host: a"},
        {7, "Invalid_CAntAction_Type", 4, "Invalid_CAntAction_Type"},
    };
    for (const Case &c : aCases) {
        CAntAction action(c.iType, "X", "a", "b");
        EXPECT_EQ(action.GetMethodName(0, 1), c.sName);
        EXPECT_EQ(action.GetMaxAttempts(), c.iAttempts) << c.sName.toStdString();
        EXPECT_EQ(action.Describe(), c.sDescription);
        // The segment size depends on the version only: 350 at version 10 and 1024 once the
        // version is set to 11, for every type.
        EXPECT_EQ(action.GetSegmentSize(), 350);
        action.SetVersion(11);
        EXPECT_EQ(action.GetSegmentSize(), 1024);
    }
}

TEST(AntAction, UploadIsCutIntoChunksOfWholeGroups)
{
    struct Case { unsigned char uVersion; int iContent; std::vector<int> chunks; };
    // The bytes sent are the content plus its two checksum characters, cut into chunks of at most
    // 1016 at version 11 and 344 at version 10, less than the segment sizes 1024 and 350. For 2000
    // characters that is 2002 bytes: 1016 + 986 at version 11, and five chunks of 344 plus 282 at
    // version 10.
    const Case aCases[] = {
        {11, 2000, {1016, 986}},
        {10, 2000, {344, 344, 344, 344, 344, 282}},
        {11, 1014, {1016}},        // content and checksum fill one chunk exactly
        {11, 1015, {1016, 1}},
        {10, 0, {2}},              // only the checksum of the empty text
    };
    for (const Case &c : aCases) {
        QByteArray sContent;
        // Letters a to z repeat, so a chunk taken from a wrong offset would change the joined
        // result.
        for (int i = 0; i < c.iContent; ++i)
            sContent += char('a' + i % 26);
        CAntAction action(CAntAction::UploadFile, "X", "f.txt", sContent);
        action.SetVersion(c.uVersion);
        QByteArray sSent;
        for (size_t n = 0; n < c.chunks.size(); ++n) {
            const int iSeq = int(n) + 1;
            const QByteArray sRequest = action.BuildRequest(0, iSeq);
            const QByteArray sChunk = ChunkOf(sRequest);
            EXPECT_EQ(sChunk.size(), c.chunks[n]) << int(c.uVersion) << "/" << c.iContent << " chunk " << iSeq;
            const bool bLast = n + 1 == c.chunks.size();
            // The last request carries " DONE" after its number, every earlier one a single space.
            EXPECT_EQ(SeqLineOf(sRequest), "SEQ-NR:" + QByteArray::number(iSeq) + (bLast ? " DONE" : " "));
            // Only the first request names the file.
            EXPECT_EQ(sRequest.contains("FILE-NAME:"), iSeq == 1);
            EXPECT_EQ(action.IsLastSegment(), bLast);
            sSent += sChunk;
            // An empty reply for the segment moves the upload on to the next chunk; without it
            // BuildRequest repeats the chunk, as the next test shows.
            action.AddReplySegment(iSeq, QByteArray());
        }
        // Joined, the chunks give back the content followed by its checksum, with no byte lost or
        // doubled at a chunk edge.
        EXPECT_EQ(sSent, sContent + ChecksumOf(sContent));
    }
}

TEST(AntAction, UploadRepeatsItsChunkUntilAcceptedAndRestartsAtOne)
{
    // 2000 bytes at version 11 give a first chunk of 1016 and a second of 986, as the table above
    // also shows.
    CAntAction action(CAntAction::UploadFile, "X", "f.txt", QByteArray(2000, 'q'));
    action.SetVersion(11);
    const QByteArray sFirst = ChunkOf(action.BuildRequest(0, 1));
    EXPECT_EQ(ChunkOf(action.BuildRequest(0, 1)), sFirst); // no reply: same chunk again
    action.AddReplySegment(1, QByteArray());
    const QByteArray sSecond = ChunkOf(action.BuildRequest(0, 2));
    EXPECT_EQ(ChunkOf(action.BuildRequest(0, 2)), sSecond);
    EXPECT_EQ(sSecond.size(), 986);
    // A new pass starts from the beginning of the content.
    EXPECT_EQ(ChunkOf(action.BuildRequest(1, 1)), sFirst);
    // Starting pass 1 also resets the upload offset to 0.
    EXPECT_EQ(action.GetUploadOffset(), 0);
}

TEST(AntAction, ReplySegmentsJoinAndBodyChecksumIsChecked)
{
    const QByteArray sBody = "IP_MAIN:192.0.2.2\r\n_BUILD:4.2.7\r\n";
    const QByteArray sWire = WithChecksum(sBody);
    CAntAction action(CAntAction::Info, "X");
    // The wire text is split across three reply segments at offsets 0, 10 and 20; VerifyBody then
    // checks the joined text's checksum and GetBody gives the body without it.
    action.AddReplySegment(1, sWire.left(10));
    action.AddReplySegment(2, sWire.mid(10, 10));
    action.AddReplySegment(3, sWire.mid(20));
    EXPECT_TRUE(action.IsLastSegment());
    ASSERT_TRUE(action.VerifyBody());
    EXPECT_EQ(action.GetBody(), sBody);

    // Segment 1 of a repeated pass replaces what an earlier pass collected.
    action.AddReplySegment(1, "fresh");
    EXPECT_EQ(action.GetBody(), "fresh");
}

TEST(AntAction, FailedBodyChecksumLeavesNoFileBehind)
{
    QTemporaryDir dir;
    const QString sOld = QDir::currentPath();
    // The test runs in an empty temporary directory, so a file written relative to the current
    // directory would show up in the listing below.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CAntAction action(CAntAction::DownloadFile, "X", "user.ini");
    action.AddReplySegment(1, "secret=1\r\nAA");
    EXPECT_FALSE(action.VerifyBody());
    EXPECT_EQ(action.GetBody(), "secret=1\r\nAA"); // kept as received, for the next pass to replace
    // Hidden files are listed too, so no file at all, temporary or final, was created for the
    // download.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QDir::setCurrent(sOld);

    CAntAction upload(CAntAction::UploadFile, "X", "f", "x");
    // An upload collects no reply body, and VerifyBody still reports success.
    EXPECT_TRUE(upload.VerifyBody());
}

TEST(AntAction, HeaderValuesWithLineEndsAreRefused)
{
    struct Case { const char *pName; int iType; QByteArray sTarget, sFirst, sUser, sPassword; int iCode; };
    // Each header value holds a CR or LF that could start a header line of its own; the expected
    // code names the field: 110 command, 114 upload name, 120 download name, 104 credentials and
    // 105 the target.
    const Case aCases[] = {
        {"command", CAntAction::ExecCli, "X", "config save\r\nCLI-CMD:system reset", "", "", 110},
        {"upload name", CAntAction::UploadFile, "X", "a\nFILE-NAME:b", "", "", 114},
        {"download name", CAntAction::DownloadFile, "X", "a\rb", "", "", 120},
        {"password", CAntAction::Info, "X", "", "admin", "pw\r\nUSER-ID:root", 104},
        {"user", CAntAction::Info, "X", "", "ad\nmin", "", 104},
        {"target", CAntAction::Info, "X\r\nTO-ANT:Y", "", "", "", 105},
    };
    for (const Case &c : aCases) {
        CAntAction action(c.iType, c.sTarget, c.sFirst);
        action.SetCredentials(c.sUser, c.sPassword);
        try {
            action.CheckHeaders();
            ADD_FAILURE() << c.pName << " was accepted";
        } catch (const CMcsException &e) {
            EXPECT_EQ(e.GetCode(), c.iCode) << c.pName;
        }
    }
    // Line ends are allowed in upload content, which goes after the empty line and not into a
    // header.
    CAntAction fine(CAntAction::UploadFile, "X", "user.ini", "line 1\r\nline 2\r\n"); // content may hold lines
    fine.SetCredentials("admin", "pw");
    EXPECT_NO_THROW(fine.CheckHeaders());
}

TEST(AntAction, ErrorRepliesMapToCodesOrLogTexts)
{
    const char *const U = "Unhandled error";
    const char *const S = "Action failed on wrong sequence nr, restart command";
    const char *const C1 = "UPLOAD-FILE failed on wrong file checksum, resend file";
    const char *const C2 = "DOWNLOAD-FILE failed on wrong file checksum, restart download";
    struct Entry { int iCode; const char *pText; };
    // Rows -1 to -13, columns INFO, EXEC-CLI, UPLOAD-FILE, DOWNLOAD-FILE.
    const Entry aTable[13][4] = {
        {{104, nullptr}, {104, nullptr}, {104, nullptr}, {104, nullptr}},
        {{102, nullptr}, {102, nullptr}, {102, nullptr}, {102, nullptr}},
        {{0, U}, {110, nullptr}, {114, nullptr}, {120, nullptr}},
        {{108, nullptr}, {0, U}, {113, nullptr}, {0, U}},
        {{0, S}, {0, S}, {0, S}, {0, S}},
        {{0, U}, {0, U}, {0, C1}, {0, C2}},
        {{0, U}, {0, U}, {115, nullptr}, {121, nullptr}},
        {{107, nullptr}, {111, nullptr}, {116, nullptr}, {122, nullptr}},
        {{105, nullptr}, {105, nullptr}, {105, nullptr}, {105, nullptr}},
        {{0, U}, {0, U}, {117, nullptr}, {123, nullptr}},
        {{109, nullptr}, {112, nullptr}, {118, nullptr}, {124, nullptr}},
        {{0, U}, {0, U}, {119, nullptr}, {125, nullptr}},
        {{106, nullptr}, {106, nullptr}, {106, nullptr}, {106, nullptr}},
    };
    // Received sequence numbers -1 to -13 against the action types 1 to 4: an entry with code 0
    // expects a returned log text, any other code expects CMcsException with that code.
    for (int iRow = 0; iRow < 13; ++iRow) {
        for (int iType = 1; iType <= 4; ++iType) {
            const Entry &e = aTable[iRow][iType - 1];
            const CAntAction action(iType, "X", "f", "c");
            const int iReceived = -(iRow + 1);
            try {
                // The expected sequence is 2 for the whole table, so these rows vary only the
                // received number and the action type.
                const QByteArray sText = action.HandleErrorReply(2, iReceived);
                // Reaching this line means nothing was thrown, which the table allows only with a
                // code of 0.
                EXPECT_EQ(e.iCode, 0) << "type " << iType << " seq " << iReceived << " gave " << sText.toStdString();
                if (e.pText) {
                    EXPECT_EQ(sText, e.pText) << "type " << iType << " seq " << iReceived;
                }
            } catch (const CMcsException &x) {
                EXPECT_EQ(x.GetCode(), e.iCode) << "type " << iType << " seq " << iReceived;
            }
        }
    }
    const CAntAction cli(CAntAction::ExecCli, "X", "c");
    // -14 lies past the table and gives the generic text; a non-negative number that differs from
    // the expected one, even 0, gives a text naming both numbers.
    EXPECT_EQ(cli.HandleErrorReply(3, -14), U);
    EXPECT_EQ(cli.HandleErrorReply(3, 1), "EXEC-CLI expected seq 3, got seq 1");
    EXPECT_EQ(cli.HandleErrorReply(1, 0), "EXEC-CLI expected seq 1, got seq 0");
}

TEST(McsException, Descriptions)
{
    // Codes 124 and 109 share a text, and codes just outside 100 to 125 fall back to the generic
    // text.
    EXPECT_EQ(CMcsException(124).GetDescription(), "No more data available");
    EXPECT_EQ(CMcsException(126).GetDescription(), "Undocumented error");
    EXPECT_EQ(CMcsException(99).GetDescription(), "Undocumented error");
    EXPECT_EQ(CMcsException(100).GetDescription(), "Datagram max size exceeded");
    EXPECT_EQ(CMcsException(116).GetDescription(), "FileUpload error (Failed to append to the file)");
    EXPECT_EQ(CMcsException(101, "why").GetDescription(), "All retries failed[why]");
    const CMcsException copy(CMcsException(104));
    EXPECT_EQ(copy.GetCode(), 104);
    // The copy keeps the code, a cause of 0 and the empty detail text.
    EXPECT_EQ(copy.GetCause(), 0);
    EXPECT_TRUE(copy.GetText().empty());
}

TEST(AntReply, ParsesAndClassifies)
{
    struct Case {
        const char *pName;
        QByteArray sText; // checksum is appended
        int iType;
        int iActionType;
    };
    // Shared header of the non-search replies: ANT-ID, TO-HOST and SEQ-NR, each needed for a reply
    // to be classified, as the cases without one show.
    const QByteArray sHead = "\r\nANT-ID:CP1\r\nTO-HOST:192.0.2.1:40000\r\nSEQ-NR:1 DONE\r\n";
    // Expected reply type and action type for each text: search 1, info 2, cli 3, upload 4 and
    // download 5 pair with action types 0 to 4, and 0 means unclassified. Search and upload
    // replies are refused once their body is non-empty, and the method name must be followed by
    // exactly one space.
    const Case aCases[] = {
        {"search", "REPLY-ANT-SEARCH MDAP/1.1\r\nANT-ID:CP1\r\nANT-NAME:Kestrel 240\r\nTP-VERSION:4.2.7\r\n"
                   "MDAP-VERSION:1.2\r\nTO-HOST:192.0.2.1:40000\r\n", 1, 0},
        {"search without any header", "REPLY-ANT-SEARCH MDAP/1.1\r\n", 1, 0},
        {"search with body", "REPLY-ANT-SEARCH MDAP/1.1\r\nANT-ID:CP1\r\n\r\nbody", 0, 0},
        {"info", "REPLY-INFO MDAP/1.1" + sHead + "\r\nbody", 2, 1},
        {"info without body", "REPLY-INFO MDAP/1.1" + sHead, 2, 1},
        {"cli", "REPLY-EXEC-CLI MDAP/1.1" + sHead + "\r\nout", 3, 2},
        {"upload", "REPLY-UPLOAD-FILE MDAP/1.1" + sHead, 4, 3},
        {"upload with empty line only", "REPLY-UPLOAD-FILE MDAP/1.1" + sHead + "\r\n", 4, 3},
        {"upload with body", "REPLY-UPLOAD-FILE MDAP/1.1" + sHead + "\r\nx", 0, 0},
        {"download", "REPLY-DOWNLOAD-FILE MDAP/1.2" + sHead + "\r\ndata", 5, 4},
        {"info without TO-HOST", "REPLY-INFO MDAP/1.1\r\nANT-ID:CP1\r\nSEQ-NR:1\r\n\r\nbody", 0, 0},
        {"info with TO-HOST only in body",
         "REPLY-INFO MDAP/1.1\r\nANT-ID:CP1\r\nSEQ-NR:1\r\n\r\nTO-HOST:192.0.2.1:40000\r\n", 0, 0},
        {"info without ANT-ID", "REPLY-INFO MDAP/1.1\r\nTO-HOST:192.0.2.1:1\r\nSEQ-NR:1\r\n\r\nb", 0, 0},
        {"info without SEQ-NR", "REPLY-INFO MDAP/1.1\r\nANT-ID:CP1\r\nTO-HOST:192.0.2.1:1\r\n\r\nb", 0, 0},
        {"name runs on", "REPLY-INFOX MDAP/1.1" + sHead + "\r\nbody", 0, 0},
        {"two characters before version", "REPLY-INFO  MDAP/1.1" + sHead + "\r\nbody", 0, 0},
        {"a request", "INFO MDAP/1.1\r\nTO-ANT:CP1\r\nSEQ-NR:1\r\n", 0, 0},
        {"unknown reply", "REPLY-GET-HTTP MDAP/1.1" + sHead + "\r\nx", 0, 0},
    };
    // The checksum is appended to each case, so it always verifies and only the classification is
    // under test.
    for (const Case &c : aCases) {
        const CAntReply reply(WithChecksum(c.sText));
        EXPECT_TRUE(reply.IsChecksumOk()) << c.pName;
        EXPECT_EQ(reply.GetType(), c.iType) << c.pName;
        EXPECT_EQ(reply.GetActionType(), c.iActionType) << c.pName;
    }
}

TEST(AntReply, Fields)
{
    const CAntReply search(WithChecksum("REPLY-ANT-SEARCH MDAP/1.1\r\nANT-ID:CP0123ABCD\r\nANT-NAME:Kestrel 240\r\n"
                                        "TP-VERSION:4.2.7\r\nMDAP-VERSION:1.2\r\nTO-HOST:192.0.2.1:40000\r\n"));
    EXPECT_EQ(search.GetAntId(), "CP0123ABCD");
    EXPECT_EQ(search.GetAntName(), "Kestrel 240");
    EXPECT_EQ(search.GetTpVersion(), "4.2.7");
    // GetVersion comes from the start line's MDAP/1.1 as 11, GetMdapVersion from the MDAP-VERSION
    // header as 12.
    EXPECT_EQ(search.GetVersion(), 11);
    EXPECT_EQ(search.GetMdapVersion(), 12);
    EXPECT_EQ(search.GetToHost(), "192.0.2.1:40000");
    EXPECT_TRUE(search.GetBody().isEmpty());

    const CAntReply info(WithChecksum("REPLY-INFO MDAP/1.0\r\nANT-ID:CP1\r\nTO-HOST:192.0.2.1:40000\r\n"
                                      "SEQ-NR:2 DONE\r\n\r\nIP_MAIN:192.0.2.2\r\n"));
    EXPECT_EQ(info.GetMdapVersion(), 10); // no MDAP-VERSION line: the start line's
    // GetSeqNr returns the raw value with its DONE flag, GetSeqNumber only the leading number.
    EXPECT_EQ(info.GetSeqNr(), "2 DONE");
    EXPECT_EQ(info.GetSeqNumber(), 2);
    EXPECT_EQ(info.GetBody(), "IP_MAIN:192.0.2.2\r\n");

    const CAntReply error(WithChecksum("REPLY-EXEC-CLI MDAP/1.1\r\nANT-ID:CP1\r\nTO-HOST:a:1\r\nSEQ-NR:-8\r\n\r\n"));
    // A negative number, as error replies carry, parses with its sign.
    EXPECT_EQ(error.GetSeqNumber(), -8);
    EXPECT_EQ(error.GetType(), CAntReply::ReplyExecCli);
    EXPECT_TRUE(error.GetBody().isEmpty()); // an empty body counts as none

    // A header without a colon, and one with nothing after it, both count as present with an empty
    // value.
    const CAntReply empty(WithChecksum("REPLY-INFO MDAP/1.1\r\nANT-ID\r\nTO-HOST:\r\nSEQ-NR:1\r\n\r\nb"));
    EXPECT_EQ(empty.GetType(), CAntReply::ReplyInfo); // present, even with no value
    EXPECT_TRUE(empty.GetAntId().isEmpty());
    EXPECT_TRUE(empty.GetToHost().isEmpty());

    // A datagram is text up to its first zero byte.
    const QByteArray sText = WithChecksum("REPLY-ANT-SEARCH MDAP/1.1\r\nANT-ID:CP1\r\n");
    // The zero byte ends the text before "junk", so the checksum verifies over what precedes it.
    const CAntReply cut(sText + QByteArray(1, '\0') + "junk");
    EXPECT_EQ(cut.GetType(), CAntReply::ReplySearch);
}

TEST(AntReply, BadChecksumLeavesEveryFieldEmpty)
{
    const QByteArray sGood = WithChecksum("REPLY-INFO MDAP/1.1\r\nANT-ID:CP1\r\nTO-HOST:192.0.2.1:1\r\n"
                                          "SEQ-NR:1 DONE\r\n\r\nbody");
    QByteArray sBad = sGood;
    // Changes the last checksum digit to a different one, 0 becoming 1 and anything else becoming
    // 0.
    sBad[sBad.size() - 1] = sBad[sBad.size() - 1] == '0' ? '1' : '0';
    QByteArray sLower = sGood;
    sLower = sLower.left(sLower.size() - 2) + sLower.right(2).toLower();
    QByteArray sFlipped = sGood;
    // Flips the lowest bit of one byte of the text, leaving the checksum as it was.
    sFlipped[25] = char(sFlipped[25] ^ 0x01);
    // A one-character text and the empty text are too short to hold a checksum and also fail.
    for (const QByteArray &sText : {sBad, sFlipped, QByteArray("R"), QByteArray()}) {
        const CAntReply reply(sText);
        EXPECT_FALSE(reply.IsChecksumOk()) << sText.toStdString();
        EXPECT_EQ(reply.GetType(), CAntReply::Unclassified);
        EXPECT_TRUE(reply.GetAntId().isEmpty());
        EXPECT_TRUE(reply.GetBody().isEmpty());
        EXPECT_EQ(reply.GetVersion(), 0);
    }
    // Lower-casing changes nothing when both digits are numerals, so the check runs only when a
    // digit is a letter.
    if (sLower != sGood) { // digits that are letters
        EXPECT_FALSE(CAntReply(sLower).IsChecksumOk());
    }
}

TEST(AntReply, AnyCutOrChangedDatagramParsesSafely)
{
    // Every prefix of a few replies, and every single-byte change, each with
    // a fresh checksum so that parsing goes past it. Run under the address
    // sanitizer this finds reads outside the datagram.
    const QByteArray aSeeds[] = {
        "REPLY-ANT-SEARCH MDAP/1.1\r\nANT-ID:CP1\r\nANT-NAME:K\r\nTP-VERSION:4.2\r\nMDAP-VERSION:1.2\r\nTO-HOST:1.2.3.4:5\r\n",
        "REPLY-INFO MDAP/1.1\r\nANT-ID:CP1\r\nTO-HOST:192.0.2.1:1\r\nSEQ-NR:1 DONE\r\n\r\nIP_MAIN:1\r\n",
        "REPLY-UPLOAD-FILE MDAP/1.0\r\nANT-ID:CP1\r\nTO-HOST:a:1\r\nSEQ-NR:-6\r\n",
    };
    // Characters that delimit fields or lines, a zero byte, a digit and a high byte.
    const char aReplacements[] = {'\0', '\r', '\n', ':', ' ', '-', '9', char(0xFF)};
    for (const QByteArray &sSeed : aSeeds) {
        // Every prefix, from the empty text to the whole seed; the type must stay within 0 to 5.
        for (int iCut = 0; iCut <= sSeed.size(); ++iCut) {
            const CAntReply reply(WithChecksum(sSeed.left(iCut)));
            EXPECT_GE(reply.GetType(), 0);
            EXPECT_LE(reply.GetType(), 5);
        }
        for (int iAt = 0; iAt < sSeed.size(); ++iAt) {
            for (char c : aReplacements) {
                QByteArray sChanged = sSeed;
                sChanged[iAt] = c;
                const CAntReply reply(WithChecksum(sChanged));
                // A body longer than its datagram could only come from reading past the datagram's
                // end.
                EXPECT_LE(reply.GetBody().size(), sChanged.size());
            }
        }
    }
}
