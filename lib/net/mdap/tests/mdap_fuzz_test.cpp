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

QString withChecksum(const QString &body)
{
    return body + CMdapHeader::checksumText(body);
}

} // namespace

TEST(MdapFuzz, ReplyParserKeepsItsPromisesOnMutatedDatagrams)
{
    const QString seeds[] = {
        withChecksum(QStringLiteral("REPLY-INFO MDAP/1.1\r\nANT-ID:CP0123ABCD\r\nSEQ-NR:1 DONE\r\nTO-HOST:192.0.2.1:1034\r\n\r\nIP_MAIN:192.0.2.9\r\n00")),
        withChecksum(QStringLiteral("REPLY-ANT-SEARCH MDAP/1.2\r\nANT-ID:X\r\nANT-NAME:r\r\nTO-HOST:192.0.2.1:5\r\n")),
        withChecksum(QStringLiteral("REPLY-EXEC-CLI MDAP/1.0\r\nSEQ-NR:-12\r\n")),
    };
    kestrel_test::Mutator mutate(4242, kTokens);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        const QByteArray bytes = mutate(seeds[round % 3].toLatin1());
        // Half the time the checksum is made right again, to reach the header parser.
        QString text = QString::fromLatin1(bytes);
        if (round % 2 && text.size() >= 2)
            text = withChecksum(text.left(text.size() - 2));
        const CMdapReply reply(text);
        if (!reply.isValid())
            continue;
        ++valid;
        ASSERT_TRUE(text.startsWith(QLatin1String("REPLY-")));
        ASSERT_EQ(text.right(2), CMdapHeader::checksumText(text.left(text.size() - 2)));
        ASSERT_GE(reply.version(), 10);
        ASSERT_NE(reply.method(), 0);
        for (auto it = reply.fields().cbegin(); it != reply.fields().cend(); ++it) {
            ASSERT_FALSE(it.key().contains(QLatin1Char('\n')) || it.value().contains(QLatin1Char('\n')));
            ASSERT_EQ(it.key(), it.key().toUpper());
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
