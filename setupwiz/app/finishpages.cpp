/*
 * Builds the closing pages' forms in code, registers them once with their English strings, and
 * fills them from the page classes. The finish page offers to open a browser and make a shortcut,
 * and it can run a command when the wizard ends. The finish-error page shows text from
 * BuildIpConfigText; that text's first seven characters choose the remark and the rest goes into a
 * read-only edit. The error and message pages keep their texts in members, and Update() copies
 * them into the controls once the page exists, so setters work before or after creation. Every
 * page constructor calls RegisterFinishPageForms so the forms and strings exist first.
 */
#include "setupwiz/app/finishpages.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <mutex>

#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/pageforms.h"
#include "setupwiz/app/wizapp.h"

namespace setupwiz {

namespace {

constexpr int IDC_BIG_TITLE = 1018;
constexpr int IDC_SIDE_IMAGE = 1174;
constexpr int IDC_BROWSER = 1142;
constexpr int IDC_SHORTCUT = 1143;
constexpr int IDC_NETWORK = 1163;
constexpr int IDC_WARNING = 1158;
constexpr int IDC_REMARK = 1136;
constexpr int IDC_SETTINGS = 1169;
constexpr int IDC_ERROR = 1117;
constexpr int IDC_BODY_TEXT = 1118;
constexpr int IDC_FOOTER = 1119;
// Item labels and number labels are paired by index, and MessageForm and CPageMessage::Update both
// rely on this order.
constexpr int kItemIds[] = {1109, 1110, 1111};
constexpr int kNumberIds[] = {1113, 1114, 1115};
// Cut shortens longer adapter descriptions to this many characters and adds "...".
constexpr size_t kDescriptionLength = 35;

// The object name carries the id so GetDlgItem can find the box; the height is always 22.
QCheckBox *CheckBox(QDialog &d, int id, const char *text, int x, int y, int w)
{
    auto *box = new QCheckBox(QString::fromUtf8(text), &d);
    box->setObjectName(ControlName(id));
    box->setGeometry(x, y, w, 22);
    return box;
}

// The completion pages: a side picture and a big title beside it.
void SidePage(QDialog &d, const char *title)
{
    PageFrame(d);
    auto *side = new QLabel(&d);
    side->setObjectName(ControlName(IDC_SIDE_IMAGE));
    side->setGeometry(0, 0, 164, kPageFormHeight);
    side->setStyleSheet(QStringLiteral("background-color: #1f4e79;"));
    PageText(d, IDC_BIG_TITLE, title, 180, 16, 260, 48);
    auto *icon = new QLabel(&d);
    icon->setObjectName(ControlName(IDC_HEADER_ICON));
    icon->setGeometry(444, 6, 48, 48);
}

void FinishForm(QDialog &d)
{
    SidePage(d, "Completing the Kestrel Setup Wizard");
    PageText(d, -1, "You have successfully completed the Kestrel Setup Wizard.", 180, 76, 304, 40);
    CheckBox(d, IDC_BROWSER, "&Open browser to the device.", 180, 180, 304);
    CheckBox(d, IDC_SHORTCUT, "Create &desktop shortcut to your device.", 180, 206, 304);
    PageText(d, -1, "To close this wizard, click Finish.", 180, 270, 304, 22);
}

void FinishErrorForm(QDialog &d)
{
    SidePage(d, "Completing the Kestrel Setup Wizard");
    auto *warning = new QLabel(&d);
    warning->setObjectName(ControlName(IDC_WARNING));
    warning->setPixmap(d.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    warning->setGeometry(180, 66, 24, 24);
    // The remark starts empty; OnSetActive fills it according to the prefix of the settings text.
    PageText(d, IDC_REMARK, "", 210, 64, 280, 76);
    // An edit, so the tabs line the values up and the user can copy them.
    auto *settings = new QPlainTextEdit(&d);
    settings->setObjectName(ControlName(IDC_SETTINGS));
    settings->setReadOnly(true);
    settings->setFrameShape(QFrame::NoFrame);
    settings->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With tab stops 60 pixels apart, the tabs in strings such as "IP address:\t\t" line the
    // values up in one column.
    settings->setTabStopDistance(60);
    settings->setGeometry(176, 142, 322, 104);
    CheckBox(d, IDC_SHORTCUT, "Create &desktop shortcut to your device", 180, 250, 304);
    CheckBox(d, IDC_NETWORK, "Open network control panel", 180, 276, 304);
}

void RebootForm(QDialog &d)
{
    SidePage(d, "Restart Computer");
    PageText(d, -1, "You must restart your computer in order to finish the configuration.", 180, 80, 304, 40);
    PageText(d, -1, "Upon restarting, the Wizard will proceed with its final task.", 180, 130, 304, 40);
    PageText(d, -1, "To close the Wizard, click Finish", 180, 270, 304, 22);
}

void ErrorForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "", "");
    PageText(d, IDC_ERROR, "", 32, 72, 452, 40);
    PageText(d, IDC_REMARK, "", 48, 116, 436, 120);
    // The footer starts hidden; Update shows it only when a footer text is set.
    PageText(d, IDC_FOOTER, "", 32, 270, 452, 36)->hide();
}

void MessageForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "", "");
    PageText(d, IDC_ERROR, "", 32, 68, 452, 22);
    PageText(d, IDC_BODY_TEXT, "", 32, 94, 452, 60);
    for (int i = 0; i < 3; ++i) {
        // The rows are 34 pixels apart from y 158, so "2." sits at 192 and "3." at 226.
        PageText(d, kNumberIds[i], QString("%1.").arg(i + 1).toUtf8().constData(), 48, 158 + i * 34, 20, 30);
        PageText(d, kItemIds[i], "", 70, 158 + i * 34, 414, 30);
    }
    PageText(d, IDC_FOOTER, "", 32, 270, 452, 36);
}

QFont TitleFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

void SideImages(CWizardPage &page)
{
    if (QWidget *title = page.GetDlgItem(IDC_BIG_TITLE))
        title->setFont(TitleFont());
    SetConfigImage(page, IDC_SIDE_IMAGE, "AppImage");
    SetConfigImage(page, IDC_HEADER_ICON, "SetupIcon");
}

// The '\r' is dropped from "\r\n" line ends and the '\n' breaks the line. A control that is
// missing, or is neither a label nor a plain-text edit, is left unchanged.
void SetLabel(const CDialogLocal &page, int id, const std::string &text)
{
    const QString value = QString::fromStdString(text).remove(QLatin1Char('\r'));
    QWidget *widget = page.GetDlgItem(id);
    if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(value);
    else if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
        edit->setPlainText(value);
}

// Does nothing when the id is missing or is not a check box.
void SetCheck(const CDialogLocal &page, int id, bool on, bool shown)
{
    if (auto *box = qobject_cast<QCheckBox *>(page.GetDlgItem(id))) {
        box->setChecked(on);
        box->setVisible(shown);
    }
}

bool Checked(const CDialogLocal &page, int id)
{
    auto *box = qobject_cast<QCheckBox *>(page.GetDlgItem(id));
    // A missing control counts as unchecked.
    return box && box->isChecked();
}

void FocusFrame(CWizardPage &page)
{
    if (page.GetWizard())
        page.GetWizard()->setFocus();
}

// For example, a 40-character description becomes its first 35 characters plus "...", 38 in all.
std::string Cut(const std::string &description)
{
    return description.size() > kDescriptionLength ? description.substr(0, kDescriptionLength) + "..." : description;
}

std::string Str(UINT id) { return LoadLocalString(id); }

} // namespace

void RegisterFinishPageForms()
{
    static std::once_flag once;
    // call_once lets each constructor and BuildIpConfigText call this freely; the templates and
    // strings are registered a single time, even across threads.
    std::call_once(once, [] {
        RegisterDialogTemplate(kPageFinish, LANGID_NEUTRAL, FinishForm);
        RegisterDialogTemplate(kPageFinalError, LANGID_NEUTRAL, FinishErrorForm);
        RegisterDialogTemplate(kPageReboot, LANGID_NEUTRAL, RebootForm);
        RegisterDialogTemplate(kPageError, LANGID_NEUTRAL, ErrorForm);
        RegisterDialogTemplate(kPageMessage, LANGID_NEUTRAL, MessageForm);
        AddLocalStrings(LANGID_ENGLISH,
                        {{12107, "Enabled"},
                         {12108, "Disabled"},
                         {12112, "Kestrel"},
                         {13401, "To guarantee connectivity, you must configure your computer's TCP/IP settings in "
                                 "accordance with the following Kestrel settings. Please note them before finishing "
                                 "the Wizard."},
                         {13402, "Adaptor: "},
                         {13403, "IP address:\t\t"},
                         {13404, "Subnet mask:\t\t"},
                         {13405, "Default gateway:\t"},
                         {13406, "DNS server(s):\t\t"},
                         {13407, "\r\nObtain an IP address automatically (from a DHCP server)."},
                         {13408, "DHCP Server:\t"},
                         {13409, "IP address:\t"},
                         {13410, "Subnet mask:\t"}});
    });
}

std::string BuildIpConfigText(CWizApp &app)
{
    // Registers the strings here too, because this can run before any page has been built.
    RegisterFinishPageForms();
    auto device = app.GetActiveDevice();
    if (!device)
        return std::string();
    const std::string nl = "\r\n";
    std::string text;
    if (const CAdapterInfo *wanted = app.GetHostConfig()) {
        text = "unable:";
        text += Str(13402) + Cut(wanted->GetDescription()) + nl;
        // A DHCP adapter gives a single line. Otherwise the text gives the first address and mask,
        // then the first gateway and the DNS servers joined by "; ", each only when its list is
        // not empty.
        if (wanted->IsDhcpEnabled()) {
            text += Str(13407) + nl;
        } else {
            const CIpAddress first = wanted->GetAddress(0);
            text += Str(13403) + first.GetAddressString() + nl;
            text += Str(13404) + first.GetMaskString() + nl;
            if (!wanted->GetGateways().IsEmpty())
                text += Str(13405) + wanted->GetGateway(0).GetAddressString() + nl;
            if (!wanted->GetDnsServers().IsEmpty())
                text += Str(13406) + wanted->GetDnsServers().Format("; ", false) + nl;
        }
        return text;
    }
    // The two trailing spaces pad the prefix to seven characters.
    text = "todo:  ";
    if (auto adapter = device->GetHostAdapter())
        text += Str(13402) + Cut(adapter->GetDescription()) + nl;
    const CIpAddress &lan = app.GetWantedDeviceAddress();
    text += Str(12112) + ": " + nl;
    // For example, with the DHCP server wanted this adds "    DHCP Server:\tEnabled\r\n".
    text += "    " + Str(13408) + Str(app.GetWantedDhcpServer() ? 12107 : 12108) + nl;
    text += "    " + Str(13409) + lan.GetAddressString() + nl;
    text += "    " + Str(13410) + lan.GetMaskString() + nl;
    return text;
}

// ---------------------------------------------------------------- 204

CPageFinish::CPageFinish(CWizApp &app) : CWizardPage(kPageFinish), m_app(app)
{
    RegisterFinishPageForms();
    SetWhiteBackground();
}

void CPageFinish::SetDevice(const std::string &address, const std::string &name)
{
    // An empty address is ignored, so m_givenByCaller stays false and OnSetActive reads the
    // address from the app.
    if (address.empty())
        return;
    // A device given by the caller turns both choices on.
    m_openBrowser = m_shortcut = true;
    m_address = address;
    m_name = name;
    m_givenByCaller = true;
}

bool CPageFinish::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    SideImages(*this);
    EnableBack(false);
    m_app.Log("------ Finish Page ------\r\n");
    return true;
}

void CPageFinish::OnSetActive()
{
    EnableBack(false);
    bool browserShown = false;
    bool shortcutShown = false;
    bool offered = true;
    // Without a caller's device, the address and serial are read from the app on each activation;
    // if the app wants no shortcut, both choices are cleared and both boxes stay hidden.
    if (!m_givenByCaller) {
        m_address = m_app.GetDeviceAddressText();
        m_name = m_app.GetDeviceSerialNumber();
        if (!m_app.WantsDeviceShortcut()) {
            m_openBrowser = m_shortcut = false;
            offered = false;
        }
    }
    // With an address, the browser box is shown, but the shortcut box only when IsUrlDllPresent,
    // otherwise the shortcut is forced off. Without an address, both are cleared and hidden.
    if (offered) {
        if (!m_address.empty()) {
            browserShown = true;
            shortcutShown = m_app.IsUrlDllPresent();
            if (!shortcutShown)
                m_shortcut = false;
        } else {
            m_openBrowser = m_shortcut = false;
        }
    }
    // A command set by SetRunAtEnd takes precedence over the app's run path, which is read only
    // while none is set.
    if (m_runAtEnd.empty())
        m_runAtEnd = m_app.GetRunPath();
    SetCheck(*this, IDC_BROWSER, m_openBrowser, browserShown);
    SetCheck(*this, IDC_SHORTCUT, m_shortcut, shortcutShown);
}

bool CPageFinish::OnWizardFinish()
{
    // A hidden box counts as unchecked even if its state was left checked.
    m_openBrowser = Checked(*this, IDC_BROWSER) && !GetDlgItem(IDC_BROWSER)->isHidden();
    m_shortcut = Checked(*this, IDC_SHORTCUT) && !GetDlgItem(IDC_SHORTCUT)->isHidden();
    // A command to run replaces opening the browser; the shortcut is still created.
    if (!m_runAtEnd.empty()) {
        m_app.RunCommand(m_runAtEnd);
    } else if (m_openBrowser && !m_address.empty()) {
        if (!m_app.OpenBrowser(m_address))
            LocalMessageBox(107, MB_ICONEXCLAMATION);
    }
    if (m_shortcut)
        m_app.CreateDeviceShortcut(m_address, m_name);
    return true;
}

// ---------------------------------------------------------------- 221

CPageFinishError::CPageFinishError(CWizApp &app, bool buildText) : CWizardPage(kPageFinalError), m_app(app)
{
    RegisterFinishPageForms();
    SetWhiteBackground();
    // The text is also stored in the app's m_manualConfigText, which CPageReboot passes to
    // RegisterReboot.
    if (buildText) {
        m_text = BuildIpConfigText(m_app);
        m_app.m_manualConfigText = m_text;
    }
    // The shortcut is preset only when the app wants one and IsUrlDllPresent holds.
    if (m_app.WantsDeviceShortcut() && m_app.IsUrlDllPresent()) {
        m_shortcut = true;
        m_address = m_app.GetDeviceAddressText();
        m_name = m_app.GetDeviceSerialNumber();
    }
}

void CPageFinishError::SetDevice(const std::string &address, const std::string &name)
{
    m_address = address;
    m_name = name;
    // A non-empty address turns the shortcut on; an empty one does not turn it off.
    if (!address.empty())
        m_shortcut = true;
}

bool CPageFinishError::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    SideImages(*this);
    EnableBack(false);
    m_app.Log("------ Finish Error Page ------\r\n");
    return true;
}

void CPageFinishError::OnSetActive()
{
    EnableBack(false);
    // The shortcut box is visible only while a shortcut is wanted; the network box is always
    // shown.
    SetCheck(*this, IDC_SHORTCUT, m_shortcut, m_shortcut);
    SetCheck(*this, IDC_NETWORK, m_openNetwork, true);
    // A text shorter than seven characters gives the whole text here. For example, an empty text
    // matches neither prefix, so the remark and settings are cleared.
    const std::string kind = m_text.substr(0, 7);
    if (kind == "unable:" || kind == "todo:  ") {
        SetLabel(*this, IDC_REMARK, Str(kind == "unable:" ? 13400 : 13401));
        SetLabel(*this, IDC_SETTINGS, m_text.substr(7));
    } else {
        SetLabel(*this, IDC_REMARK, std::string());
        SetLabel(*this, IDC_SETTINGS, std::string());
    }
    if (m_runAtEnd.empty())
        m_runAtEnd = m_app.GetRunPath();
}

bool CPageFinishError::OnWizardFinish()
{
    m_shortcut = Checked(*this, IDC_SHORTCUT) && !GetDlgItem(IDC_SHORTCUT)->isHidden();
    // The network box is always visible, so only its check state counts.
    m_openNetwork = Checked(*this, IDC_NETWORK);
    if (!m_runAtEnd.empty())
        m_app.RunCommand(m_runAtEnd);
    if (m_shortcut)
        m_app.CreateDeviceShortcut(m_address, m_name);
    if (m_openNetwork)
        m_app.OpenNetworkSettings();
    return true;
}

// ---------------------------------------------------------------- 213

CPageReboot::CPageReboot(CWizApp &app) : CWizardPage(kPageReboot), m_app(app)
{
    RegisterFinishPageForms();
    SetWhiteBackground();
    EnableBack(false);
}

bool CPageReboot::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    SideImages(*this);
    m_app.Log("------ Reboot Page ------\r\n");
    // Passes the app's address, serial number, manual settings text and run path to RegisterReboot
    // when the page is created.
    m_app.RegisterReboot(m_app.GetDeviceAddressText(), m_app.GetDeviceSerialNumber(), m_app.m_manualConfigText,
                         m_app.GetRunPath());
    return true;
}

void CPageReboot::OnSetActive()
{
    EnableBack(false);
    FocusFrame(*this);
}

// ---------------------------------------------------------------- 217

CPageError::CPageError(CWizApp &app, UINT titleId, UINT subtitleId)
    : CWizardPage(kPageError), m_app(app), m_titleId(titleId), m_subtitleId(subtitleId), m_footer(Str(10002))
{
    RegisterFinishPageForms();
}

void CPageError::SetError(const std::string &text)
{
    m_error = text;
    Update();
}

void CPageError::SetDetails(const std::string &text)
{
    m_details = text;
    Update();
}

void CPageError::SetFooter(const std::string &text)
{
    m_footer = text;
    Update();
}

void CPageError::Update()
{
    // Before the page is created, only the members change; OnInitDialog calls Update so the stored
    // values appear.
    if (!IsCreated())
        return;
    SetLabel(*this, IDC_ERROR, m_error);
    SetLabel(*this, IDC_REMARK, m_details);
    SetLabel(*this, IDC_FOOTER, m_footer);
    if (QWidget *footer = GetDlgItem(IDC_FOOTER))
        footer->setVisible(!m_footer.empty());
}

bool CPageError::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    SetLabel(*this, 1022, Str(m_titleId));
    // A subtitle id of 0 leaves label 1023 empty.
    SetLabel(*this, 1023, m_subtitleId ? Str(m_subtitleId) : std::string());
    for (int id : {1022, IDC_ERROR})
        if (QWidget *w = GetDlgItem(id))
            w->setFont(GetSubtitleFont());
    Update();
    return true;
}

void CPageError::OnSetActive()
{
    m_app.Log("------ Error Page ------\r\n");
    // Logs the error and details each time the page is shown.
    m_app.Log("\tErr:     " + m_error + "\r\n");
    m_app.Log("\tDetails: " + m_details + "\r\n");
    EnableNext(false);
    EnableBack(false);
    FocusFrame(*this);
}

// ---------------------------------------------------------------- 216

CPageMessage::CPageMessage(UINT titleId, UINT textId)
    : CWizardPage(kPageMessage), m_titleId(titleId), m_textId(textId), m_footer(Str(10002))
{
    RegisterFinishPageForms();
}

void CPageMessage::SetBody(UINT titleId, UINT textId)
{
    m_bodyTitleId = titleId;
    m_bodyTextId = textId;
    Update();
}

void CPageMessage::SetItem(int index, UINT stringId)
{
    // An index outside 0 to 2 is ignored.
    if (index < 0 || index > 2)
        return;
    m_items[index] = stringId;
    Update();
}

void CPageMessage::SetFooter(UINT stringId)
{
    // Id 0 clears the footer, which Update then hides.
    m_footer = stringId ? Str(stringId) : std::string();
    Update();
}

void CPageMessage::Update()
{
    if (!IsCreated())
        return;
    SetLabel(*this, IDC_ERROR, m_bodyTitleId ? Str(m_bodyTitleId) : std::string());
    SetLabel(*this, IDC_BODY_TEXT, m_bodyTextId ? Str(m_bodyTextId) : std::string());
    for (int i = 0; i < 3; ++i) {
        const std::string item = m_items[i] ? Str(m_items[i]) : std::string();
        SetLabel(*this, kItemIds[i], item);
        // The first item's number is always there; later ones only with a text.
        const bool shown = i == 0 || !item.empty();
        GetDlgItem(kItemIds[i])->setVisible(shown);
        // The first number shows only when item 0 has a string id; the later numbers follow their
        // item's visibility. For example, items {5, 0, 0} show row 1 only, and items {0, 0, 0}
        // leave item 0's empty label shown without its number.
        GetDlgItem(kNumberIds[i])->setVisible(shown && (i == 0 ? m_items[0] != 0 : true));
    }
    SetLabel(*this, IDC_FOOTER, m_footer);
    GetDlgItem(IDC_FOOTER)->setVisible(!m_footer.empty());
}

bool CPageMessage::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    SetLabel(*this, 1022, Str(m_titleId));
    SetLabel(*this, 1023, m_textId ? Str(m_textId) : std::string());
    // The header fonts are set first, then the body title gets the subtitle font.
    SetPageHeaderFonts(*this);
    if (QWidget *title = GetDlgItem(IDC_ERROR))
        title->setFont(GetSubtitleFont());
    Update();
    return true;
}

void CPageMessage::OnSetActive() { FocusFrame(*this); }

} // namespace setupwiz
