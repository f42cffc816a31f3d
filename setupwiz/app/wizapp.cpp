/*
 * The application object of the setup wizard. InitInstance runs start-up in a fixed order: the
 * single-instance guard, the command line, the language, the .cfg settings, the checks on the
 * restart state and the PC's adapters, and the profile files; it then runs the wizard dialog and
 * FinishRun logs the result and may offer a restart. While the pages run, this object holds their
 * choices: the profile, the router proxy, the router's wanted LAN address and DHCP server, and the
 * PC's wanted adapter. RegisterReboot writes a RunOnce value, an autostart entry and values under
 * kWizardKey, and the next start reads them to run a continuation. The hooks (bootId, openUrl,
 * restartComputer, runWizard, addPages, chooseLanguage, bringForward, makeErrorPage) are callables
 * that tests can replace.
 */
#include "setupwiz/app/wizapp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>
#include <fstream>

#include "platform/shell/shell.h"
#include "platform/win32/win32.h"
#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/util/process.h"
#include "setupwiz/util/registry.h"
#include "setupwiz/util/shortcut.h"
#include "setupwiz/util/text.h"
#include "setupwiz/util/token.h"
#include "setupwiz/util/version.h"

namespace setupwiz {

// Key under HKEY_CURRENT_USER that holds the continuation values: RebootAfterConfig, SetupErr,
// DeviceAddress, DeviceSerialNumber, RunPath and Language.
const char *const kWizardKey = "SOFTWARE\\Kestrel\\Setup Wizard\\4.2";
const char *const kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// Name of the RunOnce value. IsRestartPending reads and deletes it, and RegisterReboot writes it.
const char *const kRunOnceValue = "KestrelSetup";

namespace {

// Set by the constructor. The destructor clears it only while it still points at that object, so a
// later instance stays reachable through GetApp.
CWizApp *g_app = nullptr;

// "%s" of a device error string, filled without reading it as a format.
std::string FillText(const std::string &format, const std::string &text)
{
    // Only the first "%s" is replaced, and nothing else in the format is read. For example,
    // "Error%s" with " #205 " gives "Error #205 ". A format with no "%s" comes back unchanged, and
    // a '%' in the text is never read as a format.
    const size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + text + format.substr(at + 2);
}

bool IsDottedAddress(const std::string &text)
{
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto match = dotted.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (match.captured(i).toInt() > 255)
            return false;
    return true;
}

} // namespace

CWizApp::CWizApp(const std::string &programPath) : m_programPath(programPath)
{
    g_app = this;
    // Returns an empty text when the file can't be read. RegisterReboot then stamps an empty boot
    // id, and IsRestartPending never matches an empty id.
    bootId = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string();
    };
    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    restartComputer = [] { return RestartWindows(); };
    runWizard = [](CMasterDlg &wizard) { return wizard.DoModal(); };
}

CWizApp::~CWizApp()
{
    // The logger is removed only if InitInstance added it, so an object whose start-up stopped
    // early removes nothing.
    if (m_loggerRegistered)
        CMIDeviceFinder::Instance().RemoveLogger(&m_discard);
    if (g_app == this)
        g_app = nullptr;
}

CWizApp *CWizApp::GetApp() { return g_app; }

// ---- Start-up ----

int CWizApp::InitInstance(const std::vector<std::string> &arguments)
{
    // This check comes first, so a second copy only signals the first one and reads nothing else.
    // The command line is parsed before the language is chosen, so "-l:" can take effect. The
    // language is chosen before GetConfigString is called, because that call reads the language's
    // section first.
    if (!CheckSingleInstance())
        return -1;
    ParseCommandLine(arguments);
    if (!ChooseLanguage())
        return -1;
    // The command line value is only the default, so "Expert=0" in the .cfg turns "-e" off.
    m_expert = GetConfigInt("Expert", m_expert ? 1 : 0) == 1;
    m_appName = GetConfigString("AppName", "");
    if (m_appName.empty())
        m_appName = GetConfigString("AppTitle", "");
    if (m_appName.empty())
        m_appName = LoadLocalString(100);
    QCoreApplication::setApplicationName(QString::fromStdString(m_appName));
    SetIPAddrRangeMessage(11001);
    SetIPAddrLoopbackMessage(11004);
    CMIDeviceFinder::Instance().AddLogger(&m_discard);
    m_loggerRegistered = true;
    // With "-noip" the restart state is not checked. Without it, a continuation still waiting in
    // this boot stops a new run.
    if (!m_noIp && IsRestartPending()) {
        LocalMessageBox(13301, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }

    CMasterDlg wizard(*this);
    CRegistry registry(HKEY_CURRENT_USER);
    // A nonzero RebootAfterConfig marks this start as the continuation after a restart. That run
    // skips the log, the adapter checks and the profile loading.
    if (registry.OpenKey(kWizardKey) && registry.GetDword("RebootAfterConfig") != 0) {
        const int result = RunContinuation(wizard);
        FinishRun(result);
        return result;
    }

    OpenLog();
    Log("Wizard started up...\r\n");
    if (!m_hostNet.CanModify()) {
        LocalMessageBox(104, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    Log("GetHostInfo\r\n");
    m_hostAdapters = m_hostNet.GetHostInfo();
    if (m_hostAdapters.IsEmpty()) {
        LocalMessageBox(103, MB_OK | MB_ICONEXCLAMATION);
        return -1;
    }
    const COsVersion os;
    // On these systems at least one adapter must have a first address that is valid, not 0 and not
    // 255.255.255.255.
    if (os.IsWin95() || os.IsWinNT4()) {
        bool usable = false;
        for (const CAdapterInfo &adapter : m_hostAdapters.GetAdapters()) {
            const std::uint32_t first = adapter.GetAddress(0).GetAddress();
            usable = usable || (adapter.GetAddress(0).IsValid() && first != 0 && first != 0xffffffffu);
        }
        if (!usable) {
            LocalMessageBox(105, MB_OK | MB_ICONEXCLAMATION);
            return -1;
        }
    }
    Log("GetProfiles\r\n");
    // All .tpl files are loaded before any .ini file, and each group is in name order.
    // LoadProfiles skips paths that contain "lastSet".
    for (const char *pattern : {"*.tpl", "*.ini"}) {
        std::vector<std::string> paths;
        const QDir folder(QString::fromStdString(GetProgramFolder()));
        for (const QString &name : folder.entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name))
            paths.push_back(folder.filePath(name).toStdString());
        LoadProfiles(paths);
    }
    LogFormat("   Loaded profiles: %ld\r\n", long(m_profiles.size()));
    Log("Add pages\r\n");
    if (addPages)
        addPages(*this, wizard);
    Log("DoModal\r\n");
    const int result = runWizard(wizard);
    // A negative result means the dialog could not be created. The text names the dialog template
    // resource.
    if (result < 0)
        MessageBoxText("Failure to load the dialog template resource", MB_OK | MB_ICONHAND);
    FinishRun(result);
    return result;
}

int CWizApp::RunContinuation(CMasterDlg &wizard)
{
    // The pages of the continuation are the program's; without them the
    // continuation shows nothing but still clears its values.
    if (addPages)
        addPages(*this, wizard);
    // The values are deleted after the dialog closes, whatever its result, so the next start is a
    // normal run. KEY_ALL_ACCESS is asked for because DeleteValue needs write access.
    const int result = runWizard(wizard);
    CRegistry registry(HKEY_CURRENT_USER);
    if (registry.OpenKey(kWizardKey, false, KEY_ALL_ACCESS))
        for (const char *name : {"RebootAfterConfig", "SetupErr", "DeviceAddress", "RunPath", "Language"})
            registry.DeleteValue(name);
    return result;
}

void CWizApp::FinishRun(int result)
{
    Log("Wizard finished: ");
    // Only a finished wizard can log success and offer a restart. Any other result is logged as a
    // cancel.
    if (result != ID_WIZFINISH) {
        Log("Canceled\r\n");
        return;
    }
    Log(m_restartRequested ? "Reboot requested\r\n" : "Successfull\r\n");
    // A restart happens only when RegisterReboot requested one, the user answers yes, and the
    // restartComputer hook is set.
    if (m_restartRequested && LocalMessageBox(13300, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        Log("Restart Computer\r\n");
        if (restartComputer)
            restartComputer();
    }
}

void CWizApp::ExitInstance()
{
    CMIDeviceFinder::Instance().StopSearch();
    CMIDeviceFinder::Instance().StopAdapterWatch();
    m_wantedHost.reset();
}

// ---- Configuration file ----

std::string CWizApp::GetProgramFolder() const
{
    const std::string folder = ExtractFolder(m_programPath);
    // "./" is used when the program path has no folder part, so file names joined to it become
    // relative paths.
    return folder.empty() ? "./" : folder;
}

std::string CWizApp::GetProgramName() const
{
    return QFileInfo(QString::fromStdString(m_programPath)).completeBaseName().toStdString();
}

// The INI file is read here, not by a settings class, so that a value such
// as "en, fr, de" stays one text. Sections and keys are compared without
// case; a value in double quotes loses them; at most 1023 characters.
std::string CWizApp::ReadConfigValue(const std::string &section, const std::string &key,
                                     const std::string &defaultValue) const
{
    // The file is "<program folder><program name>.cfg". With no file, the default comes back.
    std::ifstream file(GetProgramFolder() + GetProgramName() + ".cfg");
    if (!file)
        return defaultValue;
    const QString wantedSection = QString::fromStdString(section);
    const QString wantedKey = QString::fromStdString(key);
    bool inSection = false;
    std::string line;
    while (std::getline(file, line)) {
        const QString text = QString::fromStdString(line).trimmed();
        if (text.startsWith(QLatin1Char('['))) {
            const int end = text.indexOf(QLatin1Char(']'));
            // A header with no ']' or an empty "[]" ends the wanted section, just as another
            // section's header does.
            inSection = end > 0 && text.mid(1, end - 1).trimmed().compare(wantedSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || text.startsWith(QLatin1Char(';')))
            continue;
        const int equals = text.indexOf(QLatin1Char('='));
        // equals <= 0 skips lines without '=' and lines that start with '=', so an empty key never
        // matches.
        if (equals <= 0 || text.left(equals).trimmed().compare(wantedKey, Qt::CaseInsensitive) != 0)
            continue;
        QString value = text.mid(equals + 1).trimmed();
        // Quotes are removed only when both ends have one. "\"en, fr\"" gives en, fr, while "\"en"
        // keeps its quote.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // The first matching key in the section wins, and its value is cut to 1023 characters.
        return value.left(1023).toStdString();
    }
    return defaultValue;
}

std::string CWizApp::GetConfigString(const std::string &key, const std::string &defaultValue) const
{
    // The language section comes first, such as "setupwiz.en", then the plain "setupwiz" section.
    // A language value is taken as missing only when it equals the default, so a value that equals
    // the default also falls through to the plain section.
    const std::string value = ReadConfigValue(GetProgramName() + "." + GetLanguageCode(), key, defaultValue);
    if (value != defaultValue)
        return value;
    return ReadConfigValue(GetProgramName(), key, defaultValue);
}

int CWizApp::GetConfigInt(const std::string &key, int defaultValue) const
{
    // atoi gives 0 for text that is not a number, so "Expert=yes" counts as 0.
    return std::atoi(GetConfigString(key, std::to_string(defaultValue)).c_str());
}

// ---- Log ----

bool CWizApp::OpenLog()
{
    // Only "-log" sets m_log. The file is truncated, and a failed open or short header write turns
    // logging off for the rest of the run.
    if (!m_log)
        return false;
    QFile file(QString::fromStdString(GetLogPath()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_log = false;
        return false;
    }
    CFileVersionInfo version;
    const QString date = QLocale::system().toString(clock(), QLocale::ShortFormat);
    const std::string header = "---------------------  log file  --------------------\r\n"
                               "App:\t " + version.GetStringValue("FileDescription", 0x0409, 0x04b0) + "\r\n"
                               "Path:\t " + GetExePath() + "\r\n"
                               "Version: " + version.GetFileVersion() + "\r\n"
                               "Date:\t " + date.toStdString() + "\r\n";
    // m_log stays true only if the whole header was written.
    const bool written = file.write(header.data(), qint64(header.size())) == qint64(header.size());
    m_log = written;
    return written;
}

void CWizApp::Log(const std::string &text)
{
    // Both "-e" (or Expert=1) and "-log" are needed for anything to be written.
    if (!m_expert || !m_log)
        return;
    QFile file(QString::fromStdString(GetLogPath()));
    // Appends only: the log is made by OpenLog alone.
    if (!file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(text.data(), qint64(text.size()));
}

void CWizApp::LogFormat(const char *format, const std::string &a, const std::string &b)
{
    if (!m_expert || !m_log)
        return;
    char buffer[4096];
    // The format must take two %s. Output longer than 4095 characters is cut off.
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str());
    Log(buffer);
}

void CWizApp::LogFormat(const char *format, long a, long b)
{
    if (!m_expert || !m_log)
        return;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    Log(buffer);
}

// ---- Command line and language ----

void CWizApp::ParseCommandLine(const std::vector<std::string> &arguments)
{
    // Unknown tokens are ignored. A later "-f:" or "-l:" replaces an earlier one, and the value is
    // everything after the three-character prefix.
    for (const std::string &token : arguments) {
        if (token == "-e")
            m_expert = true;
        else if (token == "-noip")
            m_noIp = true;
        else if (token == "-log")
            m_log = true;
        else if (token == "-spr")
            m_showProfiles = true;
        else if (StartsWith(token, "-f:"))
            m_deviceFilter = token.substr(3);
        else if (StartsWith(token, "-l:"))
            m_languageOption = token.substr(3);
    }
}

bool CWizApp::ChooseLanguage()
{
    CRegistry registry(HKEY_CURRENT_USER);
    // A language stored by RegisterReboot wins over both "-l:" and the .cfg, so a continuation
    // keeps the language of the run before the restart.
    const bool known = registry.OpenKey(kWizardKey) && registry.ValueExists("Language");
    const LANGID stored = known ? LANGID(registry.GetDword("Language")) : 0;
    if (!m_languageOption.empty()) {
        if (known)
            SetCurrentLanguage(stored);
        else
            SetCurrentLanguageCode(m_languageOption);
        return true;
    }
    if (known) {
        SetCurrentLanguage(stored);
        return true;
    }
    // The system language is set first so that GetConfigString below reads a language section.
    SetCurrentLanguage(GetSystemLanguage());
    const std::string setting = GetConfigString("Language", "default");
    // Cases: "default" takes the system language, and "locale" takes the user's default. A list
    // with ", " is handed to the chooseLanguage hook. "0x" or "0X" is read as a hex LANGID.
    // Anything else is taken as a language code.
    if (setting == "default") {
        SetCurrentLanguage(GetSystemLanguage());
    } else if (setting == "locale") {
        SetCurrentLanguage(GetUserDefaultLanguage());
    } else if (setting.find(", ") != std::string::npos) {
        std::vector<std::string> codes;
        size_t start = 0;
        // The list is split only at ", ". "en, fr, de" gives three codes, while "en,fr" has no ",
        // " and would not reach this branch. A trailing ", " adds an empty last code.
        while (start <= setting.size()) {
            const size_t comma = setting.find(", ", start);
            codes.push_back(Trim(setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 2;
        }
        const LANGID chosen = chooseLanguage ? chooseLanguage(codes) : 0;
        // No hook, or a result of 0, stops start-up, because InitInstance returns -1.
        if (chosen == 0)
            return false;
        SetCurrentLanguage(chosen);
    } else if (StartsWith(setting, "0x") || StartsWith(setting, "0X")) {
        // strtoul stops at the first character that is not a hex digit, and it gives 0 when there
        // are no digits.
        SetCurrentLanguage(LANGID(std::strtoul(setting.c_str() + 2, nullptr, 16)));
    } else {
        SetCurrentLanguageCode(setting);
    }
    return true;
}

bool CWizApp::CheckSingleInstance()
{
    // The guard is keyed by the program name, so copies started under another name don't see each
    // other.
    m_instance = std::make_unique<COneInstance>(GetProgramName());
    if (m_instance->AlreadyRunning()) {
        // The first one raises its own window: only it knows which it is.
        m_instance->GetGuard().sendMessage("raise");
        return false;
    }
    QObject::connect(&m_instance->GetGuard(), &SingleInstance::messageReceived, [this](const QByteArray &message) {
        // Only the "raise" message is handled. The bringForward hook is used when it is set, and
        // the main window is raised otherwise.
        if (message != "raise")
            return;
        if (bringForward) {
            bringForward();
        } else if (m_mainWindow) {
            if (m_mainWindow->isMinimized())
                m_mainWindow->showNormal();
            m_mainWindow->raise();
            m_mainWindow->activateWindow();
        }
    });
    return true;
}

std::string CWizApp::CurrentBootId() const { return bootId ? bootId() : std::string(); }

std::string CWizApp::AutostartPath() const
{
    const QString folder = shellFolderPath(CSIDL_STARTUP);
    // An empty path means no startup folder was found. RegisterReboot then writes no entry, and
    // IsRestartPending finds none.
    return folder.isEmpty() ? std::string() : (folder + QStringLiteral("/kestrel-setup.desktop")).toStdString();
}

// The continuation is the RunOnce value and an autostart entry that carries
// the boot it was registered in. One from an earlier boot has had its run,
// as Windows runs and deletes RunOnce values at log-on: it is deleted here.
bool CWizApp::IsRestartPending()
{
    CRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKey(kRunOnceKey, false, KEY_ALL_ACCESS))
        return false;
    // No RunOnce value means nothing is pending, and the autostart entry is not looked at.
    const std::string value = registry.GetString(kRunOnceValue);
    if (value.empty())
        return false;
    std::string entryBoot;
    QFile entry(QString::fromStdString(AutostartPath()));
    if (entry.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : entry.readAll().split('\n'))
            if (line.startsWith("X-Kestrel-BootId="))
                entryBoot = line.mid(17).trimmed().toStdString();
    }
    // Example: an entry stamped in boot A is still pending while boot A lasts. After a restart the
    // id differs, so the value and the entry are deleted and the result is false. A missing stamp
    // counts as a different boot.
    if (!entryBoot.empty() && entryBoot == CurrentBootId())
        return true;
    registry.DeleteValue(kRunOnceValue);
    QFile::remove(QString::fromStdString(AutostartPath()));
    return false;
}

// ---- Profiles ----

bool CWizApp::LoadProfiles(const std::vector<std::string> &paths)
{
    // A profile that fails to load is reported in a message box and skipped. The result is true in
    // every case.
    for (const std::string &path : paths) {
        if (path.find("lastSet") != std::string::npos)
            continue;
        auto profile = std::make_unique<CProfile>();
        try {
            profile->Load(path);
        } catch (const CInvalidProfileException &e) {
            std::string text;
            FormatLocalString2(text, 108, path, e.GetErrorText());
            MessageBoxText(text, MB_OK | MB_ICONEXCLAMATION);
            continue;
        }
        profile->SetLanguage(GetLanguageCode());
        if (m_showProfiles) {
            MessageBoxText(profile->GetIniText());
            MessageBoxText(profile->GetTemplateText());
        }
        // "default" anywhere in the path marks the profile, as in "/x/default.ini" or
        // "/default/a.tpl".
        if (path.find("default") != std::string::npos)
            profile->SetDefault(true);
        m_profiles.push_back(std::move(profile));
    }
    return true;
}

bool CWizApp::HasOnlyDefaultProfile() const
{
    // True only with exactly one profile whose file name is "default.ini" in any case.
    return m_profiles.size() == 1 && ToLower(m_profiles.front()->GetFileName()) == "default.ini";
}

void CWizApp::SetCurrentProfile(const CProfile *profile)
{
    m_currentProfile.reset();
    if (!profile)
        return;
    // Templates below version 12 count as complete without checks. From version 12 on, the profile
    // needs a valid LAN address and non-empty values for the three KR_DHCP variables. An
    // incomplete profile clears m_lanKnown but leaves m_lanSet and the wanted values from before.
    const bool complete = profile->GetTemplateVersion() < 12 ||
                          (profile->GetLanAddress().IsValid() && !profile->GetVariable("KR_DHCP_SRV_ACTIVE").empty() &&
                           !profile->GetVariable("KR_DHCP_POOL_START").empty() &&
                           !profile->GetVariable("KR_DHCP_POOL_END").empty());
    if (complete) {
        m_wantedAddress = profile->GetLanAddress();
        m_wantedDhcpServer = profile->IsDhcpServerActive();
        m_lanSet = true;
        m_lanKnown = true;
    } else {
        m_lanKnown = false;
    }
    m_hostSetup.clear();
    // The profile is copied, so the caller's object may go away afterwards.
    m_currentProfile = std::make_unique<CProfile>(*profile);
}

void CWizApp::SetDeviceAddress(const CIpAddress &address)
{
    m_wantedAddress = address;
    m_lanSet = m_lanKnown = true;
}

void CWizApp::SetDeviceDhcpServer(bool on)
{
    m_wantedDhcpServer = on;
    m_lanSet = m_lanKnown = true;
}

bool CWizApp::IsLanChanged()
{
    const auto device = GetActiveDevice();
    // Without a router, or before a wanted value was set, nothing counts as changed.
    if (!device || !m_lanSet)
        return false;
    const CIpAddress current = device->GetMainAddress();
    // Either a different address or a different DHCP server state counts as a change.
    return !(m_wantedAddress.IsEqual(current, false) && m_wantedDhcpServer == device->IsDhcpServerActive());
}

void CWizApp::SetCustomField(const CCustomField &field)
{
    // Fields are matched by variable name and group name together. A match is replaced, and
    // anything else is appended.
    for (CCustomField &stored : m_customFields)
        if (stored.varName == field.varName && stored.groupName == field.groupName) {
            stored = field;
            return;
        }
    m_customFields.push_back(field);
}

// ---- The router ----

void CWizApp::SetActiveDevice(const std::shared_ptr<CWizDevice> &device)
{
    // The flags are reset first. A null device also clears the handler's active device, but the
    // address and serial of the previous router are kept.
    m_hostAdapterKnown = m_simpleHost = false;
    m_handler.SetActiveDevice(device.get());
    if (device) {
        if (const auto adapter = device->GetHostAdapter(); adapter && !adapter->GetName().empty()) {
            m_hostAdapterKnown = true;
            // A simple host uses DHCP, or has one address, at most one gateway and at most two DNS
            // servers. A static adapter with two gateways is not simple.
            m_simpleHost = adapter->IsDhcpEnabled() ||
                           (adapter->GetAddresses().GetCount() == 1 && adapter->GetGateways().GetCount() <= 1 &&
                            adapter->GetDnsServers().GetCount() <= 2);
        }
        m_deviceAddress = device->GetMainAddress();
        m_deviceAddressText = m_deviceAddress.GetAddressString();
        try {
            // Reading the serial can throw a CDeviceException, and then it is left empty.
            m_deviceSerial = device->GetBoardSerialNumber();
        } catch (const CDeviceException &) {
            m_deviceSerial.clear();
        }
    }
    m_hostSetup.clear();
}

std::string CWizApp::FormatDeviceError(const CDeviceException &error) const
{
    // Device error codes 202 to 208 choose a string id, and 205 and 208 share one. Any other code
    // uses 1000. In expert mode the "%s" gets the description and text; otherwise it gets the
    // code, as in " #205 ".
    UINT id = 1000;
    switch (error.GetCode()) {
    case 202: id = 1001; break;
    case 203: id = 1007; break;
    case 204: id = 1003; break;
    case 205: id = 1004; break;
    case 206: id = 1005; break;
    case 207: id = 1006; break;
    case 208: id = 1004; break;
    default: break;
    }
    const std::string detail = m_expert ? error.GetDescription() + " - " + error.GetText()
                                        : " #" + std::to_string(error.GetCode()) + " ";
    return FillText(LoadLocalString(id), detail);
}

// ---- The PC ----

void CWizApp::SetHostConfig(const CAdapterInfo &adapter)
{
    m_wantedHost = std::make_unique<CAdapterInfo>(adapter);
    // The current and wanted adapters are logged only when the router knows the PC's adapter.
    if (const auto device = GetActiveDevice())
        if (const auto current = device->GetHostAdapter())
            Log(current->Dump() + "\r\n\r\n" + adapter.Dump());
}

bool CWizApp::IsHostAdapterChanged()
{
    const auto device = GetActiveDevice();
    if (!device || !m_wantedHost)
        return false;
    std::optional<CAdapterInfo> current = device->GetHostAdapter();
    // When the proxy has no adapter, a fresh host scan is searched by the router's adapter index.
    // If that finds nothing, the answer is false.
    if (!current) {
        const CAdapterList adapters = m_hostNet.GetHostInfo();
        if (const CAdapterInfo *found = adapters.FindById(device->GetHostAdapterIndex()))
            current = *found;
    }
    if (!current)
        return false;
    // A switch between DHCP and static always counts as a change. Two static adapters are compared
    // by addresses, gateways and DNS servers, and two DHCP adapters never differ.
    if (m_wantedHost->IsDhcpEnabled() != current->IsDhcpEnabled())
        return true;
    if (!m_wantedHost->IsDhcpEnabled())
        return m_wantedHost->GetAddresses() != current->GetAddresses() ||
               m_wantedHost->GetGateways() != current->GetGateways() ||
               m_wantedHost->GetDnsServers() != current->GetDnsServers();
    return false;
}

void CWizApp::SetHostSetup(int prefixLength, const CIpAddressList &gateways, const CIpAddressList &dnsServers)
{
    m_hostSetup = "addr:0.0.0.0/" + std::to_string(prefixLength);
    if (!gateways.IsEmpty())
        m_hostSetup += " gateway:" + gateways.Format(";", false);
    if (!dnsServers.IsEmpty())
        m_hostSetup += " dns:" + dnsServers.Format(";", false);
}

std::string CWizApp::GetHostSetup(bool fromDevice)
{
    std::string text;
    // The router's text is used when fromDevice is set, and an error from the router gives empty
    // text. Otherwise the profile's HOST_SETUP is used. The result is lowercased, so the later
    // searches ignore case.
    if (fromDevice) {
        if (const auto device = GetActiveDevice()) {
            try {
                text = device->GetHostSetup();
            } catch (const CDeviceException &) {
                text.clear();
            }
        }
    } else if (m_currentProfile) {
        text = m_currentProfile->GetVariable("HOST_SETUP");
    }
    return ToLower(text);
}

std::string CWizApp::GetHostSetupMode(bool fromDevice, bool *shortcut)
{
    const std::string text = GetHostSetup(fromDevice);
    // The flag is only ever set to true, so the caller must start it at false.
    if (shortcut && text.find("shortcut") != std::string::npos)
        *shortcut = true;
    // The mode is the first four characters. Empty text, or text such as "addr:..." or "static",
    // gives "addr".
    const std::string head = text.substr(0, 4);
    if (head == "auto" || head == "user" || head == "none")
        return head;
    return "addr";
}

namespace {

// The tokens of a host set-up text: separated by blanks and commas.
std::vector<std::string> HostTokens(const std::string &text)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',') {
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

// The value after the key in the token; a token that starts with "_" (a
// proposal) has one more character before the key.
std::string HostValue(const std::string &token, const std::string &key)
{
    const size_t at = token.find(key);
    return at == std::string::npos ? std::string() : token.substr(at + key.size());
}

CIpAddressList HostList(const std::string &text, const std::string &key)
{
    // Only the first token that contains the key is read. An empty value gives an empty list.
    for (const std::string &token : HostTokens(text)) {
        if (token.find(key) == std::string::npos)
            continue;
        // The list goes on in this token, its entries separated by ";"; an
        // entry that is no address spoils the whole list.
        CIpAddressList list;
        const QStringList entries =
            QString::fromStdString(HostValue(token, key)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &entry : entries) {
            if (!IsDottedAddress(entry.section(QLatin1Char('/'), 0, 0).toStdString()))
                return CIpAddressList();
            try {
                list.Add(CIpAddress(entry.toStdString()));
            } catch (const CIpAddressException &) {
                return CIpAddressList();
            }
        }
        return list;
    }
    return CIpAddressList();
}

} // namespace

CIpAddress CWizApp::GetHostAddress(bool fromDevice)
{
    const auto tokens = HostTokens(GetHostSetup(fromDevice));
    // The address is read only from the first token. Text that does not start with an address
    // token gives an empty CIpAddress.
    if (tokens.empty() || tokens.front().find("addr:") == std::string::npos)
        return CIpAddress();
    try {
        CIpAddress address;
        address.SetAddress(HostValue(tokens.front(), "addr:"), true, true);
        return address;
    } catch (const CIpAddressException &) {
        return CIpAddress();
    }
}

CIpAddressList CWizApp::GetHostGateways(bool fromDevice) { return HostList(GetHostSetup(fromDevice), "gateway:"); }

CIpAddressList CWizApp::GetHostDnsServers(bool fromDevice) { return HostList(GetHostSetup(fromDevice), "dns:"); }

// ---- Error ----

void CWizApp::SetError(int stringId, const std::string &insert)
{
    // A negative id means there is no error. GetErrorText then returns empty text, and
    // CreateErrorPage returns nullptr.
    m_errorId = stringId;
    m_errorInsert = insert;
}

std::string CWizApp::GetErrorText() const
{
    if (m_errorId < 0)
        return std::string();
    std::string text;
    FormatLocalString(text, UINT(m_errorId), m_errorInsert);
    return text;
}

std::unique_ptr<CWizardPage> CWizApp::CreateErrorPage()
{
    // Without the makeErrorPage hook there is no page, even when an error is set.
    if (m_errorId < 0 || !makeErrorPage)
        return nullptr;
    CErrorPageTexts texts;
    texts.secondText = GetErrorText();
    return makeErrorPage(texts);
}

// ---- Restart and continuation ----

bool CWizApp::WantsDeviceShortcut()
{
    CRegistry registry(HKEY_CURRENT_USER);
    // A DeviceAddress saved by an earlier run is enough. Otherwise "shortcut" in the host set-up
    // text decides, read from the router when no profile is chosen and from the profile otherwise.
    if (registry.OpenKey(kWizardKey) && registry.ValueExists("DeviceAddress"))
        return true;
    bool shortcut = false;
    GetHostSetupMode(!m_currentProfile, &shortcut);
    return shortcut;
}

void CWizApp::RegisterReboot(const std::string &address, const std::string &serial, const std::string &errorText,
                             const std::string &runPath)
{
    const bool shortcut = WantsDeviceShortcut();
    LogFormat("RegisterReboot: %s, %d\r\n", address, std::to_string(shortcut ? 1 : 0));
    // The flag is set even with "-noip", so FinishRun still offers the restart.
    m_restartRequested = true;
    // Without changes to the PC there is nothing to continue after a restart.
    if (m_noIp)
        return;
    CRegistry runOnce(HKEY_CURRENT_USER);
    if (runOnce.OpenKey(kRunOnceKey, true, KEY_ALL_ACCESS)) {
        // The path is quoted so that spaces in it survive.
        runOnce.SetString(kRunOnceValue, "\"" + GetExePath() + "\"");
        DesktopEntry entry;
        entry.name = QStringLiteral("Kestrel Setup Wizard");
        entry.command = QStringList{QString::fromStdString(GetExePath())};
        // The boot id lets IsRestartPending tell a continuation still waiting in this boot from
        // one left over from an earlier boot.
        entry.extraKeys.append({QStringLiteral("X-Kestrel-BootId"), QString::fromStdString(CurrentBootId())});
        const QString path = QString::fromStdString(AutostartPath());
        if (!path.isEmpty()) {
            // The autostart folder is created if it does not exist yet.
            QDir().mkpath(QFileInfo(path).path());
            writeDesktopEntry(path, entry);
        }
    }
    CRegistry wizard(HKEY_CURRENT_USER);
    // The wizard values are written even when the RunOnce key could not be opened.
    if (!wizard.OpenKey(kWizardKey, true, KEY_ALL_ACCESS))
        return;
    wizard.SetDword("RebootAfterConfig", 1);
    if (shortcut) {
        // The address and serial are stored only when a shortcut is wanted. A stored address in
        // turn makes WantsDeviceShortcut true in the continuation.
        wizard.SetString("DeviceAddress", address);
        wizard.SetString("DeviceSerialNumber", serial);
    }
    if (!errorText.empty())
        wizard.SetString("SetupErr", errorText);
    if (!runPath.empty())
        wizard.SetString("RunPath", runPath);
    // The language is stored so that ChooseLanguage in the continuation reuses it.
    wizard.SetDword("Language", GetCurrentLanguage());
}

// ---- Desktop ----

bool CWizApp::IsUrlDllPresent() const
{
    const QString desktop = shellFolderPath(CSIDL_DESKTOPDIRECTORY);
    // True when the desktop folder path is known and is a folder.
    return !desktop.isEmpty() && QFileInfo(desktop).isDir();
}

bool CWizApp::CreateDeviceShortcut(const std::string &address, const std::string &name)
{
    // The common desktop is preferred, with the user's desktop as a fallback. The link name is
    // "Kestrel <name>", or "My Kestrel" when no name is given.
    std::string folder = GetShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
    if (folder.empty())
        folder = GetShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    if (folder.empty() || !IsDottedAddress(address))
        return false;
    CShortcut shortcut("http://" + address);
    shortcut.SetIconLocation("Shell32.dll", 9);
    return shortcut.Create(folder + "/" + (name.empty() ? std::string("My Kestrel") : "Kestrel " + name));
}

bool CWizApp::OpenNetworkSettings()
{
    // The connection editors of the desktops, as argument lists.
    const std::vector<std::vector<std::string>> editors = {
        {"nm-connection-editor"},
        {"gnome-control-center", "network"},
        {"systemsettings", "kcm_networkmanagement"},
    };
    // The first editor found on PATH is started. If starting it fails, the false result is
    // returned and no other editor is tried.
    for (const auto &editor : editors) {
        if (QStandardPaths::findExecutable(QString::fromStdString(editor.front())).isEmpty())
            continue;
        return ChildProcess::start(editor) != nullptr;
    }
    Log("OpenNetworkSettings: no network settings program is installed\r\n");
    return false;
}

bool CWizApp::RunCommand(const std::string &commandLine)
{
    // The result is true whatever StartProcess does.
    StartProcess(commandLine);
    return true;
}

// Only a router's dotted address is opened, and only as an http URL.
bool CWizApp::OpenBrowser(const std::string &address)
{
    Log("Open browser to: " + address + "\r\n");
    std::string host = address;
    if (StartsWith(host, "http://"))
        host = host.substr(7);
    if (!host.empty() && host.back() == '/')
        host.pop_back();
    if (!IsDottedAddress(host)) {
        Log("\tError OpenBrowser: not a router address\r\n");
        return false;
    }
    const QUrl url(QStringLiteral("http://") + QString::fromStdString(host));
    // An unset openUrl hook counts as a failure.
    if (!openUrl || !openUrl(url)) {
        Log("\tError ShellExecute(" + url.toString().toStdString() + ")\r\n");
        return false;
    }
    return true;
}

std::string CWizApp::GetRunPath()
{
    if (!m_currentProfile)
        return std::string();
    CHostTopic *topic = m_currentProfile->GetHostTopic();
    // A path is given only when the profile's host topic is set to run at the end and names a
    // path.
    if (!topic || !topic->IsRunAtEnd() || topic->GetRunPath().empty())
        return std::string();
    std::string path = UnescapeText(ExpandVariables(topic->GetRunPath()));
    // A leading "./" or ".\\" is replaced by the program folder, so "./none" becomes "<program
    // folder>none".
    if (StartsWith(path, ".\\") || StartsWith(path, "./"))
        path = GetProgramFolder() + path.substr(2);
    return path;
}

std::string CWizApp::ExpandVariables(const std::string &text) const
{
    std::string out;
    std::string piece;
    // Each piece, inside angle brackets or not, is looked up as a variable. A non-empty value
    // replaces the piece after unescaping, and otherwise the piece's text is kept without its
    // brackets. For example, "<DIR>/a" with DIR=/opt gives "/opt/a", and an unknown "<X>" gives
    // "X".
    auto flush = [&] {
        const std::string value = piece.empty() ? std::string() : m_variables.GetVariable(piece);
        out += value.empty() ? piece : UnescapeText(value);
        piece.clear();
    };
    for (char c : text) {
        if (c == '<' || c == '>')
            flush();
        else
            piece += c;
    }
    // The last piece, after the final bracket, is flushed here.
    flush();
    return out;
}

} // namespace setupwiz
