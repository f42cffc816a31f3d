// The dialogs on a real X server, one screenshot each.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/customfields.h"
#include "setupwiz/app/devicepages.h"
#include "setupwiz/app/intropages.h"
#include "setupwiz/app/servicepage.h"
#include <QTreeWidget>
#include <fstream>
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/tests/page_test.h"
#include "tests/support/temp_root.h"
#include "tests/support/xvfb.h"

using namespace setupwiz;

namespace {

// Places the dialog at a fixed spot and waits up to 10 s for it to be exposed. It then processes
// events for another 200 ms before saving the named screenshot, and hides the dialog so the next
// shot shows only the next dialog.
void Shoot(QDialog &dialog, const char *name)
{
    dialog.move(20, 20);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QString::fromLatin1(name)).isEmpty());
    dialog.hide();
}

// Builds the wizard frame with its first page and shows it.
bool OpenFrame(CWizardDlg &frame, UINT templateId)
{
    // The placeholder is set before Create builds the frame.
    frame.SetPlaceholder(1010);
    // If Create fails, the frame is never shown and the caller's ASSERT stops the test.
    if (!frame.Create(templateId, nullptr))
        return false;
    frame.move(20, 20);
    frame.show();
    return QTest::qWaitForWindowExposed(&frame, 10000);
}

TEST(DialogsOnX, EachDialogDrawn)
{
    // The test is skipped when it has no X server of its own.
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    kestrel_test::TempRoot root;
    SetCurrentLanguage(LANGID_ENGLISH);
    RegisterDialogForms();

    // The saved entry makes the password dialog open with its fields already filled.
    ASSERT_TRUE(WriteSavedPassword("CP0123456", "admin:secret"));
    CPasswordDlg login("CP0123456", "", false);
    login.Create(IDD_PASSWORD, nullptr);
    Shoot(login, "dialog_password");

    wizapp_test::FakeDevice inner("CP0123456");
    CAdapterInfo adapter;
    adapter.AddAddress(CIpAddress("192.0.2.1/24"));
    adapter.AddGateway(CIpAddress("192.0.2.254"));
    inner.adapter = adapter;
    CWizDevice device(inner);

    CSetPasswordDlg change(device, true);
    change.Create(IDD_SET_PASSWORD, nullptr);
    // Filling the old-password field makes it visible in the screenshot.
    static_cast<QLineEdit *>(change.GetDlgItem(1147))->setText("old");
    Shoot(change, "dialog_set_password");

    CIpAddressDlg address("192.0.2.2", "255.255.255.0");
    address.Create(IDD_IPADDRESS, nullptr);
    Shoot(address, "dialog_ip_address");

    CDeviceDetailsDlg details(device);
    details.Create(IDD_DEVICE_DETAILS, nullptr);
    Shoot(details, "dialog_device_details");

    wizapp_test::StubFinder finder;
    CRebootProgressDlg reboot("CP0123456", nullptr, &finder);
    reboot.Create(IDD_REBOOT_PROGRESS, nullptr);
    // qWait processes queued events for 50 ms before the reboot dialog is shown.
    QTest::qWait(50);
    Shoot(reboot, "dialog_reboot_progress");

    CLanguageSelectionDlg language("en, fr, de, xx", nullptr);
    Shoot(language, "dialog_language");
    // The language is reset so later tests do not inherit English.
    SetCurrentLanguage(0);
}

// Each page in the wizard frame.
TEST(PagesOnX, IntroPagesDrawn)
{
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    kestrel_test::TempRoot root;
    SetCurrentLanguage(LANGID_ENGLISH);
    // Each test registers its own frame template id (9520, 9521, 9522) and passes the same id to
    // the frame and to OpenFrame.
    RegisterWizardFrameTemplate(9520);
    RegisterIntroPageForms();
    CWizApp app(root.filePath("setupwiz").toStdString());
    wizapp_test::FakeDevice router("CP0123456");
    router.info["HOST_SETUP"] = "user";
    app.GetDeviceHandler().OnDeviceFound(router);
    // The device must be idle before it is made active.
    ASSERT_TRUE(app.GetDeviceHandler().FindDevice("CP0123456")->WaitIdle(10000));
    app.SetActiveDevice(app.GetDeviceHandler().FindDevice("CP0123456"));

    CPageWelcome welcome;
    CPageLicense license;
    CPageReconfig reconfig;
    CPageDevice device;
    CWizardDlg frame(9520, nullptr);
    frame.AddPage(&welcome, kPageWelcome);
    frame.AddPage(&license, kPageLicense);
    frame.AddPage(&reconfig, kPageReconfig);
    frame.AddPage(&device, kPageDevice);
    ASSERT_TRUE(OpenFrame(frame, 9520));
    // Each pass saves the current page and then calls OnNext. The names follow the order in which
    // the pages were added.
    for (const char *name : {"page_welcome", "page_license", "page_reconfig", "page_device"}) {
        QTest::qWait(200);
        EXPECT_FALSE(kestrel_test::saveScreenshot(QString::fromLatin1(name)).isEmpty());
        frame.OnNext();
    }
    frame.hide();
    SetCurrentLanguage(0);
}

// The device list and the service page with content.
TEST(PagesOnX, DeviceListAndServicePagesDrawn)
{
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    kestrel_test::TempRoot root;
    SetCurrentLanguage(LANGID_ENGLISH);
    RegisterWizardFrameTemplate(9521);
    RegisterDevicePageForms();
    RegisterServicePageForms();
    CWizApp app(root.filePath("setupwiz").toStdString());
    app.SetExpert(true);
    for (const char *id : {"CP0123456", "CP0999999"}) {
        wizapp_test::FakeDevice router(id);
        router.tpVersion = "1.2.0";
        app.GetDeviceHandler().OnDeviceFound(router);
        ASSERT_TRUE(app.GetDeviceHandler().FindDevice(id)->WaitIdle(10000));
    }
    app.SetActiveDevice(app.GetDeviceHandler().FindDevice("CP0123456"));
    const std::string profile = root.filePath("north.ini").toStdString();
    // The profile is written in binary mode, so its \r\n line ends reach the file unchanged.
    std::ofstream(profile, std::ios::binary)
        << "[ env.ini ]\r\nset var=CONF_REGION value=\"North\"\r\nset var=CONF_PROVIDER value=\"Example Net\"\r\n"
           "set var=CONF_SERVICE value=\"PPPoA 8 Mbit\"\r\nset var=CONF_DESCRIPTION value=\"Home line with "
           "dynamic address\"\r\nset var=CONF_TPVERSION value=\"1.1\"\r\n\r\n[ endofarch ]\r\n";
    ASSERT_TRUE(app.LoadProfiles({profile}));

    wizapp_test::StubFinder finder;
    // The host adapter reader returns an empty list. It is reset to nullptr at the end so other
    // tests get the default again.
    CDevicePageHooks::SetHostAdapterReader([] { return CAdapterList(); });
    // An hour-long interval keeps the discover page from ticking by itself; the six OnTick calls
    // below advance it by hand.
    CPageDiscover::SetTickInterval(3600 * 1000);
    CPageDiscover discover(&finder);
    CPageSelectDevice list(&finder);
    CPageSelectService service;
    CWizardDlg frame(9521, nullptr);
    frame.AddPage(&discover, kPageDiscover);
    frame.AddPage(&list, kPageDeviceList);
    frame.AddPage(&service, kPageService);
    ASSERT_TRUE(OpenFrame(frame, 9521));
    for (int i = 0; i < 6; ++i)
        discover.OnTick();
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QStringLiteral("page_discover")).isEmpty());
    // The two routers are reported again after the discovery ticks and before moving on to the
    // list page.
    for (const char *id : {"CP0123456", "CP0999999"}) {
        wizapp_test::FakeDevice router(id);
        router.tpVersion = "1.2.0";
        app.GetDeviceHandler().OnDeviceFound(router);
        ASSERT_TRUE(app.GetDeviceHandler().FindDevice(id)->WaitIdle(10000));
    }
    frame.OnNext();
    ASSERT_EQ(frame.GetActivePage(), &list);
    // Selects the second row and then calls OnSetActive again, with that row current.
    list.List()->setCurrentItem(list.List()->topLevelItem(1));
    list.OnSetActive();
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QStringLiteral("page_device_list")).isEmpty());
    frame.OnNext();
    ASSERT_EQ(frame.GetActivePage(), &service);
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QStringLiteral("page_service")).isEmpty());
    frame.hide();

    CHaveDiskDlg disk;
    disk.Create(IDD_HAVE_DISK, nullptr);
    Shoot(disk, "dialog_have_disk");
    // Search, listener page and hook are released before the local pages and the finder are
    // destroyed.
    list.CancelDeviceSearch();
    app.GetDeviceHandler().SetListenerPage(nullptr);
    CDevicePageHooks::SetHostAdapterReader(nullptr);
    SetCurrentLanguage(0);
}

// A custom fields page with four kinds of fields.
TEST(PagesOnX, CustomFieldsPageDrawn)
{
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    kestrel_test::TempRoot root;
    SetCurrentLanguage(LANGID_ENGLISH);
    RegisterWizardFrameTemplate(9522);
    RegisterCustomFieldForms();
    CWizApp app(root.filePath("setupwiz").toStdString());
    const std::string path = root.filePath("isp.ini").toStdString();
    // Defines one group, G1, with four fields in it, of types string, passw, ipaddr and list. The
    // list field gives its values in data and their labels in dalias.
    std::ofstream(path, std::ios::binary)
        << "[ env.ini ]\r\nset var=CONF_REGION value=\"North\"\r\nset var=CONF_PROVIDER value=\"Net\"\r\n"
           "set var=CONF_SERVICE value=\"Svc\"\r\n"
           "def var=G1 type=grp alias=\"Account\" desc=\"The account your provider gave you\" "
           "help=\"Enter the values from your provider's letter.\"\r\n"
           "def var=S type=string grp=G1 req=yes alias=\"User name\" desc=\"As in the letter\" default=\"guest\"\r\n"
           "def var=P type=passw grp=G1 alias=\"Password\" desc=\"Letters and digits\"\r\n"
           "def var=IP type=ipaddr grp=G1 alias=\"DNS server\" default=\"192.0.2.53\"\r\n"
           "def var=M type=list grp=G1 alias=\"Mode\" data=\"a, b\" dalias=\"'PPP over ATM', 'PPP over Ethernet'\"\r\n"
           "\r\n[ endofarch ]\r\n";
    ASSERT_TRUE(app.LoadProfiles({path}));
    app.SetCurrentProfile(app.GetProfiles().front().get());
    CProfile *profile = app.GetCurrentProfile();
    // The first variable definition is expected to be the group G1, which the page is built from.
    const CEnvDef *group = profile->GetFirstVarDef();
    ASSERT_TRUE(group);
    CPageCustomFields page(*group);
    // Fields are created before the page is added to the frame.
    page.InitFields();
    CWizardDlg frame(9522, nullptr);
    frame.AddPage(&page, 230);
    ASSERT_TRUE(OpenFrame(frame, 9522));
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QStringLiteral("page_custom_fields")).isEmpty());
    frame.hide();
    SetCurrentLanguage(0);
}

} // namespace
