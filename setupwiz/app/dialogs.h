#pragma once
// The wizard's modal dialogs: router log-in, password change, router
// address, router details, reboot progress and the start-up language choice.
//
// Each (but the language choice, which runs before a language is chosen)
// is a CDialogLocal built from a form registered by RegisterDialogForms();
// controls carry their ids as object names. Messages go through the
// message-box service, so tests answer them.
#include <QDialog>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/app/wizdevice.h"
#include "setupwiz/device/devicefinder.h"
#include "setupwiz/hostnet/ipaddress.h"
#include "setupwiz/util/dialog_local.h"

class QComboBox;

namespace setupwiz {

class CIPAddrCtl;

// Templates of the dialogs.
constexpr UINT IDD_DEVICE_DETAILS = 165;
constexpr UINT IDD_IPADDRESS = 171;
constexpr UINT IDD_PASSWORD = 173;
constexpr UINT IDD_SET_PASSWORD = 186;
constexpr UINT IDD_REBOOT_PROGRESS = 190;
constexpr UINT IDD_LANGUAGE = 233;

// Registers the dialog forms and the strings they use (idempotent).
void RegisterDialogForms();

// ---- Saved router passwords ----
// Per router serial number, "user:password" sealed for the user, under the
// wizard's key, sub-key "Passwords".
// False when there is no entry or it cannot be opened (damaged, foreign).
bool ReadSavedPassword(const std::string &serial, std::string *data);
bool WriteSavedPassword(const std::string &serial, const std::string &data);
void DeleteSavedPassword(const std::string &serial);

class CPasswordDlg : public CDialogLocal
{
    Q_OBJECT

public:
    CPasswordDlg(const std::string &serial, const std::string &userName, bool failed, QWidget *parent = nullptr);

    std::string GetUserName() const { return m_userName; }
    std::string GetPassword() const { return m_password; }
    bool IsSaveChecked() const { return m_save; }
    // Writes (save choice on) or deletes (off) the router's saved entry.
    void SavePassword();

    void accept() override;

protected:
    bool OnInitDialog() override;

private:
    std::string m_serial;
    std::string m_userName;
    std::string m_password;
    bool m_save = false;
    bool m_failed;
};

class CSetPasswordDlg : public CDialogLocal
{
    Q_OBJECT

public:
    CSetPasswordDlg(const CWizDevice &device, bool passwordProtected, QWidget *parent = nullptr);

    void accept() override { OnOK(); }
    void OnOK();
    // The pause after a refused change (tests shorten it).
    static void SetErrorPause(int milliseconds);

protected:
    bool OnInitDialog() override;

private:
    void ClearFields();

    std::unique_ptr<CWizDevice> m_device;
    bool m_protected;
};

class CIpAddressDlg : public CDialogLocal
{
    Q_OBJECT

public:
    CIpAddressDlg(const std::string &address, const std::string &mask, QWidget *parent = nullptr);

    void accept() override { OnOK(); }
    void OnOK();
    // After OK: the address and its mask.
    std::string GetAddressText() const { return m_address.GetAddressString(); }
    std::string GetMaskText() const { return m_address.GetMaskString(); }
    const CIpAddress &GetAddress() const { return m_address; }

protected:
    bool OnInitDialog() override;

private:
    void OnNotification(int controlId, int code);
    CIPAddrCtl *AddressCtl() const;
    CIPAddrCtl *MaskCtl() const;

    CIpAddress m_address;
};

class CDeviceDetailsDlg : public CDialogLocal
{
    Q_OBJECT

public:
    CDeviceDetailsDlg(const CWizDevice &device, QWidget *parent = nullptr);
    // The text shown: labelled lines ending in "\r\n".
    static std::string BuildDetailsText(CWizDevice &device);

protected:
    bool OnInitDialog() override;

private:
    std::unique_ptr<CWizDevice> m_device;
};

class CRebootProgressDlg : public CDialogLocal, public CDeviceListener
{
    Q_OBJECT

public:
    // finder: where the rebooting router is looked for; null for the
    // process's finder.
    CRebootProgressDlg(const std::string &deviceId, QWidget *parent = nullptr, CDeviceFinder *finder = nullptr);
    ~CRebootProgressDlg() override;

    // Tick period (tests shorten it).
    static void SetTickInterval(int milliseconds);
    int GetSeconds() const { return m_seconds; }
    bool IsListening() const { return m_listening; }

    // Finder threads.
    void OnDeviceFound(CDevice *device) override;
    void OnDeviceDied(CDevice *) override {}
    void OnSearchFinished() override {}

protected:
    bool OnInitDialog() override;

private:
    void OnTimer();
    void OnDevFound();
    void StopListening();

    std::string m_deviceId;
    CDeviceFinder *m_finder;
    QTimer m_timer;
    int m_seconds = 0;
    bool m_listening = false;
};

class CLanguageSelectionDlg : public QDialog
{
    Q_OBJECT

public:
    // languageList: "en, fr, de"; by default the configuration's Language.
    explicit CLanguageSelectionDlg(QWidget *parent = nullptr);
    CLanguageSelectionDlg(const std::string &languageList, QWidget *parent);

    LANGID GetLanguage() const { return m_language; }
    QComboBox *Combo() const { return m_combo; }
    void accept() override;

private:
    void OnInitDialog(const std::string &languageList);

    QComboBox *m_combo = nullptr;
    LANGID m_language = 0;
};

} // namespace setupwiz
