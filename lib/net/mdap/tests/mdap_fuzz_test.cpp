// Mutations of reply datagrams and Base64 texts, the two readers of outside
// bytes in this folder. Under the sanitizer preset any fault stops the test;
// in every preset the readers' promises are checked on each mutation.
#include "lib/net/base64.h"
#include "lib/net/mdap/mdapreply.h"
#include "tests/support/mutate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::vector<QByteArray> kTokens = kestrel_test::Mutator::tokens(
    "\r\n", "\r\n\r\n", ":", "-", "REPLY-", "MDAP/", "SEQ-NR:", " DONE", "TO-HOST:", "=", "\0", "\xff", "9", "/");

QByteArray withChecksum(const QByteArray &body)
{
    return body + CMdapHeader::checksumText(body);
}

} // namespace

TEST(MdapFuzz, ReplyParserKeepsItsPromisesOnMutatedDatagrams)
{
    const QByteArray seeds[] = {
        withChecksum("REPLY-INFO MDAP/1.1\r\nANT-ID:CP0123ABCD\r\nSEQ-NR:1 DONE\r\nTO-HOST:192.0.2.1:1034\r\n\r\nIP_MAIN:192.0.2.9\r\n00"),
        withChecksum("REPLY-ANT-SEARCH MDAP/1.2\r\nANT-ID:X\r\nANT-NAME:r\r\nTO-HOST:192.0.2.1:5\r\n"),
        withChecksum("REPLY-EXEC-CLI MDAP/1.0\r\nSEQ-NR:-12\r\n"),
    };
    kestrel_test::Mutator mutate(4242, kTokens);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = mutate(seeds[round % 3]);
        // Half the time the checksum is made right again, to reach the header parser.
        if (round % 2 && bytes.size() >= 2)
            bytes = withChecksum(bytes.left(bytes.size() - 2));
        const CMdapReply reply(bytes);
        if (!reply.isValid())
            continue;
        ++valid;
        // What was read is the datagram before the first zero byte, checksum and all.
        const QByteArray datagram = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
        ASSERT_TRUE(datagram.startsWith("REPLY-"));
        ASSERT_EQ(datagram.right(2), CMdapHeader::checksumText(datagram.left(datagram.size() - 2)));
        ASSERT_TRUE(datagram.left(datagram.size() - 2).endsWith(reply.content()));
        ASSERT_FALSE(reply.content().contains('\0'));
        ASSERT_GE(reply.version(), 10);
        ASSERT_NE(reply.method(), 0);
        for (auto it = reply.fields().cbegin(); it != reply.fields().cend(); ++it) {
            ASSERT_FALSE(it.key().contains(QLatin1Char('\n')) || it.value().contains(QLatin1Char('\n')));
            ASSERT_FALSE(it.key().contains(QChar(0)) || it.value().contains(QChar(0)));
            ASSERT_EQ(it.key(), it.key().toUpper());
        }
        if (reply.hasField(QStringLiteral("SEQ-NR")) && reply.sequenceNumber() < 0) {
            ASSERT_NE(reply.deviceError(), CMdapHeader::NoError) << "a negative SEQ-NR always carries its error";
        }
        (void)reply.toHostPort();
        (void)reply.isLastSegment();
    }
    EXPECT_GT(valid, 100) << "the mutations should reach the header parser";
}

TEST(MdapFuzz, Base64DecodeNeverWritesPastItsBuffer)
{
    kestrel_test::Mutator mutate(777, kTokens);
    const QByteArray seed = "Zm9vYmFyYmF6cXV4\r\nYWJjZA==";
    for (int round = 0; round < 20000; ++round) {
        const QByteArray text = mutate(seed);
        const std::size_t capacity = std::size_t(mutate.random().bounded(24));
        std::vector<unsigned char> out(capacity + 16, 0xCC);
        std::size_t size = capacity;
        const bool ok = Base64Decode(text.constData(), out.data(), &size);
        for (std::size_t i = capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xCC) << "wrote past the buffer for \"" << text.constData() << '"';
        if (ok) {
            ASSERT_LE(size, capacity);
        }
    }
}
