/*
 * Builds and runs the wizard's modal dialogs: password entry, password change, IP address entry,
 * device details, reboot progress and language choice. RegisterDialogForms registers, once, a form
 * builder for each dialog id and the English strings. Each CDialogLocal subclass then finds its
 * controls by id through GetDlgItem in OnInitDialog and reads them back in accept or OnOK. Both
 * password dialogs use the saved-password store, which is keyed by serial and holds
 * "user:password". The reboot dialog counts timer ticks and, from a set second on, listens to the
 * device finder so that the router reappearing ends it early; finder callbacks are queued onto the
 * dialog's thread.
 */
#include "setupwiz/app/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <mutex>

#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/registry.h"

namespace setupwiz {

namespace {

// Wait after a failed password change; tests shorten it through CSetPasswordDlg::SetErrorPause.
int g_errorPauseMs = 3000;
// Reboot timer period. Each timeout counts as one second of progress, so 90 ticks of 1000 ms bound
// the wait at 90 s.
int g_tickMs = 1000;

// ControlName(id) turns each id into the object name that GetDlgItem looks up, so a form builder
// and the handlers that read its controls must use the same id.
constexpr int IDC_SAVE = 1138;
constexpr int IDC_SERIAL = 1139;
constexpr int IDC_USER = 1140;
constexpr int IDC_PASSWORD = 1141;
constexpr int IDC_NEW_PASSWORD = 1142;
constexpr int IDC_CONFIRM_PASSWORD = 1143;
constexpr int IDC_OLD_PASSWORD = 1147;
constexpr int IDC_DETAILS = 1127;
constexpr int IDC_PROGRESS = 1048;
constexpr int IDC_LANGUAGE = 1198;
constexpr int IDC_ADDRESS = 1200;
constexpr int IDC_MASK = 1201;
// Tick at which the reboot dialog gives up, shows a message and closes even if the router has not
// reappeared.
constexpr int kRebootSeconds = 90;
// The dialog adds itself as a finder listener only at this tick, so a router found before then
// does not end the dialog.
constexpr int kListenFromSecond = 10;

// The dialog parent owns the label. Only labels given an id get an object name, so only those can
// be found again through GetDlgItem.
QLabel *Label(QDialog &d, const char *text, int x, int y, int w, int h = 20, int id = -1)
{
    auto *label = new QLabel(QString::fromUtf8(text), &d);
    label->setGeometry(x, y, w, h);
    label->setWordWrap(true);
    if (id >= 0)
        label->setObjectName(ControlName(id));
    return label;
}

QLineEdit *Edit(QDialog &d, int id, int x, int y, int w, bool password = false)
{
    auto *edit = new QLineEdit(&d);
    edit->setObjectName(ControlName(id));
    edit->setGeometry(x, y, w, 24);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Each button closes the dialog. The IDCANCEL button calls reject and any other calls accept,
// which a subclass may override to read or check its fields first.
QPushButton *Button(QDialog &d, int id, const char *text, int x, int y, bool isDefault = false)
{
    auto *button = new QPushButton(QString::fromUtf8(text), &d);
    button->setObjectName(ControlName(id));
    button->setGeometry(x, y, 88, 28);
    button->setDefault(isDefault);
    button->setAutoDefault(isDefault);
    QObject::connect(button, &QPushButton::clicked, &d, id == IDCANCEL ? &QDialog::reject : &QDialog::accept);
    return button;
}

void Frame(QDialog &d, const char *title, int w, int h)
{
    d.setWindowTitle(QString::fromUtf8(title));
    d.setFixedSize(w, h);
}

// The serial label starts empty and is filled in by OnInitDialog. The checkbox decides whether
// SavePassword stores the entry or deletes it.
void PasswordForm(QDialog &d)
{
    Frame(d, "Enter Kestrel Password", 380, 210);
    Label(d, "Please enter user name and password.", 14, 12, 350);
    Label(d, "Kestrel:", 14, 44, 100);
    Label(d, "", 120, 44, 240, 20, IDC_SERIAL);
    Label(d, "User name:", 14, 76, 100);
    Edit(d, IDC_USER, 120, 74, 240);
    Label(d, "Password:", 14, 108, 100);
    Edit(d, IDC_PASSWORD, 120, 106, 240, true);
    auto *save = new QCheckBox(QStringLiteral("Save this password in your password list"), &d);
    save->setObjectName(ControlName(IDC_SAVE));
    save->setGeometry(14, 138, 350, 22);
    Button(d, IDOK, "&Ok", 178, 172, true);
    Button(d, IDCANCEL, "&Cancel", 276, 172);
}

// The three password edits sit 32 pixels apart. Each label is the buddy of its edit, so the
// label's & mnemonic moves focus to that edit.
void SetPasswordForm(QDialog &d)
{
    Frame(d, "Change Kestrel Password", 440, 230);
    Label(d, "Please enter your old and new passwords.", 14, 12, 410);
    Label(d, "Kestrel:", 14, 42, 170);
    Label(d, "", 200, 42, 220, 20, IDC_SERIAL);
    const std::pair<int, const char *> fields[] = {{IDC_OLD_PASSWORD, "&Old Password:"},
                                                   {IDC_NEW_PASSWORD, "&New Password:"},
                                                   {IDC_CONFIRM_PASSWORD, "&Confirm New Password:"}};
    int y = 72;
    for (const auto &field : fields) {
        QLabel *label = Label(d, field.second, 14, y + 2, 180);
        label->setWordWrap(false);
        label->setBuddy(Edit(d, field.first, 200, y, 226, true));
        y += 32;
    }
    Button(d, IDOK, "OK", 240, 190, true);
    Button(d, IDCANCEL, "&Cancel", 338, 190);
}

// Set starts disabled; OnNotification enables it once the address control reports a change.
void IpAddressForm(QDialog &d)
{
    Frame(d, "TCP/IP Address", 330, 130);
    Label(d, "IP address:", 14, 18, 110);
    new CIPAddrCtl(CIPAddrCtl::IPS_HOST, IDC_ADDRESS, &d);
    d.findChild<CIPAddrCtl *>(ControlName(IDC_ADDRESS))->setGeometry(130, 14, 180, 26);
    Label(d, "Subnet mask:", 14, 54, 110);
    auto *mask = new CIPAddrCtl(CIPAddrCtl::IPS_MASK, IDC_MASK, &d);
    mask->setGeometry(130, 50, 180, 26);
    Button(d, IDOK, "&Set", 124, 92, true)->setEnabled(false);
    Button(d, IDCANCEL, "&Cancel", 222, 92);
}

// The text is read-only and unwrapped, with a 64-pixel tab stop so that the tab-aligned lines from
// BuildDetailsText line up in columns.
void DetailsForm(QDialog &d)
{
    Frame(d, "Device Details", 560, 440);
    auto *text = new QPlainTextEdit(&d);
    text->setObjectName(ControlName(IDC_DETAILS));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setTabStopDistance(64);
    text->setGeometry(10, 10, 540, 382);
    Button(d, IDOK, "&Close", 462, 402, true);
}

// The form has no buttons; OnTimer or OnDevFound closes the dialog by calling accept.
void RebootForm(QDialog &d)
{
    Frame(d, "Rebooting Kestrel", 360, 90);
    Label(d, "Progress:", 14, 14, 330);
    auto *bar = new QProgressBar(&d);
    bar->setObjectName(ControlName(IDC_PROGRESS));
    bar->setTextVisible(false);
    bar->setGeometry(14, 40, 332, 22);
}

// Gives "" for a null widget or for anything that is not a QLineEdit.
std::string Text(const QWidget *widget)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text().toStdString();
    return std::string();
}

// Texts the router keeps in quotes: a double quote or a control character
// would end or break the command that carries them.
bool HasUnsafeCharacter(const std::string &text)
{
    for (unsigned char c : text)
        if (c == '"' || c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// Looks up a string registered by AddLocalStrings, by its id.
std::string Str(UINT id) { return LoadLocalString(id); }

} // namespace

// call_once makes repeated calls harmless. Forms are registered as language-neutral, so every
// language shares one layout, while strings are added only for English.
void RegisterDialogForms()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDialogTemplate(IDD_PASSWORD, LANGID_NEUTRAL, PasswordForm);
        RegisterDialogTemplate(IDD_SET_PASSWORD, LANGID_NEUTRAL, SetPasswordForm);
        RegisterDialogTemplate(IDD_IPADDRESS, LANGID_NEUTRAL, IpAddressForm);
        RegisterDialogTemplate(IDD_DEVICE_DETAILS, LANGID_NEUTRAL, DetailsForm);
        RegisterDialogTemplate(IDD_REBOOT_PROGRESS, LANGID_NEUTRAL, RebootForm);
        AddLocalStrings(LANGID_ENGLISH,
                        {{8000, "\t\tObtain an address automatically"},
                         {8003, "Computer interface:\t"},
                         {8004, "\t\tIP address:\t"},
                         {8005, "\t\tGateway address:\t"},
                         {8006, "\t\tDNS address(es):\t"},
                         {8007, "Device name:\t"},
                         {8008, "Serial #:\t\t"},
                         {8009, "IP address(es):\t"},
                         {8010, "MAC address:\t"},
                         {8011, "DHCP mode:\t"},
                         {8012, "Product code:\t"},
                         {8013, "Firmware version:\t"},
                         {8014, "Board type:\t"},
                         {8015, "Host setup:\t"},
                         {8016, "Configuration:\t"},
                         {8017, "TP Version:\t"},
                         {11009, "You have entered an invalid subnet mask. The subnet mask has to be contiguous. "
                                 "Please enter a valid mask."},
                         {11013, "The parameter cannot contain the \" character."}});
    });
}

// ---- CPasswordDlg ----

CPasswordDlg::CPasswordDlg(const std::string &serial, const std::string &userName, bool failed, QWidget *parent)
    : CDialogLocal(IDD_PASSWORD, parent, GetCurrentLanguage()), m_serial(serial), m_userName(userName),
      m_failed(failed)
{
}

// A user name from the caller wins. Otherwise a saved entry is split at its first colon. For
// example, "admin:abc" with m_failed false fills user "admin" and password "abc" and checks the
// box. With m_failed true, the user stays "admin", the password is left blank and the entry is
// deleted. Focus goes to the password when a user name is known, else to the user field.
bool CPasswordDlg::OnInitDialog()
{
    auto *user = static_cast<QLineEdit *>(GetDlgItem(IDC_USER));
    auto *password = static_cast<QLineEdit *>(GetDlgItem(IDC_PASSWORD));
    auto *save = static_cast<QCheckBox *>(GetDlgItem(IDC_SAVE));
    static_cast<QLabel *>(GetDlgItem(IDC_SERIAL))->setText(QString::fromStdString(m_serial));
    std::string userName = m_userName;
    std::string secret;
    bool saveOn = false;
    std::string entry;
    if (userName.empty() && ReadSavedPassword(m_serial, &entry)) {
        const size_t colon = entry.find(':');
        // When there is no colon, substr with npos takes the whole entry as the user name, and no
        // password is filled in.
        userName = entry.substr(0, colon);
        if (colon != std::string::npos) {
            if (m_failed) {
                // The saved password just failed: forget it.
                DeleteSavedPassword(m_serial);
            } else {
                secret = entry.substr(colon + 1);
                saveOn = true;
            }
        }
    }
    user->setText(QString::fromStdString(userName));
    password->setText(QString::fromStdString(secret));
    save->setChecked(saveOn);
    (userName.empty() ? user : password)->setFocus();
    return false;
}

// Copies the fields into members before closing, so callers and SavePassword can use them after
// the dialog ends.
void CPasswordDlg::accept()
{
    m_userName = Text(GetDlgItem(IDC_USER));
    m_password = Text(GetDlgItem(IDC_PASSWORD));
    m_save = static_cast<QCheckBox *>(GetDlgItem(IDC_SAVE))->isChecked();
    QDialog::accept();
}

// An unchecked box also removes any earlier saved entry for this serial, so unticking it forgets
// the stored password.
void CPasswordDlg::SavePassword()
{
    if (m_save)
        WriteSavedPassword(m_serial, m_userName + ":" + m_password);
    else
        DeleteSavedPassword(m_serial);
}

// ---- CSetPasswordDlg ----

CSetPasswordDlg::CSetPasswordDlg(const CWizDevice &device, bool passwordProtected, QWidget *parent)
    : CDialogLocal(IDD_SET_PASSWORD, parent, GetCurrentLanguage()), m_device(std::make_unique<CWizDevice>(device)),
      m_protected(passwordProtected)
{
}

void CSetPasswordDlg::SetErrorPause(int milliseconds) { g_errorPauseMs = milliseconds; }

// The old-password field is enabled only for a protected router. Focus goes to the first field the
// user can type into.
bool CSetPasswordDlg::OnInitDialog()
{
    static_cast<QLabel *>(GetDlgItem(IDC_SERIAL))->setText(QString::fromStdString(m_device->GetId()));
    QWidget *old = GetDlgItem(IDC_OLD_PASSWORD);
    old->setEnabled(m_protected);
    (m_protected ? old : GetDlgItem(IDC_NEW_PASSWORD))->setFocus();
    return false;
}

// Focuses the same field as OnInitDialog, so the user retypes from the start.
void CSetPasswordDlg::ClearFields()
{
    for (int id : {IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_CONFIRM_PASSWORD})
        static_cast<QLineEdit *>(GetDlgItem(id))->clear();
    GetDlgItem(m_protected ? IDC_OLD_PASSWORD : IDC_NEW_PASSWORD)->setFocus();
}

// The checks run in order: the confirmation matches, the new password has no unsafe character,
// then the router call succeeds. Any failure shows a message, clears all three fields and keeps
// the dialog open.
void CSetPasswordDlg::OnOK()
{
    const std::string oldPassword = Text(GetDlgItem(IDC_OLD_PASSWORD));
    const std::string newPassword = Text(GetDlgItem(IDC_NEW_PASSWORD));
    if (newPassword != Text(GetDlgItem(IDC_CONFIRM_PASSWORD))) {
        LocalMessageBox(10003, MB_ICONEXCLAMATION);
        ClearFields();
        return;
    }
    if (HasUnsafeCharacter(newPassword)) {
        LocalMessageBox(11013, MB_ICONEXCLAMATION);
        ClearFields();
        return;
    }
    try {
        m_device->SystemSetPassword(oldPassword, newPassword);
    } catch (const CDeviceException &error) {
        // Router errors block the GUI thread for g_errorPauseMs under a wait cursor before the
        // message is shown.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QThread::msleep(static_cast<unsigned long>(g_errorPauseMs));
        QApplication::restoreOverrideCursor();
        // An authentication error gets the fixed string 10005. Other errors are formatted by the
        // app when one exists, else shown as the raw description.
        if (error.GetCode() == CDeviceException::Authentication) {
            LocalMessageBox(10005, MB_ICONEXCLAMATION);
        } else {
            CWizApp *app = CWizApp::GetApp();
            MessageBoxText(app ? app->FormatDeviceError(error) : error.GetDescription(), MB_ICONEXCLAMATION);
        }
        ClearFields();
        return;
    }
    // An empty new password drops the saved entry for this router.
    if (newPassword.empty())
        DeleteSavedPassword(m_device->GetId());
    QDialog::accept();
}

// ---- CIpAddressDlg ----

CIpAddressDlg::CIpAddressDlg(const std::string &address, const std::string &mask, QWidget *parent)
    : CDialogLocal(IDD_IPADDRESS, parent, GetCurrentLanguage())
{
    // A starting value that throws clears the whole address. The mask is applied only together
    // with a non-empty address.
    try {
        if (!address.empty())
            m_address.SetAddress(address, false);
        if (!address.empty() && !mask.empty())
            m_address.SetMask(mask, false);
    } catch (const CIpAddressException &) {
        m_address.Clear();
    }
}

CIPAddrCtl *CIpAddressDlg::AddressCtl() const { return static_cast<CIPAddrCtl *>(GetDlgItem(IDC_ADDRESS)); }
CIPAddrCtl *CIpAddressDlg::MaskCtl() const { return static_cast<CIPAddrCtl *>(GetDlgItem(IDC_MASK)); }

// The controls are prefilled only from a valid address. The dialog is placed with its left edge at
// the parent's horizontal centre, 190 pixels below the parent's top.
bool CIpAddressDlg::OnInitDialog()
{
    if (m_address.IsValid()) {
        AddressCtl()->SetText(m_address.GetAddressString());
        MaskCtl()->SetText(m_address.GetMaskString());
    }
    for (CIPAddrCtl *control : {AddressCtl(), MaskCtl()})
        connect(control, &CIPAddrCtl::notification, this, &CIpAddressDlg::OnNotification);
    AddressCtl()->setFocus();
    if (QWidget *parent = parentWidget()) {
        const QRect frame = parent->geometry();
        move(frame.left() + frame.width() / 2, frame.top() + 190);
    }
    return false;
}

// Any address change enables Set and the mask. When the mask gains focus with a non-empty address
// that validates, the address is rewritten in normal form and the mask is replaced by the class
// default. This overwrites any mask typed earlier; an address that fails to parse leaves both
// fields untouched.
void CIpAddressDlg::OnNotification(int controlId, int code)
{
    if (controlId == IDC_ADDRESS && code == CIPAddrCtl::IPN_CHANGE) {
        GetDlgItem(IDOK)->setEnabled(true);
        MaskCtl()->setEnabled(true);
    } else if (controlId == IDC_MASK && code == CIPAddrCtl::IPN_SETFOCUS) {
        const std::string text = AddressCtl()->GetText();
        if (text.empty() || !AddressCtl()->Validate())
            return;
        try {
            const CIpAddress address(text, true);
            AddressCtl()->SetText(address.GetAddressString());
            MaskCtl()->SetText(CIpAddress::PrefixLengthToMask(address.GetClassPrefixLength()));
        } catch (const CIpAddressException &) {
        }
    }
}

// The address must parse and be valid, or the dialog stays open with focus on it. A non-empty mask
// that parses must also give a nonzero prefix. An empty or unparseable mask is replaced by the
// class default and shown. m_address changes only when every check passes.
void CIpAddressDlg::OnOK()
{
    const std::string addressText = AddressCtl()->GetText();
    const std::string maskText = MaskCtl()->GetText();
    CIpAddress address;
    try {
        address.SetAddress(addressText, true);
        if (!address.IsValid())
            throw CInvalidIPAddressException();
    } catch (const CIpAddressException &) {
        LocalMessageBox(11005, MB_ICONEXCLAMATION);
        AddressCtl()->setFocus();
        return;
    }
    bool maskParsed = false;
    try {
        // ParseAddress serves only as a test here; its result is unused.
        CIpAddress::ParseAddress(maskText);
        maskParsed = !maskText.empty();
    } catch (const CIpAddressException &) {
    }
    if (maskParsed) {
        // A parsed mask must still be one the router can use.
        try {
            address.SetPrefixLength(CIpAddress::MaskToPrefixLength(maskText));
            // A prefix of zero counts as an unusable mask and gets the same message as one that
            // fails to convert.
            if (address.GetStoredPrefixLength() == 0)
                throw CInvalidSubnetMaskException();
        } catch (const CIpAddressException &) {
            LocalMessageBox(11009, MB_ICONEXCLAMATION);
            MaskCtl()->setFocus();
            return;
        }
    } else {
        address.SetPrefixLength(address.GetClassPrefixLength());
        MaskCtl()->SetText(address.GetMaskString());
    }
    m_address = address;
    QDialog::accept();
}

// ---- CDeviceDetailsDlg ----

CDeviceDetailsDlg::CDeviceDetailsDlg(const CWizDevice &device, QWidget *parent)
    : CDialogLocal(IDD_DEVICE_DETAILS, parent, GetCurrentLanguage()), m_device(std::make_unique<CWizDevice>(device))
{
}

// BuildDetailsText ends its lines with "\r\n". The "\r" is removed for display, leaving plain "\n"
// breaks.
bool CDeviceDetailsDlg::OnInitDialog()
{
    static_cast<QPlainTextEdit *>(GetDlgItem(IDC_DETAILS))
        ->setPlainText(QString::fromStdString(BuildDetailsText(*m_device)).remove(QLatin1Char('\r')));
    return true;
}

std::string CDeviceDetailsDlg::BuildDetailsText(CWizDevice &device)
{
    const std::string nl = "\r\n";
    std::string text;
    auto line = [&](UINT id, const std::string &value) { text += Str(id) + value + nl; };
    if (const std::optional<CAdapterInfo> adapter = device.GetHostAdapter()) {
        line(8003, adapter->GetDescription());
        if (adapter->IsDhcpEnabled())
            line(8000, "");
        line(8004, adapter->GetAddress(0).Format(true));
        if (!adapter->GetGateways().IsEmpty())
            line(8005, adapter->GetGateway(0).GetAddressString());
        const CIpAddressList &dns = adapter->GetDnsServers();
        if (!dns.IsEmpty()) {
            std::string joined;
            for (int i = 0; i < dns.GetCount(); ++i)
                joined += (i ? "; " : "") + dns.GetAt(i).GetAddressString();
            line(8006, joined);
        }
        text += nl;
    }
    line(8007, device.GetProductFriendlyName());
    line(8008, device.GetBoardSerialNumber());
    text += nl;
    // A mask that is missing, empty or fails to convert leaves its address without a "/prefix"
    // suffix.
    const std::vector<std::string> addresses = device.GetIpList();
    const std::vector<std::string> masks = device.GetIpMaskList();
    for (size_t i = 0; i < addresses.size(); ++i) {
        std::string entry = addresses[i];
        if (i < masks.size() && !masks[i].empty()) {
            try {
                entry += "/" + std::to_string(CIpAddress::MaskToPrefixLength(masks[i]));
            } catch (const CIpAddressException &) {
            }
        }
        text += (i == 0 ? Str(8009) : std::string("\t\t")) + entry + nl;
    }
    line(8010, device.GetMacAddress());
    line(8011, device.GetDhcpText());
    text += nl;
    line(8012, device.GetPrl());
    line(8013, device.GetBuild());
    line(8017, device.GetTpVersion());
    line(8014, device.GetBoardName());
    const std::string hostSetup = device.GetHostSetup();
    if (!hostSetup.empty())
        line(8015, hostSetup);
    text += nl;
    // With a configuration date, four indented lines follow: region, provider, service and
    // description. Without one, the label takes string 8001 and only the service follows.
    const std::string date = device.GetConfDate();
    if (!date.empty()) {
        line(8016, date);
        for (const std::string &value : {device.GetConfRegion(), device.GetConfProvider(), device.GetConfService(),
                                         device.GetConfDescription()})
            text += "\t\t" + value + nl;
    } else {
        line(8016, Str(8001));
        text += "\t\t" + device.GetConfService() + nl;
    }
    text += nl;
    return text;
}

// ---- CRebootProgressDlg ----

CRebootProgressDlg::CRebootProgressDlg(const std::string &deviceId, QWidget *parent, CDeviceFinder *finder)
    : CDialogLocal(IDD_REBOOT_PROGRESS, parent, GetCurrentLanguage()), m_deviceId(deviceId),
      m_finder(finder ? finder : &CMIDeviceFinder::Instance())
{
    connect(&m_timer, &QTimer::timeout, this, &CRebootProgressDlg::OnTimer);
}

// Removes the dialog from the finder if it is still listening, so the finder holds no pointer to a
// destroyed dialog.
CRebootProgressDlg::~CRebootProgressDlg() { StopListening(); }

// Tests set a long period here and drive OnTimer themselves.
void CRebootProgressDlg::SetTickInterval(int milliseconds) { g_tickMs = milliseconds; }

// The timer starts before the queued OnTimer runs, so that first call passes the isActive check.
// The bar therefore shows second 1 right after the dialog opens, without waiting a full period.
bool CRebootProgressDlg::OnInitDialog()
{
    static_cast<QProgressBar *>(GetDlgItem(IDC_PROGRESS))->setRange(0, kRebootSeconds);
    m_timer.start(g_tickMs);
    QMetaObject::invokeMethod(this, &CRebootProgressDlg::OnTimer, Qt::QueuedConnection);
    return true;
}

// Calls that arrive after the timer has stopped do nothing. With the defaults, the dialog starts
// listening at second 10. At second 90 it stops, shows message 13012 and accepts.
void CRebootProgressDlg::OnTimer()
{
    if (!m_timer.isActive())
        return;
    ++m_seconds;
    static_cast<QProgressBar *>(GetDlgItem(IDC_PROGRESS))->setValue(m_seconds);
    if (m_seconds == kListenFromSecond) {
        m_finder->AddListener(this);
        m_listening = true;
    }
    if (m_seconds >= kRebootSeconds) {
        m_timer.stop();
        StopListening();
        LocalMessageBox(13012, MB_ICONEXCLAMATION);
        QDialog::accept();
    }
}

// Runs on a finder thread. It only compares the id and queues OnDevFound onto the dialog's thread,
// where all widget work happens.
void CRebootProgressDlg::OnDeviceFound(CDevice *device)
{
    if (device && device->GetId() == m_deviceId)
        QMetaObject::invokeMethod(this, &CRebootProgressDlg::OnDevFound, Qt::QueuedConnection);
}

// A queued call that arrives once listening has ended, as after the timeout already closed the
// dialog, is ignored.
void CRebootProgressDlg::OnDevFound()
{
    if (!m_listening)
        return;
    m_timer.stop();
    StopListening();
    QDialog::accept();
}

// Safe to call twice, since the flag is cleared once the listener has been removed.
void CRebootProgressDlg::StopListening()
{
    if (m_listening) {
        m_finder->RemoveListener(this);
        m_listening = false;
    }
}

// ---- CLanguageSelectionDlg ----

namespace {

// Gives "" when there is no app, which leaves the combo empty.
std::string ConfiguredLanguages()
{
    CWizApp *app = CWizApp::GetApp();
    return app ? app->GetConfigString("Language", "") : std::string();
}

} // namespace

CLanguageSelectionDlg::CLanguageSelectionDlg(QWidget *parent) : CLanguageSelectionDlg(ConfiguredLanguages(), parent) {}

// Builds its widgets directly instead of from a registered form, then fills the combo from the
// list.
CLanguageSelectionDlg::CLanguageSelectionDlg(const std::string &languageList, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Choose Setup Language"));
    setFixedSize(360, 130);
    auto *label = new QLabel(QStringLiteral("Select the language for this installation from the choices below"), this);
    label->setWordWrap(true);
    label->setGeometry(14, 10, 332, 36);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(ControlName(IDC_LANGUAGE));
    m_combo->setGeometry(14, 52, 332, 26);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(ControlName(IDOK));
    ok->setDefault(true);
    ok->setGeometry(160, 90, 88, 28);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(ControlName(IDCANCEL));
    cancel->setGeometry(258, 90, 88, 28);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    OnInitDialog(languageList);
}

void CLanguageSelectionDlg::OnInitDialog(const std::string &languageList)
{
    const LANGID userPrimary = PRIMARYLANGID(GetUserDefaultLanguage());
    int selected = -1;
    int english = -1;
    size_t start = 0;
    // Codes are separated by ", ", and "<=" lets the last segment be read. For "en, de": "en"
    // spans 0–2 and start becomes 4; "de" spans 4–6 and start becomes 8, which ends the loop. An
    // empty list yields one empty code, which is skipped. Codes that map to 0 are skipped too.
    while (start <= languageList.size()) {
        size_t end = languageList.find(", ", start);
        if (end == std::string::npos)
            end = languageList.size();
        const std::string code = languageList.substr(start, end - start);
        start = end + 2;
        const LANGID lang = code.empty() ? 0 : LanguageCodeToLangId(code);
        if (lang == 0)
            continue;
        m_combo->addItem(QString::fromStdString(GetLanguageName(code)), int(lang));
        const int index = m_combo->count() - 1;
        // The first entry whose primary language matches the user's is chosen, else the first
        // English entry. With neither, the index stays -1 and nothing is selected.
        if (selected < 0 && PRIMARYLANGID(lang) == userPrimary)
            selected = index;
        if (english < 0 && PRIMARYLANGID(lang) == PRIMARYLANGID(LANGID_ENGLISH))
            english = index;
    }
    m_combo->setCurrentIndex(selected >= 0 ? selected : english);
    // A second start finds this window through the registry.
    if (CWizApp *app = CWizApp::GetApp()) {
        CRegistry registry;
        if (registry.OpenKey("SOFTWARE\\Kestrel\\Classes\\" + app->GetProgramName() + ".exe", true, KEY_WRITE))
            registry.SetDword("mainWindowHandle", DWORD(winId()));
    }
}

// Stores the LANGID kept as item data. With nothing selected, currentData is invalid and converts
// to 0.
void CLanguageSelectionDlg::accept()
{
    m_language = LANGID(m_combo->currentData().toInt());
    QDialog::accept();
}

} // namespace setupwiz
