// The password window's flows against a fake interface object and a fake
// data collector that answers the log-in.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>

#include <atomic>

#include "gui/common/tests/fake_ngui.h"
#include "gui/systray/tuvopassworddialog.h"
#include "ngui/tuvonguiitfc.h"

using gui_test::answer;
using gui_test::FakeDcProxy;
using gui_test::FakeNgui;

namespace {

// The key the check reads to learn the verdict, built from the type and serial the fixture sets
// for A1.
const QString s_sAccess = "Dc.KR240.A1.Authentication.Access";

class PasswordDialogTest : public ::testing::Test
{
protected:
    // Every test starts with A1 as the active device in the password_protected state, and reads go
    // through the fake proxy.
    PasswordDialogTest()
    {
        m_Ngui.setClient(&m_Proxy);
        m_Ngui.set("Gui.Device.A1.Type", "KR240");
        m_Ngui.set("Gui.Device.A1.State", "password_protected");
        m_Ngui.set("Gui.Device.Active", "A1");
        // The retry bound is shared by all dialogs, so it is raised here for slow runs and set
        // back to 0 in the destructor.
        CTuvoPasswordDialog::setRetryBoundMs(20000);
    }
    ~PasswordDialogTest() override
    {
        // Releasing the semaphore first lets any read held in tryAcquire return at once, so
        // tearing down the dialog does not wait out each read's timeout.
        m_Release.release(1000);
        m_pDialog.reset();
        CTuvoPasswordDialog::setRetryBoundMs(0);
    }
    // Widget id "5"; the dialog's own requests therefore go through "Gui.Widget.5.Sink".
    void make() { m_pDialog = std::make_unique<CTuvoPasswordDialog>("5", &m_Ngui); }
    // Access answers the verdict once the credentials are written.
    void answerAccess(const QString &rsVerdict)
    {
        // The first read of each check comes before the write.
        m_Proxy.setGet([this, rsVerdict](const QString &rsName) {
            EXPECT_EQ(rsName, s_sAccess);
            // Reads alternate: even-numbered ones see UnknownAccess and odd ones the verdict. For
            // the second check, read 2 gets UnknownAccess and read 3 the verdict. The counter is
            // atomic because the reads come from the check's thread.
            const bool bWritten = m_iReads++ % 2 == 1;
            return answer("Access", bWritten ? rsVerdict : QStringLiteral("UnknownAccess"));
        });
    }
    void login(const QString &rsUser, const QString &rsPassword)
    {
        m_pDialog->userEdit()->setText(rsUser);
        m_pDialog->passwordEdit()->setText(rsPassword);
        // Clicking OK is what starts the check, so the edits must be filled first.
        m_pDialog->okButton()->click();
    }
    // Runs the event loop until the check is over (bounded).
    bool waitChecked()
    {
        QElapsedTimer timer;
        timer.start();
        // Events are pumped so results posted by the check thread reach the dialog; after 30
        // seconds it gives up, and the return value then reports the check still running.
        while (m_pDialog->checking() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !m_pDialog->checking();
    }
    std::vector<QString> creates() const { return m_Ngui.writesTo("Ngui.Gui.Widget.Create"); }
    std::vector<QString> destroys() const { return m_Ngui.writesTo("Ngui.Gui.Widget.Destroy"); }

    FakeNgui m_Ngui;
    FakeDcProxy m_Proxy;
    QSemaphore m_Release;
    std::atomic<int> m_iReads{0};
    std::unique_ptr<CTuvoPasswordDialog> m_pDialog;
};

TEST_F(PasswordDialogTest, OkFollowsTheEdits)
{
    // With no saved pair both edits start empty, so OK starts disabled.
    m_Ngui.setMissing("Settings.PasswordList.A1");
    make();
    EXPECT_EQ(m_pDialog->windowTitle(), "Enter Password - Tuvo Assistant");
    EXPECT_EQ(m_pDialog->typeLabel()->text(), "KR240");
    EXPECT_EQ(m_pDialog->serialLabel()->text(), "A1");
    EXPECT_FALSE(m_pDialog->okButton()->isEnabled());
    EXPECT_TRUE(m_pDialog->cancelButton()->isDefault());
    EXPECT_TRUE(m_pDialog->saveBox()->isChecked());
    // Each edit alone is enough: text in either one enables OK and makes it the default, and
    // clearing it hands the default back to Cancel.
    for (QLineEdit *pEdit : {m_pDialog->userEdit(), m_pDialog->passwordEdit()}) {
        pEdit->setText("x");
        EXPECT_TRUE(m_pDialog->okButton()->isEnabled());
        EXPECT_TRUE(m_pDialog->okButton()->isDefault());
        pEdit->clear();
        EXPECT_FALSE(m_pDialog->okButton()->isEnabled());
        EXPECT_TRUE(m_pDialog->cancelButton()->isDefault());
    }
    EXPECT_EQ(m_pDialog->passwordEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(PasswordDialogTest, SavedValues)
{
    // A saved value is user and password joined by a tab; without a tab it is the user alone, and
    // a leading tab means the password alone.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"admin\tpw", "admin", "pw"}, {"admin", "admin", ""}, {"\tpw", "", "pw"}, {"", "", ""}};
    for (const auto &[sSaved, sUser, sPassword] : cases) {
        m_Ngui.set("Settings.PasswordList.A1", sSaved);
        // make() replaces the previous dialog, so each case reads the setting afresh.
        make();
        EXPECT_EQ(m_pDialog->userEdit()->text(), sUser) << sSaved.toStdString();
        EXPECT_EQ(m_pDialog->passwordEdit()->text(), sPassword) << sSaved.toStdString();
    }
}

TEST_F(PasswordDialogTest, AccessGrantedSavesAndReopensTheStatus)
{
    m_Ngui.set("Settings.PasswordList.A1", "");
    answerAccess("TRUE");
    make();
    login("admin", "s3cret");
    // While checking, the edits are locked but Cancel stays usable.
    EXPECT_FALSE(m_pDialog->userEdit()->isEnabled());
    EXPECT_TRUE(m_pDialog->cancelButton()->isEnabled()) << "never trapped while checking";
    ASSERT_TRUE(waitChecked());
    // On a grant the pair is saved with a tab between user and password, the device state is set
    // to disconnected, the status window is reopened in bypass form through this window's sink,
    // and this window destroys itself.
    EXPECT_EQ(m_Ngui.value("Settings.PasswordList.A1"), "admin\ts3cret");
    EXPECT_EQ(m_Ngui.writesTo("Gui.Device.A1.State").back(), "disconnected");
    EXPECT_EQ(creates(), std::vector<QString>{m_Ngui.createXml("Status", "show_status_bypass", "Gui.Widget.5.Sink")});
    EXPECT_EQ(destroys(), std::vector<QString>{m_Ngui.destroyXml("5", "")});
    // Credentials go to the data collector in this order, the user before the password.
    EXPECT_EQ(m_Proxy.setCalls(), (QStringList{"Dc.KR240.A1.Authentication.UserInfo.UserName=admin",
                                               "Dc.KR240.A1.Authentication.UserInfo.Password=s3cret"}));
}

TEST_F(PasswordDialogTest, UncheckedBoxSavesNothing)
{
    m_Ngui.set("Settings.PasswordList.A1", "old\tpair");
    answerAccess("TRUE");
    make();
    // With the box unchecked the older saved pair is left alone, but the status window is still
    // reopened once.
    m_pDialog->saveBox()->setChecked(false);
    login("admin", "new");
    ASSERT_TRUE(waitChecked());
    EXPECT_EQ(m_Ngui.value("Settings.PasswordList.A1"), "old\tpair");
    EXPECT_EQ(creates().size(), 1u);
}

TEST_F(PasswordDialogTest, ThreeRefusalsEndIt)
{
    m_Ngui.set("Settings.PasswordList.A1", "");
    answerAccess("FALSE");
    make();
    // Each refusal unlocks the edits for another try; the third refusal destroys the window
    // without reopening the status window or saving anything.
    for (int i = 1; i <= 3; ++i) {
        login("admin", "wrong");
        ASSERT_TRUE(waitChecked());
        EXPECT_EQ(m_pDialog->refusals(), i);
        EXPECT_EQ(destroys().size(), i == 3 ? 1u : 0u) << i;
        if (i < 3) {
            EXPECT_TRUE(m_pDialog->userEdit()->isEnabled());
            EXPECT_FALSE(m_pDialog->userEdit()->isReadOnly());
            EXPECT_TRUE(m_pDialog->okButton()->isEnabled());
        }
    }
    EXPECT_TRUE(creates().empty()) << "the status window is not reopened";
    EXPECT_EQ(m_Ngui.value("Settings.PasswordList.A1"), "");
}

TEST_F(PasswordDialogTest, CancelWhileCheckingStopsTheCheck)
{
    m_Ngui.set("Settings.PasswordList.A1", "");
    // Access never decides; the data collector holds each read until released.
    m_Proxy.setGet([this](const QString &) {
        // Each read waits up to 50 ms on the semaphore, which keeps the check running long enough
        // for Cancel to land mid-check.
        m_Release.tryAcquire(1, 50);
        return answer("Access", "UnknownAccess");
    });
    make();
    login("admin", "pw");
    ASSERT_TRUE(m_pDialog->checking());
    m_pDialog->cancelButton()->click();
    // Cancel stops the check but leaves the window until the thread has ended; the destroy request
    // comes only after the held reads are released.
    EXPECT_TRUE(destroys().empty()) << "the window waits for the thread";
    m_Release.release(1000);
    ASSERT_TRUE(waitChecked());
    EXPECT_EQ(destroys(), std::vector<QString>{m_Ngui.destroyXml("5", "")});
    EXPECT_TRUE(creates().empty());
}

TEST_F(PasswordDialogTest, DestroyedWhileCheckingWaitsForTheThread)
{
    m_Ngui.set("Settings.PasswordList.A1", "");
    m_Proxy.setGet([this](const QString &) {
        m_Release.tryAcquire(1, 20);
        return answer("Access", "UnknownAccess");
    });
    make();
    login("admin", "pw");
    ASSERT_TRUE(m_pDialog->checking());
    // The destructor must stop and join the thread; processEvents afterwards would run any event
    // still queued for the freed window.
    m_pDialog.reset(); // stops and waits; nothing is posted to a freed window
    QCoreApplication::processEvents();
}

TEST_F(PasswordDialogTest, StateWithoutPasswordMeansGranted)
{
    m_Ngui.set("Settings.PasswordList.A1", "");
    answerAccess("FALSE");
    make();
    // A state change while the window waits for input does not close it.
    m_Ngui.set("Gui.Device.A1.State", "connected");
    EXPECT_TRUE(destroys().empty()) << "waiting for input, the window stays";
    login("admin", "x");
    ASSERT_TRUE(waitChecked());
    // Even with a FALSE verdict the status window reopens: once the device state no longer says
    // password_protected, the check counts as granted.
    EXPECT_EQ(creates(), std::vector<QString>{m_Ngui.createXml("Status", "show_status_bypass", "Gui.Widget.5.Sink")});
}

TEST_F(PasswordDialogTest, AnotherDeviceClosesIt)
{
    make();
    // Only a change to another known serial closes the window: "<unknown/>" and a return to A1
    // leave it open.
    m_Ngui.set("Gui.Device.Active", "<unknown/>");
    EXPECT_TRUE(destroys().empty());
    m_Ngui.set("Gui.Device.Active", "A1");
    EXPECT_TRUE(destroys().empty());
    m_Ngui.set("Gui.Device.Active", "B2");
    EXPECT_EQ(destroys(), std::vector<QString>{m_Ngui.destroyXml("5", "")});
}

TEST_F(PasswordDialogTest, DeviceTextsArePlain)
{
    m_Ngui.set("Gui.Device.<i>x</i>.Type", "<b>KR240</b>");
    m_Ngui.set("Gui.Device.Active", "<i>x</i>");
    make();
    // Both labels are plain text, so markup in a device's type or serial shows as written.
    EXPECT_EQ(m_pDialog->typeLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(m_pDialog->serialLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(m_pDialog->serialLabel()->text(), "<i>x</i>");
}

} // namespace
