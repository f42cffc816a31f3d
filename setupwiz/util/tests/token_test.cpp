/*
 * Drives CToken through a table of texts, delimiter sets and optional quote characters, collecting
 * every word HasMoreTokens allows. It then checks the end condition and that GetText still returns
 * the input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setupwiz/util/token.h"

using setupwiz::CToken;

namespace {

// The cap of 100 ends the loop even if HasMoreTokens never turns false.
std::vector<std::string> AllTokens(const std::string &text, const std::string &delimiters, char quote = 0)
{
    std::vector<std::string> tokens;
    CToken token(text, delimiters, quote);
    while (token.HasMoreTokens() && tokens.size() < 100)
        tokens.push_back(token.NextToken());
    return tokens;
}

struct TokenCase
{
    const char *text;
    const char *delimiters;
    char quote;
    std::vector<std::string> expected;
};

class TokenTable : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(TokenTable, AnswersTheWords)
{
    const TokenCase &c = GetParam();
    EXPECT_EQ(AllTokens(c.text, c.delimiters, c.quote), c.expected) << "text: " << c.text;
}

// Adjacent, leading and trailing delimiters yield no empty words. A quote groups delimiters into
// one word and is removed. Quote 0 means no quoting, so double quotes stay in the word.
INSTANTIATE_TEST_SUITE_P(
    Words, TokenTable,
    ::testing::Values(
        TokenCase{"abc", ",", 0, {"abc"}},
        TokenCase{"", ",", 0, {}},
        TokenCase{"a,b,c", ",", 0, {"a", "b", "c"}},
        TokenCase{"a,,b", ",", 0, {"a", "b"}},
        TokenCase{",a", ",", 0, {"a"}},
        TokenCase{"a,", ",", 0, {"a"}},
        TokenCase{"1.2", ".", 0, {"1", "2"}},
        TokenCase{"set var=X", " =", 0, {"set", "var", "X"}},
        TokenCase{"no, yes", ", \t;", '\'', {"no", "yes"}},
        TokenCase{"'a b', c", ", \t;", '\'', {"a b", "c"}},
        TokenCase{"x;'a b'", ", \t;", '\'', {"x", "a b"}},
        TokenCase{"'a b'", ", \t;", '\'', {"a b"}},
        TokenCase{"'ab',c", ", \t;", '\'', {"ab", "c"}},
        // An unclosed quote: the word is cut at the delimiter and reading goes on.
        TokenCase{"'a b,c", ", ", '\'', {"'a", "b", "c"}},
        TokenCase{"$VAR=\"x\"", "$=", 0, {"VAR", "\"x\""}}));

TEST(Token, HasMoreTokensIsFalseAfterTheLastWord)
{
    CToken token("one two", " ");
    ASSERT_TRUE(token.HasMoreTokens());
    EXPECT_EQ(token.NextToken(), "one");
    ASSERT_TRUE(token.HasMoreTokens());
    EXPECT_EQ(token.NextToken(), "two");
    EXPECT_FALSE(token.HasMoreTokens());
    // GetText returns the original text unchanged after every word has been read.
    EXPECT_EQ(token.GetText(), "one two");
}

} // namespace
