/*
 * Tests the opening pages (welcome, licence, reconfiguration and detected device) and the
 * Authenticate log-in loop. LoginDevice is a FakeDevice whose log-in outcome lives in a LoginState
 * shared through a shared_ptr. Clone copies that pointer, so copies made by the device handler and
 * the test all see the same flags and counts. AnswerLogins installs a prompt hook that fills the
 * password dialog with the next scripted password or cancels it, counting prompts in m_prompts.
 * This fixture builds its own frame from a separate template and registers the intro page forms.
 * TearDown removes the prompt hook before the frame and app go away.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>

#include "setupwiz/app/authenticate.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/intropages.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/tests/page_test.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/tests/message_boxes.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

constexpr UINT kFrameTemplate = 9510;

// A router that asks for "admin"/"pw"; lateAccept lets it in after the first
// refused attempt (an answer that arrived late).
struct LoginState
{
    // Read by IsAuthenticated; set by a correct log-in, or by any log-in when lateAccept is on.
    bool authenticated = false;
    bool lateAccept = false;
    // Counts every Login call, successful or not.
    int logins = 0;
};

class LoginDevice : public FakeDevice
{
public:
    explicit LoginDevice(std::shared_ptr<LoginState> state) : FakeDevice("CP0099"), m_state(std::move(state)) {}
    // The copy shares m_state, so authenticating one copy authenticates them all.
    std::unique_ptr<CDevice> Clone() const override { return std::make_unique<LoginDevice>(*this); }
    bool IsAuthenticated() override { return m_state->authenticated; }
    // Only "admin"/"pw" succeeds. With lateAccept, a wrong password still marks the device
    // authenticated yet throws, imitating an acceptance that arrived after the refusal.
    void Login(const std::string &user, const std::string &password) override
    {
        ++m_state->logins;
        if (user == "admin" && password == "pw") {
            m_state->authenticated = true;
            return;
        }
        if (m_state->lateAccept)
            m_state->authenticated = true;
        throw CDeviceException(CDeviceException::Authentication, "denied");
    }
    std::string GetProductFriendlyName() override { return "Kestrel 240 Pro"; }
    std::string GetBuild() override { return "4.2.7"; }
    std::string GetConfService() override { return "PPPoA"; }
    std::string GetConfRegion() override { return "North"; }
    std::string GetConfProvider() override { return "Example Net"; }
    std::string GetConfDescription() override { return "Home line"; }

private:
    std::shared_ptr<LoginState> m_state;
};

class IntroPagesTest : public wizapp_test::PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        RegisterWizardFrameTemplate(kFrameTemplate);
        RegisterIntroPageForms();
        // A pause of 1 between attempts keeps the multi-attempt log-in cases quick.
        SetLoginRetryPause(1);
    }
    void TearDown() override
    {
        SetLoginPrompt(nullptr);
        m_frame.reset();
        PageTest::TearDown();
    }

    void Open(CWizardPage &page, int id)
    {
        m_frame = std::make_unique<CWizardDlg>(kFrameTemplate, nullptr);
        m_frame->AddPage(&page, id);
        m_frame->SetPlaceholder(1010);
        ASSERT_TRUE(m_frame->Create(kFrameTemplate, nullptr));
    }
    QString ButtonText(int id) const { return static_cast<QPushButton *>(m_frame->GetDlgItem(id))->text(); }

    // The router of the handler, made from the device given.
    std::shared_ptr<CWizDevice> AddRouter(const CDevice &device)
    {
        // The handler wraps the device in a proxy; waiting until it is idle ensures its first
        // queries have finished. A failed wait is only an EXPECT, so the caller may get a null or
        // busy proxy.
        m_app->GetDeviceHandler().OnDeviceFound(device);
        std::shared_ptr<CWizDevice> proxy = m_app->GetDeviceHandler().FindDevice(device.GetId());
        EXPECT_TRUE(proxy && proxy->WaitIdle(10000));
        return proxy;
    }

    // Answers the log-in dialog with the given passwords in turn; an empty
    // list entry cancels.
    void AnswerLogins(std::vector<std::string> passwords, bool save = false)
    {
        m_prompts = 0;
        // The passwords are captured by value, so the hook works after the caller's vector is
        // gone. Attempt i uses passwords[i]; running past the list or meeting an empty entry
        // rejects the dialog. The user name is always "admin", and save drives the 1138 box.
        SetLoginPrompt([this, passwords, save](CPasswordDlg &dialog) {
            // The dialog is created before its controls are looked up, since GetDlgItem needs them
            // built.
            dialog.Create(IDD_PASSWORD, nullptr);
            const size_t i = size_t(m_prompts++);
            if (i >= passwords.size() || passwords[i].empty())
                return int(QDialog::Rejected);
            static_cast<QLineEdit *>(dialog.GetDlgItem(1140))->setText("admin");
            static_cast<QLineEdit *>(dialog.GetDlgItem(1141))->setText(QString::fromStdString(passwords[i]));
            static_cast<QCheckBox *>(dialog.GetDlgItem(1138))->setChecked(save);
            dialog.accept();
            return int(QDialog::Accepted);
        });
    }

    std::unique_ptr<CWizardDlg> m_frame;
    int m_prompts = 0;
};

// ---- Welcome ----

TEST_F(IntroPagesTest, PreReleaseLineOnlyForPreReleaseBuilds)
{
    // No pre-release means no line at all. Otherwise the version follows " Prerelease:v". With the
    // third argument true and language 0x40c, " - 0x40C" in upper-case hex is appended.
    EXPECT_EQ(CPageWelcome::PreReleaseLine(false, "1.2.3.4", true, LANGID_ENGLISH), "");
    EXPECT_EQ(CPageWelcome::PreReleaseLine(true, "1.2.3.4", false, LANGID_ENGLISH), " Prerelease:v1.2.3.4");
    EXPECT_EQ(CPageWelcome::PreReleaseLine(true, "1.2.3.4", true, 0x40c), " Prerelease:v1.2.3.4 - 0x40C");
}

TEST_F(IntroPagesTest, WelcomeTakesTitlesFromTheConfiguration)
{
    // The configuration names an image file that does not exist; the page must still open and take
    // both titles.
    std::ofstream(m_root.filePath("setupwiz.cfg").toStdString())
        << "[setupwiz]\nWelcomeTitle=Hello Kestrel\nWelcomeSubTitle=Set it up.\nAppImage=missing.bmp\n";
    CPageWelcome page;
    Open(page, kPageWelcome);
    EXPECT_EQ(static_cast<QLabel *>(page.GetDlgItem(1018))->text(), "Hello Kestrel");
    EXPECT_EQ(static_cast<QLabel *>(page.GetDlgItem(1178))->text(), "Set it up.");
    EXPECT_TRUE(page.HasWhiteBackground());
    EXPECT_EQ(page.OnWizardNext(), 0);
}

// ---- Licence ----

TEST_F(IntroPagesTest, LicenceTurnsButtonsIntoYesNoAndBackEitherWay)
{
    CPageLicense page;
    Open(page, kPageLicense);
    EXPECT_TRUE(static_cast<QPlainTextEdit *>(page.GetDlgItem(1166))->toPlainText().startsWith("KESTREL SOFTWARE"));
    // While the licence is shown, Next and Cancel read Yes and No; both accepting and going back
    // restore their usual texts.
    EXPECT_EQ(ButtonText(ID_WIZNEXT), "&Yes");
    EXPECT_EQ(ButtonText(ID_CANCEL), "&No");
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_EQ(ButtonText(ID_WIZNEXT), "&Next >");
    EXPECT_EQ(ButtonText(ID_CANCEL), "&Cancel");
    page.OnSetActive();
    page.OnWizardBack();
    EXPECT_EQ(ButtonText(ID_WIZNEXT), "&Next >");
    EXPECT_EQ(ButtonText(ID_CANCEL), "&Cancel");
}

// ---- Reconfiguration ----

TEST_F(IntroPagesTest, ReconfigOffersOnlyReconfigurationForHostSetupNone)
{
    FakeDevice router("CPR");
    // A HOST_SETUP of "none" allows only full reconfiguration: 1078 is disabled, 1077 is
    // preselected, and Next clears m_lanOnly.
    router.info["HOST_SETUP"] = "none";
    m_app->SetActiveDevice(AddRouter(router));
    CPageReconfig page;
    Open(page, kPageReconfig);
    EXPECT_FALSE(page.GetDlgItem(1078)->isEnabled());
    EXPECT_TRUE(static_cast<QRadioButton *>(page.GetDlgItem(1077))->isChecked());
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_FALSE(m_app->m_lanOnly);
}

TEST_F(IntroPagesTest, ReconfigChangedChoiceForgetsThePcSettings)
{
    FakeDevice router("CPR");
    router.info["HOST_SETUP"] = "user";
    m_app->SetActiveDevice(AddRouter(router));
    CPageReconfig page;
    Open(page, kPageReconfig);
    EXPECT_EQ(static_cast<QLabel *>(page.GetDlgItem(1160))->text().toStdString(), LoadLocalString(13100));
    // For "user", the page explains itself with 13100 and starts on the LAN-only choice.
    EXPECT_TRUE(static_cast<QRadioButton *>(page.GetDlgItem(1078))->isChecked());

    // A host configuration is stored so the test can see whether Next keeps or drops it.
    m_app->SetHostConfig(CAdapterInfo());
    EXPECT_EQ(page.OnWizardNext(), 0); // unchanged: LAN only, PC settings kept
    EXPECT_TRUE(m_app->m_lanOnly);
    EXPECT_NE(m_app->GetHostConfig(), nullptr);

    // Changing the choice away from LAN only clears m_lanOnly and discards the stored PC settings.
    static_cast<QRadioButton *>(page.GetDlgItem(1077))->setChecked(true);
    EXPECT_EQ(page.OnWizardNext(), 0);
    EXPECT_FALSE(m_app->m_lanOnly);
    EXPECT_EQ(m_app->GetHostConfig(), nullptr);
}

// ---- Detected device and log-in ----

TEST_F(IntroPagesTest, DevicePageShowsFactoryDefaultsOrPasswordProtected)
{
    auto state = std::make_shared<LoginState>();
    // While authenticated, the page shows name, id, address and a configuration summary; "PPPoA"
    // comes from the device's service.
    state->authenticated = true;
    AddRouter(LoginDevice(state));
    CPageDevice page;
    Open(page, kPageDevice);
    page.OnSetActive();
    auto text = [&](int id) { return static_cast<QLineEdit *>(page.GetDlgItem(id))->text(); };
    EXPECT_EQ(text(1140), "Kestrel 240 Pro");
    EXPECT_EQ(text(1141), "CP0099");
    EXPECT_EQ(text(1200), "192.0.2.2");
    EXPECT_EQ(static_cast<QPlainTextEdit *>(page.GetDlgItem(1177))->toPlainText(), "Factory Defaults\nPPPoA");

    // Once the device is not authenticated, calling OnSetActive again replaces the address, 1143
    // and the summary with "-" and "Password Protected".
    state->authenticated = false;
    page.OnSetActive();
    EXPECT_EQ(text(1200), "-");
    EXPECT_EQ(text(1143), "-");
    EXPECT_EQ(static_cast<QPlainTextEdit *>(page.GetDlgItem(1177))->toPlainText(), "Password Protected");
}

TEST_F(IntroPagesTest, LoginLoopOutcomes)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> passwords;
        bool lateAccept;
        bool success;
        int prompts;
        bool denied; // 10004 shown
    } cases[] = {
        {"first try", {"pw"}, false, true, 1, false},
        {"second try", {"bad", "pw"}, false, true, 2, false},
        {"four failures", {"a", "b", "c", "d", "pw"}, false, false, 4, true},
        {"cancelled", {"bad", ""}, false, false, 2, false},
        {"authenticated after a failure", {"bad"}, true, true, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes->shown.clear();
        auto state = std::make_shared<LoginState>();
        state->lateAccept = c.lateAccept;
        // The proxy is built straight from the device, without the handler, so each case starts
        // with a fresh LoginState.
        CWizDevice device{LoginDevice(state)};
        AnswerLogins(c.passwords);
        int refreshed = 0;
        EXPECT_EQ(Authenticate(device, nullptr, [&] { ++refreshed; }), c.success);
        EXPECT_EQ(m_prompts, c.prompts);
        // The refresh callback runs once, and only when authentication succeeds.
        EXPECT_EQ(refreshed, c.success ? 1 : 0);
        const std::vector<std::string> texts = m_boxes->Texts();
        EXPECT_EQ(texts == std::vector<std::string>{LoadLocalString(10004)}, c.denied);
        if (!c.denied) {
            EXPECT_TRUE(texts.empty());
        }
    }
}

TEST_F(IntroPagesTest, DeviceNextLogsInThenStaysAndSavesThePassword)
{
    auto state = std::make_shared<LoginState>();
    AddRouter(LoginDevice(state));
    CPageDevice page;
    Open(page, kPageDevice);
    page.OnSetActive();
    AnswerLogins({"pw"}, true);
    // Next on an unauthenticated device runs the log-in and then stays on the page (-1) with the
    // details refreshed. The checked save box stores "admin:pw" under the device id.
    EXPECT_EQ(page.OnWizardNext(), -1);
    ASSERT_TRUE(m_app->GetActiveDevice());
    EXPECT_EQ(m_app->GetActiveDevice()->GetId(), "CP0099");
    EXPECT_EQ(static_cast<QLineEdit *>(page.GetDlgItem(1140))->text(), "Kestrel 240 Pro");
    std::string saved;
    ASSERT_TRUE(ReadSavedPassword("CP0099", &saved));
    EXPECT_EQ(saved, "admin:pw");
    EXPECT_EQ(page.OnWizardNext(), 0); // now authenticated: on to the next page
}

TEST_F(IntroPagesTest, DeviceNextWithoutRouterStays)
{
    CPageDevice page;
    Open(page, kPageDevice);
    // With no router found, Next has nothing to log in to and keeps the wizard here.
    EXPECT_EQ(page.OnWizardNext(), -1);
}

} // namespace
