// Damaged and odd profiles: every load ends in a profile or in a profile
// error, and whatever loads is written in a form that reads back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/tests/profile_fixture.h"
#include "tests/support/mutate.h"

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

// The profile's own punctuation and a few of its lines, so that mutations
// also repeat or move whole definitions.
std::vector<QByteArray> Tokens()
{
    std::vector<QByteArray> tokens = kestrel_test::Mutator::tokens(
        "\"", "\\", "[", "]", "\r", "\n", " ", "=", "#", "'", "t", "r", "l", "(", ")", ",", "$", "\t", "%", "x", "y");
    for (const char *line : {"def var=VPI type=integer min=0 max=255 linkvar=VCI\r\n", "#endif\r\n", "[ wizard.ini ]\r\n",
                             "t r=\"20,Norte\"\r\n"})
        tokens.emplace_back(line);
    return tokens;
}

class MutatedProfiles : public ProfileTest
{
protected:
    // Mutates the seed rounds times. Each text must load or fail with a
    // report; what loads is prepared, written in both forms, and its
    // template form must load again and be written the same; check then
    // looks at both profiles.
    template <typename Prepare, typename Check>
    void Run(kestrel_test::Mutator &mutate, const std::string &seed, Prepare prepare, Check check)
    {
        int loaded = 0;
        for (int round = 0; round < 3000; ++round) {
            const std::string text = mutate(QByteArray::fromStdString(seed)).toStdString();
            CProfile profile;
            try {
                profile.Load(WriteFile("mutated.ini", text));
            } catch (const CInvalidProfileException &e) {
                EXPECT_FALSE(e.GetErrorText().empty());
                continue;
            }
            ++loaded;
            prepare(profile);
            CProfile again;
            const std::string first = profile.GetTemplateText();
            (void)profile.GetIniText();
            try {
                again.Load(WriteFile("again.ini", first));
            } catch (const CInvalidProfileException &e) {
                ADD_FAILURE() << "written form does not load:" << e.GetErrorText() << "\n--- input:\n" << text;
                continue;
            }
            EXPECT_EQ(again.GetTemplateText(), first) << "--- input:\n" << text;
            check(profile, again, text);
            if (HasFailure())
                break;
        }
        EXPECT_GT(loaded, 100);
    }
};

TEST_F(MutatedProfiles, DamagedProfilesLoadOrFailCleanlyAndWriteBackStably)
{
    kestrel_test::Mutator mutate(20261217, Tokens());
    Run(
        mutate, kSeed, [](CProfile &profile) { profile.SetLanguage("de"); },
        [](CProfile &, CProfile &, const std::string &) {});
}

// The LAN, DHCP and host topics of a 1.1 template: every load ends in a
// profile or a profile error, the LAN settings can be read and changed, and
// the written form reads back the same.
const std::string kLanSeed =
    "[ env.ini ]\r\n"
    "set var=CONF_PROVIDER value=\"Example Net\"\r\n"
    "set var=CONF_REGION value=North\r\n"
    "set var=CONF_SERVICE value=ADSL\r\n"
    "set var=CONF_TPVERSION value=1.1\r\n"
    "set var=MODE value=a\r\n"
    "[ ip.ini ]\r\n"
    "apadd addr=192.0.2.1/24 intf=eth0 type=1\r\n"
    "apadd addr=198.51.100.1 intf=eth1\r\n"
    "ip config forwarding=on\r\n"
    "[ dhcp.ini ]\r\n"
    "pool add name=LAN_private\r\n"
    "pool config name=LAN_private poolstart=192.0.2.100 poolend=192.0.2.150 netmask=255.255.255.0\r\n"
    "config spoofing=off\r\n"
    "start\r\n"
    "[ hostwizard.ini ]\r\n"
    "#if MODE=a\r\n"
    "run path=\"setup.sh\" runAtEnd=enabled\r\n"
    "#else\r\n"
    "run page name=\"tr(3,Wait)\" timeout=30\r\n"
    "#endif\r\n"
    "run page adderr value=2 msg=\"Two\"\r\n"
    "includefile name=extra.ini\r\n"
    "config reboot=yes includeTemplate=Yes\r\n"
    "[ endofarch ]\r\n";

TEST_F(MutatedProfiles, DamagedLanAndHostTopicsLoadOrFailCleanly)
{
    kestrel_test::Mutator mutate(20261218, kestrel_test::Mutator::tokens("\"", "\\", "[", "]", "\r\n", " ", "=",
                                                                         ".", "/", "#", "9", "300", "type=1 ",
                                                                         "apadd ", "pool ", "start\r\n"));
    Run(mutate, kLanSeed, [](CProfile &) {}, [](CProfile &profile, CProfile &again, const std::string &text) {
        (void)profile.IsDhcpServerActive();
        if (CHostTopic *host = profile.GetHostTopic()) {
            EXPECT_LE(host->GetIncludeFile(0).size(), CHostTopic::kMaxIncludeFileLength);
        }
        EXPECT_TRUE(again.GetLanAddress().IsEqual(profile.GetLanAddress(), false)) << "--- input:\n" << text;
        again.SetLanAddress(CIpAddress("203.0.113.1/24"));
        EXPECT_EQ(again.GetLanAddress().Format(true), "203.0.113.1/24") << "--- input:\n" << text;
    });
}

} // namespace
