/*
 * Tests the review page's text overview, and the run page that starts a profile's program and
 * follows it to its end. The fixture builds on the frame page fixture and writes a shell script
 * that exits with its first argument, or sleeps three seconds when there is none. UseProfile loads
 * a single profile whose run topic names that script. Run page tests open the page in the frame
 * with a stub page after it. They then either let a short timer tick in real time, or call OnTimer
 * themselves with an interval too long to fire.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/reviewpages.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/app/tests/frame_page_test.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;
using wizapp_test::StaticAdapter;

namespace {

constexpr UINT kStubTemplate = 9531;

// A bare page placed after the run page, so moving on after a successful run shows up as the
// frame's active page.
class StubPage : public CWizardPage
{
public:
    StubPage() : CWizardPage(kStubTemplate) {}
};

class ReviewPagesTest : public wizapp_test::FramePageTest
{
protected:
    void SetUp() override
    {
        FramePageTest::SetUp();
        RegisterDialogTemplate(kStubTemplate, LANGID_NEUTRAL, [](QDialog &d) { new QLabel(QStringLiteral("x"), &d); });
        // The program the run page starts: exits with its first argument,
        // or sleeps a little when there is none.
        const std::string child = Path("child.sh");
        // With a non-empty first argument the script exits with that value; otherwise it sleeps 3
        // seconds, long enough for tests that need the program still running.
        std::ofstream(child) << "#!/bin/sh\n[ -n \"$1\" ] && exit \"$1\"\nsleep 3\n";
        // Read, write and execute for the owner only; the execute bit is needed to start the
        // script directly.
        QFile::setPermissions(QString::fromStdString(child), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner);
    }

    void UseProfile(const std::string &envLines, const std::string &topics = "")
    {
        const std::string path = Path("p.ini");
        // Four identity variables, including CONF_DESCRIPTION, which the overview prints as
        // Description.
        std::ofstream(path, std::ios::binary)
            << "[ env.ini ]\r\nset var=CONF_PROVIDER value=\"Example Net\"\r\nset var=CONF_REGION value=\"North\"\r\n"
               "set var=CONF_SERVICE value=\"ADSL\"\r\nset var=CONF_DESCRIPTION value=\"Home\"\r\n"
            << envLines << "\r\n" << topics << "[ endofarch ]\r\n";
        // Replaces the profile list with this one file and makes it the current profile.
        ASSERT_TRUE(m_app->LoadProfiles({path}));
        m_app->SetCurrentProfile(m_app->GetProfiles()[0].get());
    }
    // Polls the condition for up to 20000 ms.
    template <typename Pred> static bool WaitFor(Pred done) { return kestrel_test::waitFor(done, 20000); }
    QString Label(const CWizardPage &page, int id) const
    {
        // qobject_cast gives null for an item that is not a QLabel, so only label ids may be
        // passed.
        return qobject_cast<QLabel *>(page.GetDlgItem(id))->text();
    }
    bool ButtonEnabled(int id) const { return m_frame->GetDlgItem(id)->isEnabled(); }

    // The tests register this page after the run page with id 9999; it becomes active when a run
    // goes on by itself.
    StubPage m_after;
};

// ---- Review ----

TEST_F(ReviewPagesTest, NothingToChangeSaysSo)
{
    CPageReview page(*m_app);
    // With no router, profile or host configuration set, the overview is only the up-to-date
    // sentence.
    EXPECT_EQ(page.BuildOverview(), "\r\n\tYour configuration is up to date, no configuration is needed.\r\n");
}

TEST_F(ReviewPagesTest, OverviewListsRouterProfileFieldsAndPc)
{
    // Aliased fields are padded to 15 characters ("User:" plus ten spaces), and the 22-character
    // alias gets no padding. The password is printed as seven asterisks for a six-letter value.
    // The underscore field and the empty field are left out, so G2 has no heading. LONGNAME is
    // listed under G3, the group its field was set with.
    UseProfile("def var=G1 type=grp desc=\"Access\"\r\n"
               "def var=USER type=string alias=\"User\"\r\n"
               "def var=PW type=passw alias=\"Password\"\r\n"
               "def var=_HIDDEN type=string\r\n"
               "def var=G2 type=grp desc=\"Other\"\r\n"
               "def var=EMPTY type=string\r\n"
               "def var=LONGNAME type=string alias=\"A name of twenty chars\"\r\n");
    FakeDevice router;
    router.adapter = StaticAdapter();
    Activate(router);
    m_app->SetDeviceAddress(CIpAddress("192.0.2.254/24"));
    m_app->SetDeviceDhcpServer(false);
    for (const CCustomField &field : {CCustomField{"USER", "G1", "anna"}, CCustomField{"PW", "G1", "s3cret"},
                                      CCustomField{"_HIDDEN", "G1", "x"}, CCustomField{"EMPTY", "G2", ""},
                                      CCustomField{"LONGNAME", "G3", "v"}})
        m_app->SetCustomField(field);
    CAdapterInfo wanted = StaticAdapter("192.0.2.5/24");
    // The gateway is replaced and a DNS server is added to the adapter's own, so DNS lists two
    // addresses joined by "; ".
    wanted.GetGateways().RemoveAll();
    wanted.AddGateway(CIpAddress("192.0.2.254"));
    wanted.AddDnsServer(CIpAddress("198.51.100.53"));
    m_app->SetHostConfig(wanted);

    CPageReview page(*m_app);
    Open(page, kPageReview);
    const std::string text = page.BuildOverview();
    EXPECT_EQ(text, "Device:\r\n"
                    "\tName:\t\t\r\n"
                    "\tSerial #:\t\tSN42\r\n"
                    "\tIP Address:\t192.0.2.254\r\n"
                    "\tSubnet Mask:\t255.255.255.0\r\n"
                    "\tDHCP Server:\tDisabled\r\n"
                    "\r\n"
                    "Device Configuration:\r\n"
                    "\tRegion:\t\tNorth\r\n"
                    "\tProvider:\t\tExample Net\r\n"
                    "\tService:\t\tADSL\r\n"
                    "\tDescription:\tHome\r\n"
                    "\r\nG1:\r\n"
                    "\tUser:          \tanna\r\n"
                    "\tPassword:      \t*******\r\n"
                    "\r\nG3:\r\n"
                    "\tA name of twenty chars\tv\r\n"
                    "\r\n"
                    "Computer:\r\n"
                    "\tInterface:\t\tEthernet\r\n"
                    "\tIP Address:\t192.0.2.5\r\n"
                    "\tSubnet Mask:\t255.255.255.0\r\n"
                    "\tGateway Address:\t192.0.2.254\r\n"
                    "\tDNS Address:\t192.0.2.2; 198.51.100.53\r\n");
    // The password value never appears in the overview.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // OnSetActive puts the overview text into item 1073.
    page.OnSetActive();
    EXPECT_NE(qobject_cast<QPlainTextEdit *>(page.GetDlgItem(1073))->toPlainText().indexOf("DHCP Server:"), -1);
}

TEST_F(ReviewPagesTest, AutomaticPcConfigurationIsOneLine)
{
    FakeDevice router;
    router.adapter = StaticAdapter();
    Activate(router);
    CAdapterInfo wanted = StaticAdapter();
    wanted.SetDhcpEnabled(true);
    m_app->SetHostConfig(wanted);
    CPageReview page(*m_app);
    // For a DHCP adapter with m_autoHost set, the computer part is one Automatic line. Without it,
    // the obtain-automatically line replaces the static details, so no gateway line appears.
    m_app->m_autoHost = true;
    std::string text = page.BuildOverview();
    EXPECT_NE(text.find("Computer:\r\n\tInterface:\t\tEthernet\r\n\tConfiguration:\tAutomatic\r\n"), std::string::npos);
    m_app->m_autoHost = false;
    text = page.BuildOverview();
    EXPECT_NE(text.find("\tConfiguration:\tObtain an address automatically\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Gateway Address"), std::string::npos);
}

// ---- Run ----

std::string RunTopic(const std::string &path, int timeout)
{
    // A hostwizard.ini topic with the run command, the page texts and timeout, and an extra error
    // text for exit value 3.
    return "[ hostwizard.ini ]\r\nrun path=\"" + path + "\" runAtEnd=enabled\r\n"
           "run page name=\"Installer\" desc=\"Installing\" help=\"Please wait\" timeout=" + std::to_string(timeout) +
           "\r\nrun page adderr value=3 msg=\"Three went wrong\"\r\n\r\n";
}

TEST_F(ReviewPagesTest, ExitZeroGoesOnByItself)
{
    // <CODE> in the path is replaced by the variable CODE, which is 0, so the script exits with 0.
    UseProfile("set var=CODE value=0\r\n", RunTopic(".\\child.sh <CODE>", 60));
    m_app->GetVariablesProfile().SetVariable("CODE", "0");
    CPageRun page(*m_app);
    // A 20 ms tick lets the page see the program's exit quickly in real time.
    page.SetTickInterval(20);
    Open(page, kPageRun, {{&m_after, 9999}});
    // While the program runs, Next and Back are off but Cancel stays on.
    EXPECT_FALSE(ButtonEnabled(ID_WIZNEXT));
    EXPECT_FALSE(ButtonEnabled(ID_WIZBACK));
    EXPECT_TRUE(ButtonEnabled(ID_CANCEL)) << "a program that never ends must not trap the user";
    EXPECT_EQ(Label(page, 1022), "Installer");
    EXPECT_EQ(Label(page, 1167), "Please wait");
    // On exit 0 the frame moves on to m_after without any user action.
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetActivePage() == &m_after; }));
    EXPECT_FALSE(page.IsShowingError());
}

TEST_F(ReviewPagesTest, ExitValuesAndFailuresShowTheirTexts)
{
    struct Case
    {
        const char *path;
        const char *text;
    } cases[] = {
        {"./child.sh 3", "Three went wrong"},
        {"./child.sh 4", "ERROR: \"Installer\" failed (undefined error: 4)"},
        {"./no-such-program", "ERROR: \"Installer\" failed (undefined error: -1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh application for each case keeps only this case's profile loaded.
        m_app = std::make_unique<CWizApp>(Path("setupwiz"));
        UseProfile("", RunTopic(c.path, 60));
        CPageRun page(*m_app);
        page.SetTickInterval(20);
        Open(page, kPageRun, {{&m_after, 9999}});
        ASSERT_TRUE(WaitFor([&] { return page.IsShowingError(); }));
        // Exit 3 shows the topic's own text. Exit 4, and a program that cannot start (reported as
        // -1), get the generic text with the number.
        EXPECT_EQ(Label(page, 1136), QString::fromUtf8(c.text));
        // On error item 1048 is hidden and 1185 shown, Next is enabled, Cancel is disabled and the
        // page stays active.
        EXPECT_TRUE(page.GetDlgItem(1048)->isHidden());
        EXPECT_FALSE(page.GetDlgItem(1185)->isHidden());
        EXPECT_TRUE(ButtonEnabled(ID_WIZNEXT));
        EXPECT_FALSE(ButtonEnabled(ID_CANCEL));
        EXPECT_EQ(m_frame->GetActivePage(), &page);
        // The frame is reset at the end of each case, while its page still exists.
        m_frame.reset();
    }
}

TEST_F(ReviewPagesTest, TimeOutIsReportedAndZeroNeverTimesOut)
{
    UseProfile("", RunTopic("./child.sh", 2));
    {
        CPageRun page(*m_app);
        page.SetTickInterval(60000); // the test is the clock
        Open(page, kPageRun, {{&m_after, 9999}});
        // With timeout 2 and the ticks driven by hand, the first tick is not yet a timeout and the
        // second one is.
        page.OnTimer();
        EXPECT_FALSE(page.IsShowingError());
        page.OnTimer();
        ASSERT_TRUE(page.IsShowingError());
        EXPECT_EQ(Label(page, 1136), "ERROR: \"Installer\" failed (timeout error).");
        m_frame.reset();
    }
    m_app = std::make_unique<CWizApp>(Path("setupwiz"));
    UseProfile("", RunTopic("./child.sh", 0));
    CPageRun page(*m_app);
    page.SetTickInterval(60000);
    Open(page, kPageRun, {{&m_after, 9999}});
    // Timeout 0 never expires. Twelve ticks pass without an error, and the count cycles through
    // ten steps, so it ends at 12 mod 10 = 2.
    for (int i = 0; i < 12; ++i)
        page.OnTimer();
    EXPECT_FALSE(page.IsShowingError());
    EXPECT_EQ(page.GetCount(), 2) << "the bar cycles through ten steps";
}

TEST_F(ReviewPagesTest, CancelAsksWhileTheProgramRuns)
{
    UseProfile("", RunTopic("./child.sh", 60));
    CPageRun page(*m_app);
    page.SetTickInterval(60000);
    Open(page, kPageRun, {{&m_after, 9999}});
    // The recorder answers No to the confirmation, so the cancel is refused and the run page stays
    // active; the box carries help id 106.
    m_boxes->answer = IDNO;
    m_frame->reject();
    ASSERT_EQ(m_boxes->shown.size(), 1u);
    EXPECT_EQ(m_boxes->shown[0].helpId, 106u);
    EXPECT_EQ(m_frame->GetActivePage(), &page);
}

TEST_F(ReviewPagesTest, TheLogShowsTheCommandWithSecretsMasked)
{
    // The command line is parsed and the log opened before the run page starts, so the page can
    // write its command lines into the log.
    m_app->ParseCommandLine({"-e", "-log"});
    ASSERT_TRUE(m_app->OpenLog());
    UseProfile("def var=G1 type=grp\r\ndef var=PW type=passw\r\n", RunTopic("./child.sh 0 <PW>", 60));
    m_app->GetVariablesProfile().SetVariable("PW", "s3cret");
    CPageRun page(*m_app);
    page.SetTickInterval(60000);
    Open(page, kPageRun, {{&m_after, 9999}});
    QFile log(QString::fromStdString(m_app->GetLogPath()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const std::string text = log.readAll().toStdString();
    // The raw path keeps the <PW> placeholder. The full command has the script's full path and the
    // password as seven asterisks, and the secret itself is nowhere in the log.
    EXPECT_NE(text.find("Run Path: ./child.sh 0 <PW>\r\n"), std::string::npos);
    EXPECT_NE(text.find("Run Full: " + Path("child.sh") + " 0 *******\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

} // namespace
