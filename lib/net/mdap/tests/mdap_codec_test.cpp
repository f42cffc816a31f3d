// The MDAP wire format: datagrams byte for byte, segmentation, reply parsing.
#include "lib/net/mdap/mdaprequest.h"
#include "lib/net/mdap/mdapreply.h"

#include <gtest/gtest.h>

namespace {

// Target device ID used by most requests below.
const QString kAnt = QStringLiteral("CP0123ABCD");

// A reply datagram with a correct checksum.
QByteArray reply(const QByteArray &body)
{
    // The checksum is computed here, so each case only varies the body.
    return body + CMdapHeader::checksumText(body);
}

} // namespace

TEST(MdapChecksum, IsXorOfLowBytesInUpperCaseHex)
{
    EXPECT_EQ(CMdapHeader::checksum(QByteArray()), 0);
    // 0x61 ^ 0x62 ^ 0x63 = 0x60.
    EXPECT_EQ(CMdapHeader::checksum("abc"), 0x60);
    EXPECT_EQ(CMdapHeader::checksumText("abc"), "60");
    EXPECT_EQ(CMdapHeader::checksumText("\n"), "0A");
    // 0xFF ^ 0x0F = 0xF0, written in upper case.
    EXPECT_EQ(CMdapHeader::checksumText("\xff\x0f"), "F0");
}

TEST(MdapRequest, WorkedExamplesAreByteExact)
{
    CMdapRequest search(CMdapHeader::MethodAntSearch, 11);
    // ANT-SEARCH has no fields and no SEQ-NR, so the datagram is just the start line and the
    // checksum.
    EXPECT_EQ(search.datagram(false, 1), "ANT-SEARCH MDAP/1.1\r\n46");
    CMdapRequest search10(CMdapHeader::MethodAntSearch, 10);
    // The only changed byte is "0" (0x30) instead of "1" (0x31), so the checksum flips its lowest
    // bit: 0x46 becomes 0x47.
    EXPECT_EQ(search10.datagram(false, 1), "ANT-SEARCH MDAP/1.0\r\n47");

    CMdapRequest info(CMdapHeader::MethodInfo, 11);
    info.setToAnt(kAnt);
    // SEQ-NR comes before TO-ANT because the fields are sorted by name.
    EXPECT_EQ(info.datagram(false, 1), "INFO MDAP/1.1\r\nSEQ-NR:1\r\nTO-ANT:CP0123ABCD\r\n0D");

    CMdapRequest cli(CMdapHeader::MethodExecCli, 11);
    cli.setToAnt(kAnt);
    cli.setCliCommand(QStringLiteral("config save"));
    EXPECT_EQ(cli.datagram(false, 1),
              "EXEC-CLI MDAP/1.1\r\nCLI-CMD:config save\r\nSEQ-NR:1\r\nTO-ANT:CP0123ABCD\r\n44");
}

TEST(MdapRequest, ResendPrefixOnlyForFirstCliSegment)
{
    CMdapRequest cli(CMdapHeader::MethodExecCli, 11);
    cli.setToAnt(kAnt);
    cli.setCliCommand(QStringLiteral("nat list"));
    const QByteArray d = cli.datagram(true, 1);
    EXPECT_TRUE(d.startsWith("RESEND-REPLY-EXEC-CLI MDAP/1.1\r\n"));
    // The checksum covers the prefix too.
    EXPECT_EQ(d.right(2), CMdapHeader::checksumText(d.left(d.size() - 2)));

    CMdapRequest info(CMdapHeader::MethodInfo, 11);
    info.setToAnt(kAnt);
    // The resend flag adds the prefix only to EXEC-CLI.
    EXPECT_TRUE(info.datagram(true, 1).startsWith("INFO "));
}

TEST(MdapRequest, CredentialsOnlyWithAPassword)
{
    struct Case { const char *user; const char *pwd; bool hasUser; bool hasPwd; };
    // A user without a password sets nothing, and a password without a user sets only USER-PWD.
    const Case cases[] = {{"admin", "", false, false}, {"", "secret", false, true}, {"admin", "secret", true, true}};
    for (const Case &c : cases) {
        CMdapRequest r(CMdapHeader::MethodInfo);
        r.setCredentials(QString::fromLatin1(c.user), QString::fromLatin1(c.pwd));
        // The lookup is lower case and still finds USER-ID, because every accessor upper-cases
        // names.
        EXPECT_EQ(r.hasField(QStringLiteral("user-id")), c.hasUser) << c.user << "/" << c.pwd;
        EXPECT_EQ(r.hasField(QStringLiteral("USER-PWD")), c.hasPwd) << c.user << "/" << c.pwd;
    }
}

TEST(MdapRequest, SettersOfOtherMethodsChangeNothing)
{
    CMdapRequest info(CMdapHeader::MethodInfo);
    info.setCliCommand(QStringLiteral("x"));
    info.setFileName(QStringLiteral("x"));
    info.setUploadFile(QStringLiteral("x"), QStringLiteral("y"));
    info.setSoapAction(QStringLiteral("x"), QStringLiteral("y"));
    info.setBase64(true);
    // Each setter meant for another method was skipped, so no field or content was stored.
    EXPECT_TRUE(info.fields().isEmpty());
    EXPECT_TRUE(info.content().isEmpty());
    // The method guards only warn, so the request stays valid.
    EXPECT_TRUE(info.isValid());
}

TEST(MdapRequest, HeaderValueWithLineBreakIsRefusedAndYieldsNoDatagram)
{
    // The first value would add a USER-PWD line of its own if it were sent.
    const char *values[] = {"config save\r\nUSER-PWD:x", "a\nb", "a\rb"};
    for (const char *v : values) {
        CMdapRequest cli(CMdapHeader::MethodExecCli);
        cli.setToAnt(kAnt);
        cli.setCliCommand(QString::fromLatin1(v));
        EXPECT_FALSE(cli.hasField(QStringLiteral("CLI-CMD")));
        EXPECT_FALSE(cli.isValid());
        // A refused field makes the request invalid, so datagram returns null rather than an empty
        // array.
        EXPECT_TRUE(cli.datagram(false, 1).isNull()) << v;
    }
    CMdapRequest info(CMdapHeader::MethodInfo);
    // The same refusal applies to credentials, so the password cannot inject a TO-ANT line.
    info.setCredentials(QStringLiteral("admin"), QStringLiteral("pw\r\nTO-ANT:other"));
    EXPECT_FALSE(info.isValid());
    EXPECT_TRUE(info.datagram(false, 1).isNull());
}

TEST(MdapRequest, RequestWithoutContentHasNoDoneAndNoEmptyLine)
{
    CMdapRequest r(CMdapHeader::MethodGetHttp);
    r.setToAnt(kAnt);
    r.setFileName(QStringLiteral("TUVO.xml"));
    const QByteArray d = r.datagram(false, 1);
    EXPECT_TRUE(d.contains("SEQ-NR:1\r\n"));
    EXPECT_FALSE(d.contains("DONE"));
    // Without content there is no blank line and no DONE, and the header ends with CR LF just
    // before the checksum.
    EXPECT_FALSE(d.contains("\r\n\r\n"));
    EXPECT_TRUE(d.left(d.size() - 2).endsWith("\r\n"));
}

TEST(MdapRequest, ContentIsCutIntoChunksOfTheVersion)
{
    struct Case { int version; int total; int datagrams; };
    // total counts the content with its two checksum characters.
    const Case cases[] = {{11, 1016, 1}, {11, 1017, 2}, {11, 3 * 1016, 3}, {10, 344, 1}, {10, 345, 2}};
    for (const Case &c : cases) {
        CMdapRequest up(CMdapHeader::MethodUploadFile, c.version);
        up.setToAnt(kAnt);
        // The text is two characters short, because setContent appends the two checksum
        // characters.
        up.setUploadFile(QStringLiteral("cfg.ini"), QString(c.total - 2, QLatin1Char('x')));
        ASSERT_EQ(up.content().size(), c.total);
        QByteArray joined;
        for (int n = 1; n <= c.datagrams; ++n) {
            const QByteArray d = up.datagram(false, n);
            EXPECT_LE(d.size(), up.maxMdapDatagramLength());
            const bool last = n == c.datagrams;
            // Only the last segment's SEQ-NR carries DONE.
            EXPECT_EQ(d.contains("SEQ-NR:" + QByteArray::number(n) + " DONE\r\n"), last) << c.total << " seg " << n;
            // FILE-NAME goes out only in segment 1.
            EXPECT_EQ(d.contains("FILE-NAME:"), n == 1) << "per-request field only in segment 1";
            const int body = d.indexOf("\r\n\r\n");
            ASSERT_GE(body, 0);
            // This takes the chunk between the blank line and the datagram's own two-character
            // checksum.
            joined += d.mid(body + 4, d.size() - body - 6);
        }
        EXPECT_EQ(joined, up.content()) << c.total;
    }
}

TEST(MdapRequest, SameSequenceNumberRepeatsTheChunkAndNextMovesOn)
{
    CMdapRequest up(CMdapHeader::MethodUploadFile, 11);
    up.setToAnt(kAnt);
    QString text;
    // 3000 characters plus 2 checksum characters make 3002 content bytes, which is three segments
    // at version 11.
    for (int i = 0; i < 3000; ++i)
        text += QChar('a' + i % 26);
    up.setUploadFile(QStringLiteral("f"), text);
    up.datagram(false, 1);
    const QByteArray second = up.datagram(false, 2);
    // Repeating the current number gives the same bytes.
    EXPECT_EQ(up.datagram(false, 2), second);
    const QByteArray third = up.datagram(false, 3);
    EXPECT_NE(third, second);
    // After segment 3 the offset is 2 * 1016 = 2032.
    EXPECT_EQ(up.contentOffset(), 2 * 1016);
    // Starting over from 1 rewinds.
    up.datagram(false, 1);
    EXPECT_EQ(up.contentOffset(), 0);
}

TEST(MdapRequest, CliSegmentsAfterTheFirstCarryNoCommand)
{
    CMdapRequest cli(CMdapHeader::MethodExecCli);
    cli.setToAnt(kAnt);
    cli.setCliCommand(QStringLiteral("nat list"));
    EXPECT_TRUE(cli.datagram(false, 1).contains("CLI-CMD:nat list"));
    const QByteArray d2 = cli.datagram(false, 2);
    // CLI-CMD is the per-request field, so segment 2 omits it but still carries SEQ-NR.
    EXPECT_FALSE(d2.contains("CLI-CMD"));
    EXPECT_TRUE(d2.contains("SEQ-NR:2\r\n"));
}

TEST(MdapRequest, Base64UploadEncodesBytes)
{
    CMdapRequest up(CMdapHeader::MethodUploadFile, 12);
    EXPECT_TRUE(up.setUploadFileBase64(QStringLiteral("img"), QByteArray("abc")));
    // "YWJj" is the Base64 text of "abc", stored with its own checksum like any content.
    EXPECT_EQ(up.content(), "YWJj" + CMdapHeader::checksumText("YWJj"));
    EXPECT_EQ(up.field(QStringLiteral("ENC-BASE64")), QStringLiteral("1"));
    EXPECT_TRUE(up.isBase64());
}

TEST(MdapRequest, TimeoutTicksPerMethod)
{
    // Time-out divided by 500 ms: 5000, 3000, 8000, 3000, 15000, 3000 and 10000 give 10, 6, 16, 6,
    // 30, 6 and 20.
    const int ticks[] = {10, 6, 16, 6, 30, 6, 20};
    for (int m = 1; m <= 7; ++m)
        EXPECT_EQ(CMdapRequest(m).timeoutTicks(), ticks[m - 1]) << m;
    EXPECT_EQ(CMdapRequest::tickMs, 500);
}

TEST(MdapRequest, CommandNamesCliAndSoapOnly)
{
    CMdapRequest soap(CMdapHeader::MethodExecSoap);
    soap.setSoapAction(QStringLiteral("urn:x#GetStatus"), QStringLiteral("<s/>"));
    EXPECT_EQ(soap.command(), QStringLiteral("urn:x#GetStatus"));
    // INFO has neither CLI-CMD nor SOAPACTION, so command is empty.
    EXPECT_EQ(CMdapRequest(CMdapHeader::MethodInfo).command(), QString());
}

TEST(MdapMethods, NamesRoundTripAndUnknownsAreRejected)
{
    for (int m = 1; m <= 7; ++m)
        EXPECT_EQ(CMdapHeader::methodFromName(CMdapHeader::methodName(m)), m);
    EXPECT_TRUE(CMdapHeader::methodName(0).isNull());
    EXPECT_TRUE(CMdapHeader::methodName(8).isNull());
    // Lower case does not match, because method names compare case-sensitively.
    EXPECT_EQ(CMdapHeader::methodFromName(QStringLiteral("info")), 0);
}

TEST(MdapReply, ParsesFirstLineHeaderAndContent)
{
    // " to-host " is trimmed and upper-cased, and its value keeps the port after the second colon.
    const CMdapReply r(reply("REPLY-INFO MDAP/1.1\r\nANT-ID:CP0123ABCD\r\nSEQ-NR:1 DONE\r\n"
                             "to-host : 10.0.0.2:1034\r\n\r\nNAME=x\r\n"));
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.method(), CMdapHeader::MethodInfo);
    EXPECT_EQ(r.version(), 11);
    EXPECT_EQ(r.antId(), kAnt);
    EXPECT_EQ(r.toHostAddress(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(r.toHostPort(), 1034);
    EXPECT_EQ(r.sequenceNumber(), 1);
    EXPECT_TRUE(r.isLastSegment());
    // The content stops before the two checksum characters.
    EXPECT_EQ(r.content(), "NAME=x\r\n");
    EXPECT_EQ(r.startLine(), "REPLY-INFO MDAP/1.1\r\n");
}

TEST(MdapReply, MalformedDatagramsAreInvalid)
{
    // Its checksum is 4B, so "00" is wrong and the lower-case "4b" fails the exact comparison.
    const QByteArray good = "REPLY-INFO MDAP/1.1\r\nANT-ID:B\r\n"; // checksum 4B
    const QByteArray lower = good + CMdapHeader::checksumText(good).toLower();
    // The cases in order: version word too short, version 9, unknown method, no REPLY- prefix, a
    // line without a colon, no version word, only the prefix, wrong checksum, "REPL" checked
    // against "Y-", and empty input.
    const QByteArray cases[] = {
        reply("REPLY-INFO MDAP/1\r\n"),
        reply("REPLY-INFO MDAP/0.9\r\n"),
        reply("REPLY-PING MDAP/1.1\r\n"),
        reply("INFO MDAP/1.1\r\n"),
        reply("REPLY-INFO MDAP/1.1\r\nNOCOLON\r\n"),
        reply("REPLY-INFO\r\n"),
        reply("REPLY-"),
        good + "00",
        "REPLY-",
        QByteArray(),
    };
    for (const QByteArray &c : cases)
        EXPECT_FALSE(CMdapReply(c).isValid()) << c.constData();
    ASSERT_EQ(CMdapHeader::checksumText(good), "4B");
    EXPECT_FALSE(CMdapReply(lower).isValid());
    EXPECT_TRUE(CMdapReply(reply(good)).isValid());
}

TEST(MdapReply, DeviceErrorsFromNegativeSequenceNumbers)
{
    struct Case { const char *seq; int error; const char *name; };
    const Case cases[] = {
        {"3 DONE", 0, "NoError"}, {"-1", 1, "UnAuthorized"}, {"-2", 2, "Aborted"}, {"-3", 3, "Invalid "},
        {"-4", 4, "DeviceError"}, {"-8", 4, "DeviceError"}, {"-5", 5, "InvalidSequence"},
        {"-6", 6, "InvalidContent"}, {"-9", 6, "InvalidContent"}, {"-7", 7, "FileOpenError"},
        {"-10", 8, "FileAccessError"}, {"-11", 9, "NoMoreDataError"}, {"-12", 10, "UknownError"},
        {"-13", 11, "FeatureNotSupported"}, {"-14", 12, "UknownError"}, {"-99999999999", 12, "UknownError"},
    };
    for (const Case &c : cases) {
        const CMdapReply r(reply("REPLY-EXEC-CLI MDAP/1.1\r\nSEQ-NR:" + QByteArray(c.seq) + "\r\n"));
        ASSERT_TRUE(r.isValid()) << c.seq;
        EXPECT_EQ(r.deviceError(), c.error) << c.seq;
        EXPECT_EQ(CMdapHeader::deviceErrorName(r.deviceError()), QLatin1String(c.name)) << c.seq;
    }
}

TEST(MdapReply, LastSegmentAndTargetPort)
{
    // No SEQ-NR counts as the last segment.
    EXPECT_TRUE(CMdapReply(reply("REPLY-INFO MDAP/1.1\r\n")).isLastSegment());
    const CMdapReply mid(reply("REPLY-INFO MDAP/1.1\r\nSEQ-NR:2\r\nTO-HOST:192.0.2.1\r\n"));
    EXPECT_FALSE(mid.isLastSegment());
    EXPECT_EQ(mid.toHostAddress(), QStringLiteral("192.0.2.1"));
    // Without a colon in TO-HOST the port is 0.
    EXPECT_EQ(mid.toHostPort(), 0);
    const CMdapReply big(reply("REPLY-INFO MDAP/1.1\r\nTO-HOST:192.0.2.1:99999\r\n"));
    // 99999 passes 65535 and gives 0.
    EXPECT_EQ(big.toHostPort(), 0);
}

TEST(MdapReply, LaterFieldReplacesEarlierOne)
{
    // Both names upper-case to ANT-NAME, so the later value replaces the earlier one. MDAP/1.2
    // gives version 12.
    const CMdapReply r(reply("REPLY-ANT-SEARCH MDAP/1.2\r\nANT-NAME:a\r\nant-name:b\r\n"));
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.field(QStringLiteral("Ant-Name")), QStringLiteral("b"));
    EXPECT_EQ(r.version(), 12);
}

TEST(MdapReply, ParsingAgainKeepsNothingOfTheEarlierDatagram)
{
    // SEQ-NR -1 gives UnAuthorized, and "X" becomes the content.
    CMdapReply r(reply("REPLY-INFO MDAP/1.1\r\nANT-ID:CP0123ABCD\r\nSEQ-NR:-1\r\n\r\nX"));
    ASSERT_TRUE(r.isValid());
    ASSERT_EQ(r.deviceError(), CMdapHeader::UnAuthorized);

    // A new parse clears the old fields, the device error and the content.
    EXPECT_TRUE(r.parse(reply("REPLY-ANT-SEARCH MDAP/1.2\r\nANT-NAME:b\r\n")));
    EXPECT_EQ(r.method(), CMdapHeader::MethodAntSearch);
    EXPECT_FALSE(r.hasField(QStringLiteral("ANT-ID")));
    EXPECT_FALSE(r.hasField(QStringLiteral("SEQ-NR")));
    EXPECT_EQ(r.deviceError(), CMdapHeader::NoError);
    EXPECT_TRUE(r.content().isEmpty());

    // A failed parse also leaves no fields from the last good datagram.
    EXPECT_FALSE(r.parse("garbage"));
    EXPECT_FALSE(r.isValid());
    EXPECT_FALSE(r.hasField(QStringLiteral("ANT-NAME")));
}

TEST(MdapBytes, TextGoesOutAsLatin1WithTheChecksumOfTheBytesSent)
{
    CMdapRequest cli(CMdapHeader::MethodExecCli, 11);
    cli.setToAnt(kAnt);
    // e-acute is Latin-1 and goes out as one byte; the euro sign is not and goes out as "?".
    cli.setCliCommand(QStringLiteral("echo caf\u00e9 \u20ac"));
    const QByteArray d = cli.datagram(false, 1);
    EXPECT_TRUE(d.contains("CLI-CMD:echo caf\xe9 ?\r\n")) << d.toPercentEncoding().constData();
    EXPECT_EQ(d.right(2), CMdapHeader::checksumText(d.left(d.size() - 2)));

    CMdapRequest up(CMdapHeader::MethodUploadFile, 11);
    up.setUploadFile(QStringLiteral("f"), QStringLiteral("\u00ff\u20ac"));
    // The same "?" replacement happens in content, and the checksum is computed over the bytes
    // sent.
    EXPECT_EQ(up.content(), "\xff?" + CMdapHeader::checksumText("\xff?"));

    // The header text is read as Latin-1, and the content bytes are kept as received.
    const CMdapReply r(reply("REPLY-ANT-SEARCH MDAP/1.2\r\nANT-NAME:Caf\xe9\r\n\r\n\xff\x01"));
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.field(QStringLiteral("ANT-NAME")), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(r.content(), QByteArray("\xff\x01"));
}

TEST(MdapBytes, AReceivedDatagramEndsAtItsFirstZeroByte)
{
    const QByteArray good = reply("REPLY-INFO MDAP/1.1\r\nANT-ID:CP0123ABCD\r\n");
    struct Case { const char *name; QByteArray bytes; bool valid; QString text; };
    const Case cases[] = {
        {"padding after the datagram", good + QByteArray(5, '\0') + "junk", true, QString::fromLatin1(good)},
        {"a zero inside cuts the checksum off", good.left(10) + '\0' + good.mid(10), false,
         QString::fromLatin1(good.left(10))},
        {"a zero first leaves nothing", '\0' + good, false, QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CMdapReply(c.bytes).isValid(), c.valid) << c.name;
        EXPECT_EQ(CMdapHeader::datagramText(c.bytes), c.text) << c.name;
    }
    const CMdapReply padded(cases[0].bytes);
    // The padded datagram still yields its fields.
    EXPECT_EQ(padded.antId(), kAnt);
}
