/*
 * Tests whole profile archives loaded through the ProfileTest fixture. The template form writes
 * back byte for byte. The plain form translates set values into the chosen language and drops def
 * lines outside env.ini. Each kind of load error reports its line, text, message and kind. Further
 * tests cover the closing [ endofarch ], template versions, file names, equality, copies and
 * CReader's line counting.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/reader.h"
#include "setupwiz/profile/tests/profile_fixture.h"

using namespace setupwiz;
using profile_test::Archive;
using profile_test::ProfileTest;

namespace {

// Every topic class in its written (template) form: loading it and
// writing it back gives the same bytes.
const std::string kTemplate =
    "[ env.ini ]\r\n"
    "def var=PPP_USER type=string req=yes alias=\"tr(10,User name)\" help=\"tr(11,Your login)\" default=\"guest\"\r\n"
    "def var=PPP_PASS type=passw alias=\"tr(12,Password)\"\r\n"
    "def var=MODE type=list alias=\"Mode\" data=\"pppoe, pppoa\" dalias=\"tr(13,'PPP over Ethernet', 'PPP over ATM')\" default=\"pppoe\"\r\n"
    "def var=VPI type=integer min=0 max=255\r\n"
    "set var=CONF_PROVIDER value=\"Example Net\"\r\n"
    "set var=CONF_REGION value=\"tr(20,North)\"\r\n"
    "set var=CONF_SERVICE value=\"ADSL 2000\"\r\n"
    "set var=CONF_TPVERSION value=\"1.2\"\r\n"
    "set var=PPP_USER value=\"guest\"\r\n"
    "set var=PPP_PASS value=\"s3cret\"\r\n"
    "set var=MODE value=\"pppoe\"\r\n"
    "\r\n"
    "[ wizard.ini ]\r\n"
    "def var=EXPERT type=bool alias=\"tr(14,Expert)\" data=\"no, yes\"\r\n"
    "set var=%WIZ_STYLE value=\"tr(15,Express)\"\r\n"
    "wizopt fast\r\n"
    "\r\n"
    "[ language.ini ]\r\n"
    "font name=Arial\r\n"
    "langdef lang=de\r\n"
    "t r=\"10,Benutzername\"\r\n"
    "t r=\"11,Ihre Anmeldung\"\r\n"
    "t r=\"15,Schnell\"\r\n"
    "t r=\"20,Nord\"\r\n"
    "langdef lang=en\r\n"
    "t r=\"10,User name\"\r\n"
    "\r\n"
    "[ config.cfg ]\r\n"
    "#if MODE=pppoe\r\n"
    "ppp ifconfig intf=pppoe_eth0 user=\"$PPP_USER\"\r\n"
    "#elif MODE=pppoa\r\n"
    "ppp ifconfig intf=pppoa_0 user=\"$PPP_USER\"\r\n"
    "#else\r\n"
    "ip ifconfig intf=ipoa_0\r\n"
    "#endif\r\n"
    "eth ifconfig intf=eth0 ip=$KR_LAN_IP_ADDR\r\n"
    "\r\n"
    "[ endofarch ]\r\n";

// The same profile in the plain form with German as the UI language.
const std::string kPlainGerman =
    "[ env.ini ]\r\n"
    "def var=PPP_USER type=string req=yes alias=\"User name\" help=\"Your login\" default=\"guest\"\r\n"
    "def var=PPP_PASS type=passw alias=\"Password\"\r\n"
    "def var=MODE type=list alias=\"Mode\" data=\"pppoe, pppoa\" dalias=\"'PPP over Ethernet', 'PPP over ATM'\" default=\"pppoe\"\r\n"
    "def var=VPI type=integer min=0 max=255\r\n"
    "set var=CONF_PROVIDER value=\"Example Net\"\r\n"
    "set var=CONF_REGION value=\"Nord\"\r\n"
    "set var=CONF_SERVICE value=\"ADSL 2000\"\r\n"
    "set var=CONF_TPVERSION value=\"1.2\"\r\n"
    "set var=PPP_USER value=\"guest\"\r\n"
    "set var=PPP_PASS value=\"s3cret\"\r\n"
    "set var=MODE value=\"pppoe\"\r\n"
    "\r\n"
    "[ wizard.ini ]\r\n"
    "set var=%WIZ_STYLE value=\"Schnell\"\r\n"
    "wizopt fast\r\n"
    "\r\n"
    "[ language.ini ]\r\n"
    "font name=Arial\r\n"
    "config language=de\r\n"
    "\r\n"
    "[ config.cfg ]\r\n"
    "#if MODE=pppoe\r\n"
    "ppp ifconfig intf=pppoe_eth0 user=\"$PPP_USER\"\r\n"
    "#elif MODE=pppoa\r\n"
    "ppp ifconfig intf=pppoa_0 user=\"$PPP_USER\"\r\n"
    "#else\r\n"
    "ip ifconfig intf=ipoa_0\r\n"
    "#endif\r\n"
    "eth ifconfig intf=eth0 ip=$KR_LAN_IP_ADDR\r\n"
    "\r\n"
    "[ endofarch ]\r\n";

TEST_F(ProfileTest, TemplateFormIsWrittenBackByteForByte)
{
    CProfile profile;
    // The .tpl path makes CONF_TPVERSION required, and kTemplate sets it to 1.2.
    Load(profile, kTemplate, "provider.tpl");
    EXPECT_EQ(profile.GetTemplateText(), kTemplate);
    // The [ endofarch ] header closes the archive and is not counted, which leaves four topics.
    ASSERT_EQ(profile.GetTopics().size(), 4u);
    EXPECT_EQ(profile.GetTopics()[3]->GetName(), "config.cfg");
}

TEST_F(ProfileTest, PlainFormTranslatesAndBothFormsReadBackUnchanged)
{
    CProfile profile;
    Load(profile, kTemplate);
    // With German chosen, set values come from the German table, so tr(20,North) becomes Nord and
    // tr(15,Express) becomes Schnell. Def texts only lose their tr() wrapper: tr(10,User name)
    // stays User name even though German has entry 10. In language.ini the langdef and t lines
    // give way to "config language=de".
    profile.SetLanguage("de");
    profile.SetDefaultConfigLanguage("de");
    EXPECT_EQ(profile.GetIniText(), kPlainGerman);

    CProfile plain;
    Load(plain, profile.GetIniText(), "plain.ini");
    EXPECT_EQ(plain.GetIniText(), kPlainGerman);

    CProfile again;
    // The template text written after the language was chosen still holds every tr() id, so it
    // loads back into the original template.
    Load(again, profile.GetTemplateText(), "again.ini");
    EXPECT_EQ(again.GetTemplateText(), kTemplate);
}

TEST_F(ProfileTest, LineEndsCommentsBlanksAndHeaderSpellings)
{
    // Empty lines before the first header pass and words after ']' are dropped. Comment lines
    // starting with ' and blank lines inside a topic vanish from the output. Command lines lose
    // their outer blanks, and set values gain quotes. An unrecognised line such as "keep me" is
    // written back as it stands, and everything after [ endofarch ] is ignored.
    const std::string text = "\n\n[env.ini]   trailing words\n"
                             "' a comment\n"
                             "   set var=CONF_PROVIDER value=P   \r\n"
                             "\n"
                             "   \n"
                             "set var=CONF_REGION value=R\n"
                             "set var=CONF_SERVICE value=S\n"
                             "[   ENV.INI   ]\n"
                             "keep me\n"
                             "[ endofarch ]\n"
                             "ignored line\n";
    CProfile profile;
    Load(profile, text);
    ASSERT_EQ(profile.GetTopics().size(), 2u);
    EXPECT_EQ(profile.GetVariable("CONF_PROVIDER"), "P");
    // A repeated header in another case opens a second topic, with its name trimmed but its case
    // kept. The env topic stays the first one.
    EXPECT_EQ(profile.GetTopics()[1]->GetName(), "ENV.INI");
    EXPECT_EQ(profile.GetEnvTopic(), profile.GetTopics()[0].get());
    EXPECT_EQ(profile.GetTemplateText(), "[ env.ini ]\r\n"
                                         "set var=CONF_PROVIDER value=\"P\"\r\n"
                                         "set var=CONF_REGION value=\"R\"\r\n"
                                         "set var=CONF_SERVICE value=\"S\"\r\n"
                                         "\r\n"
                                         "[ ENV.INI ]\r\n"
                                         "keep me\r\n"
                                         "\r\n"
                                         "[ endofarch ]\r\n");
}

TEST_F(ProfileTest, MinimalProfileHasOneTopic)
{
    CProfile profile;
    Load(profile, Archive(""));
    ASSERT_EQ(profile.GetTopics().size(), 1u);
    EXPECT_EQ(profile.GetRegion(), "North");
    EXPECT_EQ(profile.GetProvider(), "Example Net");
    EXPECT_EQ(profile.GetService(), "ADSL");
}

TEST_F(ProfileTest, TheArchiveEndsOnceWhateverItsTopicsAreCalled)
{
    CProfile profile;
    Load(profile, Archive(""));
    // A topic named endofarch added after loading puts neither its header nor its commands into
    // either output: the only [ endofarch ] found is the closing one at the very end.
    profile.AddTopic(CreateTopic(&profile, "endofarch"));
    profile.GetTopics().back()->AddCommand("set var=LATE value=1");
    for (const std::string &text : {profile.GetTemplateText(), profile.GetIniText()}) {
        EXPECT_EQ(text.find("[ endofarch ]"), text.size() - std::string("[ endofarch ]\r\n").size()) << text;
        EXPECT_EQ(text.find("LATE"), std::string::npos);
    }
}

// One row of the error table. Content is loaded under the given file name, and the thrown error
// must carry line, text, message and kind; name becomes the test's name. Line-level errors carry
// the physical line, while checks over the whole file carry -1 and put their report in the text.
struct LoadErrorCase
{
    const char *name;
    std::string content;
    const char *file;
    int line;
    std::string text;
    const char *message;
    int kind;
};

class LoadErrors : public ProfileTest, public ::testing::WithParamInterface<LoadErrorCase>
{
};

TEST_P(LoadErrors, ReportLineTextMessageAndKind)
{
    const LoadErrorCase &c = GetParam();
    const CInvalidProfileException e = LoadError(c.content, c.file);
    EXPECT_EQ(e.GetLine(), c.line);
    EXPECT_EQ(e.GetText(), c.text);
    EXPECT_EQ(e.GetMessage(), c.message);
    EXPECT_EQ(e.GetKind(), c.kind);
}

// Line numbers count the file's physical lines, comments and empty lines included.
const std::string kHead = "[ env.ini ]\r\n' comment\r\n\r\n"; // lines 1-3

// Text is the trimmed line, except for conditions in env, wizard or language topics, which report
// a fixed sentence. Set lines say "invalid tag" in lower case, while def and t lines say "Invalid
// tag". A bare quote in a t line is kind 3, but an open quote there is kind 2. Missing variables
// are reported in the order service, region, provider, so NoEnvTopic names service first.
INSTANTIATE_TEST_SUITE_P(
    Profiles, LoadErrors,
    ::testing::Values(
        LoadErrorCase{"BlanksBeforeFirstHeader", "\r\n   \r\n[ env.ini ]\r\n", "p.ini", 2, "   ", "", 1},
        LoadErrorCase{"CommentBeforeFirstHeader", "' note\r\n[ env.ini ]\r\n", "p.ini", 1, "' note", "", 1},
        LoadErrorCase{"HeaderWithoutBracket", kHead + "  [ wizard.ini  \r\n", "p.ini", 4, "[ wizard.ini", "", 2},
        LoadErrorCase{"ConditionInEnv", kHead + "#if A=1\r\n", "p.ini", 4, "Not conditions allowed here!", "", 2},
        LoadErrorCase{"LongerConditionInEnv", kHead + "#ifdef A\r\n", "p.ini", 4, "Not conditions allowed here!", "", 2},
        LoadErrorCase{"ConditionInWizard", "[ wizard.ini ]\r\n#if A=1\r\n", "p.ini", 2, "Not conditions allowed here!", "", 2},
        LoadErrorCase{"ConditionInLanguage", "[ language.ini ]\r\n\r\n#if A=1\r\n", "p.ini", 3, "Not conditions allowed here!", "", 2},
        LoadErrorCase{"DefWithoutType", kHead + "def var=X\r\n", "p.ini", 4, "def var=X", "Missing name and/or type", 3},
        LoadErrorCase{"DefOnlyMin", kHead + "  def var=N type=integer min=1  \r\n", "p.ini", 4, "def var=N type=integer min=1", "Missing min or max tag", 3},
        LoadErrorCase{"DefOpenQuote", kHead + "def var=X type=string desc=\"x\r\n", "p.ini", 4, "def var=X type=string desc=\"x", "Invalid tag", 3},
        LoadErrorCase{"SetTooLong", kHead + "set var=X value=" + std::string(201, 'x') + "\r\n", "p.ini", 4, "set var=X value=" + std::string(201, 'x'), "the value exceed max of 200 characters", 3},
        LoadErrorCase{"SetWithoutName", kHead + "set value=1\r\n", "p.ini", 4, "set value=1", "the name tag is empty", 3},
        LoadErrorCase{"SetOpenQuote", kHead + "set var=X value=\"1\r\n", "p.ini", 4, "set var=X value=\"1", "invalid tag", 3},
        LoadErrorCase{"SetBareQuote", kHead + "set var=X value=a\"b\r\n", "p.ini", 4, "set var=X value=a\"b", "value holds a line break or a double quote that is not escaped", 3},
        LoadErrorCase{"TranslationOpenQuote", "[ language.ini ]\r\nt r=\"5,x\r\n", "p.ini", 2, "t r=\"5,x", "Invalid tag", 2},
        LoadErrorCase{"TranslationBareQuote", "[ language.ini ]\r\nt r=5,a\"b\r\n", "p.ini", 2, "t r=5,a\"b", "value holds a line break or a double quote that is not escaped", 3},
        LoadErrorCase{"MissingService", "[ env.ini ]\r\nset var=CONF_REGION value=R\r\n[ endofarch ]\r\n", "p.ini", -1, "Missing or empty environment variable: 'CONF_SERVICE'", "", 1},
        LoadErrorCase{"MissingRegion", "[ env.ini ]\r\nset var=CONF_SERVICE value=S\r\n[ endofarch ]\r\n", "p.ini", -1, "Missing or empty environment variable: 'CONF_REGION'", "", 1},
        LoadErrorCase{"MissingProvider", "[ env.ini ]\r\nset var=CONF_SERVICE value=S\r\nset var=CONF_REGION value=R\r\n[ endofarch ]\r\n", "p.ini", -1, "Missing or empty environment variable: 'CONF_PROVIDER'", "", 1},
        LoadErrorCase{"NoEnvTopic", "[ router.cfg ]\r\n[ endofarch ]\r\n", "p.ini", -1, "Missing or empty environment variable: 'CONF_SERVICE'", "", 1},
        LoadErrorCase{"TemplateWithoutVersion", Archive(""), "p.tpl", -1, "Missing or empty environment variable: 'CONF_TPVERSION'", "", 1},
        LoadErrorCase{"NoEndOfArchive", "[ env.ini ]\r\n" + std::string(profile_test::kIdentity), "p.ini", -1, "Missing '[ endofarch ]' topic", "", 1},
        LoadErrorCase{"HeaderAfterEndOfArchive", Archive("") + "[ extra ]\r\n", "p.ini", 7, "[ extra ]", "", 1},
        LoadErrorCase{"SecondEndOfArchive", Archive("") + "ignored\r\n[ endofarch ]\r\n", "p.ini", 8, "[ endofarch ]", "", 1}),
    [](const ::testing::TestParamInfo<LoadErrorCase> &info) { return std::string(info.param.name); });

TEST_F(ProfileTest, TemplateVersionOnlyRequiredForTplPaths)
{
    CProfile profile;
    Load(profile, Archive(""), "p.ini");
    // Without .tpl in the path the version is not required and reads as 0.
    EXPECT_EQ(profile.GetTemplateVersion(), 0);
    // The search covers the whole path, folders included.
    EXPECT_EQ(LoadError(Archive(""), "dir.tpl.ini").GetText(),
              "Missing or empty environment variable: 'CONF_TPVERSION'");
}

TEST_F(ProfileTest, UnopenableFileIsAProfileError)
{
    CProfile profile;
    try {
        // m_root is the fixture's folder. A file that cannot be opened surfaces as a profile error
        // with line -1 and the system's reason in its text.
        profile.Load(m_root.filePath("missing.ini").toStdString());
        FAIL();
    } catch (const CInvalidProfileException &e) {
        EXPECT_EQ(e.GetLine(), -1);
        EXPECT_NE(e.GetText().find("No such file or directory"), std::string::npos);
    }
}

TEST_F(ProfileTest, TemplateVersions)
{
    struct Case
    {
        const char *version;
        int major, minor, joined;
    };
    // Version text splits at dots. "2" alone gives a minor equal to the major, "1.10.3" keeps 1
    // and 10 and ignores the rest, and empty gives zeros. The joined number writes the minor after
    // the major's digits: 1 and 2 give 12, and 1 and 10 give 110.
    const Case cases[] = {{"1.2", 1, 2, 12}, {"2", 2, 2, 22}, {"1.10.3", 1, 10, 110}, {"", 0, 0, 0}};
    for (const Case &c : cases) {
        CProfile profile;
        Load(profile, Archive(std::string("set var=CONF_TPVERSION value=\"") + c.version + "\"\r\n"));
        EXPECT_EQ(profile.GetTemplateMajorVersion(), c.major) << c.version;
        EXPECT_EQ(profile.GetTemplateMinorVersion(), c.minor) << c.version;
        EXPECT_EQ(profile.GetTemplateVersion(), c.joined) << c.version;
    }
}

TEST_F(ProfileTest, FileNameFolderAndEquality)
{
    CProfile a;
    Load(a, Archive(""), "My Provider.INI");
    // The file name is lower-cased and kept without its folder, and GetFolder ends with a slash.
    EXPECT_EQ(a.GetFileName(), "my provider.ini");
    EXPECT_EQ(a.GetFolder(), m_root.path().toStdString() + "/");

    CProfile b(a);
    // Equality follows variable values and the file. Changing CONF_SERVICE breaks it, restoring it
    // mends it, and the same archive loaded from another file is unequal.
    EXPECT_TRUE(a == b);
    b.SetVariable("CONF_SERVICE", "Other");
    EXPECT_FALSE(a == b);
    b.SetVariable("CONF_SERVICE", "ADSL");
    EXPECT_TRUE(a == b);
    CProfile c;
    Load(c, Archive(""), "other.ini");
    EXPECT_FALSE(a == c);
}

TEST_F(ProfileTest, CopiesAreIndependentAndBoundToTheirProfile)
{
    CProfile original;
    Load(original, kTemplate);
    original.SetLanguage("de");
    original.SetDefault(true);

    CProfile copy;
    // A copy takes the path, the default flag and the topics. Its GetLanguage reads empty, yet its
    // translation table still gives German.
    copy = original;
    EXPECT_EQ(copy.GetPath(), original.GetPath());
    EXPECT_TRUE(copy.IsDefault());
    EXPECT_EQ(copy.GetLanguage(), "");
    EXPECT_EQ(copy.GetTemplateText(), kTemplate);
    // Each copied topic points back at the copy, so changes made through it stay out of the
    // original.
    for (const auto &topic : copy.GetTopics())
        EXPECT_EQ(topic->GetProfile(), &copy);

    copy.SetVariable("MODE", "pppoa");
    EXPECT_EQ(original.GetVariable("MODE"), "pppoe");
    EXPECT_EQ(copy.GetVariable("MODE"), "pppoa");
    // The translation table keeps its current language in the copy.
    EXPECT_EQ(copy.GetVariable("CONF_REGION"), "Nord");
}

TEST(Reader, CountsLinesOnceAndPushesBack)
{
    std::istringstream in("one\r\ntwo\nthree");
    CReader reader(in);
    std::string line;
    // IsEof reads ahead to decide, so the first line is already counted before ReadLine hands it
    // out.
    EXPECT_FALSE(reader.IsEof());
    EXPECT_EQ(reader.GetLineNumber(), 1);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "one");
    EXPECT_EQ(reader.GetLineNumber(), 1);
    ASSERT_TRUE(reader.ReadLine(line));
    // The pushed-back line comes again without raising the count.
    reader.PushBack();
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "two");
    EXPECT_EQ(reader.GetLineNumber(), 2);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "three");
    // "three" has no line end, yet it is still read and counted as the third line.
    EXPECT_TRUE(reader.IsEof());
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(reader.GetLineNumber(), 3);
}

} // namespace
