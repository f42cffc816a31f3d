// The NAT manager's wizard: page order, routing after the save page, the
// question before closing, GUI test mode and the licence kept per version.
#include "app/portwiz/pages/mywizard.h"
#include "app/portwiz/pages/pagediscover.h"
#include "app/portwiz/pages/pagelicense.h"
#include "app/portwiz/pages/pagesave.h"
#include "app/portwiz/pages/pageselectdevice.h"
#include "lib/widgets/comwidgets/deviceview.h"
#include "lib/framework/application.h"
#include "lib/framework/settings.h"
#include "lib/widgets/comwidgets/messagebox.h"
#include "tests/support/temp_root.h"

#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

// TearDown resets the message handler and the finished and guiTest flags, because they live on the
// shared application object and would carry into the next test.
class WizardFlow : public kestrel_test::TempRootTest
{
protected:
    void TearDown() override
    {
        CMessageBox::setHandler({});
        CApplication::instance()->removeFlag(QStringLiteral("finished"));
        CApplication::instance()->removeFlag(QStringLiteral("guiTest"));
    }
};

TEST_F(WizardFlow, PagesInOrderWithNotFoundAndFailedOffTheWay)
{
    CMyWizard wizard;
    // Nine pages; Not found (4) and the failed page (7) are skipped in the normal flow.
    ASSERT_EQ(wizard.pageCount(), 9);
    EXPECT_EQ(wizard.page(0)->objectName(), QStringLiteral("CPageWelcome"));
    EXPECT_EQ(wizard.page(1)->objectName(), QStringLiteral("CPageLicense"));
    EXPECT_EQ(wizard.page(2)->objectName(), QStringLiteral("CPageDiscover"));
    EXPECT_EQ(wizard.page(4)->objectName(), QStringLiteral("CPageNotFound"));
    EXPECT_FALSE(wizard.page(4)->appropriate());
    EXPECT_FALSE(wizard.page(7)->appropriate());
    EXPECT_EQ(wizard.nextButton()->text(), QStringLiteral("&Next >"));
}

TEST_F(WizardFlow, GuiTestModeMakesEveryPageReachable)
{
    // The flag is set before the wizard is built, and every page is then expected to be reachable.
    CApplication::instance()->setFlag(QStringLiteral("guiTest"), QStringLiteral("1"));
    CMyWizard wizard;
    for (int i = 0; i < wizard.pageCount(); ++i)
        EXPECT_TRUE(wizard.page(i)->appropriate()) << i;
}

TEST_F(WizardFlow, TheSavePageLeadsToCompletionOnlyWhenFinished)
{
    CMyWizard wizard;
    // Pages 6, 7 and 8 are save, failed and completion.
    CWizardPage *save = wizard.page(6);
    CWizardPage *failed = wizard.page(7);
    CWizardPage *completion = wizard.page(8);
    // Without the finished flag, routing from save makes only the failed page reachable; with it,
    // only completion.
    wizard.nextPage(save, failed);
    EXPECT_TRUE(failed->appropriate());
    EXPECT_FALSE(completion->appropriate());
    wizard.setAppFlag(QStringLiteral("finished"), 1);
    wizard.nextPage(save, failed);
    EXPECT_FALSE(failed->appropriate());
    EXPECT_TRUE(completion->appropriate());
}

TEST_F(WizardFlow, ClosingBeforeTheSaveAsksAndOnlyYesCloses)
{
    CMyWizard wizard;
    int asked = 0;
    int answer = QMessageBox::No;
    // Each question is counted and gets the current value of answer: first No, then Yes.
    CMessageBox::setHandler([&](CMessageBox &box) {
        ++asked;
        EXPECT_TRUE(box.text().contains(QStringLiteral("has not finished saving")));
        EXPECT_EQ(box.icon(), QMessageBox::Information);
        return answer;
    });
    EXPECT_FALSE(wizard.queryClose());
    answer = QMessageBox::Yes;
    EXPECT_TRUE(wizard.queryClose());
    // Once finished is set, queryClose returns true without asking, so only two questions are
    // counted.
    wizard.setAppFlag(QStringLiteral("finished"), 1);
    EXPECT_TRUE(wizard.queryClose());
    EXPECT_EQ(asked, 2) << "after a save nothing is asked";
}

TEST_F(WizardFlow, AnAcceptedLicenceIsNotShownAgainForThisVersion)
{
    {
        CMyWizard wizard;
        auto *licence = wizard.pageLicense();
        EXPECT_TRUE(licence->appropriate());
        EXPECT_TRUE(licence->editLicense->toPlainText().startsWith(QStringLiteral("SOFTWARE LICENSE AGREEMENT")));
        EXPECT_EQ(licence->textButtonNext(), QStringLiteral("&Yes"));
        emit licence->wizardNext();
    }
    CMyWizard again;
    EXPECT_FALSE(again.pageLicense()->appropriate());
    // Storing another version under the acceptance key makes the licence page reachable again.
    CSettings().writeEntry(false, CPageLicenseImpl::acceptanceKey(), QStringLiteral("0.0.0.1"));
    CMyWizard newer;
    EXPECT_TRUE(newer.pageLicense()->appropriate()) << "another version asks again";
}

TEST_F(WizardFlow, LicenceFilesAreNamedOnlyByLanguageCodes)
{
    kestrel_test::TempRoot dir;
    // The licence file name holds the language code.
    QFile de(dir.filePath(QStringLiteral("ferrandLicense_de.txt")));
    ASSERT_TRUE(de.open(QIODevice::WriteOnly));
    de.write("Lizenz");
    de.close();
    EXPECT_EQ(CPageLicenseImpl::licenseText(dir.path(), QStringLiteral("de")), QStringLiteral("Lizenz"));
    EXPECT_TRUE(CPageLicenseImpl::licenseText(dir.path(), QStringLiteral("fr")).startsWith(QStringLiteral("SOFTWARE")))
        << "no file: the built-in English text";
    // A code with a path in it is not used as a file name; it falls back to the built-in English
    // text, just like a missing file.
    EXPECT_TRUE(CPageLicenseImpl::licenseText(dir.path(), QStringLiteral("../de")).startsWith(QStringLiteral("SOFTWARE")));
}

TEST_F(WizardFlow, ABootLoaderRowKeepsNextDisabled)
{
    CMyWizard wizard;
    CPageSelectDeviceImpl *select = wizard.pageSelectDevice();
    // The false third argument marks a boot loader, as in the discovery test.
    CKestrelDev bootLoader(QStringLiteral("Kestrel"), QStringLiteral("CP0BOOT"), false);
    select->slotFinderDeviceFound(bootLoader);
    select->deviceView->setCurrentItem(select->deviceView->topLevelItem(0));
    ASSERT_NE(select->currentDevice(), nullptr);
    // The row gives a current device, yet Next stays off and validation fails without trying a
    // log-in.
    EXPECT_FALSE(select->enabledNext());
    EXPECT_FALSE(select->validateNext()) << "no log-in is tried for a boot loader";
    // When the device dies its row goes away, and Next stays off with nothing selected.
    select->slotFinderDeviceDied(bootLoader);
    EXPECT_EQ(select->deviceView->topLevelItemCount(), 0);
    EXPECT_FALSE(select->enabledNext());
}

TEST_F(WizardFlow, OnlyTheSavesOwnAnswerCounts)
{
    CMyWizard wizard;
    CPageSaveImpl *save = wizard.pageSave();
    // A finished GetInfo action does not end the save page; only a SaveConfig outcome does, here a
    // failure, so the page is done without success.
    save->slotActionFinished(CKestrelDev::ActionGetInfo, QString(), QByteArray());
    EXPECT_FALSE(save->isDone()) << "another action's answer is no save";
    save->slotActionFailed(CKestrelDev::ActionSaveConfig, CKestrelDev::ErrorCommunication, QString());
    EXPECT_TRUE(save->isDone());
    EXPECT_FALSE(save->isSuccess());
    // The timeout after a failed save must not set the finished flag.
    save->finishedTimeout();
    EXPECT_FALSE(wizard.hasAppFlag(QStringLiteral("finished")));
}

} // namespace

#include "app/portwiz/pages/pagelistnat.h"
#include "app/portwiz/pages/startup.h"
#include "lib/netcfg/iphostinfo.h"

#include <QProgressBar>

namespace {

TEST_F(WizardFlow, DeleteFailuresListEveryEntryThenReload)
{
    CMyWizard wizard;
    QStringList texts;
    CMessageBox::setHandler([&](CMessageBox &box) {
        texts << box.text();
        return int(QMessageBox::Ok);
    });
    // A host with ";reboot" appended is still listed; the message names each entry as
    // protocol/port, in order, separated by commas.
    CPortDefExList failed{CPortDefEx(80, QStringLiteral("TCP"), QStringLiteral("192.0.2.5;reboot")),
                          CPortDefEx(53, QStringLiteral("UDP"), QStringLiteral("192.0.2.6"))};
    wizard.pageListNat()->slotCliCommandReply(CCliCommand::eDelete, QStringLiteral("198.51.100.1"), failed);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("The NAT Manager failed to delete following ports:\nTCP/80, UDP/53\n")))
        << qPrintable(texts[0]);
}

TEST_F(WizardFlow, AnAuthenticationThatEndsWithoutAnAnswerGivesTheWindowBack)
{
    CMyWizard wizard;
    QStringList texts;
    CMessageBox::setHandler([&](CMessageBox &box) {
        texts << box.text();
        return int(QMessageBox::Ok);
    });
    CKestrelDev device(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
    // The handler has the wizard as parent; after its one failure a second failure must reach no
    // handler.
    auto *handler = new CDevAuthHandler(&wizard, &device);
    int failed = 0;
    QObject::connect(handler, &CDevAuthHandler::authenticationFailed, [&] { ++failed; });
    emit device.actionFailed(CKestrelDev::ActionAuthenticate, CKestrelDev::ErrorTimeout, QString());
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(texts, QStringList{QStringLiteral("Access to the device has failed !")});
    emit device.actionFailed(CKestrelDev::ActionAuthenticate, CKestrelDev::ErrorTimeout, QString());
    EXPECT_EQ(failed, 1) << "the handler is gone after its one outcome";
}

TEST_F(WizardFlow, DiscoveryCountsRoutersOnlyAndMovesOnAtTheTwelfthTick)
{
    // A fake PC address lets discovery run.
    setHostInfoSource([] {
        CIpHostInfo info;
        CIpInterface iface(1);
        iface.addAddress(CIpAddress(QStringLiteral("192.0.2.1/24")));
        info.addInterface(iface);
        return info;
    });
    // The log-in that follows finds no router here; its message is answered.
    CMessageBox::setHandler([](CMessageBox &) { return int(QMessageBox::Ok); });
    CMyWizard wizard;
    wizard.show();
    CPageDiscoverImpl *discover = wizard.pageDiscover();
    wizard.showPage(discover);
    // A boot loader is not counted, and CP2 is found and then dies, so only CP1 remains.
    discover->slotFinderDeviceFound(CKestrelDev(QStringLiteral("Kestrel"), QStringLiteral("CPBOOT"), false));
    EXPECT_TRUE(discover->foundDevices().isEmpty()) << "a boot loader does not count";
    const CKestrelDev router(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
    discover->slotFinderDeviceFound(router);
    discover->slotFinderDeviceFound(CKestrelDev(QStringLiteral("Kestrel"), QStringLiteral("CP2"), true));
    discover->slotFinderDeviceDied(CKestrelDev(QStringLiteral("Kestrel"), QStringLiteral("CP2"), true));
    ASSERT_EQ(discover->foundDevices().size(), 1);
    // Waits up to 20 seconds for the wizard to leave the discovery page by itself; the bar shows
    // 11 at that moment.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return wizard.currentPage() != discover; }, 20000));
    EXPECT_EQ(discover->progressDiscover->value(), 11) << "shown ticks before the move";
    // With one router found, the wizard goes to the select page and still needs authentication for
    // CP1.
    EXPECT_EQ(wizard.currentPage(), static_cast<CWizardPage *>(wizard.pageSelectDevice()))
        << "one router that has not accepted a log-in yet";
    EXPECT_TRUE(wizard.needsAuthentication());
    EXPECT_EQ(wizard.device().id(), QStringLiteral("CP1"));
    // TearDown does not reset the host info source, so it is reset here.
    setHostInfoSource({});
}

} // namespace
