// The NAT manager from discovery to save against the simulated router (its
// MDAP side with a password, its CLI over FTP), in a network namespace of its
// own: the log-in prompt comes without a click, three wrong passwords end in
// the failure message, the NAT list is changed through every button with the
// router's table checked after each, a late save leads to the failed page
// and Back saves again.
#include "app/portwiz/pages/formaddport.h"
#include "app/portwiz/pages/mywizard.h"
#include "app/portwiz/pages/pagelicense.h"
#include "app/portwiz/pages/pagelistnat.h"
#include "app/portwiz/pages/pagesave.h"
#include "app/portwiz/pages/pageselectdevice.h"
#include "app/portwiz/pages/startup.h"
#include "app/portwiz/portmap/portmaps.h"
#include "app/portwiz/tests/e2e_support.h"
#include "lib/framework/application.h"
#include "lib/widgets/comwidgets/deviceview.h"
#include "lib/widgets/comwidgets/enterpassworddlg.h"
#include "lib/widgets/comwidgets/ipaddresscontrol.h"
#include "lib/widgets/comwidgets/messagebox.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace portwiz_test;
using kestrel_test::waitFor;

namespace {

// A password prompt answered with these credentials.
ModalAnswerer::Step typeCredentials(const QString &user, const QString &password, int *prompts)
{
    // Counts every password prompt it answers. It checks the title and that the save-password
    // option is hidden, fills both fields and clicks OK.
    return [=](QWidget *modal) {
        auto *dialog = qobject_cast<CEnterPasswordDlg *>(modal);
        if (!dialog)
            return false;
        ++*prompts;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Enter Kestrel password"));
        EXPECT_FALSE(dialog->saveOption()->isVisible()) << "the program saves no password";
        dialog->editUser()->setText(user);
        dialog->editPassword()->setText(password);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        return true;
    };
}

// The add-port dialog filled in by `fill`, then Add.
ModalAnswerer::Step addPort(std::function<void(CFormAddPortImpl *)> fill)
{
    // `fill` runs before the Add check, so it must leave the dialog complete enough for Add to be
    // enabled.
    return [=](QWidget *modal) {
        auto *dialog = qobject_cast<CFormAddPortImpl *>(modal);
        if (!dialog)
            return false;
        fill(dialog);
        EXPECT_TRUE(dialog->btnAdd->isEnabled());
        QTest::mouseClick(dialog->btnAdd, Qt::LeftButton);
        return true;
    };
}

// One "cell|cell|..." string per top-level row, over all columns, so a row can be matched whole.
QStringList rows(QTreeWidget *view)
{
    QStringList list;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < view->columnCount(); ++c)
            cells << view->topLevelItem(i)->text(c);
        list << cells.join(QLatin1Char('|'));
    }
    return list;
}

// Matches the first column exactly and returns the first such row, or null.
QTreeWidgetItem *rowStartingWith(QTreeWidget *view, const QString &first)
{
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        if (view->topLevelItem(i)->text(0) == first)
            return view->topLevelItem(i);
    return nullptr;
}

class PortwizEndToEnd : public kestrel_test::TempRootTest
{
protected:
    // Lets the test take the program's own sources from the wire for the two named parts, once for
    // the whole suite.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kpa", "kpb"}); }
    void SetUp() override
    {
        // Every message box is recorded and answered OK at once, so no box blocks the test and
        // each text can be checked later.
        CMessageBox::setHandler([this](CMessageBox &box) {
            messages << box.text();
            return int(QMessageBox::Ok);
        });
        // Replaces the global port map with the copy in the binaries folder, so the application
        // names the test picks exist.
        delete g_portMaps;
        g_portMaps = new CPortMaps(kestrel_test::binDir() + QStringLiteral("/ApplPortMaps.xml"));
        ASSERT_EQ(g_portMaps->getStatus(), CPortMaps::eMapLoaded);
    }
    void TearDown() override { CMessageBox::setHandler({}); }

    // The router's NAT table as the simulator reports it, read over its own connection.
    QString table() { return routerCli(QStringLiteral("nat list"), router->password()).join(QLatin1Char('\n')); }
    bool settle(CPageListNatImpl *page)
    {
        // Waits up to 30 s for the page to be idle and without a communication failure. A failure
        // keeps the condition false until the bound, so the result is false.
        return waitFor([&] { return !page->isBusy() && !page->communicationFailed(); }, 30000) && !page->isBusy();
    }

    std::unique_ptr<RouterProcesses> router;
    QStringList messages;
};

TEST_F(PortwizEndToEnd, FromDiscoveryToSaveWithEveryChangeOnTheRouter)
{
    // "--late-saves 1" goes to the MDAP simulator; the end of this test expects the first save to
    // land on the failed page.
    router = std::make_unique<RouterProcesses>(m_root.path(), QStringList{QStringLiteral("--late-saves"),
                                                                          QStringLiteral("1")});
    QString why;
    ASSERT_TRUE(router->start(&why)) << qPrintable(why);

    CMyWizard wizard;
    // The startup check must pass before any page is shown.
    ASSERT_TRUE(checkStartup(&wizard, false));
    wizard.show();
    saveScreenshot(&wizard, QStringLiteral("e2e-01-welcome"));
    wizard.slotNext();
    ASSERT_EQ(wizard.currentPage(), static_cast<CWizardPage *>(wizard.pageLicense()));
    wizard.slotNext(); // "&Yes"

    // One router that wants a password: the prompt comes by itself. Three
    // wrong answers end in the failure message.
    int prompts = 0;
    ModalAnswerer answers;
    // Three wrong passwords are queued before the prompts appear, since the selection page opens
    // the prompt by itself.
    for (int i = 0; i < 3; ++i)
        answers.add(typeCredentials(kUser, QStringLiteral("wrong%1").arg(i), &prompts));
    // On timeout the message reports the prompts seen, the current page and the collected
    // messages.
    ASSERT_TRUE(waitFor([&] { return answers.done(); }, 60000))
        << "prompts seen: " << prompts << ", page " << qPrintable(wizard.currentPage()->objectName()) << ", "
        << qPrintable(messages.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }, 20000));
    // Exactly three prompts: the wizard stops asking after the third refusal.
    EXPECT_EQ(prompts, 3);
    EXPECT_EQ(messages.takeFirst(), QStringLiteral("Access to the device has failed !"));
    auto *select = wizard.pageSelectDevice();
    ASSERT_EQ(wizard.currentPage(), static_cast<CWizardPage *>(select));
    // After the failure the wizard must take input again and still list the one discovered router.
    EXPECT_TRUE(wizard.isInputEnabled()) << "the wizard is usable again";
    EXPECT_EQ(select->deviceView->topLevelItemCount(), 1);
    saveScreenshot(&wizard, QStringLiteral("e2e-02-select-device"));

    // Next tries again; the right password leads straight to the NAT list.
    answers.add(typeCredentials(kUser, router->password(), &prompts));
    // Next must be enabled with the router still selected, or slotNext() would do nothing.
    ASSERT_TRUE(select->enabledNext());
    wizard.slotNext();
    auto *nat = wizard.pageListNat();
    ASSERT_TRUE(waitFor([&] { return wizard.currentPage() == static_cast<CWizardPage *>(nat); }, 30000));
    // The fourth prompt is the right password; no further prompt follows before the NAT list.
    EXPECT_EQ(prompts, 4);
    EXPECT_EQ(wizard.device().localAddressText(), kRouter);
    ASSERT_TRUE(settle(nat)) << qPrintable(messages.join(QLatin1Char('\n')));
    // The page title ends with the router's id in brackets, the same id given to the simulator
    // with --ant-id.
    EXPECT_TRUE(nat->title().endsWith(QStringLiteral("(CP0123ABCD)")));
    EXPECT_EQ(nat->lvPorts->topLevelItemCount(), 0);

    // Basic: an application to this PC.
    answers.add(addPort([](CFormAddPortImpl *d) {
        d->cboApplication->setCurrentText(QStringLiteral("Web server"));
        d->edtServer->setText(kPc);
    }));
    // The add dialog is modal, so the queued step answers it while the click is still inside it.
    // That is why done() is checked right after.
    QTest::mouseClick(nat->btnAdd, Qt::LeftButton);
    ASSERT_TRUE(answers.done());
    ASSERT_TRUE(settle(nat));
    // The row is name, server and an empty warning column.
    EXPECT_EQ(rows(nat->lvApplications), QStringList{QStringLiteral("Web server|192.0.2.1|")});
    EXPECT_TRUE(table().contains(QStringLiteral("192.0.2.1:80"))) << qPrintable(table());
    saveScreenshot(&wizard, QStringLiteral("e2e-03-nat-list-basic"));

    // Advanced: one port of a two-port application, which then needs Fix.
    nat->tabView->setCurrentWidget(nat->tabAdvanced);
    // The dialog must open on the tab shown by the page; the step fills protocol, port and server
    // by hand.
    answers.add(addPort([](CFormAddPortImpl *d) {
        EXPECT_EQ(d->TabWidget->currentWidget(), d->tabAdvanced) << "opens on the page's tab";
        d->cboProtocol->setCurrentText(QStringLiteral("UDP"));
        d->edtPort->setText(QStringLiteral("53"));
        d->edtServer2->setText(QStringLiteral("192.0.2.53"));
    }));
    QTest::mouseClick(nat->btnAdd, Qt::LeftButton);
    ASSERT_TRUE(settle(nat));
    EXPECT_TRUE(rows(nat->lvPorts).contains(QStringLiteral("53|UDP|192.0.2.53|")))
        << qPrintable(rows(nat->lvPorts).join(QLatin1Char('\n')));
    EXPECT_TRUE(table().contains(QStringLiteral("192.0.2.53:53")));
    saveScreenshot(&wizard, QStringLiteral("e2e-04-nat-list-advanced"));

    nat->tabView->setCurrentWidget(nat->tabBasic);
    // With Show all on, the list keeps applications with only some ports set, so DNS server shows
    // with its warning after one port.
    nat->chkShowAll->setChecked(true);
    QTreeWidgetItem *dns = rowStartingWith(nat->lvApplications, QStringLiteral("DNS server"));
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ(dns->text(2), QStringLiteral("Warning: Not all ports configured"));
    nat->lvApplications->setCurrentItem(dns);
    ASSERT_TRUE(nat->btnFix->isVisible());
    saveScreenshot(&wizard, QStringLiteral("e2e-05-nat-list-fix"));
    // Fix adds the DNS server ports still missing, which clears the warning.
    QTest::mouseClick(nat->btnFix, Qt::LeftButton);
    ASSERT_TRUE(settle(nat));
    dns = rowStartingWith(nat->lvApplications, QStringLiteral("DNS server"));
    ASSERT_NE(dns, nullptr);
    EXPECT_EQ(dns->text(2), QString()) << "both ports now";
    // Either form of the table is accepted: a line with both protocols or two lines for the same
    // address and port.
    EXPECT_TRUE(table().contains(QStringLiteral("6 192.0.2.53:53")) || table().count(QStringLiteral("192.0.2.53:53")) == 2)
        << qPrintable(table());

    // The default inbound host: set, then deleted ("addr=0").
    answers.add(addPort([](CFormAddPortImpl *d) {
        // The default inbound host has a tab of its own in the add dialog and shows as a row of
        // its own in the list.
        d->TabWidget->setCurrentWidget(d->tabDefInbServer);
        d->edtServer3->setText(QStringLiteral("192.0.2.7"));
    }));
    QTest::mouseClick(nat->btnAdd, Qt::LeftButton);
    ASSERT_TRUE(settle(nat));
    EXPECT_NE(rowStartingWith(nat->lvApplications, QStringLiteral("Default inbound host")), nullptr);
    // The simulator's "nat defserver" reply must name the address after Add and must not after
    // Delete.
    EXPECT_TRUE(routerCli(QStringLiteral("nat defserver"), router->password()).join(' ').contains(QStringLiteral("192.0.2.7")));
    nat->lvApplications->setCurrentItem(rowStartingWith(nat->lvApplications, QStringLiteral("Default inbound host")));
    ASSERT_TRUE(nat->btnDelete->isEnabled());
    QTest::mouseClick(nat->btnDelete, Qt::LeftButton);
    ASSERT_TRUE(settle(nat));
    EXPECT_EQ(rowStartingWith(nat->lvApplications, QStringLiteral("Default inbound host")), nullptr);
    EXPECT_FALSE(routerCli(QStringLiteral("nat defserver"), router->password()).join(' ').contains(QStringLiteral("192.0.2.7")));

    // Delete an application: all its entries go.
    nat->lvApplications->setCurrentItem(rowStartingWith(nat->lvApplications, QStringLiteral("DNS server")));
    QTest::mouseClick(nat->btnDelete, Qt::LeftButton);
    ASSERT_TRUE(settle(nat));
    EXPECT_EQ(rowStartingWith(nat->lvApplications, QStringLiteral("DNS server")), nullptr);
    EXPECT_FALSE(table().contains(QStringLiteral(":53")));
    EXPECT_TRUE(table().contains(QStringLiteral("192.0.2.1:80")));
    // No message box may have appeared during any of the changes.
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(QLatin1Char('\n')));

    // The first save is answered late: the failed page, then Back saves again.
    wizard.slotNext();
    auto *save = wizard.pageSave();
    ASSERT_EQ(wizard.currentPage(), static_cast<CWizardPage *>(save));
    saveScreenshot(&wizard, QStringLiteral("e2e-06-save"));
    // The first save is answered late, so within 10 s the wizard leaves the save page for the
    // failed page.
    ASSERT_TRUE(waitFor([&] { return wizard.currentPage() != static_cast<CWizardPage *>(save); }, 10000));
    ASSERT_EQ(wizard.currentPage(), static_cast<CWizardPage *>(wizard.pageFailed()));
    EXPECT_FALSE(wizard.hasAppFlag(QStringLiteral("finished")));
    // The failed page offers no way forward; Back is the only way to retry.
    EXPECT_FALSE(wizard.nextButton()->isEnabled());
    saveScreenshot(&wizard, QStringLiteral("e2e-07-failed"));
    // Going Back to the save page starts the save again, which now reaches the completion page.
    wizard.slotBack();
    ASSERT_EQ(wizard.currentPage(), static_cast<CWizardPage *>(save));
    ASSERT_TRUE(waitFor([&] { return wizard.currentPage() != static_cast<CWizardPage *>(save); }, 10000));
    ASSERT_EQ(wizard.currentPage(), static_cast<CWizardPage *>(wizard.pageCompletion()));
    EXPECT_TRUE(wizard.hasAppFlag(QStringLiteral("finished")));
    saveScreenshot(&wizard, QStringLiteral("e2e-08-completion"));
    EXPECT_TRUE(wizard.finishButton()->isEnabled());
    // After a saved configuration, Back is off and Finish closes the wizard without a confirmation
    // box.
    EXPECT_FALSE(wizard.backButton()->isEnabled());
    QTest::mouseClick(wizard.finishButton(), Qt::LeftButton);
    EXPECT_FALSE(wizard.isVisible()) << "closes without a question after the save";
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(QLatin1Char('\n')));
}

} // namespace
