#pragma once
// CWizApp: the setup wizard's application object.
//
// It starts the wizard (command line, the configuration file beside the
// program, the UI language, one instance per user, the PC checks, the
// provider profiles, the wizard dialog) and holds what the pages share: the
// profiles and the current one, the active router, the wanted router LAN
// and PC settings, the custom fields, the error to report, the restart
// request. Its services (log, configuration values, device error texts,
// continuation after a restart, browser, network settings, desktop
// shortcut) are used by every page.
//
// Every outside effect goes through something a test can replace: the
// message-box service (localized.h), the registry root ($KESTREL_ROOT), the
// host network accessors, and the hooks below.
#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "setupwiz/app/wizarddlg.h"
#include "setupwiz/app/wizdevice.h"
#include "setupwiz/device/devicefinder.h"
#include "setupwiz/hostnet/adapterinfo.h"
#include "setupwiz/hostnet/hostnetconfig.h"
#include "setupwiz/profile/profile.h"
#include "setupwiz/util/localized.h"
#include "setupwiz/util/one_instance.h"

namespace setupwiz {

class CMasterDlg;

// One profile variable the user filled in on a custom-fields page.
struct CCustomField
{
    std::string varName;
    std::string groupName;
    std::string value;
};

// The texts of the page that reports the wizard's error.
struct CErrorPageTexts
{
    UINT titleId = 10300;
    UINT subtitleId = 10301;
    UINT firstTextId = 10304;
    std::string secondText; // the error's string with its insert
    UINT retryId = 10306;
};

// The registry keys of the wizard.
extern const char *const kWizardKey;   // HKEY_CURRENT_USER "SOFTWARE\Kestrel\Setup Wizard\4.2"
extern const char *const kRunOnceKey;  // HKEY_CURRENT_USER "...\CurrentVersion\RunOnce"
extern const char *const kRunOnceValue; // "KestrelSetup"

class CWizApp
{
public:
    // programPath: the program's full path; its folder holds the
    // configuration file, the log and the profiles.
    explicit CWizApp(const std::string &programPath);
    ~CWizApp();
    CWizApp(const CWizApp &) = delete;
    CWizApp &operator=(const CWizApp &) = delete;

    // The application of the running wizard (the last one made).
    static CWizApp *GetApp();

    // ---- Start-up ----
    // The whole start-up; the wizard's fixed pages come from the page hook.
    // Returns the wizard's end: 12325 finished, 0 cancelled, -1 when the
    // start ended before the wizard.
    int InitInstance(const std::vector<std::string> &arguments);
    void ExitInstance();

    void ParseCommandLine(const std::vector<std::string> &arguments);
    // False when the user cancelled the language choice.
    bool ChooseLanguage();
    // Step 1: false when another instance runs (it was asked to come forward).
    bool CheckSingleInstance();
    // A RunOnce continuation registered in this boot is pending (13301).
    bool IsRestartPending();

    // ---- Hooks (tests and the program put theirs in) ----
    // Adds the wizard's fixed pages; the default adds none.
    std::function<void(CWizApp &, CMasterDlg &)> addPages;
    // Runs the wizard dialog modally; the default is DoModal.
    std::function<int(CMasterDlg &)> runWizard;
    // The language selection dialog over the codes; 0 = cancelled.
    std::function<LANGID(const std::vector<std::string> &codes)> chooseLanguage;
    // Makes the error page (the pages' component supplies it).
    std::function<std::unique_ptr<CWizardPage>(const CErrorPageTexts &)> makeErrorPage;
    // Called in the first instance when a later start asks it to come forward.
    std::function<void()> bringForward;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::function<std::string()> bootId;
    std::function<bool(const QUrl &)> openUrl;
    std::function<bool()> restartComputer;

    // ---- Configuration file ----
    std::string GetConfigString(const std::string &key, const std::string &defaultValue) const;
    int GetConfigInt(const std::string &key, int defaultValue) const;
    std::string GetProgramFolder() const; // with a trailing '/'
    std::string GetExePath() const { return m_programPath; }
    std::string GetProgramName() const;   // without folder and extension
    std::string GetAppName() const { return m_appName; }

    // ---- Log ----
    bool OpenLog();
    void Log(const std::string &text);
    void LogFormat(const char *format, const std::string &a = std::string(), const std::string &b = std::string());
    void LogFormat(const char *format, long a, long b = 0);
    std::string GetLogPath() const { return GetProgramFolder() + "setupwiz.log"; }

    // ---- Flags ----
    bool IsExpert() const { return m_expert; }
    bool IsNoIp() const { return m_noIp; }
    bool IsLogOn() const { return m_log; }
    bool ShowsProfiles() const { return m_showProfiles; }
    const std::string &GetDeviceFilter() const { return m_deviceFilter; }
    bool IsLanguageOptionSet() const { return !m_languageOption.empty(); }
    void SetExpert(bool on) { m_expert = on; }
    bool m_autoHost = false;   // the user chose DHCP for the PC
    bool m_manualHost = false; // the user chose manual PC settings
    bool m_lanOnly = false;    // "Config LAN" on the reconfiguration page
    bool m_pcRestartNeeded = false;
    bool IsHostAdapterKnown() const { return m_hostAdapterKnown; }
    bool IsSimpleHost() const { return m_simpleHost; }
    bool IsRestartRequested() const { return m_restartRequested; }

    // ---- Profiles ----
    bool LoadProfiles(const std::vector<std::string> &paths);
    bool HasOnlyDefaultProfile() const;
    const std::vector<std::unique_ptr<CProfile>> &GetProfiles() const { return m_profiles; }
    void SetCurrentProfile(const CProfile *profile);
    CProfile *GetCurrentProfile() const { return m_currentProfile.get(); }
    CProfile &GetVariablesProfile() { return m_variables; }

    // ---- Router LAN settings wanted ----
    bool CanConfigureDevice() const { return m_lanKnown; }
    void SetDeviceAddress(const CIpAddress &address);
    void SetDeviceDhcpServer(bool on);
    const CIpAddress &GetWantedDeviceAddress() const { return m_wantedAddress; }
    bool GetWantedDhcpServer() const { return m_wantedDhcpServer; }
    bool IsLanSet() const { return m_lanSet; }
    bool IsLanChanged();

    // ---- Custom fields ----
    void SetCustomField(const CCustomField &field);
    void ClearCustomFields() { m_customFields.clear(); }
    const std::vector<CCustomField> &GetCustomFields() const { return m_customFields; }

    // ---- The router ----
    CDeviceHandler &GetDeviceHandler() { return m_handler; }
    void SetActiveDevice(const std::shared_ptr<CWizDevice> &device);
    std::shared_ptr<CWizDevice> GetActiveDevice() const { return m_handler.GetActiveDevice(); }
    const std::string &GetDeviceAddressText() const { return m_deviceAddressText; }
    const std::string &GetDeviceSerialNumber() const { return m_deviceSerial; }
    std::string FormatDeviceError(const CDeviceException &error) const;

    // ---- The PC ----
    CHostNetConfig &GetHostNetConfig() { return m_hostNet; }
    const CAdapterList &GetHostAdapters() const { return m_hostAdapters; }
    void SetHostAdapters(const CAdapterList &adapters) { m_hostAdapters = adapters; }
    void SetHostConfig(const CAdapterInfo &adapter);
    void ClearHostConfig() { m_wantedHost.reset(); }
    const CAdapterInfo *GetHostConfig() const { return m_wantedHost.get(); }
    bool IsHostAdapterChanged();
    // The PC settings the user entered: "addr:0.0.0.0/n gateway:a;b dns:c;d".
    void SetHostSetup(int prefixLength, const CIpAddressList &gateways, const CIpAddressList &dnsServers);
    // The host set-up text of the current profile, or of the active router.
    std::string GetHostSetup(bool fromDevice);
    std::string GetHostSetupMode(bool fromDevice, bool *shortcut = nullptr);
    CIpAddress GetHostAddress(bool fromDevice);
    CIpAddressList GetHostGateways(bool fromDevice);
    CIpAddressList GetHostDnsServers(bool fromDevice);
    const std::string &GetEnteredHostSetup() const { return m_hostSetup; }

    // ---- The error to report ----
    void SetError(int stringId, const std::string &insert);
    void ClearError() { SetError(-1, std::string()); }
    int GetErrorId() const { return m_errorId; }
    // The error's string with its insert; "" when none is set.
    std::string GetErrorText() const;
    // None when no error is set; the caller owns the page.
    std::unique_ptr<CWizardPage> CreateErrorPage();
    std::string m_manualConfigText;

    // ---- Restart and continuation ----
    void RegisterReboot(const std::string &address, const std::string &serial, const std::string &errorText,
                        const std::string &runPath);
    bool WantsDeviceShortcut();

    // ---- Desktop ----
    bool IsUrlDllPresent() const;
    bool CreateDeviceShortcut(const std::string &address, const std::string &name);
    bool OpenNetworkSettings();
    bool RunCommand(const std::string &commandLine);
    bool OpenBrowser(const std::string &address);
    std::string GetRunPath();
    std::string ExpandVariables(const std::string &text) const;

    // The main window that a second start brings forward.
    void SetMainWindow(QWidget *window) { m_mainWindow = window; }

private:
    class CDiscardLogger : public CLogger
    {
    public:
        void Log(const std::string &) override {}
    };

    std::string ReadConfigValue(const std::string &section, const std::string &key,
                                const std::string &defaultValue) const;
    std::string CurrentBootId() const;
    std::string AutostartPath() const;
    int RunContinuation(CMasterDlg &wizard);
    void FinishRun(int result);

    std::string m_programPath;
    std::vector<std::unique_ptr<CProfile>> m_profiles;
    CDeviceHandler m_handler;
    bool m_expert = false;
    bool m_noIp = false;
    bool m_log = false;
    bool m_showProfiles = false;
    CAdapterList m_hostAdapters;
    std::unique_ptr<CProfile> m_currentProfile;
    bool m_hostAdapterKnown = false;
    bool m_simpleHost = false;
    std::unique_ptr<CAdapterInfo> m_wantedHost;
    CIpAddress m_wantedAddress;
    bool m_wantedDhcpServer = false;
    bool m_lanSet = false;
    bool m_lanKnown = false;
    std::string m_hostSetup;
    std::vector<CCustomField> m_customFields;
    bool m_restartRequested = false;
    CIpAddress m_deviceAddress;
    std::string m_deviceAddressText;
    std::string m_deviceSerial;
    std::string m_deviceFilter;
    std::string m_languageOption;
    CProfile m_variables;
    int m_errorId = -1;
    std::string m_errorInsert;
    std::string m_appName;
    CHostNetConfig m_hostNet;
    std::unique_ptr<COneInstance> m_instance;
    QPointer<QWidget> m_mainWindow;
    CDiscardLogger m_discard;
    bool m_loggerRegistered = false;
};

} // namespace setupwiz
