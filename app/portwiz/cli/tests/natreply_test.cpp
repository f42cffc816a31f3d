/*
 * Tests the NAT reply readers and command builders directly on strings. It covers parsing nat list
 * rows into entries, reading the default server, spotting failed steps and refusals, building
 * create and delete commands, and checking addresses, entries and line text. The describe helper
 * flattens parsed entries into one string, so each row of a reply table compares with a single
 * expected text.
 */
#include "app/portwiz/cli/clitext.h"
#include "app/portwiz/cli/natreply.h"

#include <gtest/gtest.h>

namespace {

// Joins entries as port/PROTOCOL@host separated by commas. An empty list gives an empty string,
// which is what the skipped cases expect.
QString describe(const CPortDefExList &entries)
{
    QStringList parts;
    for (const CPortDefEx &e : entries)
        parts << QStringLiteral("%1/%2@%3").arg(e.port()).arg(e.protocol(), e.host());
    return parts.join(QLatin1Char(','));
}

struct ListCase
{
    const char *name;
    const char *reply;
    const char *expected;
};

class NatListReply : public ::testing::TestWithParam<ListCase>
{
};

// Protocol 6 reads as TCP and 17 as UDP, and a third colon field after the port is ignored. In the
// first case the UPnP row and the row with protocol 1 and port 0 yield nothing. A port of 70000 is
// skipped rather than wrapped to 4464, and a last row without a line end is not read.
const ListCase kListCases[] = {
    {"one_of_four_lines",
     "Index Prot Inside Outside\r\n"
     "1 6 10.0.0.2:80 0.0.0.0:80 template\r\n"
     "2 6 10.0.0.3:81 0.0.0.0:81 UPnP template\r\n"
     "3 1 10.0.0.4:0 0.0.0.0:0 template\r\n",
     "80/TCP@10.0.0.2"},
    {"udp_and_extra_port_field", "x 17 192.0.2.9:27015:1 0.0.0.0:27015 template\n", "27015/UDP@192.0.2.9"},
    {"remainder_without_line_end_not_read", "1 6 10.0.0.2:80 a template\n2 6 10.0.0.3:81 a template",
     "80/TCP@10.0.0.2"},
    {"tabs_and_many_blanks", "1\t6   10.0.0.2:8080\ttemplate\n", "8080/TCP@10.0.0.2"},
    {"too_few_words_skipped", "1 6 template\n", ""},
    {"no_colon_skipped", "1 6 10.0.0.2 template\n", ""},
    {"port_not_a_number_skipped", "1 6 10.0.0.2:http template\n", ""},
    {"port_out_of_range_skipped_not_wrapped", "1 6 10.0.0.2:70000 template\n1 17 10.0.0.2:0 template\n", ""},
    {"empty_reply", "", ""},
};

TEST_P(NatListReply, YieldsTheEntries)
{
    EXPECT_EQ(describe(CNatReply::parseList(QString::fromLatin1(GetParam().reply))),
              QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Replies, NatListReply, ::testing::ValuesIn(kListCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The fourth blank-separated word counts only when it is a dotted address. Undefined, too few
// words, an empty reply and an error reply all give an empty string.
TEST(NatReplies, DefaultServerIsTheFourthWordWhenItIsAnAddress)
{
    const struct
    {
        const char *reply;
        const char *host;
    } cases[] = {
        {"Default server address 192.0.2.5", "192.0.2.5"},
        {"Default server address 192.0.2.5\r\nmore 1 2 3", "192.0.2.5"},
        {"Default server address undefined", ""},
        {"Default server address", ""},
        {"", ""},
        {"ERROR: CLI command failed: simulated", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CNatReply::parseDefServer(QString::fromLatin1(c.reply)), QString::fromLatin1(c.host)) << c.reply;
}

// 'CLI command' is found at index 5 but not at index 4. Likewise 'unknown' right at the start is
// not a refusal, while after 'ERROR: ' it is.
TEST(NatReplies, FailureWordsCountOnlyAfterTheStart)
{
    EXPECT_TRUE(CNatReply::stepFailed(QStringLiteral("ERROR: CLI command failed")));
    EXPECT_TRUE(CNatReply::stepFailed(QStringLiteral("12345CLI command")));
    EXPECT_FALSE(CNatReply::stepFailed(QStringLiteral("1234CLI command")));
    EXPECT_FALSE(CNatReply::stepFailed(QStringLiteral("OK")));
    EXPECT_TRUE(CNatReply::defServerRefused(QStringLiteral("ERROR: unknown address")));
    EXPECT_FALSE(CNatReply::defServerRefused(QStringLiteral("unknown")));
    EXPECT_FALSE(CNatReply::defServerRefused(QStringLiteral("OK")));
}

TEST(NatCommands, EntryCommandText)
{
    CPortDefEx entry(80, QStringLiteral("TCP"), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(CNatReply::entryCommand(entry, false),
              QStringLiteral("nat create protocol=TCP inside_port=80 inside_addr=10.0.0.2 "
                             "outside_addr=0.0.0.0 outside_port=80"));
    EXPECT_TRUE(CNatReply::entryCommand(entry, true).startsWith(QStringLiteral("nat delete protocol=TCP")));
    entry.setAdd(false);
    EXPECT_TRUE(CNatReply::entryCommand(entry, false).startsWith(QStringLiteral("nat delete ")));
}

TEST(NatCommands, OnlyCleanEntriesAndAddressesReachACommand)
{
    const struct
    {
        const char *text;
        bool address;
    } addresses[] = {
        {"192.0.2.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"256.1.1.1", false},
        {"1.2.3", false}, {"1.2.3.4.5", false}, {"01.2.3.4", false}, {"1.2.3.4 ", false},
        {"1.2.3.4\r\nSITE reboot", false}, {"a.b.c.d", false}, {"", false}, {"1..2.3", false},
        {"+1.2.3.4", false}, {"1.2.3.4/24", false},
    };
    // Only four decimal parts from 0 to 255 pass, without leading zeros, signs, suffixes, blanks
    // or trailing lines.
    for (const auto &a : addresses)
        EXPECT_EQ(isDottedIpv4(QString::fromLatin1(a.text)), a.address) << a.text;

    // Lowercase or padded protocol text, port 0 and a host with line breaks are rejected, so an
    // entry cannot add words or lines to the command built from it.
    EXPECT_TRUE(CNatReply::isValidEntry(CPortDefEx(80, QStringLiteral("TCP"), QStringLiteral("192.0.2.2"))));
    EXPECT_FALSE(CNatReply::isValidEntry(CPortDefEx(80, QStringLiteral("tcp"), QStringLiteral("192.0.2.2"))));
    EXPECT_FALSE(CNatReply::isValidEntry(
        CPortDefEx(80, QStringLiteral("TCP inside_addr=203.0.113.1"), QStringLiteral("192.0.2.2"))));
    EXPECT_FALSE(CNatReply::isValidEntry(CPortDefEx(0, QStringLiteral("TCP"), QStringLiteral("192.0.2.2"))));
    EXPECT_FALSE(CNatReply::isValidEntry(CPortDefEx(80, QStringLiteral("TCP"), QStringLiteral("192.0.2.2\r\n"))));

    // Blanks and symbols are allowed; CR, LF, NUL and characters outside Latin-1 are not.
    EXPECT_TRUE(isSafeLineText(QStringLiteral("p@ss word")));
    EXPECT_FALSE(isSafeLineText(QStringLiteral("pw\r\nSITE nat delete")));
    EXPECT_FALSE(isSafeLineText(QStringLiteral("pw\nx")));
    EXPECT_FALSE(isSafeLineText(QString(QChar(0))));
    EXPECT_FALSE(isSafeLineText(QString::fromUtf8("\xe2\x82\xac"))); // not Latin-1
}

} // namespace

namespace {

// Replies are untrusted: whatever the router sends, the readers stay inside
// it and yield only entries that can be written back as commands.
TEST(NatReplies, MangledRepliesYieldOnlyUsableEntries)
{
    const QByteArray seed = "Index Prot Inside Outside Type\r\n"
                            "1 6 192.0.2.10:80 0.0.0.0:80 template\r\n"
                            "2 17 192.0.2.11:27015:9 0.0.0.0:27015 template\r\n"
                            "3 6 192.0.2.12:5000 0.0.0.0:5000 UPnP template\r\n";
    const char alphabet[] = "0123456789:. \r\n\t617templateUPnP\xff";
    // A fixed start state and a linear congruential step give the same edits on every run.
    // Shifting off the low 8 bits drops the step's least mixed bits.
    quint32 state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 5000; ++round) {
        QByteArray reply = seed;
        // One to eight edits, each an insert, a delete of one to four bytes, or an overwrite. The
        // position may equal the size, so an insert can append, while delete and overwrite skip
        // that position.
        const int edits = 1 + next() % 8;
        for (int i = 0; i < edits; ++i) {
            const int at = next() % (reply.size() + 1);
            switch (next() % 3) {
            case 0: reply.insert(at, alphabet[next() % (sizeof alphabet - 1)]); break;
            case 1: if (at < reply.size()) reply.remove(at, 1 + next() % 4); break;
            default: if (at < reply.size()) reply[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
            }
        }
        const QString text = QString::fromLatin1(reply);
        for (const CPortDefEx &e : CNatReply::parseList(text)) {
            EXPECT_GE(e.port(), 1);
            EXPECT_TRUE(e.protocol() == QLatin1String("TCP") || e.protocol() == QLatin1String("UDP"));
            // No row parsed from a list may come out marked as the default server.
            EXPECT_FALSE(e.isDefServer());
        }
        const QString server = CNatReply::parseDefServer(text);
        EXPECT_TRUE(server.isEmpty() || isDottedIpv4(server));
        CNatReply::stepFailed(text);
        CNatReply::defServerRefused(text);
    }
}

} // namespace
