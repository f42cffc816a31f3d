// The hostwizard.ini topic: its settings follow the profile's variables,
// the template form is the topic as read, the plain form the settings.
#include <gtest/gtest.h>

#include <string>

#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/tests/profile_fixture.h"

using namespace setupwiz;
using profile_test::Archive;
using profile_test::ProfileTest;
using profile_test::TopicText;

namespace {

TEST_F(ProfileTest, RunPathFollowsTheVariable)
{
    CProfile profile;
    // The topic holds a comment line, a conditional block with padded lines, and a config line
    // whose includeTemplate uses lower-case yes.
    Load(profile, Archive("set var=MODE value=a\r\n",
                          "[ hostwizard.ini ]\r\n"
                          "' a comment\r\n"
                          "#if MODE=a\r\n"
                          "run path=\"setup-a.sh\" runAtEnd=enabled\r\n"
                          "#else\r\n"
                          "  run path=setup-b.sh  \r\n"
                          "#endif\r\n"
                          "config reboot=yes includeTemplate=yes\r\n\r\n"));
    CHostTopic *host = profile.GetHostTopic();
    ASSERT_NE(host, nullptr);
    // The quotes around the path are removed, and runAtEnd=enabled turns IsRunAtEnd on.
    EXPECT_EQ(host->GetRunPath(), "setup-a.sh");
    EXPECT_TRUE(host->IsRunAtEnd());
    EXPECT_FALSE(host->IsIncludeTemplate()) << "lower-case yes is not one of the accepted words";

    // Changing MODE selects the else branch. Its path is read with the surrounding blanks trimmed,
    // and without runAtEnd.
    profile.SetVariable("MODE", "b");
    host = profile.GetHostTopic();
    EXPECT_EQ(host->GetRunPath(), "setup-b.sh");
    EXPECT_FALSE(host->IsRunAtEnd());

    // The template form keeps the block and the lines as read, trimmed, but drops the comment
    // line.
    EXPECT_EQ(TopicText(host, true), "[ hostwizard.ini ]\r\n#if MODE=a\r\nrun path=\"setup-a.sh\" runAtEnd=enabled\r\n"
                                "#else\r\nrun path=setup-b.sh\r\n#endif\r\n"
                                "config reboot=yes includeTemplate=yes\r\n\r\n");
    // The plain form writes only the current settings, with the path quoted. It writes
    // includeTemplate=no because lower-case yes was not accepted, and keeps reboot=yes.
    EXPECT_EQ(TopicText(host, false),
              "[ hostwizard.ini ]\r\nrun path=\"setup-b.sh\"\r\nconfig reboot=yes includeTemplate=no\r\n\r\n");
}

TEST_F(ProfileTest, RunPageEntriesAndPlainForm)
{
    CProfile profile;
    // The run path line holds the words run page, so it is read as a run page entry. The two run
    // page name lines compete, and adderr lines map error values to messages.
    Load(profile, Archive("",
                          "[ hostwizard.ini ]\r\n"
                          "run path=\"my run page tool\"\r\n"
                          "run page name=\"First\" timeout=5\r\n"
                          "run page name=\"Wait\" desc=\"Installing\" help=\"Please wait\" timeout=90\r\n"
                          "run page adderr value=2 msg=\"Two\"\r\n"
                          "run page adderr value=3 msg=\"Three\"\r\n"
                          "includefile name=abcdefghij.txt\r\n\r\n"));
    CHostTopic *host = profile.GetHostTopic();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetRunPage().m_name.GetPlainText(), "Wait") << "a second entry replaces the first";
    EXPECT_EQ(host->GetRunPage().m_timeout, 90);
    EXPECT_EQ(host->GetRunPageErrorText(3).GetPlainText(), "Three");
    // An error value with no adderr line yields an empty text.
    EXPECT_TRUE(host->GetRunPageErrorText(4).IsEmpty());
    EXPECT_TRUE(host->GetRunPath().empty()) << "a path holding \"run page\" is a run page entry";
    EXPECT_EQ(host->GetIncludeFileCount(), 1);
    EXPECT_EQ(host->GetIncludeFile(0), "abcdefghij.txt");
    // An index past the last include file returns an empty name instead of failing.
    EXPECT_EQ(host->GetIncludeFile(1), "");
    // The plain form writes the surviving run page, its adderr lines and the include file. It adds
    // a config line with reboot=normal because none was read, and writes neither the replaced
    // First entry nor a run path.
    EXPECT_EQ(TopicText(host, false), "[ hostwizard.ini ]\r\n"
                                 "run page name=\"Wait\" desc=\"Installing\" help=\"Please wait\" timeout=90\r\n"
                                 "run page adderr value=2 msg=\"Two\"\r\n"
                                 "run page adderr value=3 msg=\"Three\"\r\n"
                                 "includefile name=abcdefghij.txt\r\n"
                                 "config reboot=normal\r\n\r\n");
}

struct IncludeCase
{
    const char *name;
    std::string file;
    bool accepted;
};

class IncludeFileNames : public ProfileTest, public ::testing::WithParamInterface<IncludeCase>
{
};

// Each name is placed into a full hostwizard.ini topic. An accepted name is read back unchanged by
// GetIncludeFile(0), while a rejected one makes Load fail.
TEST_P(IncludeFileNames, AreShortPlainNames)
{
    const IncludeCase &c = GetParam();
    const std::string content = Archive("", "[ hostwizard.ini ]\r\nrun path=x\r\nincludefile name=" + c.file +
                                                "\r\n\r\n");
    if (c.accepted) {
        CProfile profile;
        Load(profile, content);
        EXPECT_EQ(profile.GetHostTopic()->GetIncludeFile(0), c.file);
        return;
    }
    // A rejected name fails the whole load, and the error's kind, line and message are checked.
    const auto error = LoadError(content);
    EXPECT_EQ(error.GetKind(), 4);
    EXPECT_EQ(error.GetLine(), 8);
    EXPECT_EQ(error.GetMessage(), "Filename to long or contains spaces");
}

// Fourteen characters are accepted and fifteen are rejected. Blanks, slashes, backslashes and a
// leading double dot are refused, while single dots inside a name are allowed.
INSTANTIATE_TEST_SUITE_P(
    Names, IncludeFileNames,
    ::testing::Values(IncludeCase{"Fourteen", "abcdefghij.txt", true},
                      IncludeCase{"Fifteen", "abcdefghijk.txt", false},
                      IncludeCase{"Blank", "\"a b.txt\"", false},
                      IncludeCase{"Slash", "etc/passwd", false},
                      IncludeCase{"Backslash", "a\\b.txt", false},
                      IncludeCase{"DotDot", "..", false},
                      IncludeCase{"DotDotName", "..hidden", false},
                      IncludeCase{"SingleDots", "a.b.c", true}),
    [](const ::testing::TestParamInfo<IncludeCase> &info) { return std::string(info.param.name); });

TEST_F(ProfileTest, HostTopicWithoutConfigEndsWithNormalReboot)
{
    CProfile profile;
    Load(profile, Archive("", "[ hostwizard.ini ]\r\n\r\n"));
    // A hostwizard.ini with no lines still gets a config reboot=normal line in the plain form, and
    // a copied profile keeps a host topic of its own.
    EXPECT_EQ(TopicText(profile.GetHostTopic(), false), "[ hostwizard.ini ]\r\nconfig reboot=normal\r\n\r\n");
    CProfile copy(profile);
    EXPECT_NE(copy.GetHostTopic(), nullptr);
}

} // namespace
