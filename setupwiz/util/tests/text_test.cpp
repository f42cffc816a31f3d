/*
 * Checks the text helpers in text.cpp: escape round trips, number reading with clamping,
 * key-delimited value extraction, IP formatting, system error messages, trimming and folder
 * extraction.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "setupwiz/util/text.h"

using namespace setupwiz;

namespace {

TEST(Text, EscapeAndUnescapeRoundTripEveryByte)
{
    std::string all;
    // The sample holds every byte value from 1 to 255, so each passes through escape and unescape
    // unchanged.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    const std::string samples[] = {all,          "C:\\Program Files\\Kestrel\\", "\\\\server\\share",
                                   "a\\\"b",      "ends with \\",                "\r\n\"\\",
                                   std::string()};
    for (const std::string &text : samples)
        EXPECT_EQ(UnescapeText(EscapeText(text)), text);
}

TEST(Text, EscapeTextWritesOneLineWithoutBareQuotes)
{
    // The escaped form has no raw line break and no unescaped quote, so it fits on one quoted
    // line.
    EXPECT_EQ(EscapeText("a\\b\nc\rd\"e"), "a\\\\b\\nc\\rd\\\"e");
}

TEST(Text, UnescapeTextKeepsUnknownPairsAndALastBackslash)
{
    // An unknown pair such as \t keeps both characters, and a lone trailing backslash stays.
    EXPECT_EQ(UnescapeText("a\\tb"), "a\\tb");
    EXPECT_EQ(UnescapeText("abc\\"), "abc\\");
    EXPECT_EQ(UnescapeText("abc"), "abc");
    EXPECT_EQ(UnescapeText("\\\"quoted\\\""), "\"quoted\"");
    EXPECT_EQ(UnescapeText("two\\\\"), "two\\");
}

TEST(Text, ReadNumberReadsTheLeadingNumber)
{
    EXPECT_EQ(ReadNumber("42"), 42);
    EXPECT_EQ(ReadNumber("  -7x"), -7);
    EXPECT_EQ(ReadNumber("x7"), 0);
    EXPECT_EQ(ReadNumber(""), 0);
    // Out-of-range values clamp to INT_MAX and INT_MIN instead of wrapping.
    EXPECT_EQ(ReadNumber("99999999999999999999"), 2147483647);
    EXPECT_EQ(ReadNumber("-99999999999999999999"), -2147483647 - 1);
}

TEST(Text, ExtractValue)
{
    EXPECT_EQ(ExtractValue("x name=<value> y", "name=", "<", ">"), "value");
    EXPECT_EQ(ExtractValue("name=<value", "name=", "<", ">"), "value");
    EXPECT_EQ(ExtractValue("name=value>", "name=", "<", ">"), "");
    EXPECT_EQ(ExtractValue("other=<v>", "name=", "<", ">"), "");
    EXPECT_EQ(ExtractValue("name=> <v>", "name=", "<", ">"), "");
}

TEST(Text, FormatIpPortTakesTheFirstOctetFromTheLowByte)
{
    // The low byte 0xC0 gives 192, then 0xA8 gives 168, 0x00 gives 0 and 0x01 gives 1.
    EXPECT_EQ(FormatIpPort(0x0100A8C0u, 3235), "192.168.0.1:3235");
}

TEST(Text, GetSystemErrorText)
{
    EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory (0x2)");
    errno = EACCES;
    // Code 0 means errno is read instead; EACCES is 13, shown as 0xD.
    EXPECT_EQ(GetSystemErrorText(0), "Permission denied (0xD)");
}

TEST(Text, TrimAndFolder)
{
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(ExtractFolder("/opt/kestrel/setupwiz"), "/opt/kestrel/");
    EXPECT_EQ(ExtractFolder("setupwiz"), "");
}

} // namespace
