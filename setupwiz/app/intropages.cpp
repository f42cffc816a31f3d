/*
 * Builds the forms of the wizard's first four pages and drives them. RegisterIntroPageForms
 * registers each form builder and the English strings once; each page class then fills its form in
 * OnInitDialog and reacts in OnSetActive and its OnWizard handlers. Every page fetches the
 * application through CWizApp::GetApp() at the moment it needs it and copes with a null result.
 * The reconfiguration page stores the user's choice in the application's m_lanOnly flag and clears
 * the host settings when the choice changes. The device page logs in to the first detected device
 * before making it the active one.
 */
#include "setupwiz/app/intropages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <mutex>

#include "setupwiz/app/authenticate.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/pageforms.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/version.h"

namespace setupwiz {

namespace {

constexpr int IDC_TITLE = 1018;
constexpr int IDC_PRERELEASE = 1167;
constexpr int IDC_SIDE_IMAGE = 1174;
constexpr int IDC_LOGO = 1175;
constexpr int IDC_WELCOME_TEXT = 1178;
constexpr int IDC_LICENSE_TEXT = 1166;
constexpr int IDC_RECONFIGURE = 1077;
constexpr int IDC_LAN_ONLY = 1078;
constexpr int IDC_RECONFIGURE_NOTE = 1159;
constexpr int IDC_LAN_NOTE = 1160;
constexpr int IDC_DEVICE_ADDRESS = 1200;
constexpr int IDC_DEVICE_NAME = 1140;
constexpr int IDC_DEVICE_SERIAL = 1141;
constexpr int IDC_DEVICE_VERSION = 1143;
constexpr int IDC_DEVICE_CONFIG = 1177;
constexpr int IDC_DETAILS = 1176;

// Logging is skipped when no application exists, so the pages still run without one.
void Log(const std::string &text)
{
    if (CWizApp *app = CWizApp::GetApp())
        app->Log(text);
}

// Returns empty text both for an unset key and for a missing application; callers treat empty as
// "keep the form's own text".
std::string Config(const char *key)
{
    CWizApp *app = CWizApp::GetApp();
    return app ? app->GetConfigString(key, "") : std::string();
}

// The left 164 pixels are a coloured band over the full page height, and the page texts start to
// the right of it at x 180.
void WelcomeForm(QDialog &d)
{
    PageFrame(d);
    auto *side = new QLabel(&d);
    side->setObjectName(ControlName(IDC_SIDE_IMAGE));
    side->setGeometry(0, 0, 164, kPageFormHeight);
    side->setStyleSheet(QStringLiteral("background-color: #1f4e79;"));
    auto *logo = new QLabel(&d);
    logo->setObjectName(ControlName(IDC_LOGO));
    logo->setGeometry(12, 240, 140, 60);
    PageText(d, IDC_TITLE, "Welcome to the Kestrel Setup Wizard", 180, 16, 304, 48);
    PageText(d, IDC_WELCOME_TEXT,
             "This wizard helps you to set up your Kestrel and to prepare your computer for it.\n\n"
             "Make sure that the Kestrel is switched on and connected to this computer.\n\n"
             "To continue, click Next.",
             180, 80, 304, 160);
    // Left empty here; OnInitDialog fills it from PreReleaseLine, which is empty for a release
    // build.
    PageText(d, IDC_PRERELEASE, "", 180, 280, 304, 22);
    auto *icon = new QLabel(&d);
    icon->setObjectName(ControlName(IDC_HEADER_ICON));
    icon->setGeometry(444, 6, 48, 48);
}

void LicenseForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "License Agreement", "Please read the following license agreement carefully.");
    auto *text = new QPlainTextEdit(&d);
    text->setObjectName(ControlName(IDC_LICENSE_TEXT));
    text->setReadOnly(true);
    text->setGeometry(32, 66, 452, 178);
    PageText(d, -1,
             "Do you accept all the terms of the preceding License Agreement? If you choose No, the Wizard "
             "will close. To set up your Kestrel, you must accept this agreement.",
             32, 250, 452, 58);
}

void ReconfigForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Kestrel Configuration",
               "Your Kestrel was configured before. Choose what to do now.");
    auto *all = new QRadioButton(QStringLiteral("&Reconfigure the Kestrel."), &d);
    all->setObjectName(ControlName(IDC_RECONFIGURE));
    all->setGeometry(48, 80, 420, 24);
    // Both notes stay empty here; OnInitDialog writes the reconfigure note and picks the LAN note
    // by host setup mode.
    PageText(d, IDC_RECONFIGURE_NOTE, "", 72, 106, 400, 48);
    auto *lan = new QRadioButton(QStringLiteral("Change the &LAN configuration."), &d);
    lan->setObjectName(ControlName(IDC_LAN_ONLY));
    lan->setGeometry(48, 168, 420, 24);
    PageText(d, IDC_LAN_NOTE, "", 72, 194, 400, 48);
}

void DeviceForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Detected Device", "The Wizard has detected the following Kestrel device.");
    const std::pair<int, const char *> rows[] = {{IDC_DEVICE_NAME, "Name:"},
                                                 {IDC_DEVICE_SERIAL, "Serial number:"},
                                                 {IDC_DEVICE_ADDRESS, "IP address:"},
                                                 {IDC_DEVICE_VERSION, "Firmware version:"}};
    // Each of the four read-only rows sits 32 pixels below the last, so after the loop y is 72 + 4
    // × 32 = 200, and the configuration box and Details button are placed from there.
    int y = 72;
    for (const auto &row : rows) {
        // The label sits 3 pixels lower than its edit so that their texts line up.
        PageText(d, -1, row.second, 48, y + 3, 130, 20);
        auto *edit = new QLineEdit(&d);
        edit->setObjectName(ControlName(row.first));
        edit->setReadOnly(true);
        edit->setGeometry(184, y, 290, 24);
        y += 32;
    }
    PageText(d, -1, "Configuration:", 48, y + 3, 130, 20);
    auto *config = new QPlainTextEdit(&d);
    config->setObjectName(ControlName(IDC_DEVICE_CONFIG));
    config->setReadOnly(true);
    config->setGeometry(184, y, 290, 64);
    auto *details = new QPushButton(QStringLiteral("&Details"), &d);
    details->setObjectName(ControlName(IDC_DETAILS));
    // With auto-default off, the button never becomes the dialog's default button when it gets
    // focus.
    details->setAutoDefault(false);
    details->setGeometry(386, y + 72, 88, 28);
}

// Device texts use "\r\n" line ends, and the carriage returns are dropped before display. A widget
// that is neither a QLineEdit nor a QPlainTextEdit is left unchanged.
void SetEdit(const CDialogLocal &page, int id, const std::string &text)
{
    QWidget *widget = page.GetDlgItem(id);
    const QString value = QString::fromStdString(text).remove(QLatin1Char('\r'));
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(value);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        plain->setPlainText(value);
}

} // namespace

void RegisterIntroPageForms()
{
    // call_once makes every later call a no-op, also when several threads call at once.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDialogTemplate(kPageWelcome, LANGID_NEUTRAL, WelcomeForm);
        RegisterDialogTemplate(kPageLicense, LANGID_NEUTRAL, LicenseForm);
        RegisterDialogTemplate(kPageReconfig, LANGID_NEUTRAL, ReconfigForm);
        RegisterDialogTemplate(kPageDevice, LANGID_NEUTRAL, DeviceForm);
        AddLocalStrings(LANGID_ENGLISH,
                        {{12104, "&No"},
                         {12106, "&Cancel"},
                         {13100, "Take this option if you want to configure your computer or change the IP address "
                                 "of the Kestrel."},
                         {13101, "Take this option if you only want to configure your computer."},
                         {13102, "Take this option if you want to reconfigure the Kestrel and set up your computer "
                                 "in accordance with the device."}});
        RegisterDialogForms();
    });
}

// ---- CPageWelcome ----

CPageWelcome::CPageWelcome() : CWizardPage(kPageWelcome) { SetWhiteBackground(); }

std::string CPageWelcome::PreReleaseLine(bool preRelease, const std::string &version, bool expert, LANGID lang)
{
    // A release build gets no line at all.
    if (!preRelease)
        return std::string();
    std::string line = " " + LoadLocalString(12111) + "v" + version;
    if (expert) {
        // The buffer holds "0x", up to eight hex digits of an unsigned value and the terminator.
        // For example, a language of 0x407 adds " - 0x407".
        char id[16];
        std::snprintf(id, sizeof id, "0x%X", unsigned(lang));
        line += std::string(" - ") + id;
    }
    return line;
}

bool CPageWelcome::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    auto *title = static_cast<QLabel *>(GetDlgItem(IDC_TITLE));
    title->setFont(GetTitleFont());
    // Configured texts replace the form's defaults only when they are not empty.
    const std::string welcomeTitle = Config("WelcomeTitle");
    if (!welcomeTitle.empty())
        title->setText(QString::fromStdString(welcomeTitle));
    const std::string subtitle = Config("WelcomeSubTitle");
    if (!subtitle.empty())
        static_cast<QLabel *>(GetDlgItem(IDC_WELCOME_TEXT))->setText(QString::fromStdString(subtitle));
    SetConfigImage(*this, IDC_SIDE_IMAGE, "AppImage");
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIcon");
    SetConfigImage(*this, IDC_LOGO, "KestrelLogo");
    CFileVersionInfo info;
    CWizApp *app = CWizApp::GetApp();
    // The pre-release flag and version come from the running program's file version info. The
    // language id is added only in expert mode and only when an application exists.
    const std::string line = PreReleaseLine((info.GetFileFlags() & VS_FF_PRERELEASE) != 0, info.GetFileVersion(),
                                            app && app->IsExpert(), GetCurrentLanguage());
    auto *prerelease = static_cast<QLabel *>(GetDlgItem(IDC_PRERELEASE));
    prerelease->setFont(GetTitleFont());
    prerelease->setText(QString::fromStdString(line));
    Log("------ Welcome Page ------\r\n");
    return true;
}

int CPageWelcome::OnWizardNext()
{
    Log(">> WelcomePage::OnWizardNext() <<\r\n");
    return 0;
}

// ---- CPageLicense ----

CPageLicense::CPageLicense() : CWizardPage(kPageLicense) {}

bool CPageLicense::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    SetPageHeaderFonts(*this);
    SetEdit(*this, IDC_LICENSE_TEXT, LoadLocalText(196));
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIconInternal");
    return true;
}

void CPageLicense::OnSetActive()
{
    // While this page is shown, Cancel carries the "&No" string registered above and Next carries
    // string 12105. RestoreButtons puts back 12101 and "&Cancel" when the page is left.
    if (CWizardDlg *wizard = GetWizard()) {
        wizard->SetNextText(12105u);
        wizard->SetCancelText(12104u);
    }
    // Focus starts in the agreement text rather than on a button.
    if (QWidget *text = GetDlgItem(IDC_LICENSE_TEXT))
        text->setFocus();
}

void CPageLicense::RestoreButtons()
{
    if (CWizardDlg *wizard = GetWizard()) {
        wizard->SetNextText(12101u);
        wizard->SetCancelText(12106u);
    }
}

int CPageLicense::OnWizardBack()
{
    // Going back also restores the buttons; otherwise the previous page would keep this page's
    // button texts.
    RestoreButtons();
    return CWizardPage::OnWizardBack();
}

int CPageLicense::OnWizardNext()
{
    // The next page has ordinary buttons again.
    RestoreButtons();
    return 0;
}

// ---- CPageReconfig ----

CPageReconfig::CPageReconfig() : CWizardPage(kPageReconfig) {}

bool CPageReconfig::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    SetPageHeaderFonts(*this);
    for (int id : {IDC_RECONFIGURE, IDC_LAN_ONLY})
        GetDlgItem(id)->setFont(GetSubtitleFont());
    CWizApp *app = CWizApp::GetApp();
    // Without an application the mode is taken as "addr", which leaves the LAN-only option
    // enabled.
    const std::string mode = app ? app->GetHostSetupMode(true) : std::string("addr");
    auto *lanNote = static_cast<QLabel *>(GetDlgItem(IDC_LAN_NOTE));
    // Mode "user" gets note 13100; every other mode gets note 13101.
    lanNote->setText(QString::fromStdString(LoadLocalString(mode == "user" ? 13100 : 13101)));
    // Mode "none" forces the full reconfiguration and disables the LAN-only option together with
    // its note.
    if (mode == "none") {
        m_choice = 0;
        GetDlgItem(IDC_LAN_ONLY)->setEnabled(false);
        lanNote->setEnabled(false);
    }
    // m_choice starts at 1, so LAN only is preselected unless mode "none" has just set it to 0.
    static_cast<QRadioButton *>(GetDlgItem(m_choice == 0 ? IDC_RECONFIGURE : IDC_LAN_ONLY))->setChecked(true);
    static_cast<QLabel *>(GetDlgItem(IDC_RECONFIGURE_NOTE))->setText(QString::fromStdString(LoadLocalString(13102)));
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIconInternal");
    return true;
}

void CPageReconfig::OnSetActive() { Log("------ Reconfig Page ------\r\n"); }

int CPageReconfig::OnWizardNext()
{
    Log(">> Reconfig Page::OnWizardNext() <<\r\n");
    // The earlier choice is kept so that a change can be detected below.
    const int before = m_choice;
    m_choice = static_cast<QRadioButton *>(GetDlgItem(IDC_LAN_ONLY))->isChecked() ? 1 : 0;
    CWizApp *app = CWizApp::GetApp();
    if (m_choice == 1) {
        Log("Config LAN\r\n");
        if (app)
            app->m_lanOnly = true;
    } else {
        Log("Reconfig All\r\n");
        if (app)
            app->m_lanOnly = false;
    }
    // Host settings gathered under the other choice are dropped only when the choice changes. For
    // example, going from 1 (LAN only) to 0 clears them, while keeping the same choice keeps them.
    if (app && m_choice != before)
        app->ClearHostConfig();
    return 0;
}

// ---- CPageDevice ----

CPageDevice::CPageDevice() : CWizardPage(kPageDevice) {}

bool CPageDevice::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    SetPageHeaderFonts(*this);
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIconInternal");
    connect(static_cast<QPushButton *>(GetDlgItem(IDC_DETAILS)), &QPushButton::clicked, this,
            &CPageDevice::OnDetails);
    return true;
}

void CPageDevice::OnSetActive()
{
    CWizApp *app = CWizApp::GetApp();
    // Without an application or a detected device, the fields stay as they are.
    FillDeviceInfo(app ? app->GetDeviceHandler().GetFirstDevice().get() : nullptr);
    // Next is enabled even when no device is shown; OnWizardNext then refuses to move on.
    EnableNext(true);
}

void CPageDevice::FillDeviceInfo(CWizDevice *device)
{
    if (!device)
        return;
    std::string name = device->GetName();
    // These defaults are shown when the device is not authenticated: its own name, "-" for address
    // and version, and string 8002 for the configuration.
    std::string address = "-";
    std::string version = "-";
    std::string configuration = LoadLocalString(8002);
    bool authenticated = false;
    // A device error is logged, and the fields keep whatever was gathered before the failure. For
    // example, a product name already read stays, with "-" for the rest.
    try {
        authenticated = device->IsAuthenticated();
        if (authenticated) {
            name = device->GetProductFriendlyName();
            address = device->GetMainAddress().GetAddressString();
            version = device->GetBuild();
            // A configuration date marks a full configuration: the first line is region; provider;
            // service, then the description and the date on lines of their own. Without a date,
            // string 8001 and the service are shown.
            const std::string date = device->GetConfDate();
            if (!date.empty())
                configuration = device->GetConfRegion() + "; " + device->GetConfProvider() + "; " +
                                device->GetConfService() + "\r\n" + device->GetConfDescription() + "\r\n" + date;
            else
                configuration = LoadLocalString(8001) + "\r\n" + device->GetConfService();
        }
    } catch (const CDeviceException &error) {
        Log("Device page: " + error.GetDescription() + "\r\n");
    }
    SetEdit(*this, IDC_DEVICE_NAME, name);
    // The serial number is read outside the try block, for authenticated and unauthenticated
    // devices alike.
    SetEdit(*this, IDC_DEVICE_SERIAL, device->GetId());
    SetEdit(*this, IDC_DEVICE_ADDRESS, address);
    SetEdit(*this, IDC_DEVICE_VERSION, version);
    SetEdit(*this, IDC_DEVICE_CONFIG, configuration);
}

void CPageDevice::OnDetails()
{
    CWizApp *app = CWizApp::GetApp();
    const std::shared_ptr<CWizDevice> device = app ? app->GetDeviceHandler().GetFirstDevice() : nullptr;
    // The callback refreshes the fields once the log-in succeeds. The details dialog opens only
    // when a device exists and Authenticate returns true.
    if (!device || !Authenticate(*device, this, [&] { FillDeviceInfo(device.get()); }))
        return;
    CDeviceDetailsDlg details(*device, this);
    details.DoModal();
}

int CPageDevice::OnWizardNext()
{
    CWizApp *app = CWizApp::GetApp();
    const std::shared_ptr<CWizDevice> device = app ? app->GetDeviceHandler().GetFirstDevice() : nullptr;
    // Returning -1 keeps the wizard on this page.
    if (!device)
        return -1;
    // A query error counts as not authenticated.
    bool authenticated = false;
    try {
        authenticated = device->IsAuthenticated();
    } catch (const CDeviceException &) {
    }
    if (authenticated) {
        // app cannot be null here, because the device could only be obtained through it.
        app->SetActiveDevice(device);
        return 0;
    }
    // After a successful log-in the wizard stays on this page with the refreshed data. The next
    // click on Next finds the device authenticated and moves on.
    if (Authenticate(*device, this, [&] { FillDeviceInfo(device.get()); })) {
        // Stay: the user sees the router's data before going on.
        app->SetActiveDevice(device);
        FillDeviceInfo(device.get());
    }
    return -1;
}

} // namespace setupwiz
