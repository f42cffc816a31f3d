/*
 * Tests how CTopic::Expand walks a topic's commands through #if/#elif/#else/#endif blocks,
 * comparing against the profile's variables as they are at each call. RecordingTopic overrides
 * ApplyLine to collect the lines actually applied. ExpandTable runs a table of command lists
 * against fixed variables and compares the collected lines with the expected ones. A last test
 * changes a variable between two Expand calls to show that conditions are evaluated afresh each
 * time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setupwiz/profile/profile.h"
#include "setupwiz/util/text.h"

using namespace setupwiz;

namespace {

// A topic that records the lines its conditional blocks take.
class RecordingTopic : public CTopic
{
public:
    explicit RecordingTopic(CProfile *profile) : CTopic(profile, "recording") {}
    // Lines passed with checkOnly set are not recorded, so applied holds only lines that were
    // applied for real.
    bool ApplyLine(const std::string &line, bool checkOnly) override
    {
        if (!checkOnly)
            applied.push_back(line);
        return true;
    }
    std::vector<std::string> applied;
};

// One table row: a name for the generated test, the commands fed to the topic, and the lines
// expected in applied.
struct ExpandCase
{
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> applied;
};

class ExpandTable : public ::testing::TestWithParam<ExpandCase>
{
};

// Variables: MODE=pppoe, NAME="a b", EMPTY unset.
TEST_P(ExpandTable, AppliesAtMostOneBranchPerBlock)
{
    CProfile profile;
    profile.SetVariable("MODE", "pppoe");
    profile.SetVariable("NAME", "a b");
    // The topic is filled before AddTopic takes ownership. raw keeps a pointer so that Expand can
    // be called and applied read afterwards, while the profile holds the topic.
    auto topic = std::make_unique<RecordingTopic>(&profile);
    for (const std::string &line : GetParam().lines)
        topic->AddCommand(line);
    RecordingTopic *raw = topic.get();
    profile.AddTopic(std::move(topic));
    raw->Expand();
    EXPECT_EQ(raw->applied, GetParam().applied);
}

// Within a block only the first true branch applies. Comparisons are case-sensitive, an unset
// variable compares equal to empty, and a $ before the name is accepted. A bare #elif applies
// nothing, and a second #if starts a new block. Other # lines are not applied, while the plain
// lines after them are.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExpandTable,
    ::testing::Values(
        ExpandCase{"IfTrue", {"#if MODE=pppoe", "A", "#elif MODE=pppoa", "B", "#else", "C", "#endif", "D"}, {"A", "D"}},
        ExpandCase{"ElifTrue", {"#if MODE=x", "A", "#elif MODE=pppoe", "B", "#else", "C", "#endif"}, {"B"}},
        ExpandCase{"ElseOnly", {"#if MODE=x", "A", "#elif MODE=y", "B", "#else", "C", "#endif"}, {"C"}},
        ExpandCase{"IfAndElifBothHold", {"#if MODE=pppoe", "A", "#elif NAME=\"a b\"", "B", "#endif"}, {"A"}},
        ExpandCase{"IfElifElseAllCouldHold", {"#if MODE=pppoe", "A", "#elif MODE=pppoe", "B", "#else", "C", "#endif"}, {"A"}},
        ExpandCase{"TwoElifsHold", {"#if MODE=x", "A", "#elif MODE=pppoe", "B", "#elif NAME=\"a b\"", "C", "#endif"}, {"B"}},
        ExpandCase{"ElseAfterTakenElif", {"#if MODE=x", "A", "#elif MODE=pppoe", "B", "#else", "C", "#endif"}, {"B"}},
        ExpandCase{"IfFalseElse", {"#if MODE=x", "A", "#else", "C", "#endif", "D"}, {"C", "D"}},
        ExpandCase{"DollarForm", {"#if $MODE=pppoe", "A", "#endif"}, {"A"}},
        ExpandCase{"QuotedValue", {"#if NAME=\"a b\"", "A", "#endif"}, {"A"}},
        ExpandCase{"CaseSensitive", {"#if MODE=PPPOE", "A", "#endif"}, {}},
        ExpandCase{"UnsetIsEmpty", {"#if EMPTY=", "A", "#endif"}, {"A"}},
        ExpandCase{"BareElifReusesCondition", {"#if MODE=x", "A", "#elif", "B", "#endif"}, {}},
        ExpandCase{"NewBlockAfterEndif", {"#if MODE=pppoe", "A", "#endif", "#if MODE=x", "B", "#else", "C", "#endif"}, {"A", "C"}},
        ExpandCase{"SecondIfStartsANewBlock", {"#if MODE=pppoe", "A", "#if MODE=x", "B", "#else", "C", "#endif"}, {"A", "C"}},
        ExpandCase{"OtherDirectivesAreSkipped", {"#define X", "A", "#ifdef MODE", "B"}, {"A", "B"}},
        ExpandCase{"NoBlocks", {"A", "B"}, {"A", "B"}}),
    [](const ::testing::TestParamInfo<ExpandCase> &info) { return std::string(info.param.name); });

// Changing MODE between two Expand calls makes the second pass take the else branch. applied
// collects lines across both runs, so it ends with one path from each.
TEST(Expand, FollowsTheCurrentVariables)
{
    CProfile profile;
    profile.SetVariable("MODE", "pppoe");
    auto topic = std::make_unique<RecordingTopic>(&profile);
    for (const char *line : {"#if MODE=pppoe", "run path=a", "#else", "run path=b", "#endif"})
        topic->AddCommand(line);
    RecordingTopic *raw = topic.get();
    profile.AddTopic(std::move(topic));
    raw->Expand();
    profile.SetVariable("MODE", "pppoa");
    raw->Expand();
    EXPECT_EQ(raw->applied, (std::vector<std::string>{"run path=a", "run path=b"}));
}

} // namespace
