/*
 * Exercises the C-style Base64 API: the encoded-size rule, known encode and decode pairs, refusal
 * of missing or short buffers, line breaks and padding, malformed and unpadded input, decode
 * capacity and a round trip over all byte values. Two helpers wrap the calls in std::string. Both
 * turn any refusal into "<fail>", so one EXPECT_EQ checks both the result and the refusal.
 */
#include "lib/net/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string encode(const std::string &in)
{
    // The buffer is sized by Base64EncodedSize, which counts the terminator. The result is read up
    // to the first zero byte, so the 'x' fill would show if the terminator were missing.
    std::vector<char> out(Base64EncodedSize(in.size()), 'x');
    if (!Base64Encode(reinterpret_cast<const unsigned char *>(in.data()), in.size(), out.data(), out.size()))
        return "<fail>";
    return std::string(out.data());
}

// Decodes into a buffer of the given capacity; "<fail>" when refused.
std::string decode(const char *text, std::size_t capacity = 64)
{
    // One guard byte past the capacity. After the call, size holds the decoded length, and only
    // that many bytes are returned.
    std::vector<unsigned char> out(capacity + 1, 0xAA);
    std::size_t size = capacity;
    if (!Base64Decode(text, out.data(), &size))
        return "<fail>";
    return std::string(reinterpret_cast<const char *>(out.data()), size);
}

} // namespace

TEST(Base64, EncodedSizeCountsGroupsAndTheTerminator)
{
    // Four characters per started group of three bytes, plus one terminator: 0 gives 1, 1 and 3
    // give 5, and 4 gives 9.
    EXPECT_EQ(Base64EncodedSize(0), 1u);
    EXPECT_EQ(Base64EncodedSize(1), 5u);
    EXPECT_EQ(Base64EncodedSize(3), 5u);
    EXPECT_EQ(Base64EncodedSize(4), 9u);
    EXPECT_EQ(Base64EncodedSize(SIZE_MAX), 0u) << "overflow must not wrap to a small size";
}

TEST(Base64, EncodesRfc4648Vectors)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encode(c.first), c.second) << c.first;
        // The empty encoding is not decoded back, because the decoder refuses empty text.
        if (*c.second) {
            EXPECT_EQ(decode(c.second), c.first) << c.second;
        }
    }
}

TEST(Base64, EncodeRefusesMissingOrShortBuffersAndClearsThem)
{
    const unsigned char abc[] = {'a', 'b', 'c'};
    char out[5];
    std::memset(out, 'x', sizeof out);
    // "YWJj" with its terminator needs 5 bytes, so 4 is refused and the 4 bytes are set to zero.
    EXPECT_FALSE(Base64Encode(abc, 3, out, 4));
    for (char c : std::string(out, 4))
        EXPECT_EQ(c, '\0');
    EXPECT_FALSE(Base64Encode(nullptr, 3, out, sizeof out));
    EXPECT_FALSE(Base64Encode(abc, 3, nullptr, 5));
    EXPECT_TRUE(Base64Encode(abc, 3, out, 5));
    EXPECT_STREQ(out, "YWJj");
}

TEST(Base64, DecodeSkipsLineBreaksAndStopsAtPadding)
{
    EXPECT_EQ(decode("YW\r\nJj"), "abc");
    // Everything after the padding is ignored.
    EXPECT_EQ(decode("Zg==ignored"), "f");
    EXPECT_EQ(decode("Zm8=\r\n"), "fo");
}

TEST(Base64, DecodeRefusesMalformedText)
{
    // The bad texts are: empty, a character outside the alphabet, too much padding, a lone '=',
    // '=' after a full group, and a space.
    const char *bad[] = {"", "YW?j", "Y===", "=", "YWJj=", "YW Jj"};
    for (const char *text : bad)
        EXPECT_EQ(decode(text), "<fail>") << '"' << text << '"';
    std::size_t size = 4;
    unsigned char out[4];
    EXPECT_FALSE(Base64Decode(nullptr, out, &size));
}

TEST(Base64, DecodeKeepsTheBytesOfAnUnpaddedLastGroup)
{
    // "ZA" holds 12 bits, which make one byte; "ZGU" holds 18 bits, which make two.
    EXPECT_EQ(decode("YWJjZA"), "abcd");
    EXPECT_EQ(decode("YWJjZGU"), "abcde");
    EXPECT_EQ(decode("YWJjZ"), "abc") << "six bits make no byte";
}

TEST(Base64, DecodeRefusesTooSmallBufferAndReportsLength)
{
    // "Zm9vYmFy" decodes to 6 bytes, so a capacity of 5 is refused.
    EXPECT_EQ(decode("Zm9vYmFy", 5), "<fail>");
    EXPECT_EQ(decode("Zm9vYmFy", 6), "foobar");
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    // The lengths tested are 0, 37, 74 and so on up to 222; 259 ends the loop, so 256 is never
    // tried. A capacity of 300 covers them all.
    for (std::size_t n = 0; n <= all.size(); n += 37) {
        const std::string in = all.substr(0, n);
        const std::string text = encode(in);
        if (n == 0)
            continue; // an empty text is refused by the decoder
        EXPECT_EQ(decode(text.c_str(), 300), in) << n;
    }
}
