// The discovery and device list pages against routers in memory and a
// finder the test drives; the ticks are driven by the test too.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <atomic>
#include <set>

#include "setupwiz/app/authenticate.h"
#include "setupwiz/app/devicepages.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/tests/page_test.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

constexpr UINT kFrameTemplate = 9530;
constexpr UINT kStubTemplate = 9531;

// Shared by every copy of a Router, since Clone copies the shared_ptr. When the test changes a
// field after handing the router over, such as authenticated, the copies held by the handler see
// the change.
struct RouterState
{
    bool authenticated = true;
    // The address list is one address by default; tests replace it to control which addresses
    // telnet or address checks see.
    std::vector<std::string> ipList{"192.0.2.2"};
    std::atomic<int> reboots{0};
    std::atomic<int> resets{0};
    std::vector<std::string> setAddress;
    // The text DownloadUserIni returns; the save test expects the file to hold exactly this.
    std::string userIni = "CONF_PROVIDER=Example Net\r\n";
};

class Router : public FakeDevice
{
public:
    Router(const std::string &id, int ordinal, std::shared_ptr<RouterState> state = std::make_shared<RouterState>())
        : FakeDevice(id), m_state(std::move(state))
    {
        // The host adapter is named from the ordinal, so routers with different ordinals sit
        // behind different adapters.
        CAdapterInfo host(ordinal, "kd" + std::to_string(ordinal), "veth", CMacAddress());
        host.SetOrdinal(ordinal);
        adapter = host;
    }
    // The clone shares this router's state.
    std::unique_ptr<CDevice> Clone() const override { return std::make_unique<Router>(*this); }
    bool IsAuthenticated() override { return m_state->authenticated; }
    std::vector<std::string> GetIpList() override { return m_state->ipList; }
    void SystemReboot() override { ++m_state->reboots; }
    void SystemReset() override { ++m_state->resets; }
    void SetMainIpAddress(const std::string &address, const std::string &mask) override
    {
        // Keeps the last address and mask the page asked the router to set.
        m_state->setAddress = {address, mask};
    }
    std::string DownloadUserIni() override { return m_state->userIni; }
    std::string GetBuild() override { return "4.2.7"; }

private:
    std::shared_ptr<RouterState> m_state;
};

using TestFinder = wizapp_test::StubFinder;

class StubPage : public CWizardPage
{
public:
    StubPage() : CWizardPage(kStubTemplate) {}
};

class DevicePagesTest : public wizapp_test::PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        RegisterWizardFrameTemplate(kFrameTemplate);
        RegisterDialogTemplate(kStubTemplate, LANGID_NEUTRAL, [](QDialog &d) { new QLabel(QStringLiteral("stub"), &d); });
        RegisterDevicePageForms();
        CPageDiscover::SetTickInterval(3600 * 1000); // the test ticks
        SetLoginRetryPause(1);
        // The reader returns m_adapters on each call, so a later Adapter() changes what the next
        // call sees.
        CDevicePageHooks::SetHostAdapterReader([this] { return m_adapters; });
        // An address counts as reachable only if the test listed it in m_reachable; the second
        // argument is ignored.
        CDevicePageHooks::SetReachability([this](const std::string &address, int) {
            return m_reachable.count(address) > 0;
        });
        // By default the host has one adapter with 192.0.2.1.
        Adapter("192.0.2.1");
    }
    void TearDown() override
    {
        // The frame goes first, because it holds raw pointers to the pages and the stub.
        m_frame.reset();
        m_discover.reset();
        m_list.reset();
        CDevicePageHooks::SetHostAdapterReader(nullptr);
        CDevicePageHooks::SetReachability(nullptr);
        CDevicePageHooks::SetModalRunner(nullptr);
        CDevicePageHooks::SetProgramStarter(nullptr);
        CDevicePageHooks::SetSaveFileChooser(nullptr);
        SetLoginPrompt(nullptr);
        PageTest::TearDown();
    }

    void Adapter(const char *address)
    {
        // Replaces the list with a single adapter that has the given address.
        m_adapters = CAdapterList();
        CAdapterInfo adapter(1, "kda", "veth", CMacAddress());
        adapter.AddAddress(CIpAddress(address));
        m_adapters.GetAdapters().push_back(adapter);
    }

    // The wizard with the discovery page, the list page and a stub after them.
    void Open()
    {
        m_discover = std::make_unique<CPageDiscover>(&m_finder);
        m_list = std::make_unique<CPageSelectDevice>(&m_finder);
        m_frame = std::make_unique<CWizardDlg>(kFrameTemplate, nullptr);
        m_frame->AddPage(m_discover.get(), kPageDiscover);
        m_frame->AddPage(m_list.get(), kPageDeviceList);
        m_frame->AddPage(&m_stub, 9999);
        m_frame->SetPlaceholder(1010);
        ASSERT_TRUE(m_frame->Create(kFrameTemplate, nullptr));
    }
    // Returns 0 while no page is active.
    int Active() const { return m_frame->GetActivePage() ? m_frame->GetActivePage()->GetPageId() : 0; }

    // The finder reports the router and its refresh answers.
    void Find(const CDevice &router)
    {
        // After the finder reports the router, the test waits until the handler's proxy for it is
        // idle and not stale. It then processes events, so the pages have seen the update.
        m_finder.Found(router);
        ASSERT_TRUE(kestrel_test::waitFor([&] {
            auto proxy = m_app->GetDeviceHandler().FindDevice(router.GetId());
            return proxy && proxy->IsIdle() && !proxy->IsStale();
        }));
        QCoreApplication::processEvents();
    }

    // Straight to the list page with the routers in the handler.
    void OpenList(const std::vector<Router> &routers)
    {
        Open();
        for (const Router &router : routers)
            Find(router);
        // The list page is activated directly, skipping discovery's tick count.
        m_frame->ActivatePage(m_list.get(), true);
        ASSERT_EQ(Active(), kPageDeviceList);
    }
    QTreeWidgetItem *Row(const char *id) const
    {
        // Rows are matched on column 1, which holds the router's id; the helper returns null when
        // no row matches.
        QTreeWidget *list = m_list->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == QLatin1String(id))
                return list->topLevelItem(i);
        return nullptr;
    }
    void Select(const char *id) const { m_list->List()->setCurrentItem(Row(id)); }

    CAdapterList m_adapters;
    std::set<std::string> m_reachable;
    TestFinder m_finder;
    StubPage m_stub;
    std::unique_ptr<CPageDiscover> m_discover;
    std::unique_ptr<CPageSelectDevice> m_list;
    std::unique_ptr<CWizardDlg> m_frame;
};

// ---- Discovery ----

TEST_F(DevicePagesTest, ImmediateAnswerStillWaitsTwelveTicks)
{
    Open();
    ASSERT_EQ(Active(), kPageDiscover);
    // The limit is 20 ticks, and opening the page already counts as tick 1.
    EXPECT_EQ(m_discover->GetTickLimit(), 20);
    EXPECT_EQ(m_discover->GetTicks(), 1);
    EXPECT_TRUE(m_finder.searching);
    // Even with a router found at once, the page stays through tick 11 and leaves only on tick 12.
    Find(Router("CPA", 1));
    ASSERT_TRUE(m_discover->HasAnswer());
    while (m_discover->GetTicks() < 11) {
        m_discover->OnTick();
        QCoreApplication::processEvents();
        ASSERT_EQ(Active(), kPageDiscover);
    }
    m_discover->OnTick();
    // With exactly one router, the search stops when the page moves on.
    EXPECT_FALSE(m_finder.searching) << "one router: the search ends";
    QCoreApplication::processEvents();
    EXPECT_EQ(m_discover->GetTicks(), 12);
    EXPECT_NE(Active(), kPageDiscover);
}

TEST_F(DevicePagesTest, AdapterWaitingForAnAddressSearchesNinetySeconds)
{
    Adapter("0.0.0.0");
    Open();
    EXPECT_EQ(m_discover->GetTickLimit(), 180);
    EXPECT_EQ(static_cast<QLabel *>(m_discover->GetDlgItem(1171))->text().toStdString(), LoadLocalString(13500));
    // The page stays through tick 179; tick 180 ends the search and leaves the page.
    while (m_discover->GetTicks() < 179)
        m_discover->OnTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(Active(), kPageDiscover);
    m_discover->OnTick();
    EXPECT_FALSE(m_finder.searching);
    QCoreApplication::processEvents();
    EXPECT_NE(Active(), kPageDiscover);
}

TEST_F(DevicePagesTest, FilterHoldsOnBothPages)
{
    // With the filter CPA, CPA1 is kept and CPB is dropped.
    m_app->ParseCommandLine({"-f:CPA"});
    Open();
    // Found is called without waiting, because a filtered router never gets a proxy to wait for.
    m_finder.Found(Router("CPB", 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_app->GetDeviceHandler().GetDeviceCount(), 0);
    Find(Router("CPA1", 1));
    EXPECT_EQ(m_app->GetDeviceHandler().GetDeviceCount(), 1);

    // The same filter holds once the list page is active.
    m_frame->ActivatePage(m_list.get(), true);
    m_finder.Found(Router("CPB", 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_app->GetDeviceHandler().GetDeviceCount(), 1);
    EXPECT_EQ(Row("CPB"), nullptr);
    EXPECT_NE(Row("CPA1"), nullptr);
}

// ---- Device list ----

TEST_F(DevicePagesTest, RowsShowAccessAndTheInterfaceColumnForTwoAdapters)
{
    auto locked = std::make_shared<RouterState>();
    locked->authenticated = false;
    OpenList({Router("CPA", 1), Router("CPB", 1, locked)});
    // CPA and CPB share adapter ordinal 1, so the interface column is hidden; CPC behind ordinal 2
    // makes it 20 wide.
    EXPECT_EQ(m_list->List()->columnWidth(2), 0) << "one adapter: no If column";
    Find(Router("CPC", 2));
    EXPECT_EQ(m_list->List()->columnWidth(2), 20);

    QTreeWidgetItem *open = Row("CPA");
    ASSERT_TRUE(open);
    // An open row has 0 in UserRole + 1, its adapter ordinal in column 2, the address padded with
    // three trailing spaces and the build in column 4.
    EXPECT_EQ(open->data(0, Qt::UserRole + 1).toInt(), 0);
    EXPECT_EQ(open->text(2), "1");
    EXPECT_EQ(open->text(3), "192.0.2.2   ");
    EXPECT_EQ(open->text(4), "4.2.7");
    QTreeWidgetItem *protectedRow = Row("CPB");
    ASSERT_TRUE(protectedRow);
    EXPECT_EQ(protectedRow->data(0, Qt::UserRole + 1).toInt(), 1);
    // A protected row shows "-" in columns 2 to 5.
    for (int column = 2; column <= 5; ++column)
        EXPECT_EQ(protectedRow->text(column), "-");
}

TEST_F(DevicePagesTest, NextNeedsALogOnForAProtectedRouter)
{
    auto locked = std::make_shared<RouterState>();
    locked->authenticated = false;
    Router router("CPB", 1, locked);
    OpenList({router});
    Select("CPB");
    int prompts = 0;
    // A rejected log-in prompt makes Next return -1 after a single prompt.
    SetLoginPrompt([&](CPasswordDlg &) {
        ++prompts;
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(m_list->OnWizardNext(), -1);
    EXPECT_EQ(prompts, 1);
    // Once the router reports access, Next succeeds, CPB becomes active and the finder has no
    // listeners left.
    locked->authenticated = true;
    EXPECT_EQ(m_list->OnWizardNext(), 0);
    ASSERT_TRUE(m_app->GetActiveDevice());
    EXPECT_EQ(m_app->GetActiveDevice()->GetId(), "CPB");
    EXPECT_TRUE(m_finder.listeners.empty());
}

TEST_F(DevicePagesTest, AddressInUseReopensTheDialogWithTheValues)
{
    auto state = std::make_shared<RouterState>();
    OpenList({Router("CPA", 1, state)});
    Select("CPA");
    m_reachable = {"192.0.2.50"};
    std::vector<std::string> shown;
    CDevicePageHooks::SetModalRunner([&](CDialogLocal &dialog) {
        dialog.Create(IDD_IPADDRESS, nullptr);
        auto *address = static_cast<CIPAddrCtl *>(dialog.GetDlgItem(1200));
        shown.push_back(address->GetText());
        if (shown.size() == 3)
            return int(QDialog::Rejected);
        address->SetText(shown.size() == 1 ? "192.0.2.50" : "192.0.2.60");
        static_cast<CIpAddressDlg &>(dialog).OnOK();
        if (shown.size() == 2)
            return int(QDialog::Accepted);
        return dialog.result();
    });
    m_list->OnSetIPAddress();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "192.0.2.2");
    EXPECT_EQ(shown[1], "192.0.2.50") << "reopened with the typed address";
    EXPECT_EQ(m_boxes->Texts(), std::vector<std::string>{LoadLocalString(9001)});
    // The new address is sent together with the mask 255.255.255.0.
    EXPECT_EQ(state->setAddress, (std::vector<std::string>{"192.0.2.60", "255.255.255.0"}));
}

TEST_F(DevicePagesTest, RebootAndFactoryDefaultsRunOnTheRouterAndShowProgress)
{
    // Each pass starts with fresh router state and new pages, so reboot and factory defaults are
    // checked apart.
    for (const bool factory : {false, true}) {
        SCOPED_TRACE(factory ? "factory defaults" : "reboot");
        auto state = std::make_shared<RouterState>();
        OpenList({Router("CPA", 1, state)});
        Select("CPA");
        m_app->SetActiveDevice(m_app->GetDeviceHandler().FindDevice("CPA"));
        m_boxes->answer = IDYES;
        m_boxes->shown.clear();
        std::string dialogType;
        // The runner doesn't run the dialog; it only notes whether it was the reboot progress
        // dialog.
        CDevicePageHooks::SetModalRunner([&](CDialogLocal &dialog) {
            dialogType = dynamic_cast<CRebootProgressDlg *>(&dialog) ? "reboot" : "other";
            return int(QDialog::Accepted);
        });
        const int starts = m_finder.starts;
        if (factory)
            m_list->OnRestoreDefaults();
        else
            m_list->OnRebootModem();
        // The confirmation message differs: 13010 for reboot and 13011 for factory defaults.
        EXPECT_EQ(m_boxes->Texts(), std::vector<std::string>{LoadLocalString(factory ? 13011 : 13010)});
        EXPECT_EQ(dialogType, "reboot");
        // After the command the active device is cleared, and the router's row goes away.
        EXPECT_EQ(m_app->GetActiveDevice(), nullptr);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return Row("CPA") == nullptr; }));
        EXPECT_EQ(state->reboots.load(), factory ? 0 : 1);
        EXPECT_EQ(state->resets.load(), factory ? 1 : 0);
        // The finder's start count must have risen, so a search runs again for the router's
        // return.
        EXPECT_GT(m_finder.starts, starts) << "the search starts again for the router's return";
        // The frame and the devices are cleared, so the next pass opens a new list without CPA.
        m_frame.reset();
        m_app->GetDeviceHandler().RemoveAll();
    }
}

TEST_F(DevicePagesTest, TelnetTakesOnlyADottedAddressAsOneArgument)
{
    auto state = std::make_shared<RouterState>();
    // The first address has ";reboot" appended, and both addresses are reachable, so only the
    // dotted-address check can pass over it.
    state->ipList = {"192.0.2.2;reboot", "192.0.2.3"};
    OpenList({Router("CPA", 1, state)});
    Select("CPA");
    m_reachable = {"192.0.2.2;reboot", "192.0.2.3"};
    QStringList started;
    // The starter records the command and reports failure, which the page must tell the user
    // about.
    CDevicePageHooks::SetProgramStarter([&](const QString &program, const QStringList &arguments) {
        started = QStringList{program} + arguments;
        return false;
    });
    m_list->OnOpenTelnet();
    // The address is the last of four separate arguments, never part of a shell string.
    EXPECT_EQ(started, (QStringList{"x-terminal-emulator", "-e", "telnet", "192.0.2.3"}));
    ASSERT_EQ(m_boxes->shown.size(), 1u) << "a missing terminal is told";

    m_boxes->shown.clear();
    state->ipList = {"192.0.2.9"};
    m_list->OnOpenTelnet();
    EXPECT_EQ(m_boxes->Texts(), std::vector<std::string>{LoadLocalString(9003)});
}

TEST_F(DevicePagesTest, SaveConfigurationWritesTheRoutersTextUnchanged)
{
    OpenList({Router("CPA", 1)});
    Select("CPA");
    const std::string path = m_root.filePath("saved.ini").toStdString();
    // The chooser checks the dialog title and filter string and returns a path in the temporary
    // root.
    CDevicePageHooks::SetSaveFileChooser([&](QWidget *, const std::string &title, const std::string &filters) {
        EXPECT_EQ(title, "Save File");
        EXPECT_EQ(filters, "Profile Files (*.ini);;All Files (*.*)");
        return path;
    });
    m_list->OnSaveConfiguration();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the router's text byte for byte, CRLF included.
    EXPECT_EQ(file.readAll().toStdString(), "CONF_PROVIDER=Example Net\r\n");
}

TEST_F(DevicePagesTest, ContextMenuOffersLogOnOnlyWithoutAccess)
{
    auto state = std::make_shared<RouterState>();
    OpenList({Router("CPA", 1, state)});
    Select("CPA");
    // Builds the menu and maps each non-separator action's id, read from its object name, to
    // whether it is enabled; there must be nine.
    auto enabled = [&] {
        QMenu menu;
        EXPECT_TRUE(m_list->BuildContextMenu(menu));
        std::map<int, bool> on;
        for (QAction *action : menu.actions())
            if (!action->isSeparator())
                on[action->objectName().toInt()] = action->isEnabled();
        EXPECT_EQ(on.size(), 9u);
        return on;
    };
    auto on = enabled();
    // With access, reboot is on and log-on is off; without access, it is the other way round.
    EXPECT_TRUE(on[CPageSelectDevice::ID_REBOOT]);
    EXPECT_FALSE(on[CPageSelectDevice::ID_LOG_ON]);
    state->authenticated = false;
    on = enabled();
    EXPECT_FALSE(on[CPageSelectDevice::ID_REBOOT]);
    EXPECT_TRUE(on[CPageSelectDevice::ID_LOG_ON]);
}

} // namespace
