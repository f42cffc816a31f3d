/*
 * Tests for CTagToken, which splits a command line into name/value tags, and for CTag. A table of
 * lines checks the split, each tag shown as "name|value": quotes are stripped but escapes inside
 * them stay as written, blanks around "=" are skipped, and a tab ends a name but stays inside an
 * unquoted value. Other tests check that an unclosed quote throws CInvalidTagException, that names
 * and values longer than 1024 characters come back whole, and CTag's case-blind name test and
 * ToString form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/tag_token.h"

using setupwiz::CTag;
using setupwiz::CTagToken;

namespace {

std::vector<std::string> Tags(const std::string &line)
{
    std::vector<std::string> tags;
    CTagToken token(line);
    // The cap of 100 ends the loop even if HasMoreTags never turns false.
    while (token.HasMoreTags() && tags.size() < 100) {
        const CTag tag = token.NextTag();
        tags.push_back(tag.GetName() + "|" + tag.GetValue());
    }
    return tags;
}

struct TagCase
{
    const char *line;
    std::vector<std::string> tags;
};

class TagTable : public ::testing::TestWithParam<TagCase>
{
};

TEST_P(TagTable, SplitsTheLine)
{
    EXPECT_EQ(Tags(GetParam().line), GetParam().tags) << GetParam().line;
}

// "a=\"x\"b" shows that a closing quote ends the value even with no blank after it, so "b" becomes
// a tag of its own.
INSTANTIATE_TEST_SUITE_P(
    Lines, TagTable,
    ::testing::Values(
        TagCase{"def var=X desc=\"say \\\"hi\\\" now\" default=1",
                {"def|", "var|X", "desc|say \\\"hi\\\" now", "default|1"}},
        TagCase{"set var = X   value =  \"a b\"", {"set|", "var|X", "value|a b"}},
        TagCase{"a=b\tc d", {"a|b\tc", "d|"}},
        TagCase{"name\tother", {"name|", "other|"}},
        TagCase{"  flag  ", {"flag|"}},
        TagCase{"a=\"\" b=", {"a|", "b|"}},
        TagCase{"a=\"x\"b", {"a|x", "b|"}},
        TagCase{"a=\"back\\\\\" b=1", {"a|back\\\\", "b|1"}}));

TEST(TagToken, UnterminatedQuoteIsATagError)
{
    // In each line the value's quote is never closed: no closing quote at all, a closing quote
    // escaped by a backslash, or a line ending in a backslash.
    for (const char *line : {"a=\"open", "a=\"escaped end\\\"", "a=\"ends in backslash\\"}) {
        CTagToken token(line);
        EXPECT_THROW(token.NextTag(), setupwiz::CInvalidTagException) << line;
    }
}

TEST(TagToken, LongNamesAndValuesStayWhole)
{
    // 1030, 1025 and 1100 characters, unquoted and quoted, must come through without being cut.
    const std::string longName(1030, 'n');
    auto tags = Tags(longName);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0], longName + "|");

    tags = Tags("v=" + std::string(1025, 'x') + " w=1");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], "v|" + std::string(1025, 'x'));
    EXPECT_EQ(tags[1], "w|1");

    tags = Tags("v=\"" + std::string(1100, 'q') + "\" w=1");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], "v|" + std::string(1100, 'q'));
    EXPECT_EQ(tags[1], "w|1");
}

TEST(Tag, NameComparisonIgnoresCaseAndToStringAddsNoQuotes)
{
    const CTag tag("Lang", "de dk");
    EXPECT_TRUE(tag.IsName("LANG"));
    EXPECT_FALSE(tag.IsName("lan"));
    EXPECT_EQ(tag.ToString(), "Lang=de dk");
    EXPECT_EQ(CTag("flag", "").ToString(), "flag");
}

} // namespace
