// Damaged and odd profiles: every load ends in a profile or in a profile
// error, and whatever loads is written in a form that reads back the same.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/tests/profile_fixture.h"

using namespace setupwiz;
using profile_test::ProfileTest;

namespace {

const std::string kSeed =
    "[ env.ini ]\r\n"
    "def var=PPP_USER type=string req=yes alias=\"tr(10,User name)\" help=\"tr(11,Your \\\"login\\\")\" default=\"guest\"\r\n"
    "def var=MODE type=list data=\"pppoe, pppoa\" dalias=\"tr(13,'PPP over Ethernet', 'PPP over ATM')\" grp=wan\r\n"
    "def var=VPI type=integer min=0 max=255 linkvar=VCI\r\n"
    "def var=LAN type=ipaddr calc=net\r\n"
    "set var=CONF_PROVIDER value=\"Example Net\"\r\n"
    "set var=CONF_REGION value=\"tr(20,North)\"\r\n"
    "set var=CONF_SERVICE value=\"ADSL 2000\"\r\n"
    "set var=%SECRET value=hidden\r\n"
    "other line\r\n"
    "\r\n"
    "[ wizard.ini ]\r\n"
    "def var=EXPERT type=bool\r\n"
    "set var=%WIZ value=\"tr(15,Express)\"\r\n"
    "wizopt fast\r\n"
    "[ language.ini ]\r\n"
    "langdef lang=de\r\n"
    "t r=\"10,Benutzername\" r=\"11, Ihre Anmeldung \"\r\n"
    "langdef lang=\"pt br\"\r\n"
    "t r=\"20,Norte\"\r\n"
    "config language=de\r\n"
    "[ router.cfg ]\r\n"
    "#if MODE=pppoe\r\n"
    "ppp ifconfig user=\"$PPP_USER\"\r\n"
    "#else\r\n"
    "ip ifconfig\r\n"
    "#endif\r\n"
    "[ endofarch ]\r\n";

std::string Mutate(const std::string &seed, std::mt19937 &random)
{
    static const char kAlphabet[] = "\"\\[]\r\n =#'trl(),$\t%xy";
    std::string text = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = random() % text.size();
        switch (random() % 5) {
        case 0: text[at] = kAlphabet[random() % (sizeof kAlphabet - 1)]; break;
        case 1: text.insert(at, 1, kAlphabet[random() % (sizeof kAlphabet - 1)]); break;
        case 2: text.erase(at, 1 + random() % 8); break;
        case 3: text.insert(at, text.substr(random() % text.size(), random() % 40)); break;
        default: text[at] = static_cast<char>(random() % 256); break;
        }
    }
    return text;
}

TEST_F(ProfileTest, DamagedProfilesLoadOrFailCleanlyAndWriteBackStably)
{
    std::mt19937 random(20261217);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = Mutate(kSeed, random);
        CProfile profile;
        try {
            profile.Load(WriteFile("mutated.ini", text));
        } catch (const CInvalidProfileException &e) {
            EXPECT_FALSE(e.GetErrorText().empty());
            continue;
        }
        ++loaded;
        profile.SetLanguage("de");
        const std::string first = profile.GetTemplateText();
        (void)profile.GetIniText();
        CProfile again;
        try {
            again.Load(WriteFile("again.ini", first));
        } catch (const CInvalidProfileException &e) {
            ADD_FAILURE() << "written form does not load:" << e.GetErrorText() << "\n--- input:\n" << text;
            continue;
        }
        EXPECT_EQ(again.GetTemplateText(), first) << "--- input:\n" << text;
        if (HasFailure())
            break;
    }
    EXPECT_GT(loaded, 100);
}

} // namespace
