/*
 * Builds the review page, which shows and logs a text summary of what is about to change, and the
 * run page, which starts the profile's declared program and watches it. Each constructor calls
 * RegisterReviewPageForms, which installs both forms and the summary strings once. The run page
 * polls the process once a second from OnTimer, moving a progress bar. It ends either by pressing
 * Next on exit code 0 or through ShowError, which freezes the page with Next on and Cancel off.
 * The log masks secret values, and list values show as their aliases.
 */
#include "setupwiz/app/reviewpages.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <mutex>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/pageforms.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/process.h"

namespace setupwiz {

namespace {

constexpr int IDC_OVERVIEW = 1073;
constexpr int IDC_PROGRESS = 1048;
constexpr int IDC_WAIT = 1167;
constexpr int IDC_ERROR_ICON = 1185;
constexpr int IDC_ERROR_TEXT = 1136;
constexpr DWORD kStillActive = 259;
constexpr const char *kMasked = "*******";

void ReviewForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Start configuring", "Review settings before configuring the Kestrel and your computer");
    PageText(d, -1, "Settings:", 32, 64, 440, 18);
    auto *edit = new QPlainTextEdit(&d);
    edit->setObjectName(ControlName(IDC_OVERVIEW));
    edit->setReadOnly(true);
    edit->setTabStopDistance(48);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setGeometry(32, 84, 452, 220);
}

void RunForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "", "");
    PageText(d, IDC_WAIT, "", 32, 80, 452, 80);
    auto *bar = new QProgressBar(&d);
    bar->setObjectName(ControlName(IDC_PROGRESS));
    bar->setTextVisible(false);
    bar->setGeometry(32, 180, 452, 20);
    auto *icon = new QLabel(&d);
    icon->setObjectName(ControlName(IDC_ERROR_ICON));
    icon->setPixmap(d.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setGeometry(32, 176, 32, 32);
    icon->hide();
    PageText(d, IDC_ERROR_TEXT, "", 72, 176, 412, 120)->hide();
}

std::string Str(UINT id) { return LoadLocalString(id); }

// Strings 109 and 110 carry C format signs; the title is put in as text,
// never read as a format.
std::string FormatRunError(UINT id, const std::string &title, const std::string &number = std::string())
{
    // The first %d gets the number before the first %s gets the title, so a %d inside the title is
    // never replaced. Example: with "-1", the %d becomes -1 and the %s becomes the page title.
    std::string text = Str(id);
    if (const size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, number);
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, title);
    return text;
}

const CEnvDef *FindDef(CProfile &profile, const std::string &name)
{
    for (const CEnvDef *def = profile.GetFirstVarDef(); def; def = profile.GetNextVarDef())
        if (def->GetName() == name)
            return def;
    return nullptr;
}

std::string DisplayName(const CProfile &profile, const CEnvDef *def, const std::string &name)
{
    if (def && !def->GetAlias().IsEmpty())
        return profile.GetLocalizer().Translate(def->GetAlias());
    return name;
}

bool IsSecret(const CEnvDef *def)
{
    return def && (def->GetType() == VarTypePassw || def->GetType() == VarTypePasswCheck);
}

// The value as the user chose it: the alias of a list entry, else the value.
std::string DisplayValue(const CProfile &profile, const CEnvDef *def, const std::string &value)
{
    if (!def || value.empty() || (def->GetType() != VarTypeList && def->GetType() != VarTypeCombo))
        return value;
    // Entries are read by index until an empty one. A match shows its translated alias, or the raw
    // value when it has none; no match keeps the value.
    for (int i = 0;; ++i) {
        const std::string data = def->GetData(i);
        if (data.empty())
            break;
        if (data == value) {
            const std::string alias = def->GetDataAlias(i);
            return alias.empty() ? value : profile.GetLocalizer().Translate(CPLString(alias));
        }
    }
    return value;
}

// The command line with every secret variable's value masked, for the log.
std::string MaskSecrets(CProfile *profile, const CProfile &variables, std::string text)
{
    if (!profile)
        return text;
    for (const CEnvDef *def = profile->GetFirstVarDef(); def; def = profile->GetNextVarDef()) {
        if (!IsSecret(def))
            continue;
        // Both the variables profile's value and the profile's own value are masked, since the
        // command may hold either.
        for (const std::string &value : {variables.GetVariable(def->GetName()), profile->GetVariable(def->GetName())}) {
            // An empty value would match at every position, so it is skipped.
            if (value.empty())
                continue;
            // The search resumes 7 characters past the match, the length of kMasked, so the
            // inserted mask is not searched again.
            for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + 7))
                text.replace(at, value.size(), kMasked);
        }
    }
    return text;
}

} // namespace

void RegisterReviewPageForms()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDialogTemplate(kPageReview, LANGID_NEUTRAL, ReviewForm);
        RegisterDialogTemplate(kPageRun, LANGID_NEUTRAL, RunForm);
        // The tabs in these strings line up labels and values in the overview's edit, whose tab
        // stops are fixed.
        AddLocalStrings(LANGID_ENGLISH,
                        {{12107, "Enabled"},
                         {12108, "Disabled"},
                         {13200, "Your configuration is up to date, no configuration is needed."},
                         {13201, "Device:"},
                         {13202, "\tName:\t\t"},
                         {13203, "\tSerial #:\t\t"},
                         {13204, "\tIP Address:\t"},
                         {13205, "\tSubnet Mask:\t"},
                         {13206, "\tDHCP Server:\t"},
                         {13207, "Device Configuration:"},
                         {13208, "\tRegion:\t\t"},
                         {13209, "\tProvider:\t\t"},
                         {13210, "\tService:\t\t"},
                         {13211, "\tDescription:\t"},
                         {13212, "Computer:"},
                         {13213, "\tInterface:\t\t"},
                         {13214, "\tConfiguration:\tAutomatic"},
                         {13215, "\tConfiguration:\tObtain an address automatically"},
                         {13216, "\tGateway Address:\t"},
                         {13217, "\tDNS Address:\t"}});
    });
}

// ---------------------------------------------------------------- 212

CPageReview::CPageReview(CWizApp &app) : CWizardPage(kPageReview), m_app(app)
{
    RegisterReviewPageForms();
    SetWhiteBackground();
}

bool CPageReview::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    SetPageHeaderFonts(*this);
    return true;
}

void CPageReview::OnSetActive()
{
    m_app.Log("------ Overview Page ------\r\n");
    const std::string text = BuildOverview();
    m_app.Log(text);
    // The text uses CRLF for the log; the carriage returns are dropped for the edit.
    if (auto *edit = qobject_cast<QPlainTextEdit *>(GetDlgItem(IDC_OVERVIEW)))
        edit->setPlainText(QString::fromStdString(text).remove(QLatin1Char('\r')));
}

std::string CPageReview::BuildOverview()
{
    const std::string nl = "\r\n";
    CProfile *profile = m_app.GetCurrentProfile();
    const bool hostChanged = m_app.IsHostAdapterChanged();
    const bool lanChanged = m_app.IsLanChanged();
    // With no profile and no host or LAN change there is nothing to apply, and only the up-to-date
    // message is shown.
    if (!profile && !hostChanged && !lanChanged)
        return nl + "\t" + Str(13200) + nl;

    std::string text;
    auto device = m_app.GetActiveDevice();
    // A device query that throws shows an empty value instead of stopping the overview.
    auto ask = [](auto call) {
        try {
            return call();
        } catch (const CDeviceException &) {
            return std::string();
        }
    };
    text += Str(13201) + nl;
    text += Str(13202) + (device ? ask([&] { return device->GetProductFriendlyName(); }) : std::string()) + nl;
    text += Str(13203) + (device ? ask([&] { return device->GetBoardSerialNumber(); }) : std::string()) + nl;
    // The wanted LAN address, mask and DHCP server state are listed only when the device can be
    // configured.
    if (m_app.CanConfigureDevice()) {
        const CIpAddress &lan = m_app.GetWantedDeviceAddress();
        text += Str(13204) + lan.GetAddressString() + nl;
        text += Str(13205) + lan.GetMaskString() + nl;
        text += Str(13206) + Str(m_app.GetWantedDhcpServer() ? 12107 : 12108) + nl;
    }
    text += nl;
    if (profile) {
        text += Str(13207) + nl;
        text += Str(13208) + profile->GetRegion() + nl;
        text += Str(13209) + profile->GetProvider() + nl;
        text += Str(13210) + profile->GetService() + nl;
        text += Str(13211) + profile->GetDescription() + nl;
        AppendCustomFields(text);
        text += nl;
    }
    if (hostChanged) {
        text += Str(13212) + nl;
        // Automatic host setup names only the interface. Otherwise the wanted host config is shown
        // either as DHCP or as its first address with gateways and DNS servers.
        if (m_app.m_autoHost) {
            std::string description;
            if (device)
                if (auto adapter = device->GetHostAdapter())
                    description = adapter->GetDescription();
            text += Str(13213) + description + nl;
            text += Str(13214) + nl;
        } else if (const CAdapterInfo *wanted = m_app.GetHostConfig()) {
            text += Str(13213) + wanted->GetDescription() + nl;
            if (wanted->IsDhcpEnabled()) {
                text += Str(13215) + nl;
            } else {
                const CIpAddress first = wanted->GetAddress(0);
                text += Str(13204) + first.GetAddressString() + nl;
                text += Str(13205) + first.GetMaskString() + nl;
                text += Str(13216) + wanted->GetGateways().Format("; ", false) + nl;
                text += Str(13217) + wanted->GetDnsServers().Format("; ", false) + nl;
            }
        }
    }
    return text;
}

void CPageReview::AppendCustomFields(std::string &text)
{
    CProfile *profile = m_app.GetCurrentProfile();
    std::string previousGroup;
    for (const CCustomField &field : m_app.GetCustomFields()) {
        const CEnvDef *def = FindDef(*profile, field.varName);
        const std::string value = DisplayValue(*profile, def, field.value);
        // Fields with no name, a name starting with an underscore, or an empty shown value are
        // left out.
        if (field.varName.empty() || field.varName[0] == '_' || value.empty())
            continue;
        const std::string group = DisplayName(*profile, FindDef(*profile, field.groupName), field.groupName);
        // A heading is written whenever the group changes, so a group's fields share one heading
        // only while they come in a row.
        if (group != previousGroup) {
            text += "\r\n" + group + ":\r\n";
            previousGroup = group;
        }
        const int type = def ? def->GetType() : VarTypeString;
        // A radio group's value names the chosen declaration, whose alias is shown.
        if (type == VarTypeRadioGrp) {
            const CEnvDef *chosen = FindDef(*profile, value);
            text += "\t" + DisplayName(*profile, chosen, value) + "\t\r\n";
        } else if (type == VarTypeBool) {
            text += "\t" + DisplayName(*profile, def, field.varName) + "\t" + value + "\r\n";
        } else {
            std::string name = DisplayName(*profile, def, field.varName);
            // Short names get a colon and are padded to 15 characters so the values line up.
            // Example: "User" becomes "User:" plus 10 spaces; names of 15 or more characters get
            // no colon.
            if (name.size() < 15) {
                name += ":";
                name.resize(15, ' ');
            }
            text += "\t" + name + "\t" + (IsSecret(def) ? std::string(kMasked) : value) + "\r\n";
        }
    }
}

// ---------------------------------------------------------------- 223

CPageRun::CPageRun(CWizApp &app) : CWizardPage(kPageRun), m_app(app)
{
    RegisterReviewPageForms();
    SetWhiteBackground();
    // Ticks once a second; each tick is one progress step and one check of the process.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CPageRun::OnTimer);
    // Without a profile or host topic, the run details keep their initial values and the topic
    // stays null.
    if (CProfile *profile = m_app.GetCurrentProfile())
        if ((m_topic = profile->GetHostTopic())) {
            m_runPage = m_topic->GetRunPage();
            m_waitMessage = profile->GetLocalizer().Translate(m_runPage.m_help);
            m_timeout = m_runPage.m_timeout;
        }
}

CPageRun::~CPageRun() = default;

std::string CPageRun::Title() const
{
    CProfile *profile = m_app.GetCurrentProfile();
    return profile ? profile->GetLocalizer().Translate(m_runPage.m_name) : m_runPage.m_name.GetPlainText();
}

bool CPageRun::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    // 1022 and 1023 are the header title and subtitle ids of the run form.
    if (auto *title = qobject_cast<QLabel *>(GetDlgItem(1022))) {
        title->setText(QString::fromStdString(Title()));
        title->setFont(GetSubtitleFont());
    }
    if (auto *subtitle = qobject_cast<QLabel *>(GetDlgItem(1023))) {
        CProfile *profile = m_app.GetCurrentProfile();
        subtitle->setText(QString::fromStdString(profile ? profile->GetLocalizer().Translate(m_runPage.m_desc)
                                                         : m_runPage.m_desc.GetPlainText()));
    }
    if (auto *wait = qobject_cast<QLabel *>(GetDlgItem(IDC_WAIT)))
        wait->setText(QString::fromStdString(m_waitMessage).remove(QLatin1Char('\r')));
    // The program starts when the page is first built, not each time it is shown.
    StartProgram();
    return true;
}

void CPageRun::StartProgram()
{
    const std::string command = m_app.GetRunPath();
    m_process = StartProcess(command);
    m_timer.start();
    m_app.Log("Run Path: " + (m_topic ? m_topic->GetRunPath() : std::string()) + "\r\n");
    m_app.Log("Run Full: " + MaskSecrets(m_app.GetCurrentProfile(), m_app.GetVariablesProfile(), command) + "\r\n");
    if (auto *bar = qobject_cast<QProgressBar *>(GetDlgItem(IDC_PROGRESS)))
        bar->setRange(0, m_timeout > 0 ? m_timeout : 10);
}

void CPageRun::OnSetActive()
{
    m_app.Log("------ Run Page ------\r\n");
    // Cancel stays: a program that never ends must not trap the user.
    EnableNext(false);
    EnableBack(false);
    if (GetWizard())
        GetWizard()->setFocus();
}

bool CPageRun::OnKillActive()
{
    // Next and Back are turned back on when the page is left.
    EnableNext(true);
    EnableBack(true);
    return true;
}

void CPageRun::OnTimer()
{
    // After an error the page stays as it is shown.
    if (m_showingError)
        return;
    ++m_count;
    if (auto *bar = qobject_cast<QProgressBar *>(GetDlgItem(IDC_PROGRESS)))
        bar->setValue(m_count);
    // Example: a timeout of 30 shows the timeout error on the 30th tick, about 30 seconds after
    // start. With no timeout the count runs 1 to 10, then restarts at 1.
    if (m_timeout > 0) {
        if (m_count >= m_timeout) {
            ShowError(FormatRunError(110, Title()));
            return;
        }
    } else if (m_count > 9) {
        m_count = 0;
    }
    DWORD code = 0;
    // A missing process or a failed exit-code query is reported as a run error with code -1.
    if (!m_process || !m_process->GetExitCode(code)) {
        ShowError(FormatRunError(109, Title(), "-1"));
        return;
    }
    // kStillActive means the program is still running, so polling goes on.
    if (code == kStillActive)
        return;
    m_timer.stop();
    if (code == 0) {
        // Exit code 0 moves the wizard on as if the user pressed Next.
        PressNext();
        return;
    }
    std::string text;
    // A non-zero code uses the topic's own error text for that code when there is one; otherwise
    // it uses the generic run error with the code.
    if (m_topic) {
        const CPLString error = m_topic->GetRunPageErrorText(int(code));
        if (!error.IsEmpty())
            text = m_app.GetCurrentProfile()->GetLocalizer().Translate(error);
    }
    if (text.empty())
        text = FormatRunError(109, Title(), std::to_string(code));
    ShowError(text);
}

void CPageRun::ShowError(const std::string &text)
{
    // The progress bar is replaced by the error icon and text, Next is enabled to go on, and
    // Cancel is disabled.
    m_timer.stop();
    m_showingError = true;
    if (QWidget *bar = GetDlgItem(IDC_PROGRESS))
        bar->hide();
    if (QWidget *icon = GetDlgItem(IDC_ERROR_ICON))
        icon->show();
    if (auto *label = qobject_cast<QLabel *>(GetDlgItem(IDC_ERROR_TEXT))) {
        label->setText(QString::fromStdString(text).remove(QLatin1Char('\r')));
        label->show();
    }
    m_app.Log(text + "\r\n");
    EnableNext(true);
    EnableCancel(false);
}

} // namespace setupwiz
