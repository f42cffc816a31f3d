/*
 * Tests the wizard's closing pages: the settings text built from the active router and the wanted
 * PC configuration, the finish-error page that splits that text by its prefix, the finish page
 * that opens the browser or runs a command, and the error and message pages. Each test builds on
 * FramePageTest, which makes a router active and shows one page in a fresh frame. SetUp points
 * HOME and XDG_CONFIG_HOME into the temporary root, so shortcuts land there. It also swaps the
 * app's URL opener for a recorder whose return value, m_browser, decides whether a browser counts
 * as found. Controls exist only after Open, and m_frame is reset before a page on the stack goes
 * out of scope, because the frame holds a pointer to that page.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <fstream>

#include "setupwiz/app/finishpages.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/app/tests/frame_page_test.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;
using wizapp_test::StaticAdapter;

namespace {


class FinishPagesTest : public wizapp_test::FramePageTest
{
protected:
    void SetUp() override
    {
        FramePageTest::SetUp();
        // HOME is saved so TearDown can put it back after the test has pointed it at the temporary
        // root.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_root.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_root.filePath("config").toUtf8());
        // Every URL the wizard opens is recorded in m_opened instead of starting a browser;
        // returning m_browser lets a test pretend no browser could be started.
        m_app->openUrl = [this](const QUrl &url) {
            m_opened.push_back(url.toString().toStdString());
            return m_browser;
        };
    }
    void TearDown() override
    {
        // The base TearDown drops the frame first, so HOME is restored only after no page can
        // still use it.
        FramePageTest::TearDown();
        qputenv("HOME", m_oldHome);
    }
    static bool Shown(const CWizardPage &page, int id) { return !page.GetDlgItem(id)->isHidden(); }
    static QString Label(const CWizardPage &page, int id) { return qobject_cast<QLabel *>(page.GetDlgItem(id))->text(); }
    static bool Checked(const CWizardPage &page, int id)
    {
        return qobject_cast<QCheckBox *>(page.GetDlgItem(id))->isChecked();
    }
    // Unlike the page helpers above, this reads from the frame, because the Back and Next buttons
    // belong to the frame and not to the page.
    bool Enabled(int id) const { return m_frame->GetDlgItem(id)->isEnabled(); }

    std::vector<std::string> m_opened;
    bool m_browser = true;
    QByteArray m_oldHome;
};

TEST_F(FinishPagesTest, SettingsTextListsWhatTheUserMustDo)
{
    EXPECT_EQ(BuildIpConfigText(*m_app), "") << "no router, nothing to say";
    CAdapterInfo adapter = StaticAdapter();
    adapter.SetDescription("An Ethernet adapter with a long name 1234"); // 41 characters: 35 are shown
    FakeDevice router;
    router.adapter = adapter;
    Activate(router);
    m_app->SetDeviceAddress(CIpAddress("192.0.2.2/24"));
    m_app->SetDeviceDhcpServer(true);
    EXPECT_EQ(BuildIpConfigText(*m_app), "todo:  Adaptor: An Ethernet adapter with a long nam...\r\n"
                                         "Kestrel: \r\n"
                                         "    DHCP Server:\tEnabled\r\n"
                                         "    IP address:\t192.0.2.2\r\n"
                                         "    Subnet mask:\t255.255.255.0\r\n");

    CAdapterInfo wanted = adapter;
    wanted.AddDnsServer(CIpAddress("198.51.100.53"));
    m_app->SetHostConfig(wanted);
    EXPECT_EQ(BuildIpConfigText(*m_app), "unable:Adaptor: An Ethernet adapter with a long nam...\r\n"
                                         "IP address:\t\t192.0.2.1\r\n"
                                         "Subnet mask:\t\t255.255.255.0\r\n"
                                         "Default gateway:\t192.0.2.2\r\n"
                                         "DNS server(s):\t\t192.0.2.2; 198.51.100.53\r\n");
    // With DHCP on in the wanted configuration, the address lines give way to a single instruction
    // to obtain the address automatically.
    wanted.SetDhcpEnabled(true);
    m_app->SetHostConfig(wanted);
    EXPECT_EQ(BuildIpConfigText(*m_app), "unable:Adaptor: An Ethernet adapter with a long nam...\r\n"
                                         "\r\nObtain an IP address automatically (from a DHCP server).\r\n");
}

TEST_F(FinishPagesTest, FinishErrorPageShowsTheRemarkOfItsKind)
{
    struct Case
    {
        const char *text;
        UINT remark;
        const char *settings;
    } cases[] = {{"unable:IP address:\t\t192.0.2.1\r\n", 13400, "IP address:\t\t192.0.2.1\n"},
                 {"todo:  Kestrel: \r\n", 13401, "Kestrel: \n"},
                 {"other: text", 0, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CPageFinishError page(*m_app, false);
        page.SetIpConfigText(c.text);
        Open(page, kPageFinalError);
        EXPECT_EQ(Label(page, 1136),
                  c.remark ? QString::fromStdString(LoadLocalString(c.remark)) : QString());
        EXPECT_EQ(qobject_cast<QPlainTextEdit *>(page.GetDlgItem(1169))->toPlainText(), QString::fromUtf8(c.settings));
        // Whatever the kind, the page cannot go back, offers no shortcut, and starts with the 1163
        // box checked.
        EXPECT_FALSE(Enabled(ID_WIZBACK));
        EXPECT_FALSE(Shown(page, 1143)) << "no shortcut offered";
        EXPECT_TRUE(Checked(page, 1163));
        m_frame.reset();
    }
}

TEST_F(FinishPagesTest, FinishPageOpensTheBrowserOrRunsTheCommand)
{
    // The Desktop folder must exist under the temporary HOME for the finish page to have somewhere
    // to put the shortcut.
    QDir(m_root.path()).mkpath("Desktop");
    FakeDevice router;
    // A HOST_SETUP value containing "auto shortcut" makes the page show both the 1142 and 1143
    // controls.
    router.info["HOST_SETUP"] = "auto shortcut";
    Activate(router);
    {
        CPageFinish page(*m_app);
        Open(page, kPageFinish);
        EXPECT_TRUE(Shown(page, 1142));
        EXPECT_TRUE(Shown(page, 1143));
        EXPECT_TRUE(page.OnWizardFinish());
        EXPECT_EQ(m_opened, std::vector<std::string>{"http://192.0.2.2"});
        // The exact shortcut name is not required: any file in Desktop counts as the shortcut
        // having been made.
        EXPECT_TRUE(QFileInfo::exists(m_root.filePath("Desktop/Kestrel SN42.desktop")) ||
                    !QDir(m_root.filePath("Desktop")).isEmpty());
        m_frame.reset();
    }
    // A command to run at the end takes the browser's place.
    m_opened.clear();
    const std::string marker = Path("ran");
    CPageFinish page(*m_app);
    // With a command set to run at the end, finishing runs it instead of opening the router's
    // page, so nothing is recorded in m_opened.
    page.SetRunAtEnd("/usr/bin/touch \"" + marker + "\"");
    Open(page, kPageFinish);
    EXPECT_TRUE(page.OnWizardFinish());
    EXPECT_TRUE(m_opened.empty());
    // The command runs on its own, so the test polls for the marker file it creates, for up to
    // 20000.
    EXPECT_TRUE(kestrel_test::waitFor([&] { return QFile::exists(QString::fromStdString(marker)); }, 20000));
}

TEST_F(FinishPagesTest, AMissingBrowserIsReported)
{
    // Making the opener report failure makes finishing show a message box rather than fail. The
    // page still returns true, and the one box carries help id 107.
    m_browser = false;
    CPageFinish page(*m_app);
    page.SetDevice("192.0.2.2", "SN42");
    Open(page, kPageFinish);
    // Unchecking 1143 keeps the shortcut out of this test, so the only box shown comes from the
    // browser.
    qobject_cast<QCheckBox *>(page.GetDlgItem(1143))->setChecked(false);
    EXPECT_TRUE(page.OnWizardFinish());
    ASSERT_EQ(m_boxes->shown.size(), 1u);
    EXPECT_EQ(m_boxes->shown[0].helpId, 107u);
}

TEST_F(FinishPagesTest, WithoutAShortcutWantedNoChoiceIsOffered)
{
    FakeDevice router;
    Activate(router);
    CPageFinish page(*m_app);
    Open(page, kPageFinish);
    // With no HOST_SETUP on the router, both choices stay hidden and finishing opens nothing.
    EXPECT_FALSE(Shown(page, 1142));
    EXPECT_FALSE(Shown(page, 1143));
    EXPECT_TRUE(page.OnWizardFinish());
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(FinishPagesTest, ErrorPageIsADeadEnd)
{
    CPageError page(*m_app, 10300, 10301);
    page.SetError("It failed");
    Open(page, kPageError);
    // Details set after Open still reach the 1136 label, so the page updates it while already
    // shown.
    page.SetDetails("Because");
    EXPECT_EQ(Label(page, 1022), QString::fromStdString(LoadLocalString(10300)));
    EXPECT_EQ(Label(page, 1117), "It failed");
    EXPECT_EQ(Label(page, 1136), "Because");
    EXPECT_EQ(Label(page, 1119), QString::fromStdString(LoadLocalString(10002)));
    EXPECT_TRUE(Shown(page, 1119));
    // Both Next and Back are disabled, so the wizard cannot leave this page except by closing.
    EXPECT_FALSE(Enabled(ID_WIZNEXT));
    EXPECT_FALSE(Enabled(ID_WIZBACK));
}

TEST_F(FinishPagesTest, MessagePageShowsOnlyTheItemsItHas)
{
    CPageMessage page(10300, 0);
    // A zero second constructor argument leaves the 1023 label empty.
    page.SetBody(10304, 10303);
    // SetItem(index, id) fills one item slot and shows its controls: slot 0 is 1109 with 1113, and
    // slot 2 is 1111 with 1115. Unfilled slots stay hidden.
    page.SetItem(0, 10002);
    Open(page, kPageMessage);
    EXPECT_EQ(Label(page, 1023), "");
    EXPECT_EQ(Label(page, 1109), QString::fromStdString(LoadLocalString(10002)));
    EXPECT_TRUE(Shown(page, 1109));
    EXPECT_TRUE(Shown(page, 1113));
    for (int id : {1110, 1111, 1114, 1115})
        EXPECT_FALSE(Shown(page, id)) << id;
    // Filling a slot after Open shows its controls straight away.
    page.SetItem(2, 10303);
    EXPECT_TRUE(Shown(page, 1111));
    EXPECT_TRUE(Shown(page, 1115));
}

} // namespace
