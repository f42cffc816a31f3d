/*
 * Exercises the wizard's dialogs without a screen through the PageTest fixture. Each test builds a
 * dialog from its registered form, fills controls by id, drives accept or OnOK, and then checks
 * the dialog's result, the message box texts captured in m_boxes, and the saved-password values
 * under the current user's registry key. PasswordDevice records every password change in a shared
 * PasswordLog, so the test still sees the call when the device it handed over has been cloned.
 * Some tests change process-wide settings such as the reboot tick interval or the LANGUAGE
 * variable, and they put them back before they end.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <mutex>
#include <set>

#include "platform/protect/protect.h"
#include "platform/registry/registry_key.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/tests/page_test.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

// A router whose password change is recorded and may fail.
struct PasswordLog
{
    // Holds one (old, new) pair per SystemSetPassword call, in call order. The pair is added
    // before any failure is thrown, so a refused change still counts as sent.
    std::vector<std::pair<std::string, std::string>> calls;
    // A nonzero value makes SystemSetPassword throw CDeviceException with this code after
    // recording the call. Zero lets the change succeed.
    int failWith = 0;
};

class PasswordDevice : public FakeDevice
{
public:
    explicit PasswordDevice(std::shared_ptr<PasswordLog> log) : FakeDevice("CP0042"), m_log(std::move(log)) {}
    // The copy gets the same shared_ptr, so every clone writes into the one log that the test
    // reads.
    std::unique_ptr<CDevice> Clone() const override { return std::make_unique<PasswordDevice>(*this); }
    void SystemSetPassword(const std::string &oldPassword, const std::string &newPassword) override
    {
        m_log->calls.emplace_back(oldPassword, newPassword);
        if (m_log->failWith)
            throw CDeviceException(m_log->failWith, "refused");
    }

private:
    // Shared by the test and by all clones of this device.
    std::shared_ptr<PasswordLog> m_log;
};

class DialogTest : public wizapp_test::PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        RegisterDialogForms();
        // The pause is class-wide, so setting it here covers every CSetPasswordDlg created in
        // these tests.
        CSetPasswordDlg::SetErrorPause(1);
    }

    // The cast is unchecked, so the id must name a QLineEdit in the loaded form.
    static QLineEdit *Edit(const CDialogLocal &d, int id) { return static_cast<QLineEdit *>(d.GetDlgItem(id)); }
    // Tests clear m_boxes->shown before each table case, so this holds only the messages shown for
    // that case.
    std::vector<std::string> Texts() const { return m_boxes->Texts(); }
    static QCheckBox *Check(const CDialogLocal &d, int id) { return static_cast<QCheckBox *>(d.GetDlgItem(id)); }

    // The sealed bytes as stored, "" when there is no value.
    static std::string RawValue(const std::string &serial)
    {
        registry::KeyHolder key;
        // This must be the key the dialog code writes to. If it is not, RawValue returns "" and
        // the assertions that expect a stored value fail.
        const std::string path = "SOFTWARE\\Kestrel\\Setup Wizard\\4.2\\Passwords";
        if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return std::string();
        // A type of 0 means the value is absent, which is treated the same as a missing key.
        const DWORD type = registry::valueType(key.get(), serial.c_str());
        if (type == 0)
            return std::string();
        EXPECT_EQ(type, REG_BINARY);
        // size goes in as the buffer capacity and comes back as the number of bytes read, and the
        // resize cuts the string to that length.
        std::string bytes(4096, '\0');
        DWORD size = 4096;
        if (registry::readBinary(key.get(), serial.c_str(), &bytes[0], &size) != ERROR_SUCCESS)
            return std::string();
        bytes.resize(size);
        return bytes;
    }
};

// ---- Saved passwords and the log-in dialog ----

TEST_F(DialogTest, SavedPasswordRoundTripsSealedAndWhole)
{
    {
        // The inner scope destroys the first dialog before the registry is read and before a
        // second dialog opens for the same serial.
        CPasswordDlg login("SN1", "", false);
        login.Create(IDD_PASSWORD, nullptr);
    ASSERT_TRUE(login.IsCreated());
        Edit(login, 1140)->setText("u");
        Edit(login, 1141)->setText("p:q");
        Check(login, 1138)->setChecked(true);
        // accept is called first so the dialog takes its control values, and only then does
        // SavePassword write them.
        login.accept();
        login.SavePassword();
    }
    const std::string raw = RawValue("SN1");
    ASSERT_FALSE(raw.empty());
    // The stored bytes must be sealed, and the password text must not appear anywhere in them.
    EXPECT_TRUE(isProtected(QByteArray::fromStdString(raw)));
    EXPECT_EQ(raw.find("p:q"), std::string::npos);

    // A new dialog for the same serial must restore everything: the user, a password that contains
    // a colon (kept whole), the checked save box, and the serial in label 1139.
    CPasswordDlg again("SN1", "", false);
    again.Create(IDD_PASSWORD, nullptr);
    ASSERT_TRUE(again.IsCreated());
    EXPECT_EQ(Edit(again, 1140)->text(), "u");
    EXPECT_EQ(Edit(again, 1141)->text(), "p:q");
    EXPECT_TRUE(Check(again, 1138)->isChecked());
    EXPECT_EQ(static_cast<QLabel *>(again.GetDlgItem(1139))->text(), "SN1");
}

TEST_F(DialogTest, EntryWithoutColonGivesOnlyTheUserName)
{
    // An entry with no colon fills only the user; the password stays empty and the save box stays
    // unchecked.
    ASSERT_TRUE(WriteSavedPassword("SN2", "admin"));
    CPasswordDlg login("SN2", "", false);
    login.Create(IDD_PASSWORD, nullptr);
    ASSERT_TRUE(login.IsCreated());
    EXPECT_EQ(Edit(login, 1140)->text(), "admin");
    EXPECT_TRUE(Edit(login, 1141)->text().isEmpty());
    EXPECT_FALSE(Check(login, 1138)->isChecked());
}

TEST_F(DialogTest, RetryAfterFailureDeletesTheSavedEntry)
{
    ASSERT_TRUE(WriteSavedPassword("SN3", "admin:wrong"));
    // With the third argument true, the saved user is still shown, but the password is not filled
    // and the entry is removed from the store.
    CPasswordDlg login("SN3", "", true);
    login.Create(IDD_PASSWORD, nullptr);
    ASSERT_TRUE(login.IsCreated());
    EXPECT_EQ(Edit(login, 1140)->text(), "admin");
    EXPECT_TRUE(Edit(login, 1141)->text().isEmpty());
    EXPECT_FALSE(Check(login, 1138)->isChecked());
    std::string data;
    EXPECT_FALSE(ReadSavedPassword("SN3", &data));
}

TEST_F(DialogTest, SaveChoiceOffDeletesAndGivenUserSkipsTheList)
{
    ASSERT_TRUE(WriteSavedPassword("SN4", "admin:secret"));
    // A user name passed in replaces the saved user, and the saved password is not filled.
    CPasswordDlg named("SN4", "root", false);
    named.Create(IDD_PASSWORD, nullptr);
    ASSERT_TRUE(named.IsCreated());
    EXPECT_EQ(Edit(named, 1140)->text(), "root");
    EXPECT_TRUE(Edit(named, 1141)->text().isEmpty());
    named.accept();
    EXPECT_EQ(named.GetUserName(), "root");
    // The save box was never checked, so saving deletes the existing entry for this serial instead
    // of keeping it.
    named.SavePassword();
    std::string data;
    EXPECT_FALSE(ReadSavedPassword("SN4", &data));
}

TEST_F(DialogTest, DamagedSavedValueIsDroppedNotShown)
{
    registry::KeyHolder key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Kestrel\\Setup Wizard\\4.2\\Passwords", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    const std::string plain = "admin:clear";
    // Writes plain, unsealed bytes directly. ReadSavedPassword must refuse them and delete the
    // value, which the empty RawValue confirms.
    RegSetValueEx(key.get(), "SN5", 0, REG_BINARY, reinterpret_cast<const BYTE *>(plain.data()), DWORD(plain.size()));
    std::string data;
    EXPECT_FALSE(ReadSavedPassword("SN5", &data));
    EXPECT_TRUE(RawValue("SN5").empty());
}

// ---- Changing the password ----

struct SetPasswordCase
{
    const char *name;
    const char *oldPassword, *newPassword, *confirm;
    int failWith;
    int message; // string id shown, 0 none, -1 the device error text
    // sent means SystemSetPassword was reached; accepted means the dialog ended with
    // QDialog::Accepted.
    bool sent;
    bool accepted;
};

TEST_F(DialogTest, SetPasswordChecksBeforeSendingAndExplainsRefusals)
{
    // The first three cases are refused before anything is sent: a confirmation that does not
    // match, and new passwords containing a quote or a carriage return. The next two reach the
    // device and fail there. Only the last one succeeds.
    const SetPasswordCase cases[] = {
        {"mismatch", "old", "a", "b", 0, 10003, false, false},
        {"quote", "old", "a\"b", "a\"b", 0, 11013, false, false},
        {"pasted CR", "old", "a\rb", "a\rb", 0, 11013, false, false},
        {"wrong old", "bad", "new", "new", CDeviceException::Authentication, 10005, true, false},
        {"other error", "old", "new", "new", CDeviceException::Communication, -1, true, false},
        {"changed", "old", "new", "new", 0, 0, true, true},
    };
    for (const SetPasswordCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes->shown.clear();
        auto log = std::make_shared<PasswordLog>();
        log->failWith = c.failWith;
        // A fresh log for each case keeps sent from picking up calls made by earlier cases.
        CWizDevice device{PasswordDevice(log)};
        // The second argument true enables the old-password field 1147, as the next check shows.
        // The unprotected case further down passes false, and there the field is disabled.
        CSetPasswordDlg dialog(device, true);
        dialog.Create(IDD_SET_PASSWORD, nullptr);
    ASSERT_TRUE(dialog.IsCreated());
        EXPECT_TRUE(dialog.GetDlgItem(1147)->isEnabled());
        Edit(dialog, 1147)->setText(c.oldPassword);
        Edit(dialog, 1142)->setText(c.newPassword);
        Edit(dialog, 1143)->setText(c.confirm);
        dialog.OnOK();
        EXPECT_EQ(!log->calls.empty(), c.sent);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        if (c.message == 0) {
            EXPECT_TRUE(Texts().empty());
        } else {
            ASSERT_EQ(Texts().size(), 1u);
            // Positive ids must match the localized string exactly. For -1 the device's own error
            // text is shown, and the test only looks for a substring in it.
            if (c.message > 0)
                EXPECT_EQ(Texts()[0], LoadLocalString(UINT(c.message)));
            else
                EXPECT_NE(Texts()[0].find("204"), std::string::npos) << Texts()[0];
        }
        // After any failure, all three password fields must be cleared.
        if (!c.accepted) {
            for (int id : {1147, 1142, 1143})
                EXPECT_TRUE(Edit(dialog, id)->text().isEmpty());
        }
    }
}

TEST_F(DialogTest, EmptyNewPasswordDeletesTheSavedOneAndUnprotectedHasNoOldField)
{
    // The saved entry uses CP0042, which is the id PasswordDevice passes to FakeDevice.
    ASSERT_TRUE(WriteSavedPassword("CP0042", "admin:old"));
    auto log = std::make_shared<PasswordLog>();
    CWizDevice device{PasswordDevice(log)};
    CSetPasswordDlg dialog(device, false);
    dialog.Create(IDD_SET_PASSWORD, nullptr);
    ASSERT_TRUE(dialog.IsCreated());
    EXPECT_FALSE(dialog.GetDlgItem(1147)->isEnabled());
    // No field is filled, so the new password is empty. It is still sent once and accepted, and
    // the saved entry is deleted.
    dialog.OnOK();
    ASSERT_EQ(log->calls.size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::string data;
    EXPECT_FALSE(ReadSavedPassword("CP0042", &data));
}

// ---- The address dialog ----

TEST_F(DialogTest, AddressDialogCompletesClassMaskAndRefusesBadOnes)
{
    struct Case
    {
        const char *address, *mask;
        int message;
        // This is the mask expected after OK, both from the dialog and in control 1201; it is
        // nullptr for cases that must be refused.
        const char *wantMask;
    } cases[] = {
        {"192.168.1.5", "", 0, "255.255.255.0"},
        {"10.1.2.3", "255.255.0.0", 0, "255.255.0.0"},
        {"10.1.2.3", "255.0.255.0", 11009, nullptr},
        {"", "", 11005, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.mask);
        m_boxes->shown.clear();
        // The dialog starts empty, so each case's values come only from the SetText calls below.
        CIpAddressDlg dialog("", "");
        dialog.Create(IDD_IPADDRESS, nullptr);
    ASSERT_TRUE(dialog.IsCreated());
        static_cast<CIPAddrCtl *>(dialog.GetDlgItem(1200))->SetText(c.address);
        static_cast<CIPAddrCtl *>(dialog.GetDlgItem(1201))->SetText(c.mask);
        dialog.OnOK();
        if (c.message) {
            ASSERT_EQ(Texts().size(), 1u);
            EXPECT_EQ(Texts()[0], LoadLocalString(UINT(c.message)));
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(Texts().empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.GetAddressText(), c.address);
            EXPECT_EQ(dialog.GetMaskText(), c.wantMask);
            EXPECT_EQ(static_cast<CIPAddrCtl *>(dialog.GetDlgItem(1201))->GetText(), c.wantMask);
        }
    }
}

TEST_F(DialogTest, AddressDialogShowsGivenValues)
{
    CIpAddressDlg dialog("192.0.2.7", "255.255.255.128");
    dialog.Create(IDD_IPADDRESS, nullptr);
    ASSERT_TRUE(dialog.IsCreated());
    EXPECT_EQ(static_cast<CIPAddrCtl *>(dialog.GetDlgItem(1200))->GetText(), "192.0.2.7");
    EXPECT_EQ(static_cast<CIPAddrCtl *>(dialog.GetDlgItem(1201))->GetText(), "255.255.255.128");
    // Right after creation the OK button is disabled, even though both fields hold given values.
    EXPECT_FALSE(dialog.GetDlgItem(IDOK)->isEnabled());
}

// ---- Details ----

class DetailedDevice : public FakeDevice
{
public:
    DetailedDevice() : FakeDevice("CP7") {}
    std::unique_ptr<CDevice> Clone() const override { return std::make_unique<DetailedDevice>(*this); }
    std::vector<std::string> GetIpList() override { return {"192.0.2.2", "198.51.100.1"}; }
    std::vector<std::string> GetIpMaskList() override { return {"255.255.255.0"}; }
    std::string GetMacAddress() override { return "00:11:22:33:44:55"; }
    std::string GetProductFriendlyName() override { return "Kestrel 240"; }
    std::string GetPrl() override { return "PRL1"; }
    std::string GetBuild() override { return "4.2.7"; }
    std::string GetBoardName() override { return "BRD"; }
    std::string GetConfService() override { return "Svc"; }
};

TEST_F(DialogTest, DetailsTextLayout)
{
    DetailedDevice inner;
    // With this empty date, the expected text below shows "Factory Defaults" as the configuration.
    inner.info["CONF_DATE"] = "";
    CAdapterInfo adapter;
    adapter.AddAddress(CIpAddress("192.0.2.1/24"));
    adapter.AddGateway(CIpAddress("192.0.2.254"));
    inner.adapter = adapter;
    CWizDevice device(inner);
    const std::string text = CDeviceDetailsDlg::BuildDetailsText(device);
    const std::string want = "Computer interface:\t\r\n"
                             "\t\tIP address:\t192.0.2.1/24\r\n"
                             "\t\tGateway address:\t192.0.2.254\r\n"
                             "\r\n"
                             "Device name:\tKestrel 240\r\n"
                             "Serial #:\t\tSN42\r\n"
                             "\r\n"
                             "IP address(es):\t192.0.2.2/24\r\n"
                             "\t\t198.51.100.1\r\n"
                             "MAC address:\t00:11:22:33:44:55\r\n"
                             "DHCP mode:\t" +
                             device.GetDhcpText() +
                             "\r\n"
                             "\r\n"
                             "Product code:\tPRL1\r\n"
                             "Firmware version:\t4.2.7\r\n"
                             "TP Version:\t4.2.7.1\r\n"
                             "Board type:\tBRD\r\n"
                             "\r\n"
                             "Configuration:\tFactory Defaults\r\n"
                             "\t\tSvc\r\n"
                             "\r\n";
    EXPECT_EQ(text, want);

    CDeviceDetailsDlg dialog(device);
    dialog.Create(IDD_DEVICE_DETAILS, nullptr);
    ASSERT_TRUE(dialog.IsCreated());
    EXPECT_TRUE(static_cast<QPlainTextEdit *>(dialog.GetDlgItem(1127))->toPlainText().contains("Serial #:\t\tSN42"));
}

// ---- Reboot progress ----

using FakeFinder = wizapp_test::StubFinder;

TEST_F(DialogTest, RebootDialogClosesWhenItsRouterAnswers)
{
    // A 1 ms tick makes the countdown run fast. The test then waits until the dialog listens and
    // checks that the counter started at 10 seconds or more.
    CRebootProgressDlg::SetTickInterval(1);
    FakeFinder finder;
    CRebootProgressDlg dialog("CP7", nullptr, &finder);
    dialog.Create(IDD_REBOOT_PROGRESS, nullptr);
    ASSERT_TRUE(dialog.IsCreated());
    ASSERT_TRUE(kestrel_test::waitFor([&] { return dialog.IsListening(); }));
    EXPECT_GE(dialog.GetSeconds(), 10);
    EXPECT_EQ(finder.listeners.size(), 1u);
    CRebootProgressDlg::SetTickInterval(1000); // no timeout while the answer travels
    FakeDevice other("CP8"), same("CP7");
    // A router with another id is ignored. Only CP7 closes the dialog as accepted, removes its
    // listener and shows no message.
    dialog.OnDeviceFound(&other);
    dialog.OnDeviceFound(&same);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_TRUE(finder.listeners.empty());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(DialogTest, RebootDialogGivesUpAfterNinetySeconds)
{
    CRebootProgressDlg::SetTickInterval(1);
    FakeFinder finder;
    CRebootProgressDlg dialog("CP7", nullptr, &finder);
    dialog.Create(IDD_REBOOT_PROGRESS, nullptr);
    ASSERT_TRUE(dialog.IsCreated());
    // With 1 ms ticks, the dialog reaches its 90-second limit within the 20000 ms wait. It still
    // ends as accepted, shows one message and removes its listener.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return dialog.result() == QDialog::Accepted; }, 20000));
    EXPECT_EQ(dialog.GetSeconds(), 90);
    EXPECT_TRUE(finder.listeners.empty());
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], LoadLocalString(13012));
    // The interval is static, so it is restored for the tests that follow.
    CRebootProgressDlg::SetTickInterval(1000);
}

// ---- Language ----

TEST_F(DialogTest, LanguageListSkipsUnknownCodesAndPrefersTheUsersLanguage)
{
    // LANGUAGE names the preferred language. "xx" is unknown and is skipped, which leaves two
    // entries, and "fr" is selected at index 1. With "ja", which is not offered, the first entry
    // is selected.
    qputenv("LANGUAGE", "fr");
    {
        CLanguageSelectionDlg dialog("en, fr, xx", nullptr);
        ASSERT_EQ(dialog.Combo()->count(), 2);
        EXPECT_EQ(dialog.Combo()->itemText(0), "English");
        EXPECT_EQ(dialog.Combo()->itemText(1), QString::fromUtf8("Français"));
        EXPECT_EQ(dialog.Combo()->currentIndex(), 1);
        dialog.accept();
        // Only the primary language is compared, not the sublanguage.
        EXPECT_EQ(PRIMARYLANGID(dialog.GetLanguage()), PRIMARYLANGID(LanguageCodeToLangId("fr")));
    }
    qputenv("LANGUAGE", "ja");
    {
        CLanguageSelectionDlg dialog("en, fr, xx", nullptr);
        EXPECT_EQ(dialog.Combo()->currentIndex(), 0);
    }
    qunsetenv("LANGUAGE");
}

} // namespace
