/*
 * Tests the service-selection page inside a wizard frame against routers and profile files placed
 * in a temporary root. Each test follows the same order: it makes a router active with UseRouter
 * or RouterVersion, writes or loads profiles, and only then calls Open, because the page fills its
 * region, provider and service lists when the frame is created. SetUp registers the frame template
 * and the page's forms before any page exists. TearDown destroys the frame before the page and
 * clears the Have Disk runner, so later tests start without either.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <fstream>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/servicepage.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/tests/page_test.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

// SetUp registers this template id and Open creates the frame from it, so both places have to use
// the same value.
constexpr UINT kFrameTemplate = 9550;

// A "CPS" device that reports a fixed user id and password. Clone returns a CredentialDevice, so a
// copy made through the CDevice interface keeps both values.
class CredentialDevice : public FakeDevice
{
public:
    CredentialDevice(std::string user, std::string password)
        : FakeDevice("CPS"), m_user(std::move(user)), m_password(std::move(password))
    {
        // Under the listing table, router 1.2.0 with a profile that has no CONF_TPVERSION is
        // listed by "compatible", so the unversioned profile of the credentials test shows up.
        tpVersion = "1.2.0";
    }
    std::unique_ptr<CDevice> Clone() const override { return std::make_unique<CredentialDevice>(*this); }
    std::string GetUserId() const override { return m_user; }
    std::string GetPassword() const override { return m_password; }

private:
    std::string m_user, m_password;
};

class ServicePageTest : public wizapp_test::PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        RegisterWizardFrameTemplate(kFrameTemplate);
        RegisterServicePageForms();
    }
    void TearDown() override
    {
        // AddPage gave the frame the page's raw pointer, so the frame goes first, while the page
        // it points to still exists.
        m_frame.reset();
        m_page.reset();
        // The Have Disk runner captures a test's local variables by reference, so it must not
        // outlive that test.
        CPageSelectService::SetHaveDiskRunner(nullptr);
        PageTest::TearDown();
    }

    // A profile file; tpVersion "" for none.
    std::string Profile(const std::string &name, const char *region, const char *provider, const char *service,
                        const char *tpVersion = "")
    {
        // Nested names such as "disk/one.tpl" need their parent folder; section('/', 0, -2) drops
        // the last path part to get it.
        const std::string path = Path(name);
        QDir().mkpath(QString::fromStdString(path).section('/', 0, -2));
        // The file is opened in binary mode so the "\r\n" endings reach the file unchanged.
        std::ofstream file(path, std::ios::binary);
        // The description is "<service> of <provider>", for example "Svc of Net", which
        // SameServiceTwiceIsNumbered reads back from the page.
        file << "[ env.ini ]\r\n"
             << "set var=CONF_REGION value=\"" << region << "\"\r\n"
             << "set var=CONF_PROVIDER value=\"" << provider << "\"\r\n"
             << "set var=CONF_SERVICE value=\"" << service << "\"\r\n"
             << "set var=CONF_DESCRIPTION value=\"" << service << " of " << provider << "\"\r\n";
        // With an empty tpVersion, no CONF_TPVERSION line is written, which is what the
        // unversioned cases of the listing table need.
        if (*tpVersion)
            file << "set var=CONF_TPVERSION value=\"" << tpVersion << "\"\r\n";
        file << "\r\n[ endofarch ]\r\n";
        return path;
    }

    // The handler keeps its own device, so it is looked up by id and given up to 5000 ms to become
    // idle before it is made active. The ASSERT only returns from this helper, not from the test
    // that called it.
    void UseRouter(const CDevice &router)
    {
        m_app->GetDeviceHandler().OnDeviceFound(router);
        auto device = m_app->GetDeviceHandler().FindDevice(router.GetId());
        ASSERT_TRUE(device && device->WaitIdle(5000));
        m_app->SetActiveDevice(device);
    }
    // RemoveAll runs first, so the lookup by the shared id "CPS" finds the router with the new
    // version and not one left by an earlier case.
    void RouterVersion(const char *version)
    {
        FakeDevice router("CPS");
        router.tpVersion = version;
        m_app->GetDeviceHandler().RemoveAll();
        UseRouter(router);
    }

    // Each call replaces the page and frame. AddPage and SetPlaceholder have to come before
    // Create, which builds the page and fills its lists.
    void Open()
    {
        m_page = std::make_unique<CPageSelectService>();
        m_frame = std::make_unique<CWizardDlg>(kFrameTemplate, nullptr);
        m_frame->AddPage(m_page.get(), kPageService);
        m_frame->SetPlaceholder(1010);
        ASSERT_TRUE(m_frame->Create(kFrameTemplate, nullptr));
    }

    // Returns the item texts in row order, so the comparisons below also check the order of the
    // entries.
    static QStringList Items(const QListWidget *list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }

    std::unique_ptr<CPageSelectService> m_page;
    std::unique_ptr<CWizardDlg> m_frame;
};

// Traced cases: "compatible" lists a profile at or below the router's minor version (1.1 or 1.2 on
// 1.2.0) and an unversioned one only on 1.2.0, but not 1.2 on 1.1.0 or 2.2.0. "version" lists only
// an exact match, or an unversioned profile on 1.1.0. "all", expert mode and nothing else list the
// unversioned profile on 1.3.0. An unknown setting lists nothing.
TEST_F(ServicePageTest, ListingFollowsServiceSettingAndVersions)
{
    struct Case
    {
        const char *setting;
        bool expert;
        const char *router;
        const char *profile;
        bool listed;
    } cases[] = {
        {"compatible", false, "1.2.0", "1.1", true},  {"compatible", false, "1.1.0", "1.2", false},
        {"compatible", false, "1.2.0", "1.2", true},  {"compatible", false, "2.2.0", "1.2", false},
        {"compatible", false, "1.2.0", "", true},     {"compatible", false, "1.3.0", "", false},
        {"version", false, "1.2.0", "1.2", true},     {"version", false, "1.2.0", "1.1", false},
        {"version", false, "1.1.0", "", true},        {"version", false, "1.2.0", "", false},
        {"all", false, "1.3.0", "", true},            {"compatible", true, "1.3.0", "", true},
        {"nonsense", false, "1.2.0", "1.2", false},
    };
    // One CProfile is reloaded from the rewritten p.ini in each case, so no values carry over
    // between cases.
    CProfile profile;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " router " + c.router + " profile " + c.profile);
        // The configuration is rewritten before Open in each case, so the newly created page reads
        // that case's Service setting.
        std::ofstream(Path("setupwiz.cfg")) << "[setupwiz]\nService=" << c.setting << "\n";
        m_app->SetExpert(c.expert);
        RouterVersion(c.router);
        profile.Load(Profile("p.ini", "North", "Net", "Svc", c.profile));
        Open();
        m_page->OnSetActive();
        EXPECT_EQ(m_page->IsServiceListed(profile), c.listed);
    }
}

// Two profiles with the same region, provider and service appear as "Svc" and "Svc - 2". Because
// every profile is in "North", the region box has one entry and is disabled. The provider list
// shows both providers, and the first service is selected with its description shown.
TEST_F(ServicePageTest, SameServiceTwiceIsNumberedAndASingleRegionIsFixed)
{
    RouterVersion("1.2.0");
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", "North", "Net", "Svc", "1.2"),
                                     Profile("b.ini", "North", "Net", "Svc", "1.2"),
                                     Profile("c.ini", "North", "Other", "Fast", "1.2")}));
    Open();
    EXPECT_EQ(m_page->Regions()->count(), 1);
    EXPECT_FALSE(m_page->Regions()->isEnabled());
    EXPECT_EQ(Items(m_page->Providers()), (QStringList{"Net", "Other"}));
    EXPECT_EQ(Items(m_page->Services()), (QStringList{"Svc", "Svc - 2"}));
    EXPECT_FALSE(m_page->IsWarningShown());
    ASSERT_TRUE(m_page->GetSelectedProfile());
    EXPECT_EQ(static_cast<QLabel *>(m_page->GetDlgItem(1078))->text(), "Svc of Net");
}

// Router 1.3.0 with an unversioned profile is listed only because the setting is "all" (the
// table's "compatible" case rejects it), so the page shows the warning text.
TEST_F(ServicePageTest, IncompatibleChoiceUnderAllShowsTheWarning)
{
    std::ofstream(Path("setupwiz.cfg")) << "[setupwiz]\nService=all\n";
    RouterVersion("1.3.0");
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", "North", "Net", "Svc")}));
    Open();
    EXPECT_TRUE(m_page->IsWarningShown());
    EXPECT_EQ(static_cast<QLabel *>(m_page->GetDlgItem(1195))->text().toStdString(), LoadLocalString(9502));
}

// A 1.2 profile is not listed on router 2.0.0, so the region box shows only the local string and
// Next stays off.
TEST_F(ServicePageTest, NothingListedLeavesNotAvailableAndNextOff)
{
    RouterVersion("2.0.0");
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", "North", "Net", "Svc", "1.2")}));
    Open();
    EXPECT_EQ(m_page->Regions()->currentText().toStdString(), LoadLocalString(9500));
    EXPECT_FALSE(m_page->WantsNext());
}

// "ADSL" is a prefix of "ADSL Pro", which comes first in the list. Coming back to the page must
// select the row whose text matches exactly, not the first row that starts with it.
TEST_F(ServicePageTest, ReturningSelectsTheExactEntryBeforeAPrefix)
{
    RouterVersion("1.2.0");
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", "North", "Net", "ADSL Pro", "1.2"),
                                     Profile("b.ini", "North", "Net", "ADSL", "1.2")}));
    Open();
    EXPECT_EQ(Items(m_page->Services()), (QStringList{"ADSL Pro", "ADSL"}));
    m_page->Services()->setCurrentRow(1);
    EXPECT_EQ(m_page->GetSelectedProfile()->GetService(), "ADSL");
    // OnWizardNext returns 0 here and stores the selected profile as the current one, which
    // OnSetActive uses below.
    EXPECT_EQ(m_page->OnWizardNext(), 0);
    m_page->Services()->setCurrentRow(0);
    m_page->OnSetActive(); // back on the page: the current profile is selected again
    EXPECT_EQ(m_page->Services()->currentItem()->text(), "ADSL");
}

// In each case the current profile's user and password variables must equal what the router
// reports, including an empty password with a user of "admin".
TEST_F(ServicePageTest, CredentialsAreWrittenOnlyWhenTheRouterHasThem)
{
    struct Case
    {
        const char *user, *password;
    } cases[] = {{"admin", "pw"}, {"", ""}, {"admin", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        m_app->GetDeviceHandler().RemoveAll();
        UseRouter(CredentialDevice(c.user, c.password));
        ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", "North", "Net", "Svc")}));
        Open();
        m_page->OnWizardNext();
        ASSERT_TRUE(m_app->GetCurrentProfile());
        EXPECT_EQ(m_app->GetCurrentProfile()->GetVariable("%KR_SYS_USERNAME"), c.user);
        EXPECT_EQ(m_app->GetCurrentProfile()->GetVariable("%KR_SYS_PASSWORD"), c.password);
        // The current profile is cleared, so the next case's check cannot read the profile left by
        // this one.
        m_app->SetCurrentProfile(nullptr);
    }
}

// The disk folder holds a .tpl file and an .ini file, but only "Disk Svc" from the template is
// expected in the list. The runner replaces the modal run: it creates the dialog, checks that the
// path field starts at the home folder, enters the path and accepts.
TEST_F(ServicePageTest, HaveDiskTakesTemplatesBeforeIniFilesAndReportsAFailure)
{
    RouterVersion("1.2.0");
    ASSERT_TRUE(m_app->LoadProfiles({Profile("a.ini", "North", "Net", "Svc", "1.2")}));
    Profile("disk/one.tpl", "South", "Disk Net", "Disk Svc", "1.2");
    Profile("disk/two.ini", "South", "Disk Net", "Ini Svc", "1.2");
    Open();
    std::string path = Path("disk");
    // The path is captured by reference, so the second OnHaveDisk call below uses "nowhere"
    // without a new runner.
    CPageSelectService::SetHaveDiskRunner([&](CHaveDiskDlg &dialog) {
        dialog.Create(IDD_HAVE_DISK, nullptr);
        EXPECT_EQ(static_cast<QLineEdit *>(dialog.GetDlgItem(1080))->text(), QDir::homePath());
        static_cast<QLineEdit *>(dialog.GetDlgItem(1080))->setText(QString::fromStdString(path));
        dialog.accept();
        return int(QDialog::Accepted);
    });
    m_page->OnHaveDisk();
    EXPECT_EQ(m_page->Regions()->currentText(), "South");
    EXPECT_EQ(Items(m_page->Services()), QStringList{"Disk Svc"});
    EXPECT_TRUE(m_page->WantsNext());

    path = Path("nowhere");
    m_page->OnHaveDisk();
    // A folder that yields no profiles leaves the region box with only the local string, the
    // provider list disabled and Next off.
    EXPECT_EQ(m_page->Regions()->currentText().toStdString(), LoadLocalString(9501));
    EXPECT_FALSE(m_page->Providers()->isEnabled());
    EXPECT_FALSE(m_page->WantsNext());

    // Back forgets the disk's list.
    EXPECT_EQ(m_page->OnWizardBack(), 0);
    // Going back returns 0 and clears the current profile. The next OnSetActive rebuilds the list
    // from the loaded profiles, so "North" returns.
    EXPECT_EQ(m_app->GetCurrentProfile(), nullptr);
    m_page->OnSetActive();
    EXPECT_EQ(m_page->Regions()->currentText(), "North");
}

} // namespace
