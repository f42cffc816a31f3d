/*
 * Checks how a CProfile loaded through the ProfileTest fixture handles its env.ini and wizard.ini
 * topics. It covers which lines each topic writes in the template form (withIds true) and in the
 * plain form, and how variables are read, assigned, refused, escaped, translated and listed. It
 * also covers which values stay out of the texts stored on the PC. Most tests call Load on an
 * Archive built from env.ini body text plus extra topics, then observe the profile only through
 * its getters and writers. EnvText renders the env topic for the string comparisons.
 */
#include <gtest/gtest.h>

#include <string>

#include "setupwiz/profile/profile.h"
#include "setupwiz/util/text.h"
#include "setupwiz/profile/tests/profile_fixture.h"

using namespace setupwiz;
using profile_test::Archive;
using profile_test::ProfileTest;

namespace {

// Writes the env topic in the chosen form into a fresh string. GetEnvTopic is dereferenced without
// a check, so it is called here only after a Load or after a SetVariable with a non-empty value
// has created the topic.
std::string EnvText(const CProfile &profile, bool withIds)
{
    std::string out;
    profile.GetEnvTopic()->Write(out, withIds);
    return out;
}

TEST_F(ProfileTest, EnvAndWizardTopicsWriteTheirOwnForms)
{
    CProfile profile;
    // The env body mixes a declaration, a %-prefixed assignment, an unrecognized command and stray
    // #endif/#else lines. The wizard topic holds its own declaration, % assignment and plain
    // command, so each kind of line can be traced into both written forms.
    Load(profile, Archive("def var=A type=string\r\n"
                          "set var=%HIDDEN value=h\r\n"
                          "unknown command\r\n"
                          "#endif\r\n"
                          "#else\r\n",
                          "[ wizard.ini ]\r\n"
                          "def var=W type=string\r\n"
                          "set var=%OWN value=o\r\n"
                          "wizard command\r\n"
                          "\r\n"));
    // The fixture's identity lines follow the declarations in both env forms. The unknown command
    // and the stray directives appear in neither form, and the plain form alone adds the %
    // assignment with its value now quoted.
    const std::string identity = profile_test::kIdentity;
    // env.ini: declarations in both forms, "%" variables only in the plain
    // form, other lines in neither.
    EXPECT_EQ(EnvText(profile, true), "[ env.ini ]\r\ndef var=A type=string\r\n" + identity + "\r\n");
    EXPECT_EQ(EnvText(profile, false),
              "[ env.ini ]\r\ndef var=A type=string\r\n" + identity + "set var=%HIDDEN value=\"h\"\r\n\r\n");
    // wizard.ini: declarations only in the template form, "%" variables and
    // other lines in both.
    std::string wizard;
    // The wizard topic re-quotes assigned values on output, so value=o comes back as value="o",
    // and a blank line closes the topic.
    profile.GetWizardTopic()->Write(wizard, true);
    EXPECT_EQ(wizard, "[ wizard.ini ]\r\ndef var=W type=string\r\nset var=%OWN value=\"o\"\r\nwizard command\r\n\r\n");
    wizard.clear();
    profile.GetWizardTopic()->Write(wizard, false);
    EXPECT_EQ(wizard, "[ wizard.ini ]\r\nset var=%OWN value=\"o\"\r\nwizard command\r\n\r\n");
    // GetBody(true) keeps only the lines that are neither declarations nor assignments.
    EXPECT_EQ(profile.GetWizardTopic()->GetBody(true), "wizard command\r\n");
}

TEST_F(ProfileTest, FirstAssignmentCounts)
{
    CProfile profile;
    // X is assigned twice, and reading returns the first assignment. SetVariable rewrites that
    // first line in place and leaves the second line as read, which is why the env text shows the
    // changed line ahead of the untouched one.
    Load(profile, Archive("set var=X value=first\r\nset var=X value=second\r\n"));
    EXPECT_EQ(profile.GetVariable("X"), "first");
    profile.SetVariable("X", "changed");
    EXPECT_EQ(profile.GetVariable("X"), "changed");
    const std::string text = EnvText(profile, true);
    EXPECT_NE(text.find("set var=X value=\"changed\"\r\nset var=X value=\"second\"\r\n"), std::string::npos);
    // An empty value without the keep flag removes the first assignment line, so the second
    // assignment becomes the value read.
    profile.SetVariable("X", "");
    EXPECT_EQ(profile.GetVariable("X"), "second");
}

TEST_F(ProfileTest, SetVariableCreatesRemovesAndKeepsEmpty)
{
    CProfile profile;
    // On a profile with no topics the lookup returns the supplied fallback, and clearing a
    // variable that was never set creates no env topic.
    EXPECT_EQ(profile.GetVariable("X", "fallback"), "fallback");
    profile.SetVariable("X", "");
    EXPECT_EQ(profile.GetEnvTopic(), nullptr);
    profile.SetVariable("X", "1");
    ASSERT_NE(profile.GetEnvTopic(), nullptr);
    EXPECT_EQ(profile.GetVariable("X", "fallback"), "1");
    // Once the env topic exists, an unset Y reads back empty and the fallback is not returned,
    // unlike the first lookup on the empty profile.
    EXPECT_EQ(profile.GetVariable("Y", "fallback"), "");
    // The third argument keeps an empty value as an assignment with empty quotes instead of
    // removing the line.
    profile.SetVariable("X", "", true);
    EXPECT_NE(EnvText(profile, true).find("set var=X value=\"\""), std::string::npos);
    // Without that flag, the same empty value removes every trace of X from the written text.
    profile.SetVariable("X", "");
    EXPECT_EQ(EnvText(profile, true).find("var=X"), std::string::npos);
}

TEST_F(ProfileTest, SetVariableRefusesValuesThatWouldEndTheQuotes)
{
    CProfile profile;
    Load(profile, Archive("set var=PASS value=old\r\n"));
    const std::string before = profile.GetIniText();
    // Each value holds a quote, a newline, a carriage return or a trailing backslash. Any of these
    // would end or escape the closing quote of value="..." or split the line when written.
    for (const char *value : {"pa\"ss", "two\nlines", "cr\r", "trailing\\"}) {
        try {
            profile.SetVariable("PASS", value);
            ADD_FAILURE() << "accepted " << value;
        } catch (const CInvalidProfileException &e) {
            // The refusal carries no source line (-1), kind 3, and an error text that names the
            // variable.
            EXPECT_EQ(e.GetLine(), -1);
            EXPECT_EQ(e.GetKind(), 3);
            EXPECT_NE(e.GetErrorText().find("PASS"), std::string::npos);
        }
        // New variables are refused the same way, and the unchanged GetIniText after the loop
        // shows that no rejected value reached the text.
        EXPECT_THROW(profile.SetVariable("NEW", value), CInvalidProfileException);
    }
    EXPECT_EQ(profile.GetIniText(), before);

    CProfile empty;
    // On an empty profile the value is refused before any env topic is created.
    EXPECT_THROW(empty.SetVariable("X", "a\"b"), CInvalidProfileException);
    EXPECT_EQ(empty.GetEnvTopic(), nullptr);

    // An escaped value is written as it is and reads back the same.
    profile.SetVariable("HOST_APP_PATH", EscapeText("/opt/\"kestrel\"\\"));
    CProfile reread;
    Load(reread, profile.GetIniText(), "reread.ini");
    EXPECT_EQ(UnescapeText(reread.GetVariable("HOST_APP_PATH")), "/opt/\"kestrel\"\\");
}

TEST_F(ProfileTest, TranslatedVariablesAndDate)
{
    CProfile profile;
    // A value of the form tr(id,default) reads as its default until a language that has an entry
    // for that id is selected. OTHER's id 4 has no fr entry, so it keeps its default even after
    // the switch.
    Load(profile, Archive("set var=TITLE value=\"tr(3,Welcome)\"\r\nset var=OTHER value=\"tr(4,Other)\"\r\n",
                          "[ language.ini ]\r\nlangdef lang=fr\r\nt r=\"3,Bienvenue\"\r\n\r\n"));
    EXPECT_EQ(profile.GetVariable("TITLE"), "Welcome");
    profile.SetLanguage("fr");
    EXPECT_EQ(profile.GetVariable("TITLE"), "Bienvenue");
    EXPECT_EQ(profile.GetVariable("OTHER"), "Other");
    // SetVariable stores the tr() form as given. The new id 3 then picks up the fr text, and the
    // default after the comma is not used.
    profile.SetVariable("OTHER", "tr(3,ignored)");
    EXPECT_EQ(profile.GetVariable("OTHER"), "Bienvenue");

    // CONF_DATE is derived from the time given to SetDate. It is written as a two-digit day, a
    // short month name and a four-digit year.
    struct tm day = {};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 7;
    day.tm_hour = 12;
    profile.SetDate(mktime(&day));
    EXPECT_EQ(profile.GetVariable("CONF_DATE"), "07 Jan 2026");
}

TEST_F(ProfileTest, VarDefsComeFromWizardElseEnv)
{
    CProfile envOnly;
    Load(envOnly, Archive("def var=A type=string\r\ndef var=B type=string\r\n"));
    // GetFirstVarDef starts a walk over the declarations and GetNextVarDef advances it. At the end
    // the walk returns null, and it keeps returning null on later calls.
    const CEnvDef *def = envOnly.GetFirstVarDef();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetName(), "A");
    def = envOnly.GetNextVarDef();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetName(), "B");
    EXPECT_EQ(envOnly.GetNextVarDef(), nullptr);
    EXPECT_EQ(envOnly.GetNextVarDef(), nullptr);

    CProfile withWizard;
    // When the wizard topic holds declarations, they replace the env ones entirely: W is the only
    // entry and A is never reached.
    Load(withWizard, Archive("def var=A type=string\r\n", "[ wizard.ini ]\r\ndef var=W type=string\r\n"));
    ASSERT_NE(withWizard.GetFirstVarDef(), nullptr);
    EXPECT_EQ(withWizard.GetFirstVarDef()->GetName(), "W");
    EXPECT_EQ(withWizard.GetNextVarDef(), nullptr);

    CProfile none;
    // A profile with no topics has no declarations to walk.
    EXPECT_EQ(none.GetFirstVarDef(), nullptr);
}

TEST_F(ProfileTest, StoredCopiesLeaveSecretsOut)
{
    CProfile profile;
    // PPP_PASS, PPP_PASS2 and WIZ_PIN are declared with the passw or passwcheck types, in env.ini
    // and wizard.ini. The router topic refers to the ordinary PPP_USER.
    Load(profile, Archive("def var=PPP_PASS type=passw\r\n"
                          "def var=PPP_PASS2 type=passwcheck\r\n"
                          "def var=PPP_USER type=string\r\n"
                          "set var=PPP_USER value=user\r\n"
                          "set var=PPP_PASS value=ppp-secret\r\n"
                          "set var=PPP_PASS2 value=ppp-secret\r\n",
                          "[ wizard.ini ]\r\ndef var=WIZ_PIN type=passw\r\nset var=WIZ_PIN value=pin-secret\r\n\r\n"
                          "[ router.cfg ]\r\nsystem config user=$PPP_USER\r\n\r\n"));
    // The admin credentials are set as % variables. These are written into GetIniText but kept out
    // of the stored copies as well.
    profile.SetVariable("%KR_SYS_USERNAME", "admin-name");
    profile.SetVariable("%KR_SYS_PASSWORD", "admin-secret");

    // The router gets everything its configuration needs...
    const std::string ini = profile.GetIniText();
    for (const char *secret : {"admin-name", "admin-secret", "ppp-secret", "pin-secret"})
        EXPECT_NE(ini.find(secret), std::string::npos) << secret;

    // ...the files kept on the PC get none of it, and stay loadable.
    for (const std::string &stored : {profile.GetStorableIniText(), profile.GetStorableTemplateText()}) {
        for (const char *secret : {"admin-name", "admin-secret", "ppp-secret", "pin-secret"})
            EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " in\n" << stored;
        EXPECT_NE(stored.find("set var=PPP_USER value=\"user\"\r\n"), std::string::npos);
        EXPECT_NE(stored.find("system config user=$PPP_USER\r\n"), std::string::npos);
        CProfile reread;
        Load(reread, stored, "stored.ini");
        EXPECT_EQ(reread.GetVariable("PPP_USER"), "user");
    }
    // IsSecretVariable follows the declared type whether the declaration sits in env.ini or in
    // wizard.ini; a string declaration is not secret.
    EXPECT_TRUE(profile.IsSecretVariable("PPP_PASS"));
    EXPECT_TRUE(profile.IsSecretVariable("WIZ_PIN"));
    EXPECT_FALSE(profile.IsSecretVariable("PPP_USER"));
}

} // namespace

namespace {

// A value longer than any old tag limit, followed by the type: cutting the
// value would have started a tag of its own and the type would be lost or
// changed. The whole value stays and the declaration stays a password.
TEST_F(ProfileTest, ALongValueBeforeTheTypeKeepsTheDeclarationWhole)
{
    CProfile profile;
    // The 1100-character help text must come back whole from GetPlainText, and the type written
    // after it must still be parsed.
    const std::string longHelp(1100, 'h');
    Load(profile, Archive("def var=PIN help=" + longHelp + " type=passw\r\n"));
    const CEnvDef *def = profile.GetFirstVarDef();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetType(), VarTypePassw);
    EXPECT_EQ(def->GetHelp().GetPlainText(), longHelp);
    EXPECT_TRUE(profile.IsSecretVariable("PIN"));
}

} // namespace
