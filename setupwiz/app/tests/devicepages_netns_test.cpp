// Discovery, the device list, log-in and reboot against two simulated
// routers over real multicast, in a namespace of its own:
//   kpa 192.0.2.1    <-> kpb 192.0.2.2    (router CPA, password-protected)
//   kqa 198.51.100.1 <-> kqb 198.51.100.2 (router CPB)
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "setupwiz/app/authenticate.h"
#include "setupwiz/app/devicepages.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "sim/router/wizard/wizardroutersim.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using simwizard::CWizardRouterConfig;
using simwizard::CWizardRouterSim;

namespace {

// The frame template and the stub page template get ids of their own, and both are registered at
// the start of the test.
constexpr UINT kFrameTemplate = 9540;
constexpr UINT kStubTemplate = 9541;

std::unique_ptr<CWizardRouterSim> StartRouter(const char *id, const char *address, const char *password)
{
    CWizardRouterConfig config;
    config.sAntId = id;
    config.sAddress = address;
    // An empty password means no user id, so only CPA gets an "admin" log-in.
    config.sUserId = *password ? "admin" : "";
    config.sPassword = password;
    auto router = std::make_unique<CWizardRouterSim>(config);
    router->SetInfo("IP_MAIN", address);
    router->SetInfo("IPMASK_MAIN", "255.255.255.0");
    router->SetInfo("IP_LIST", address);
    router->SetInfo("IPMASK_LIST", "255.255.255.0");
    router->SetInfo("DHCP_STATUS", "3");
    router->SetInfo("DHCP_CONFIG", "1");
    router->SetInfo("_BUILD", "4.2.7.1");
    // After a reboot the simulated router stays silent for a while, so the progress dialog has a
    // silence to wait through before the answer closes it.
    router->SetRebootSilence(1500);
    // Returns null when the simulated router cannot start; the test asserts both routers started.
    return router->Start() ? std::move(router) : nullptr;
}

class StubPage : public CWizardPage
{
public:
    StubPage() : CWizardPage(kStubTemplate) {}
};

TEST(DevicePagesOnTheWire, TwoRoutersFoundListedLoggedInAndRebooted)
{
    // The four interfaces of the two pairs are set to accept packets that carry their own source
    // addresses.
    kestrel_test::acceptOwnSourcesFromTheWire({"kpa", "kpb", "kqa", "kqb"});
    kestrel_test::TempRoot root;
    SetCurrentLanguage(LANGID_ENGLISH);
    auto boxes = std::make_shared<setupwiz_test::RecordingMessageBoxes>();
    SetMessageBoxService(boxes);
    RegisterWizardFrameTemplate(kFrameTemplate);
    RegisterDialogTemplate(kStubTemplate, LANGID_NEUTRAL, [](QDialog &d) { new QLabel(QStringLiteral("stub"), &d); });
    RegisterDevicePageForms();
    // The discovery timer is set so far off that it never fires; the test calls OnTick itself. The
    // reboot dialog ticks every 200, and retries after a failed log-in pause for 1.
    CPageDiscover::SetTickInterval(3600 * 1000); // the test ticks
    CRebootProgressDlg::SetTickInterval(200);
    SetLoginRetryPause(1);
    CDevicePageHooks::SetHostAdapterReader([] {
        CAdapterList list;
        CAdapterInfo adapter(1, "kpa", "veth", CMacAddress());
        adapter.AddAddress(CIpAddress("192.0.2.1"));
        list.GetAdapters().push_back(adapter);
        return list;
    });

    // CPA is password-protected and CPB is open.
    auto a = StartRouter("CPA", "192.0.2.2", "secret");
    auto b = StartRouter("CPB", "198.51.100.2", "");
    ASSERT_TRUE(a && b);

    CWizApp app(root.filePath("setupwiz").toStdString());
    CMIDeviceFinderImpl finder;
    finder.SetAttemptTiming(150, 10);
    finder.SetSearchInterval(1);
    {
        CPageDiscover discover(&finder);
        CPageSelectDevice list(&finder);
        StubPage stub;
        CWizardDlg frame(kFrameTemplate, nullptr);
        frame.AddPage(&discover, kPageDiscover);
        frame.AddPage(&list, kPageDeviceList);
        frame.AddPage(&stub, 9999);
        frame.SetPlaceholder(1010);
        ASSERT_TRUE(frame.Create(kFrameTemplate, nullptr));

        // Both routers answer; Next comes by itself at the twelfth tick.
        CDeviceHandler &handler = app.GetDeviceHandler();
        // Waits up to 20 s for both devices and an answer; on failure the finder's status text is
        // printed.
        ASSERT_TRUE(kestrel_test::waitFor([&] { return handler.GetDeviceCount() == 2 && discover.HasAnswer(); },
                                          20000))
            << finder.GetStatusText();
        // Ticks up to the eleventh must leave the page where it is; the twelfth moves to the list,
        // and that move arrives through events, so the test waits for it.
        while (discover.GetTicks() < 11)
            discover.OnTick();
        QCoreApplication::processEvents();
        ASSERT_EQ(frame.GetActivePage(), &discover);
        discover.OnTick();
        ASSERT_TRUE(kestrel_test::waitFor([&] { return frame.GetActivePage() == &list; }));

        // Both rows; the routers sit behind two adapters.
        QTreeWidget *rows = list.List();
        ASSERT_TRUE(kestrel_test::waitFor([&] { return rows->topLevelItemCount() == 2; }, 10000));
        // A width of 20 means the interface column is shown.
        EXPECT_EQ(rows->columnWidth(2), 20);
        QTreeWidgetItem *locked = nullptr;
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            if (rows->topLevelItem(i)->text(1) == QLatin1String("CPA"))
                locked = rows->topLevelItem(i);
        ASSERT_TRUE(locked);
        // UserRole + 1 holding 1 marks a protected router, and its address column shows "-".
        EXPECT_EQ(locked->data(0, Qt::UserRole + 1).toInt(), 1);
        EXPECT_EQ(locked->text(3), "-");

        // Log in through the dialog: one wrong password, then the right one.
        int prompts = 0;
        // The first prompt enters the wrong password and every later one the right password. Two
        // prompts prove that the page asks again after a refused log-in.
        SetLoginPrompt([&](CPasswordDlg &dialog) {
            dialog.Create(IDD_PASSWORD, nullptr);
            static_cast<QLineEdit *>(dialog.GetDlgItem(1140))->setText("admin");
            static_cast<QLineEdit *>(dialog.GetDlgItem(1141))->setText(prompts++ == 0 ? "wrong" : "secret");
            dialog.accept();
            return int(QDialog::Accepted);
        });
        rows->setCurrentItem(locked);
        // Next returns 0 once the log-in succeeds, and CPA becomes the active device.
        EXPECT_EQ(list.OnWizardNext(), 0);
        EXPECT_EQ(prompts, 2);
        ASSERT_TRUE(app.GetActiveDevice());
        EXPECT_EQ(app.GetActiveDevice()->GetId(), "CPA");
        EXPECT_TRUE(boxes->shown.empty());

        // Back on the list: reboot CPB; the progress closes when it answers.
        frame.ActivatePage(&list, true);
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            if (rows->topLevelItem(i)->text(1) == QLatin1String("CPB"))
                rows->setCurrentItem(rows->topLevelItem(i));
        // The recorded message box answers yes to the reboot question.
        boxes->answer = IDYES;
        int seconds = 0;
        // The runner really runs the progress dialog and afterwards reads how many seconds it
        // stayed open.
        CDevicePageHooks::SetModalRunner([&](CDialogLocal &dialog) {
            const int result = dialog.DoModal();
            seconds = static_cast<CRebootProgressDlg &>(dialog).GetSeconds();
            return result;
        });
        list.OnRebootModem();
        // The reboot reached CPB as at least one EXEC-CLI request.
        EXPECT_EQ(b->CountRequests("EXEC-CLI") > 0, true);
        EXPECT_GE(seconds, 10);
        EXPECT_LT(seconds, 90) << "closed by the router's answer, not by the time-out";
        // The reboot confirmation is the only message shown.
        EXPECT_EQ(boxes->Texts(), std::vector<std::string>{LoadLocalString(13010)});
        // The search is cancelled, the discovery page is left and the handler's listener page is
        // cleared, all before the devices are removed and the pages go out of scope.
        list.CancelDeviceSearch();
        discover.OnWizardBack();
        handler.SetListenerPage(nullptr);
        handler.RemoveAll();
    }
    // Every global hook is reset, so later tests in the same process don't inherit them.
    finder.RemoveAllFinders();
    CDevicePageHooks::SetModalRunner(nullptr);
    CDevicePageHooks::SetHostAdapterReader(nullptr);
    SetLoginPrompt(nullptr);
    SetMessageBoxService(nullptr);
    SetCurrentLanguage(0);
}

} // namespace
