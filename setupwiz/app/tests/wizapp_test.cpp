/*
 * Tests CWizApp as a whole: command-line tokens, configuration sections, language choice, the log,
 * device error texts, host setup text, reboot continuation, single instance, start-up, desktop
 * actions and change detection. WizAppTest roots everything in a temporary folder. It records
 * message boxes instead of showing them, fixes the language, points XDG_CONFIG_HOME into the root
 * and builds the app with a program path there. The app's function members (bootId,
 * chooseLanguage, runWizard, addPages, restartComputer, openUrl, bringForward, clock) are replaced
 * so that dialogs and system actions become recorded calls. StartUpTest adds a host seen through
 * FakeHost, and DesktopTest gives HOME and PATH their own folders.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <fstream>

#include "platform/shell/shell.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/util/registry.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

using Boxes = setupwiz_test::RecordingMessageBoxes;

// Each test gets a new temporary root, so registry values, files and the autostart entry start out
// empty.
class WizAppTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        SetMessageBoxService(m_boxes);
        SetCurrentLanguage(LANGID_ENGLISH);
        // The autostart entry from RegisterReboot is therefore written under the root, where
        // RegisterRebootWritesTheContinuation reads config/autostart.
        qputenv("XDG_CONFIG_HOME", m_root.filePath("config").toUtf8());
        // The app reads setupwiz.cfg next to this program path, which is why WriteConfig writes to
        // Path("setupwiz.cfg").
        m_app = std::make_unique<CWizApp>(Path("setupwiz"));
        // The lambda reads m_boot through this on every call, so assigning m_boot later changes
        // the boot the app sees.
        m_app->bootId = [this] { return m_boot; };
    }
    void TearDown() override
    {
        // The app is destroyed while the message box service is still set, in case destruction
        // shows a box.
        m_app.reset();
        SetMessageBoxService(nullptr);
        // The language is set globally, so it is reset for the next test.
        SetCurrentLanguage(0);
    }
    std::string Path(const char *name) const { return m_root.filePath(QString::fromLatin1(name)).toStdString(); }
    void WriteConfig(const std::string &text) const { std::ofstream(Path("setupwiz.cfg")) << text; }
    // An unreadable or missing file gives "", so a log that was never made compares as empty.
    static std::string ReadFile(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    std::shared_ptr<Boxes> m_boxes = std::make_shared<Boxes>();
    std::unique_ptr<CWizApp> m_app;
    std::string m_boot = "boot-1";
};

// Only exact, case-sensitive tokens count. "-E", "--noip", "-Log", "other" and "e" change nothing,
// and "-f" needs its colon and value to set the filter.
TEST_F(WizAppTest, CommandLineTokensAreComparedExactly)
{
    m_app->ParseCommandLine({"-e", "-noip", "-log", "-spr", "-f:CP01", "-l:de", "-E", "--noip", "other"});
    EXPECT_TRUE(m_app->IsExpert());
    EXPECT_TRUE(m_app->IsNoIp());
    EXPECT_TRUE(m_app->IsLogOn());
    EXPECT_TRUE(m_app->ShowsProfiles());
    EXPECT_EQ(m_app->GetDeviceFilter(), "CP01");
    EXPECT_TRUE(m_app->IsLanguageOptionSet());

    CWizApp plain(Path("setupwiz"));
    plain.ParseCommandLine({"-E", "-Log", "-f", "e"});
    EXPECT_FALSE(plain.IsExpert());
    EXPECT_FALSE(plain.IsLogOn());
    EXPECT_EQ(plain.GetDeviceFilter(), "");
}

// With English current, AppName comes from [setupwiz.en]. "language" finds "Language", so keys
// match regardless of case. The ";" line is skipped, so Expert stays 1. "x2" reads as 0, not as
// the default 2. With 1031, [setupwiz.de] answers; with 1036, the program section does.
TEST_F(WizAppTest, ConfigurationReadsTheLanguageSectionFirst)
{
    WriteConfig("[setupwiz]\nAppName=Program Name\nService=all\nExpert=1\nLanguage=en, fr, de\nShowLogo=x2\n"
                "[setupwiz.en]\nAppName=English Name\nService=compatible\n; Expert=0\n"
                "[setupwiz.de]\nAppName=Deutscher Name\n");
    EXPECT_EQ(m_app->GetConfigString("AppName", ""), "English Name");
    // The language section answers the default text: the program section decides.
    EXPECT_EQ(m_app->GetConfigString("Service", "compatible"), "all");
    EXPECT_EQ(m_app->GetConfigString("language", "default"), "en, fr, de");
    EXPECT_EQ(m_app->GetConfigInt("Expert", 0), 1);
    EXPECT_EQ(m_app->GetConfigInt("Missing", 7), 7);
    EXPECT_EQ(m_app->GetConfigInt("ShowLogo", 2), 0);
    SetCurrentLanguage(1031);
    EXPECT_EQ(m_app->GetConfigString("AppName", ""), "Deutscher Name");
    SetCurrentLanguage(1036); // no French section
    EXPECT_EQ(m_app->GetConfigString("AppName", ""), "Program Name");
    EXPECT_EQ(m_app->GetProgramFolder(), Path("") + "/");
    EXPECT_EQ(m_app->GetProgramName(), "setupwiz");
}

// The registry value comes first, then the -l: option (in any letter case), then the configured
// Language. "0x0410" is read as hex, giving 1040. A list is passed to chooseLanguage, whose answer
// becomes the language. An answer of 0 makes ChooseLanguage return false.
TEST_F(WizAppTest, LanguageChoice)
{
    struct Case
    {
        const char *name;
        const char *config;
        const char *option; // "" = none
        int registry;       // -1 = no value
        LANGID chosenInDialog;
        LANGID expected;
        bool goesOn;
    };
    const Case cases[] = {
        {"registry beats -l:", "", "-l:fr", 1031, 0, 1031, true},
        {"-l: without registry", "", "-l:FR", -1, 0, 1036, true},
        {"registry alone", "", "", 1043, 0, 1043, true},
        {"hex id", "[setupwiz]\nLanguage=0x0410\n", "", -1, 0, 1040, true},
        {"one code", "[setupwiz]\nLanguage=sv\n", "", -1, 0, 1053, true},
        {"a list asks", "[setupwiz]\nLanguage=en, fr, de\n", "", -1, 1036, 1036, true},
        {"cancelled choice ends", "[setupwiz]\nLanguage=en, fr\n", "", -1, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.config);
        CRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(kWizardKey, true, KEY_ALL_ACCESS));
        // The registry value is written or deleted in every case, so a value from the previous
        // case never decides this one.
        if (c.registry >= 0)
            registry.SetDword("Language", DWORD(c.registry));
        else
            registry.DeleteValue("Language");
        CWizApp app(Path("setupwiz"));
        std::vector<std::string> offered;
        app.chooseLanguage = [&](const std::vector<std::string> &codes) {
            offered = codes;
            return c.chosenInDialog;
        };
        if (*c.option)
            app.ParseCommandLine({c.option});
        // The language is cleared before the call, so the value checked is the one ChooseLanguage
        // set.
        SetCurrentLanguage(0);
        EXPECT_EQ(app.ChooseLanguage(), c.goesOn);
        if (c.goesOn) {
            EXPECT_EQ(GetCurrentLanguage(), c.expected);
        }
        // Only the "a list asks" case answers with a nonzero id, and only then are the offered
        // codes checked in the configured order.
        if (c.chosenInDialog) {
            EXPECT_EQ(offered, (std::vector<std::string>{"en", "fr", "de"}));
        }
    }
}

// The fixed clock makes the date line predictable. The Log call before expert mode writes nothing,
// so the file holds just the five header lines. After SetExpert, the formatted line is appended
// exactly after the header.
TEST_F(WizAppTest, TheLogHasAFiveLineHeaderAndLinesOnlyInExpertMode)
{
    m_app->clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    m_app->ParseCommandLine({"-log"});
    ASSERT_TRUE(m_app->OpenLog());
    m_app->Log("not in expert mode\r\n");
    const std::string header = ReadFile(m_app->GetLogPath());
    const QStringList lines = QString::fromStdString(header).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << header;
    EXPECT_EQ(lines[0], QStringLiteral("---------------------  log file  --------------------"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("App:\t ")));
    EXPECT_EQ(lines[2], QStringLiteral("Path:\t ") + QString::fromStdString(Path("setupwiz")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Version: ")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("Date:\t ")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("26")));

    m_app->SetExpert(true);
    m_app->LogFormat("RegisterReboot: %s, %s\r\n", "192.0.2.2", "1");
    EXPECT_EQ(ReadFile(m_app->GetLogPath()), header + "RegisterReboot: 192.0.2.2, 1\r\n");

    // Without -log nothing is made.
    CWizApp quiet(Path("quiet/setupwiz"));
    quiet.SetExpert(true);
    // Without -log, OpenLog fails even in expert mode, and later Log calls create no file.
    EXPECT_FALSE(quiet.OpenLog());
    quiet.Log("x");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(quiet.GetLogPath())));
}

// Each error code maps to a local string containing "%s". Codes 205 and 208 share one string.
// Outside expert mode, "%s" becomes " #<code> ", for example " #202 ". In expert mode it becomes
// the exception's description followed by " - router said no".
TEST_F(WizAppTest, DeviceErrorTexts)
{
    const std::pair<int, UINT> cases[] = {{202, 1001}, {203, 1007}, {204, 1003}, {205, 1004},
                                          {206, 1005}, {207, 1006}, {208, 1004}, {200, 1000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const CDeviceException error(c.first, "router said no");
        std::string format = LoadLocalString(c.second);
        const size_t at = format.find("%s");
        ASSERT_NE(at, std::string::npos);
        m_app->SetExpert(false);
        EXPECT_EQ(m_app->FormatDeviceError(error),
                  format.substr(0, at) + " #" + std::to_string(c.first) + " " + format.substr(at + 2));
        m_app->SetExpert(true);
        EXPECT_EQ(m_app->FormatDeviceError(error),
                  format.substr(0, at) + error.GetDescription() + " - router said no" + format.substr(at + 2));
    }
    // A text with a format sign in it is never read as a format.
    EXPECT_NE(m_app->FormatDeviceError(CDeviceException(207, "%s%n%d")).find("%s%n%d"), std::string::npos);
}

// The router's HOST_SETUP text is parsed into a mode, a shortcut flag, an address with prefix,
// gateways and DNS servers. "Addr" matches regardless of case, and two DNS entries are joined with
// "; ".
TEST_F(WizAppTest, HostSetupTextsAreRead)
{
    FakeDevice router;
    router.info["HOST_SETUP"] = "Addr:192.0.2.7/24 gateway:192.0.2.2 dns:192.0.2.2;198.51.100.53 shortcut";
    router.adapter = wizapp_test::StaticAdapter();
    // The router is wrapped in a CWizDevice before being reported, and the handler's own copy is
    // then looked up by the id "CPF".
    auto proxy = std::make_shared<CWizDevice>(router);
    m_app->GetDeviceHandler().OnDeviceFound(*proxy);
    auto active = m_app->GetDeviceHandler().FindDevice("CPF");
    ASSERT_TRUE(active);
    ASSERT_TRUE(active->WaitIdle(5000));
    m_app->SetActiveDevice(active);
    EXPECT_EQ(m_app->GetDeviceAddressText(), "192.0.2.2");
    EXPECT_EQ(m_app->GetDeviceSerialNumber(), "SN42");
    EXPECT_TRUE(m_app->IsHostAdapterKnown());
    EXPECT_TRUE(m_app->IsSimpleHost());

    bool shortcut = false;
    EXPECT_EQ(m_app->GetHostSetupMode(true, &shortcut), "addr");
    EXPECT_TRUE(shortcut);
    EXPECT_EQ(m_app->GetHostAddress(true).Format(true), "192.0.2.7/24");
    EXPECT_EQ(m_app->GetHostGateways(true).ToString(), "192.0.2.2");
    EXPECT_EQ(m_app->GetHostDnsServers(true).ToString(), "192.0.2.2; 198.51.100.53");

    // Traced cases: a leading "_" on keys is accepted. An invalid address and gateway leave mode
    // "addr" with neither. A gateway placed before the address keeps the gateway but drops the
    // address. An empty text still yields mode "addr".
    struct Case
    {
        const char *text, *mode, *address;
        int gateways;
    };
    const Case cases[] = {
        {"auto", "auto", "", 0},
        {"USER shortcut", "user", "", 0},
        {"none", "none", "", 0},
        {"_addr:192.0.2.9 _gateway:192.0.2.2", "addr", "192.0.2.9", 1},
        {"addr:300.1.1.1 gateway:x", "addr", "", 0},
        {"gateway:192.0.2.2 addr:192.0.2.9", "addr", "", 1}, // the address must come first
        {"", "addr", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        active = m_app->GetActiveDevice();
        router.info["HOST_SETUP"] = c.text;
        // The old device is removed and the router is reported again, so its changed HOST_SETUP
        // text is read anew.
        m_app->GetDeviceHandler().RemoveAll();
        m_app->GetDeviceHandler().OnDeviceFound(router);
        active = m_app->GetDeviceHandler().FindDevice("CPF");
        ASSERT_TRUE(active->WaitIdle(5000));
        m_app->SetActiveDevice(active);
        EXPECT_EQ(m_app->GetHostSetupMode(true), c.mode);
        EXPECT_EQ(m_app->GetHostAddress(true).Format(false), c.address);
        EXPECT_EQ(m_app->GetHostGateways(true).GetCount(), c.gateways);
    }

    CIpAddressList gateways, dns;
    gateways.Add(CIpAddress("192.0.2.2"));
    dns.Add(CIpAddress("192.0.2.2"));
    dns.Add(CIpAddress("203.0.113.53"));
    m_app->SetHostSetup(24, gateways, dns);
    EXPECT_EQ(m_app->GetEnteredHostSetup(), "addr:0.0.0.0/24 gateway:192.0.2.2 dns:192.0.2.2;203.0.113.53");
    m_app->SetHostSetup(16, CIpAddressList(), CIpAddressList());
    EXPECT_EQ(m_app->GetEnteredHostSetup(), "addr:0.0.0.0/16");
}

// RegisterReboot stores the device address, serial number, error text, run path and current
// language under the wizard key. It sets a RunOnce value to the quoted program path and writes an
// autostart entry tagged with the current boot id.
TEST_F(WizAppTest, RegisterRebootWritesTheContinuation)
{
    FakeDevice router;
    router.info["HOST_SETUP"] = "auto shortcut";
    m_app->GetDeviceHandler().OnDeviceFound(router);
    auto active = m_app->GetDeviceHandler().FindDevice("CPF");
    ASSERT_TRUE(active->WaitIdle(5000));
    m_app->SetActiveDevice(active);
    SetCurrentLanguage(1031);
    m_app->RegisterReboot("192.0.2.2", "SN42", "Set the gateway by hand", "/opt/run me");
    EXPECT_TRUE(m_app->IsRestartRequested());

    CRegistry wizard(HKEY_CURRENT_USER);
    ASSERT_TRUE(wizard.OpenKey(kWizardKey));
    EXPECT_EQ(wizard.GetDword("RebootAfterConfig"), 1u);
    EXPECT_EQ(wizard.GetString("DeviceAddress"), "192.0.2.2");
    EXPECT_EQ(wizard.GetString("DeviceSerialNumber"), "SN42");
    EXPECT_EQ(wizard.GetString("SetupErr"), "Set the gateway by hand");
    EXPECT_EQ(wizard.GetString("RunPath"), "/opt/run me");
    EXPECT_EQ(wizard.GetDword("Language"), 1031u);
    CRegistry runOnce(HKEY_CURRENT_USER);
    ASSERT_TRUE(runOnce.OpenKey(kRunOnceKey));
    EXPECT_EQ(runOnce.GetString(kRunOnceValue), "\"" + Path("setupwiz") + "\"");
    const std::string entry = ReadFile(m_root.filePath("config/autostart/kestrel-setup.desktop").toStdString());
    EXPECT_NE(entry.find("X-Kestrel-BootId=boot-1"), std::string::npos) << entry;

    // A restart in this boot is pending; one of an earlier boot has had its run.
    EXPECT_TRUE(m_app->IsRestartPending());
    m_boot = "boot-2";
    EXPECT_FALSE(m_app->IsRestartPending());
    EXPECT_EQ(runOnce.GetString(kRunOnceValue), "");
}

// With -noip, a restart is still requested, but no continuation value is written under either key.
TEST_F(WizAppTest, NoIpRegistersNoContinuation)
{
    m_app->ParseCommandLine({"-noip"});
    m_app->RegisterReboot("192.0.2.2", "SN42", "error", "/opt/x");
    EXPECT_TRUE(m_app->IsRestartRequested());
    CRegistry wizard(HKEY_CURRENT_USER);
    EXPECT_FALSE(wizard.OpenKey(kWizardKey) && wizard.ValueExists("RebootAfterConfig"));
    CRegistry runOnce(HKEY_CURRENT_USER);
    EXPECT_FALSE(runOnce.OpenKey(kRunOnceKey) && runOnce.ValueExists(kRunOnceValue));
}

// The second instance sees a restart pending in the same boot, so InitInstance returns -1 after
// one message box with the local string.
TEST_F(WizAppTest, APendingRestartEndsTheStart)
{
    m_app->RegisterReboot("192.0.2.2", "SN42", "", "");
    CWizApp second(Path("setupwiz"));
    second.bootId = [] { return std::string("boot-1"); };
    m_app.reset(); // the first run has ended
    EXPECT_EQ(second.InitInstance({}), -1);
    ASSERT_EQ(m_boxes->shown.size(), 1u);
    EXPECT_EQ(m_boxes->shown[0].text, LoadLocalString(13301));
}

// Started in a later boot, the continuation runs the wizard once, passes on its result and removes
// the stored reboot, error and language values.
TEST_F(WizAppTest, TheContinuationRunsAndClearsItsValues)
{
    m_app->RegisterReboot("192.0.2.2", "SN42", "error text", "");
    CWizApp next(Path("setupwiz"));
    next.bootId = [] { return std::string("boot-2"); }; // after the restart
    m_app.reset();
    int runs = 0;
    next.runWizard = [&](CMasterDlg &) {
        ++runs;
        return ID_WIZFINISH;
    };
    EXPECT_EQ(next.InitInstance({}), ID_WIZFINISH);
    EXPECT_EQ(runs, 1);
    CRegistry wizard(HKEY_CURRENT_USER);
    ASSERT_TRUE(wizard.OpenKey(kWizardKey));
    EXPECT_FALSE(wizard.ValueExists("RebootAfterConfig"));
    EXPECT_FALSE(wizard.ValueExists("SetupErr"));
    EXPECT_FALSE(wizard.ValueExists("Language"));
}

TEST_F(WizAppTest, OnlyARouterAddressOpensTheBrowser)
{
    std::vector<QUrl> opened;
    m_app->openUrl = [&](const QUrl &url) {
        opened.push_back(url);
        return true;
    };
    EXPECT_TRUE(m_app->OpenBrowser("192.0.2.2"));
    EXPECT_TRUE(m_app->OpenBrowser("http://203.0.113.1"));
    EXPECT_FALSE(m_app->OpenBrowser("file:///etc/passwd"));
    EXPECT_FALSE(m_app->OpenBrowser("192.0.2.2 --flag"));
    EXPECT_FALSE(m_app->OpenBrowser("192.0.2.256"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("http://192.0.2.2"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("http://203.0.113.1"));
}

// "<NAME>" is replaced by the variable's value, and the escaped \" becomes a plain quote. An
// unknown name is kept without its brackets. With nothing registered, the run path is empty.
TEST_F(WizAppTest, VariablesAndRunPath)
{
    m_app->GetVariablesProfile().SetVariable("DIR", "/opt/tools");
    m_app->GetVariablesProfile().SetVariable("ARG", "say \\\"hi\\\"");
    EXPECT_EQ(m_app->ExpandVariables("<DIR>/run <ARG> <UNKNOWN>"), "/opt/tools/run say \"hi\" UNKNOWN");
    EXPECT_EQ(m_app->GetRunPath(), "");
}

// Fields match on variable and group together. The third call replaces the first in place at index
// 0, while the "other" group adds a second entry.
TEST_F(WizAppTest, CustomFieldsReplaceByVariableAndGroup)
{
    m_app->SetCustomField({"USER", "ppp", "a"});
    m_app->SetCustomField({"USER", "other", "b"});
    m_app->SetCustomField({"USER", "ppp", "c"});
    ASSERT_EQ(m_app->GetCustomFields().size(), 2u);
    EXPECT_EQ(m_app->GetCustomFields()[0].value, "c");
    m_app->ClearCustomFields();
    EXPECT_TRUE(m_app->GetCustomFields().empty());
}

// The first instance holds the single-instance claim, and the peer program exits with 3.
// bringForward is called in this process some time later, hence the wait.
TEST_F(WizAppTest, ASecondStartHandsOverToTheFirst)
{
    int raised = 0;
    m_app->bringForward = [&] { ++raised; };
    ASSERT_TRUE(m_app->CheckSingleInstance());
    QProcess second;
    second.start(QStringLiteral(WIZAPP_PEER), {QString::fromStdString(Path("setupwiz"))});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(kestrel_test::waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 3) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(kestrel_test::waitFor([&] { return raised == 1; }, 5000));

    // A window handle left by an earlier run never blocks a start.
    m_app.reset();
    CRegistry classes(HKEY_CURRENT_USER);
    // A stale handle stored under this key must not make the third start report another instance,
    // so it exits with 0.
    ASSERT_TRUE(classes.OpenKey("SOFTWARE\\Kestrel\\Classes\\setupwiz.exe", true, KEY_ALL_ACCESS));
    classes.SetDword("mainWindowHandle", 12345);
    QProcess third;
    third.start(QStringLiteral(WIZAPP_PEER), {QString::fromStdString(Path("setupwiz"))});
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0);
}

} // namespace

namespace {

// The PC as the start-up sees it.
class FakeHost : public CAccessBase
{
public:
    // CanModify answers with the given flag. ReadAdapters adds one static adapter, or none when
    // withAdapter is false.
    FakeHost(bool canModify, bool withAdapter) : m_canModify(canModify), m_withAdapter(withAdapter) {}
    void ReadAdapters(CAdapterList &list) override
    {
        if (!m_withAdapter)
            return;
        CAdapterInfo adapter = wizapp_test::StaticAdapter();
        list.Add(adapter);
    }
    bool CanModify() override { return m_canModify; }

private:
    bool m_canModify, m_withAdapter;
};

class StartUpTest : public WizAppTest
{
protected:
    // The app's host configuration is given this single FakeHost, and ownership moves into it.
    void UseHost(bool canModify, bool withAdapter)
    {
        std::vector<std::unique_ptr<CAccessBase>> accessors;
        accessors.push_back(std::make_unique<FakeHost>(canModify, withAdapter));
        m_app->GetHostNetConfig().SetAccessors(std::move(accessors));
    }
    // Every profile gets the same provider, region and service. The extra env lines are written
    // before the end marker.
    void WriteProfile(const char *name, const std::string &env)
    {
        std::ofstream(Path(name), std::ios::binary)
            << "[ env.ini ]\r\nset var=CONF_PROVIDER value=\"Example Net\"\r\nset var=CONF_REGION value=\"North\"\r\n"
               "set var=CONF_SERVICE value=\"ADSL\"\r\n"
            << env << "\r\n[ endofarch ]\r\n";
    }
};

// Each case builds a new app, so the host setup of one case does not carry over. Start-up must
// stop with -1 after a single message box, before the wizard runs.
TEST_F(StartUpTest, ThePcMustBeChangeableAndHaveAnAdapter)
{
    struct Case
    {
        const char *name;
        bool canModify, withAdapter;
        UINT message;
    };
    const Case cases[] = {
        {"no administrator", false, true, 104},
        {"no adapter", true, false, 103},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes->shown.clear();
        m_app = std::make_unique<CWizApp>(Path("setupwiz"));
        UseHost(c.canModify, c.withAdapter);
        int runs = 0;
        m_app->runWizard = [&](CMasterDlg &) { return ++runs, ID_WIZFINISH; };
        EXPECT_EQ(m_app->InitInstance({"-noip"}), -1);
        EXPECT_EQ(runs, 0);
        ASSERT_EQ(m_boxes->shown.size(), 1u);
        EXPECT_EQ(m_boxes->shown[0].text, LoadLocalString(c.message));
    }
}

// A full start: the broken file is reported and skipped, lastSet.ini is never loaded, the template
// comes before the ini file, and default.tpl is marked as the default. The configured AppName also
// becomes Qt's application name.
TEST_F(StartUpTest, AFullRunLoadsProfilesAddsPagesAndOffersTheRestart)
{
    WriteProfile("provider.ini", "");
    WriteProfile("lastSet.ini", "");
    WriteProfile("default.tpl", "set var=CONF_TPVERSION value=\"1.2.0\"\r\n");
    std::ofstream(Path("broken.ini")) << "not a profile\r\n";
    WriteConfig("[setupwiz]\nAppName=Kestrel Test Wizard\n");
    UseHost(true, true);
    // IDYES answers every box, including the restart question shown last, so restartComputer runs
    // once.
    m_boxes->answer = IDYES;
    int restarts = 0;
    m_app->restartComputer = [&] { return ++restarts, true; };
    std::vector<int> pageIds;
    std::vector<std::unique_ptr<CWizardPage>> pages;
    // Only the page added here reaches the wizard, so the recorded page ids show what addPages
    // contributed.
    m_app->addPages = [&](CWizApp &, CMasterDlg &wizard) {
        pages.push_back(std::make_unique<CWizardPage>(9300));
        wizard.AddPage(pages.back().get(), kPageWelcome);
    };
    m_app->runWizard = [&](CMasterDlg &wizard) {
        for (auto *page : wizard.GetPages())
            pageIds.push_back(page->GetPageId());
        m_app->RegisterReboot("192.0.2.2", "SN42", "", "");
        return ID_WIZFINISH;
    };
    EXPECT_EQ(m_app->InitInstance({"-log", "-e", "-noip"}), ID_WIZFINISH);
    EXPECT_EQ(pageIds, std::vector<int>{kPageWelcome});
    EXPECT_EQ(m_app->GetAppName(), "Kestrel Test Wizard");
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Kestrel Test Wizard"));
    EXPECT_EQ(m_app->GetHostAdapters().GetCount(), 1);

    // Profiles: lastSet never, a broken one reported and skipped, the
    // templates before the ini files, "default" marks the default.
    ASSERT_EQ(m_app->GetProfiles().size(), 2u);
    EXPECT_EQ(m_app->GetProfiles()[0]->GetFileName(), "default.tpl");
    EXPECT_TRUE(m_app->GetProfiles()[0]->IsDefault());
    EXPECT_EQ(m_app->GetProfiles()[1]->GetFileName(), "provider.ini");
    EXPECT_FALSE(m_app->HasOnlyDefaultProfile());
    ASSERT_GE(m_boxes->shown.size(), 2u);
    EXPECT_EQ(m_boxes->shown[0].text.rfind("ERROR: Invalid profile: '" + Path("broken.ini") + "'", 0), 0u);
    EXPECT_EQ(m_boxes->shown.back().text, LoadLocalString(13300));
    EXPECT_EQ(restarts, 1);

    const std::string log = ReadFile(m_app->GetLogPath());
    // Each step of the start writes its own log line. "-e" is passed because lines are logged only
    // in expert mode.
    for (const char *line : {"Wizard started up...\r\n", "GetHostInfo\r\n", "GetProfiles\r\n",
                             "   Loaded profiles: 2\r\n", "Add pages\r\n", "DoModal\r\n",
                             "Wizard finished: Reboot requested\r\nRestart Computer\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(StartUpTest, OnlyTheDefaultProfile)
{
    WriteProfile("default.ini", "");
    // With -spr, loading shows two boxes for the profile, the first containing its CONF_PROVIDER
    // text.
    m_app->ParseCommandLine({"-spr"});
    ASSERT_TRUE(m_app->LoadProfiles({Path("default.ini")}));
    EXPECT_TRUE(m_app->HasOnlyDefaultProfile());
    // "-spr" shows the profile's two texts.
    ASSERT_EQ(m_boxes->shown.size(), 2u);
    EXPECT_NE(m_boxes->shown[0].text.find("CONF_PROVIDER"), std::string::npos);
}

// SetCurrentProfile keeps its own copy, so the pointer differs from the loaded profile. Before a
// device address is set, CanConfigureDevice follows the template version being below 12. Once an
// address is set, it is true.
TEST_F(StartUpTest, TheWantedLanSettingsFollowTheProfile)
{
    WriteProfile("a.ini", "set var=KR_DHCP_SRV_ACTIVE value=\"1\"\r\n");
    ASSERT_TRUE(m_app->LoadProfiles({Path("a.ini")}));
    CProfile *profile = m_app->GetProfiles()[0].get();
    m_app->SetCurrentProfile(profile);
    ASSERT_NE(m_app->GetCurrentProfile(), nullptr);
    EXPECT_NE(m_app->GetCurrentProfile(), profile) << "a copy is kept";
    EXPECT_EQ(m_app->CanConfigureDevice(), profile->GetTemplateVersion() < 12);
    m_app->SetDeviceAddress(CIpAddress("192.0.2.1/24"));
    EXPECT_TRUE(m_app->CanConfigureDevice());
    m_app->SetCurrentProfile(nullptr);
    EXPECT_EQ(m_app->GetCurrentProfile(), nullptr);
}

} // namespace

namespace {

// HOME and PATH of a test's own, put back afterwards.
class DesktopTest : public WizAppTest
{
protected:
    // HOME and PATH are saved before being changed, and TearDown puts them back before the base
    // class cleans up.
    void SetUp() override
    {
        WizAppTest::SetUp();
        m_home = qgetenv("HOME");
        m_path = qgetenv("PATH");
        qputenv("HOME", m_root.filePath("home").toUtf8());
        QDir().mkpath(m_root.filePath("home"));
    }
    void TearDown() override
    {
        qputenv("HOME", m_home);
        qputenv("PATH", m_path);
        WizAppTest::TearDown();
    }
    QByteArray m_home, m_path;
};

// IsUrlDllPresent is true only once home/Desktop exists. A shortcut is named "Kestrel <model>", or
// "My Kestrel" when the model is empty. An address with a path and a space is refused.
TEST_F(DesktopTest, TheRouterShortcutGoesOnTheDesktop)
{
    EXPECT_FALSE(m_app->IsUrlDllPresent());
    EXPECT_FALSE(m_app->CreateDeviceShortcut("192.0.2.2", "240"));
    QDir().mkpath(m_root.filePath("home/Desktop"));
    EXPECT_TRUE(m_app->IsUrlDllPresent());
    EXPECT_TRUE(m_app->CreateDeviceShortcut("192.0.2.2", "240"));
    EXPECT_TRUE(m_app->CreateDeviceShortcut("192.0.2.3", ""));
    EXPECT_FALSE(m_app->CreateDeviceShortcut("192.0.2.2/evil path", "x"));
    const std::string named = ReadFile(m_root.filePath("home/Desktop/Kestrel 240.desktop").toStdString());
    EXPECT_NE(named.find("Type=Link"), std::string::npos) << named;
    EXPECT_NE(named.find("URL=http://192.0.2.2"), std::string::npos) << named;
    EXPECT_NE(ReadFile(m_root.filePath("home/Desktop/My Kestrel.desktop").toStdString()).find("URL=http://192.0.2.3"),
              std::string::npos);
}

// With PATH holding only an empty folder, no editor is found, and the failure is logged. This
// needs -log and -e together.
TEST_F(DesktopTest, NetworkSettingsStartAnInstalledEditor)
{
    const QString bin = m_root.filePath("bin");
    QDir().mkpath(bin);
    qputenv("PATH", bin.toUtf8());
    m_app->ParseCommandLine({"-log", "-e"});
    ASSERT_TRUE(m_app->OpenLog());
    EXPECT_FALSE(m_app->OpenNetworkSettings());
    EXPECT_NE(ReadFile(m_app->GetLogPath()).find("no network settings program"), std::string::npos);

    // A stand-in editor that records its arguments.
    const QString editor = bin + QStringLiteral("/gnome-control-center");
    QFile script(editor);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script records its arguments in "started". The editor runs apart from the test, so both
    // checks wait for the file and then for the argument "network".
    script.write(("#!/bin/sh\necho \"$@\" > '" + m_root.filePath("started").toStdString() + "'\n").c_str());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(m_app->OpenNetworkSettings());
    EXPECT_TRUE(kestrel_test::waitFor([&] { return QFile::exists(m_root.filePath("started")); }, 10000));
    EXPECT_TRUE(kestrel_test::waitFor(
        [&] { return ReadFile(m_root.filePath("started").toStdString()) == "network\n"; }, 10000));
}

} // namespace

namespace {

TEST_F(WizAppTest, ChangesAreMeasuredAgainstTheActiveRouter)
{
    EXPECT_FALSE(m_app->IsLanChanged());
    EXPECT_FALSE(m_app->IsHostAdapterChanged());
    FakeDevice router;
    router.adapter = wizapp_test::StaticAdapter();
    m_app->GetDeviceHandler().OnDeviceFound(router);
    auto active = m_app->GetDeviceHandler().FindDevice("CPF");
    ASSERT_TRUE(active->WaitIdle(5000));
    m_app->SetActiveDevice(active);

    EXPECT_FALSE(m_app->IsLanChanged()) << "never set";
    m_app->SetDeviceAddress(CIpAddress("192.0.2.2/24"));
    m_app->SetDeviceDhcpServer(true);
    EXPECT_FALSE(m_app->IsLanChanged());
    m_app->SetDeviceDhcpServer(false);
    EXPECT_TRUE(m_app->IsLanChanged());
    m_app->SetDeviceDhcpServer(true);
    m_app->SetDeviceAddress(CIpAddress("192.0.2.2/16"));
    EXPECT_TRUE(m_app->IsLanChanged());

    CAdapterInfo wanted = wizapp_test::StaticAdapter();
    m_app->SetHostConfig(wanted);
    EXPECT_FALSE(m_app->IsHostAdapterChanged());
    wanted.AddDnsServer(CIpAddress("203.0.113.53"));
    m_app->SetHostConfig(wanted);
    EXPECT_TRUE(m_app->IsHostAdapterChanged());
    wanted = wizapp_test::StaticAdapter();
    wanted.SetDhcpEnabled(true);
    m_app->SetHostConfig(wanted);
    EXPECT_TRUE(m_app->IsHostAdapterChanged());
    m_app->ClearHostConfig();
    EXPECT_FALSE(m_app->IsHostAdapterChanged());
}

} // namespace
