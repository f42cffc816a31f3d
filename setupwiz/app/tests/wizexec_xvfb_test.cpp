// The PC configuration, review, run and completion pages in the wizard's
// frame on a real X server, one screenshot each.
#include <gtest/gtest.h>

#include <QTest>
#include <fstream>

#include "setupwiz/app/finishpages.h"
#include "setupwiz/app/hostpages.h"
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/reviewpages.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "tests/support/temp_root.h"
#include "tests/support/xvfb.h"

using namespace setupwiz;

namespace {

// The frame template id is registered in the test before any Shoot call.
constexpr UINT kFrameTemplate = 9550;

void Shoot(CWizardPage &page, int id, const char *name)
{
    // Each call builds its own one-page frame, which is destroyed at the end of the call.
    CWizardDlg frame(kFrameTemplate, nullptr);
    frame.AddPage(&page, id);
    frame.SetPlaceholder(1010);
    ASSERT_TRUE(frame.Create(kFrameTemplate, nullptr));
    frame.move(20, 20);
    frame.show();
    frame.activateWindow();
    // The capture waits until the window is mapped. After 10 s the assert fails and the capture is
    // skipped.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 10000));
    // The short wait lets pending paint events run before the screenshot.
    QTest::qWait(200);
    EXPECT_FALSE(kestrel_test::saveScreenshot(QString::fromLatin1(name)).isEmpty());
    frame.hide();
}

TEST(WizExecPagesOnX, EachPageDrawn)
{
    // The test is skipped unless a private X server is available.
    if (!kestrel_test::hasXvfb())
        GTEST_SKIP() << "no X server of its own";
    kestrel_test::TempRoot root;
    SetCurrentLanguage(LANGID_ENGLISH);
    // Message boxes are recorded instead of shown, so no modal box blocks the pages.
    SetMessageBoxService(std::make_shared<setupwiz_test::RecordingMessageBoxes>());
    RegisterWizardFrameTemplate(kFrameTemplate);
    CWizApp app(root.filePath("setupwiz").toStdString());

    wizapp_test::FakeDevice router;
    CAdapterInfo adapter = wizapp_test::StaticAdapter();
    adapter.SetDescription("Intel Corporation 82540EM Gigabit Ethernet");
    router.adapter = adapter;
    // A found router gets a refresh. WaitIdle lets it finish before the pages read the proxy.
    app.GetDeviceHandler().OnDeviceFound(router);
    auto proxy = app.GetDeviceHandler().FindDevice(router.GetId());
    ASSERT_TRUE(proxy && proxy->WaitIdle(10000));
    app.SetActiveDevice(proxy);
    // The address and DHCP server are set as if chosen by the user, which marks the LAN as set.
    app.SetDeviceAddress(CIpAddress("192.0.2.2/24"));
    app.SetDeviceDhcpServer(true);

    CPageHostConfigTask task(app);
    Shoot(task, kPageHostTask, "page_218_host_task");

    CPageHostConfig manual(app);
    Shoot(manual, kPageHostConfig, "page_210_host_config");

    // The wanted adapter is the current one plus a DNS server, so the address page has a config to
    // show.
    CAdapterInfo wanted = adapter;
    wanted.AddDnsServer(CIpAddress("198.51.100.53"));
    app.SetHostConfig(wanted);
    CPageHostConfigAddr prescribed(app);
    Shoot(prescribed, kPageHostAddress, "page_219_host_address");

    CPageReview review(app);
    Shoot(review, kPageReview, "page_212_review");

    const std::string profile = root.filePath("p.ini").toStdString();
    // The file is written in binary mode so that the CRLF line ends are kept as written. The run
    // path "./none" resolves into the temp folder, where no such program exists.
    std::ofstream(profile, std::ios::binary)
        << "[ env.ini ]\r\nset var=CONF_PROVIDER value=\"Example Net\"\r\nset var=CONF_REGION value=\"North\"\r\n"
           "set var=CONF_SERVICE value=\"ADSL\"\r\n\r\n[ hostwizard.ini ]\r\nrun path=\"./none\" runAtEnd=enabled\r\n"
           "run page name=\"Installing the dialer\" desc=\"The provider's program runs\" help=\"Please wait while "
           "the program installs.\" timeout=60\r\n\r\n[ endofarch ]\r\n";
    ASSERT_TRUE(app.LoadProfiles({profile}));
    app.SetCurrentProfile(app.GetProfiles()[0].get());
    // The program does not exist: the first tick shows the error.
    CPageRun failed(app);
    // A 10 ms tick makes the error appear within the 200 ms wait in Shoot.
    failed.SetTickInterval(10);
    Shoot(failed, kPageRun, "page_223_run_failed");

    CPageFinishError finishError(app, true);
    Shoot(finishError, kPageFinalError, "page_221_finish_error");

    CPageFinish finish(app);
    finish.SetDevice("192.0.2.2", "SN42");
    finish.SetRunAtEnd("true");
    Shoot(finish, kPageFinish, "page_204_finish");

    CPageReboot reboot(app);
    Shoot(reboot, kPageReboot, "page_213_reboot");

    CPageError error(app, 10300, 10301);
    error.SetError(LoadLocalString(10304));
    error.SetDetails(LoadLocalString(10303));
    Shoot(error, kPageError, "page_217_error");

    CPageMessage message(10200, 10201);
    message.SetBody(10204, 10205);
    message.SetItem(0, 10202);
    message.SetItem(1, 10203);
    message.SetItem(2, 10206);
    Shoot(message, kPageMessage, "page_216_message");
    // The message box service is cleared so later tests don't use the recorder.
    SetMessageBoxService(nullptr);
}

} // namespace
