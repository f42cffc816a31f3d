/*
 * Builds and runs three wizard pages that set up the computer's LAN settings and the Kestrel's
 * address. RegisterHostPageForms registers the three form builders and the English messages once,
 * and every page constructor calls it. The task page chooses automatic or manual setup: automatic
 * stores a DHCP adapter config in CWizApp and jumps to the review page, and manual goes on to the
 * config page. The config page edits both sides, shows a remark when they disagree, then validates
 * on Next and stores the result through SetDeviceAddress and SetHostConfig. The address page fills
 * and locks prescribed values from the app and stores them through SetHostConfig and SetHostSetup.
 */
#include "setupwiz/app/hostpages.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <mutex>

#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/pageforms.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/hostnet/iphelper.h"
#include "setupwiz/hostnet/ping.h"

namespace setupwiz {

namespace {

// Task page.
constexpr int IDC_AUTOMATIC = 1077;
constexpr int IDC_MANUAL = 1078;
// These two ids share their values with IDC_UNCONFIGURABLE_ICON and IDC_UNCONFIGURABLE_TEXT. They
// do not clash because TaskForm and ManualForm build separate dialogs, and ids are looked up per
// page.
constexpr int IDC_AUTOMATIC_NOTE = 1159;
constexpr int IDC_MANUAL_NOTE = 1160;
// Manual page.
constexpr int IDC_PC_AUTO = 1060;
constexpr int IDC_PC_MANUAL = 1061;
constexpr int IDC_DNS = 1099;
constexpr int IDC_ROUTER_ADDRESS = 1100;
constexpr int IDC_PC_ADDRESS = 1101;
constexpr int IDC_PC_MASK = 1102;
constexpr int IDC_GATEWAY = 1103;
constexpr int IDC_ALT_DNS = 1104;
constexpr int IDC_ROUTER_MASK = 1111;
constexpr int IDC_ROUTER_LABEL = 1109;
constexpr int IDC_ROUTER_MASK_LABEL = 1110;
constexpr int IDC_DHCP_SERVER = 1156;
constexpr int IDC_REMARK = 1157;
constexpr int IDC_REMARK_ICON = 1158;
constexpr int IDC_UNCONFIGURABLE_ICON = 1159;
constexpr int IDC_UNCONFIGURABLE_TEXT = 1160;
constexpr int IDC_ADAPTER = 1161;
constexpr int IDC_PC_GROUP = 1165;
// Labels and fields are listed in the same row order that ManualForm uses when it pairs them
// through IpField. OnInitDialog and EnablePcFields hide or enable each list as one group.
constexpr int kPcLabels[] = {1105, 1106, 1107, 1108, 1112};
constexpr int kPcFields[] = {IDC_PC_ADDRESS, IDC_PC_MASK, IDC_GATEWAY, IDC_DNS, IDC_ALT_DNS};
// Prescribed-address page.
constexpr int IDC_HOST_ADDRESS = 1200;
constexpr int IDC_HOST_MASK = 1201;
constexpr int IDC_HOST_GATEWAY = 1202;
constexpr int IDC_HOST_DNS = 1203;
constexpr int IDC_ADDRESS_HINT = 1181;
constexpr int IDC_MASK_HINT = 1182;
constexpr int IDC_GATEWAY_HINT = 1172;
constexpr int IDC_DNS_HINT = 1173;

// The warning icon (a picture with a transparent grey in the original
// resources; the style's own warning icon here).
QLabel *WarningIcon(QDialog &d, int id, int x, int y)
{
    // The icon is parented to the dialog, so the dialog owns it. It is returned so callers can
    // hide it straight away.
    auto *icon = new QLabel(&d);
    icon->setObjectName(ControlName(id));
    icon->setPixmap(d.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    icon->setGeometry(x, y, 24, 24);
    return icon;
}

QRadioButton *Radio(QDialog &d, int id, const char *text, int x, int y, int w)
{
    auto *button = new QRadioButton(QString::fromUtf8(text), &d);
    button->setObjectName(ControlName(id));
    button->setGeometry(x, y, w, 22);
    return button;
}

// The label sits 4 pixels lower than the field so its text lines up with the 24-pixel control. The
// control starts 2 pixels past the 130-pixel label.
void IpField(QDialog &d, int labelId, const char *label, int id, unsigned style, int x, int y)
{
    PageText(d, labelId, label, x, y + 4, 130, 20);
    CIPAddrCtl::Create(style, QRect(x + 132, y, 130, 24), &d, id);
}

constexpr unsigned kHost = CIPAddrCtl::IPS_HOST;
constexpr unsigned kMask = CIPAddrCtl::IPS_MASK;
// Adds IPS_BLANK to the host style. Only the two DNS fields use this style.
constexpr unsigned kBlank = CIPAddrCtl::IPS_HOST | CIPAddrCtl::IPS_BLANK;

void TaskForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Local area network configuration",
           "Choose how the Wizard configures the network settings of your computer.");
    Radio(d, IDC_AUTOMATIC, "&Automatic configuration (recommended)", 48, 76, 420);
    PageText(d, IDC_AUTOMATIC_NOTE,
           "Your computer obtains its IP address, gateway and DNS server automatically from the DHCP server "
           "of the Kestrel.",
           72, 102, 400, 48);
    Radio(d, IDC_MANUAL, "&Manual configuration", 48, 164, 420);
    PageText(d, IDC_MANUAL_NOTE, "You enter the IP settings of your computer and of the Kestrel yourself.", 72, 190,
           400, 48);
}

void ManualForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Local area network configuration",
           "Enter the IP settings of your computer and of the Kestrel.");
    // Labels built with id -1 are never looked up again.
    PageText(d, -1, "Using Network Adaptor:", 16, 62, 180, 20);
    // Left empty here. OnInitDialog writes the host adapter's description into it.
    PageText(d, IDC_ADAPTER, "", 198, 62, 294, 20);

    auto *pc = new QGroupBox(QStringLiteral("Computer"), &d);
    pc->setObjectName(ControlName(IDC_PC_GROUP));
    pc->setGeometry(8, 84, 276, 176);
    Radio(d, IDC_PC_AUTO, "&Obtain an address automatically", 16, 102, 262);
    Radio(d, IDC_PC_MANUAL, "Use the following &IP settings", 16, 124, 262);
    IpField(d, 1105, "IP address:", IDC_PC_ADDRESS, kHost, 16, 148);
    IpField(d, 1106, "Subnet mask:", IDC_PC_MASK, kMask, 16, 170);
    IpField(d, 1107, "Default gateway:", IDC_GATEWAY, kHost, 16, 192);
    IpField(d, 1108, "DNS server:", IDC_DNS, kBlank, 16, 214);
    IpField(d, 1112, "Alternate DNS:", IDC_ALT_DNS, kBlank, 16, 236);
    // The unconfigurable icon and text cover the same area as the radios and fields and start
    // hidden. OnInitDialog swaps them in when the computer cannot be configured.
    WarningIcon(d, IDC_UNCONFIGURABLE_ICON, 16, 104)->hide();
    PageText(d, IDC_UNCONFIGURABLE_TEXT, "", 44, 104, 236, 150)->hide();

    auto *router = new QGroupBox(QStringLiteral("Kestrel"), &d);
    router->setGeometry(292, 84, 200, 176);
    PageText(d, IDC_ROUTER_LABEL, "IP address:", 300, 104, 184, 18);
    CIPAddrCtl::Create(kHost, QRect(300, 122, 150, 24), &d, IDC_ROUTER_ADDRESS);
    PageText(d, IDC_ROUTER_MASK_LABEL, "Subnet mask:", 300, 152, 184, 18);
    CIPAddrCtl::Create(kMask, QRect(300, 170, 150, 24), &d, IDC_ROUTER_MASK);
    auto *dhcp = new QCheckBox(QStringLiteral("&DHCP Server "), &d);
    dhcp->setObjectName(ControlName(IDC_DHCP_SERVER));
    dhcp->setGeometry(300, 204, 184, 22);

    // Remark icon and text sit below both groups and stay hidden until UpdateRemark picks a
    // message.
    WarningIcon(d, IDC_REMARK_ICON, 8, 266)->hide();
    PageText(d, IDC_REMARK, "", 36, 264, 456, 46)->hide();
}

void AddressForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Computer configuration",
           "Your provider prescribes the following settings for your computer. Check them or enter them.");
    // Each row names a field, its control style and a hint label. OnSetActive hides the hint once
    // the field gets a supplied value.
    const struct
    {
        int id;
        const char *label;
        unsigned style;
        int hintId;
        const char *hint;
    } rows[] = {{IDC_HOST_ADDRESS, "IP address:", kHost, IDC_ADDRESS_HINT, "Enter the IP address"},
                {IDC_HOST_MASK, "Subnet mask:", kMask, IDC_MASK_HINT, "Enter the subnet mask"},
                {IDC_HOST_GATEWAY, "Default gateway:", kHost, IDC_GATEWAY_HINT, "Enter the default gateway"},
                {IDC_HOST_DNS, "DNS server:", kHost, IDC_DNS_HINT, "Enter the DNS server"}};
    // Rows start at y 80 and step by 40, so the four fields sit at 80, 120, 160 and 200.
    int y = 80;
    for (const auto &row : rows) {
        PageText(d, -1, row.label, 48, y + 4, 130, 20);
        CIPAddrCtl::Create(row.style, QRect(180, y, 150, 24), &d, row.id);
        PageText(d, row.hintId, row.hint, 340, y + 4, 150, 20);
        y += 40;
    }
}

void Log(CWizApp &app, const char *text) { app.Log(text); }

// An empty or unparsable address gives false. Otherwise the low 16 bits of GetAddress() are
// compared with one constant.
bool BeginsWith169(const std::string &address)
{
    // Only the automatic private range counts, not 169.x in general.
    try {
        return !address.empty() && (CIpAddress(address).GetAddress() & 0x0000ffffu) == 0x0000fea9u;
    } catch (const CIpAddressException &) {
        return false;
    }
}

// An unparsable address gives an empty string, so callers simply write an empty mask field.
std::string ClassMask(const std::string &address)
{
    try {
        return CIpAddress::PrefixLengthToMask(CIpAddress(address).GetClassPrefixLength());
    } catch (const CIpAddressException &) {
        return std::string();
    }
}

bool SameAddress(const std::string &a, const std::string &b)
{
    if (a.empty() || b.empty())
        return a == b;
    try {
        return CIpAddress(a).IsEqual(CIpAddress(b), true);
    } catch (const CIpAddressException &) {
        return a == b;
    }
}

// An invalid address becomes "", which leaves the field blank when written.
std::string AddressText(const CIpAddress &address)
{
    return address.IsValid() ? address.GetAddressString() : std::string();
}

// These helpers look a control up by id. A missing control, or one of the wrong type, gives false
// or does nothing instead of failing.
bool IsChecked(const CDialogLocal &page, int id)
{
    auto *button = qobject_cast<QAbstractButton *>(page.GetDlgItem(id));
    return button && button->isChecked();
}

void Check(const CDialogLocal &page, int id, bool on)
{
    if (auto *button = qobject_cast<QAbstractButton *>(page.GetDlgItem(id)))
        button->setChecked(on);
}

void Enable(const CDialogLocal &page, int id, bool on)
{
    if (QWidget *w = page.GetDlgItem(id))
        w->setEnabled(on);
}

void Show(const CDialogLocal &page, int id, bool on)
{
    if (QWidget *w = page.GetDlgItem(id))
        w->setVisible(on);
}

// Carriage returns are stripped so CRLF messages such as 13022 show with plain line breaks.
void SetStatic(const CDialogLocal &page, int id, const std::string &text)
{
    if (auto *label = qobject_cast<QLabel *>(page.GetDlgItem(id)))
        label->setText(QString::fromStdString(text).remove(QLatin1Char('\r')));
}

void SetHeaderFont(CWizardPage &page, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (QWidget *w = page.GetDlgItem(id))
            w->setFont(page.GetSubtitleFont());
}

// 0 when the address and its mask make a valid host address, else the
// message and the field to focus.
std::pair<UINT, bool> ValidateHost(const std::string &address, const std::string &mask)
{
    try {
        CIpAddress(address, mask, true);
        return {0, false};
    } catch (const CInvalidSubnetMaskException &) {
        return {11009, true};
    } catch (const CInvalidIPAddressSubnetMaskException &) {
        return {11012, false};
    } catch (const CIpAddressException &) {
        return {11011, false};
    }
}

// A throwaway parse with the host flag set. Any CIpAddressException means the address is rejected.
bool IsValidHost(const std::string &address)
{
    try {
        CIpAddress(address, true);
        return true;
    } catch (const CIpAddressException &) {
        return false;
    }
}

// Gives "" when the id is not a CIPAddrCtl, so checks on the text treat a missing field as empty.
std::string ReadIp(const CDialogLocal &page, int id)
{
    auto *control = qobject_cast<CIPAddrCtl *>(page.GetDlgItem(id));
    return control ? control->GetText() : std::string();
}

void WriteIp(const CDialogLocal &page, int id, const std::string &text)
{
    if (auto *control = qobject_cast<CIPAddrCtl *>(page.GetDlgItem(id)))
        control->SetText(text);
}

void FocusControl(const CDialogLocal &page, int id)
{
    if (QWidget *w = page.GetDlgItem(id))
        w->setFocus();
}

// Shows the message, moves focus to the bad field and returns -1. OnWizardNext passes -1 on to
// keep the wizard on the page.
int ShowFailure(const CDialogLocal &page, UINT stringId, int focusId)
{
    LocalMessageBox(stringId, MB_ICONEXCLAMATION);
    FocusControl(page, focusId);
    return -1;
}

// Only CIPAddrCtl children that exist at call time are connected, so this must run after the base
// OnInitDialog has built the form. The handler receives the control id and the notification code.
void ConnectIpControls(CWizardPage &page, std::function<void(int, int)> handler)
{
    for (auto *control : page.findChildren<CIPAddrCtl *>())
        QObject::connect(control, &CIPAddrCtl::notification, &page, handler);
}

} // namespace

// call_once lets each page constructor call this freely while templates and strings are registered
// only once. The message ids here are the ones passed to Fail and UpdateRemark below.
void RegisterHostPageForms()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDialogTemplate(kPageHostTask, LANGID_NEUTRAL, TaskForm);
        RegisterDialogTemplate(kPageHostConfig, LANGID_NEUTRAL, ManualForm);
        RegisterDialogTemplate(kPageHostAddress, LANGID_NEUTRAL, AddressForm);
        AddLocalStrings(
            LANGID_ENGLISH,
            {{9001, "The IP Address is already in use, please specify another"},
             {9005, "The IP address of your computer must be different from the address of the Kestrel, Default "
                    "Gateway and DNS server."},
             {11006, "The computer requires an IP address. Please enter one."},
             {11007, "The computer requires a gateway address. Please enter one."},
             {11008, "You have entered an address that is missing its subnet mask. Please add a subnet mask."},
             {11009, "The subnet mask you entered is not valid. Please enter a valid subnet mask."},
             {11010, "The Kestrel requires an IP address. Please enter one."},
             {11011, "The IP address you entered is not valid. Please enter a valid IP address."},
             {11012, "The IP address and subnet mask combination you entered is not valid: the host part of the "
                     "address is zero."},
             {11015, "The computer requires a DNS Server address. Please enter one."},
             {13020, "When you disable the DHCP server on the Kestrel, you must configure your computer with a "
                     "static address, or you must provide another DHCP server on your network."},
             {13021, "For correct connectivity, the computer's default gateway and DNS server address must be the "
                     "address of the Kestrel."},
             {13022, "The Wizard is unable to update your computer LAN configuration. You must configure it "
                     "manually.\r\n\r\nYou will be invited to change your IP configuration at the end of the Setup "
                     "Wizard."},
             {13023, "When you set a static address on your computer it is preferable to disable the DHCP server on "
                     "your Kestrel."},
             {13024, "For correct connectivity the computer's subnet mask must be identical to the Kestrel subnet "
                     "mask."}});
    });
}

// A nonzero SendArp result counts as in use without a ping. Otherwise the result depends on
// whether IsHostReachable answers within its limit of 50.
bool IsAddressInUse(const CIpAddress &address)
{
    CIpHelper helper;
    if (helper.SendArp(address.GetAddress(), 0) != 0)
        return true;
    return IsHostReachable(address.GetAddressString(), 50);
}

// ---------------------------------------------------------------- 218

CPageHostConfigTask::CPageHostConfigTask(CWizApp &app) : CWizardPage(kPageHostTask), m_app(app)
{
    // Forms must be registered before the base page builds its dialog from kPageHostTask.
    RegisterHostPageForms();
    SetWhiteBackground();
}

bool CPageHostConfigTask::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    Log(m_app, "------ HostConfigTask Page ------\r\n");
    SetHeaderFont(*this, {IDC_AUTOMATIC, IDC_MANUAL, 1022});
    bool dhcpServerOff = false;
    // A current profile takes precedence, and the device is consulted only when there is no
    // profile. When the DHCP server is off, the automatic choice is disabled and manual is
    // preselected, because automatic setup relies on that server.
    if (const CProfile *profile = m_app.GetCurrentProfile()) {
        if (!profile->IsDhcpServerActive()) {
            Log(m_app, "Profile dhcp server is disabled!, disable automatically config.\r\n");
            dhcpServerOff = true;
        }
    } else if (auto device = m_app.GetActiveDevice(); device && !device->IsDhcpServerActive()) {
        Log(m_app, "Device dhcp server is disabled!, disable automatically config.\r\n");
        dhcpServerOff = true;
    }
    Enable(*this, IDC_AUTOMATIC, !dhcpServerOff);
    Enable(*this, IDC_AUTOMATIC_NOTE, !dhcpServerOff);
    Check(*this, dhcpServerOff ? IDC_MANUAL : IDC_AUTOMATIC, true);
    return true;
}

// Returning 0 takes the default next page, which is the manual config page. Automatic returns
// kPageReview and skips the config pages. m_autoHost and m_manualHost are always set as opposites.
int CPageHostConfigTask::OnWizardNext()
{
    if (!IsChecked(*this, IDC_AUTOMATIC)) {
        m_app.m_autoHost = false;
        m_app.m_manualHost = true;
        return 0;
    }
    // The adapter starts as a default CAdapterInfo and copies the device's host adapter when one
    // exists. It is then switched to DHCP with its DNS list emptied.
    CAdapterInfo adapter;
    if (auto device = m_app.GetActiveDevice())
        if (auto host = device->GetHostAdapter())
            adapter = *host;
    adapter.SetDhcpEnabled(true);
    adapter.GetDnsServers().RemoveAll();
    m_app.SetHostConfig(adapter);
    m_app.m_autoHost = true;
    m_app.m_manualHost = false;
    return kPageReview;
}

// ---------------------------------------------------------------- 210

CPageHostConfig::CPageHostConfig(CWizApp &app) : CWizardPage(kPageHostConfig), m_app(app)
{
    RegisterHostPageForms();
    SetWhiteBackground();
}

CIPAddrCtl *CPageHostConfig::Ip(int controlId) const { return qobject_cast<CIPAddrCtl *>(GetDlgItem(controlId)); }
std::string CPageHostConfig::Text(int controlId) const { return ReadIp(*this, controlId); }
void CPageHostConfig::SetText(int controlId, const std::string &text) { WriteIp(*this, controlId, text); }
bool CPageHostConfig::IsManual() const { return IsChecked(*this, IDC_PC_MANUAL); }
bool CPageHostConfig::IsDhcpServerChecked() const { return IsChecked(*this, IDC_DHCP_SERVER); }
// True only when the host adapter is known and the host counts as simple. UpdateRemark and
// OnWizardNext both depend on this.
bool CPageHostConfig::IsPcConfigurable() const { return m_app.IsHostAdapterKnown() && m_app.IsSimpleHost(); }
int CPageHostConfig::Fail(UINT stringId, int focusId) { return ShowFailure(*this, stringId, focusId); }

bool CPageHostConfig::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    SetHeaderFont(*this, {1022});
    auto device = m_app.GetActiveDevice();
    if (device)
        if (auto host = device->GetHostAdapter()) {
            // m_adapter keeps the adapter as it was on entry. OnWizardNext compares against it and
            // builds the new config from it.
            m_adapter = *host;
            SetStatic(*this, IDC_ADAPTER, m_adapter.GetDescription());
        }

    // The router address comes first from the wanted device address. Only when that is empty does
    // it fall back to the device's IP list. A CDeviceException leaves both lists empty, and the
    // fields are then blank.
    if (m_app.CanConfigureDevice()) {
        Check(*this, IDC_DHCP_SERVER, m_app.GetWantedDhcpServer());
        const CIpAddress &wanted = m_app.GetWantedDeviceAddress();
        std::string address = AddressText(wanted);
        std::string mask = wanted.IsValid() ? wanted.GetMaskString() : std::string();
        if (address.empty() && device) {
            std::vector<std::string> addresses, masks;
            try {
                addresses = device->GetIpList();
                masks = device->GetIpMaskList();
            } catch (const CDeviceException &) {
            }
            size_t i = (addresses.size() > 1 && BeginsWith169(addresses[0])) ? 1 : 0;
            if (i < addresses.size()) {
                address = addresses[i];
                mask = i < masks.size() ? masks[i] : std::string();
            }
        }
        SetText(IDC_ROUTER_ADDRESS, address);
        SetText(IDC_ROUTER_MASK, mask);
    } else {
        for (int id : {IDC_ROUTER_LABEL, IDC_ROUTER_MASK_LABEL, IDC_ROUTER_ADDRESS, IDC_ROUTER_MASK, IDC_DHCP_SERVER})
            Enable(*this, id, false);
    }

    if (IsPcConfigurable()) {
        Check(*this, m_adapter.IsDhcpEnabled() ? IDC_PC_AUTO : IDC_PC_MANUAL, true);
        const CIpAddress first = m_adapter.GetAddress(0);
        std::string address = AddressText(first);
        std::string mask = first.IsValid() ? first.GetMaskString() : std::string();
        // An automatic-range address is cleared together with its mask, so the user has to enter a
        // real one.
        if (BeginsWith169(address))
            address.clear(), mask.clear();
        // A single-host mask is replaced by the class mask of the address, or by "" when the
        // address is empty or invalid.
        if (mask == "255.255.255.255")
            mask = ClassMask(address);
        SetText(IDC_PC_ADDRESS, address);
        SetText(IDC_PC_MASK, mask);
        SetText(IDC_GATEWAY, AddressText(m_adapter.GetGateway(0)));
        SetText(IDC_DNS, AddressText(m_adapter.GetDnsServer(0)));
        SetText(IDC_ALT_DNS, AddressText(m_adapter.GetDnsServer(1)));
    } else {
        // The computer cannot be configured, so every PC control is hidden and message 13022 is
        // shown in their place.
        for (int id : kPcFields)
            Show(*this, id, false);
        for (int id : kPcLabels)
            Show(*this, id, false);
        for (int id : {IDC_PC_AUTO, IDC_PC_MANUAL, IDC_PC_GROUP})
            Show(*this, id, false);
        Show(*this, IDC_UNCONFIGURABLE_ICON, true);
        Show(*this, IDC_UNCONFIGURABLE_TEXT, true);
        SetStatic(*this, IDC_UNCONFIGURABLE_TEXT, LoadLocalString(13022));
    }

    // This runs after the radios are set. On an unconfigurable computer no radio is checked, so
    // IsManual is false and the fields stay disabled.
    EnablePcFields(IsManual());
    UpdateRemark();

    // Handlers are connected only after all initial values are written.
    ConnectIpControls(*this, [this](int id, int code) { OnNotification(id, code); });
    for (int id : {IDC_PC_AUTO, IDC_PC_MANUAL})
        if (auto *button = qobject_cast<QRadioButton *>(GetDlgItem(id)))
            connect(button, &QRadioButton::clicked, this, [this, id] { OnMethod(id == IDC_PC_MANUAL); });
    if (auto *box = qobject_cast<QCheckBox *>(GetDlgItem(IDC_DHCP_SERVER)))
        connect(box, &QCheckBox::clicked, this, [this] { UpdateRemark(); });
    return true;
}

void CPageHostConfig::OnSetActive() { Log(m_app, "------ HostConfig Page ------\r\n"); }

void CPageHostConfig::EnablePcFields(bool on)
{
    for (int id : kPcLabels)
        Enable(*this, id, on);
    for (int id : kPcFields)
        Enable(*this, id, on);
}

// Enables the PC fields and rechecks the remark. Focus moves to the IP address only when switching
// to manual.
void CPageHostConfig::OnMethod(bool manual)
{
    EnablePcFields(manual);
    UpdateRemark();
    if (manual)
        FocusControl(*this, IDC_PC_ADDRESS);
}

// On leaving a field, a non-empty address marks its side as typed, and other fields are written
// back through SetText. When a mask gains focus after a typed address and the mask is still empty,
// the class mask is filled in. The typed flag is then cleared, so the mask is offered once per
// address edit.
void CPageHostConfig::OnNotification(int id, int code)
{
    if (code == CIPAddrCtl::IPN_KILLFOCUS) {
        const std::string text = Text(id);
        if (id == IDC_PC_ADDRESS || id == IDC_ROUTER_ADDRESS) {
            if (!text.empty()) {
                (id == IDC_PC_ADDRESS ? m_pcTyped : m_routerTyped) = true;
                if (id == IDC_ROUTER_ADDRESS)
                    SetText(id, text);
            }
        } else {
            SetText(id, text);
        }
        UpdateRemark();
    } else if (code == CIPAddrCtl::IPN_SETFOCUS && (id == IDC_PC_MASK || id == IDC_ROUTER_MASK)) {
        const int addressId = id == IDC_PC_MASK ? IDC_PC_ADDRESS : IDC_ROUTER_ADDRESS;
        bool &typed = id == IDC_PC_MASK ? m_pcTyped : m_routerTyped;
        const std::string address = Text(addressId);
        if (typed && Text(id).empty())
            SetText(id, ClassMask(address));
        SetText(addressId, address);
        UpdateRemark();
        typed = false;
    }
}

// A remark is chosen only when both sides are configurable, and the first matching case wins.
// Example: manual PC, DHCP server off, and a gateway different from the router gives 13021. The
// chosen id, or 0 for none, is also stored in the Qt property "remark".
void CPageHostConfig::UpdateRemark()
{
    UINT remark = 0;
    if (IsPcConfigurable() && m_app.CanConfigureDevice()) {
        const bool manual = IsManual();
        const bool dhcp = IsDhcpServerChecked();
        const std::string router = Text(IDC_ROUTER_ADDRESS);
        if (!manual && !dhcp)
            remark = 13020;
        else if (manual && dhcp)
            remark = 13023;
        else if (manual && (!SameAddress(router, Text(IDC_GATEWAY)) || !SameAddress(router, Text(IDC_DNS))))
            remark = 13021;
        else if (manual && Text(IDC_ROUTER_MASK) != Text(IDC_PC_MASK))
            remark = 13024;
    }
    if (remark)
        SetStatic(*this, IDC_REMARK, LoadLocalString(remark));
    Show(*this, IDC_REMARK, remark != 0);
    Show(*this, IDC_REMARK_ICON, remark != 0);
    setProperty("remark", remark);
}

// An empty address gives the page-specific message emptyId. An empty mask is an error (11008)
// unless the address was typed since the mask last had focus; in that case the class mask is
// filled in first. Returns 0 or -1.
int CPageHostConfig::CheckAddress(int addressId, int maskId, bool typed, UINT emptyId)
{
    const std::string address = Text(addressId);
    if (address.empty())
        return Fail(emptyId, addressId);
    if (Text(maskId).empty()) {
        if (!typed)
            return Fail(11008, maskId);
        SetText(maskId, ClassMask(address));
    }
    const auto [error, onMask] = ValidateHost(address, Text(maskId));
    if (error)
        return Fail(error, onMask ? maskId : addressId);
    return 0;
}

// Checks run in order and stop at the first failure: format checks, a clash between the computer
// and the Kestrel, addresses already in use, and the computer matching its own gateway or DNS.
// Nothing is stored in CWizApp until all of them pass.
int CPageHostConfig::OnWizardNext()
{
    const bool lan = m_app.CanConfigureDevice();
    const bool manual = IsManual();
    if (lan && CheckAddress(IDC_ROUTER_ADDRESS, IDC_ROUTER_MASK, m_routerTyped, 11010) < 0)
        return -1;
    if (manual) {
        if (CheckAddress(IDC_PC_ADDRESS, IDC_PC_MASK, m_pcTyped, 11006) < 0)
            return -1;
        if (Text(IDC_GATEWAY).empty())
            return Fail(11007, IDC_GATEWAY);
        if (!IsValidHost(Text(IDC_GATEWAY)))
            return Fail(11011, IDC_GATEWAY);
        for (int id : {IDC_DNS, IDC_ALT_DNS}) {
            const std::string dns = Text(id);
            if (dns.empty())
                continue;
            if (!IsValidHost(dns))
                return Fail(11011, id);
            // Each valid DNS entry is written back in the form GetAddressString produces.
            SetText(id, CIpAddress(dns).GetAddressString());
        }
    }
    const std::string pc = Text(IDC_PC_ADDRESS);
    const std::string router = Text(IDC_ROUTER_ADDRESS);
    if (lan && !pc.empty() && SameAddress(pc, router))
        return Fail(9005, IDC_PC_ADDRESS);
    // Only an address that differs from the adapter's current one is probed, so the computer's own
    // unchanged address is not reported as in use. The probe runs only when isAddressInUse is set.
    if (manual && !SameAddress(pc, AddressText(m_adapter.GetAddress(0))) && isAddressInUse &&
        isAddressInUse(CIpAddress(pc)))
        return Fail(9001, IDC_PC_ADDRESS);
    // In the same way, the Kestrel address is probed only when it differs from the wanted device
    // address.
    if (lan && !SameAddress(router, AddressText(m_app.GetWantedDeviceAddress())) && isAddressInUse &&
        isAddressInUse(CIpAddress(router)))
        return Fail(9001, IDC_ROUTER_ADDRESS);
    if (manual && !pc.empty())
        for (int id : {IDC_GATEWAY, IDC_DNS, IDC_ALT_DNS})
            if (SameAddress(pc, Text(id)))
                return Fail(9005, IDC_PC_ADDRESS);

    if (lan) {
        m_app.SetDeviceAddress(CIpAddress(router, Text(IDC_ROUTER_MASK), false));
        m_app.SetDeviceDhcpServer(IsDhcpServerChecked());
    }
    // Manual mode gives a static config with one gateway and a DNS list rebuilt from the non-empty
    // fields in order. Automatic mode gives DHCP with an empty DNS list. An unconfigurable
    // computer clears any stored host config.
    if (IsPcConfigurable()) {
        CAdapterInfo adapter = m_adapter;
        if (manual) {
            adapter.SetDhcpEnabled(false);
            adapter.SetAddress(CIpAddress(pc, Text(IDC_PC_MASK), false), 0);
            adapter.SetGateway(CIpAddress(Text(IDC_GATEWAY)), 0);
            adapter.GetDnsServers().RemoveAll();
            for (int id : {IDC_DNS, IDC_ALT_DNS})
                if (!Text(id).empty())
                    adapter.AddDnsServer(CIpAddress(Text(id)));
        } else {
            adapter.SetDhcpEnabled(true);
            adapter.GetDnsServers().RemoveAll();
        }
        m_app.SetHostConfig(adapter);
    } else {
        m_app.ClearHostConfig();
    }
    return 0;
}

// ---------------------------------------------------------------- 219

CPageHostConfigAddr::CPageHostConfigAddr(CWizApp &app) : CWizardPage(kPageHostAddress), m_app(app)
{
    RegisterHostPageForms();
    SetWhiteBackground();
}

std::string CPageHostConfigAddr::Text(int controlId) const { return ReadIp(*this, controlId); }
void CPageHostConfigAddr::SetText(int controlId, const std::string &text) { WriteIp(*this, controlId, text); }
int CPageHostConfigAddr::Fail(UINT stringId, int focusId) { return ShowFailure(*this, stringId, focusId); }

bool CPageHostConfigAddr::OnInitDialog()
{
    if (!CWizardPage::OnInitDialog())
        return false;
    Log(m_app, "------ HostConfigAddr Page ------\r\n");
    SetHeaderFont(*this, {1022});
    ConnectIpControls(*this, [this](int id, int code) { OnNotification(id, code); });
    return true;
}

// Follows the config page's typed-address pattern for the single address and mask pair. The mask
// is filled only on its first focus after a non-empty address was typed.
void CPageHostConfigAddr::OnNotification(int id, int code)
{
    if (code == CIPAddrCtl::IPN_KILLFOCUS) {
        const std::string text = Text(id);
        if (id == IDC_HOST_ADDRESS) {
            if (!text.empty())
                m_typed = true;
        } else {
            SetText(id, text);
        }
    } else if (code == CIPAddrCtl::IPN_SETFOCUS && id == IDC_HOST_MASK) {
        if (m_typed && Text(IDC_HOST_MASK).empty())
            SetText(IDC_HOST_MASK, ClassMask(Text(IDC_HOST_ADDRESS)));
        m_typed = false;
    }
}

// m_confirmed is set only by a successful OnWizardNext, so later visits keep what was entered.
// Without a profile, values are read from the device. A stored host config overrides the app's
// values, and with no stored config all four fields are cleared first. Each supplied value is
// written, locked and has its hint hidden. Addresses that are 0 or all ones are ignored, and a
// mask is used only for prefixes 1 to 31.
void CPageHostConfigAddr::OnSetActive()
{
    if (m_confirmed)
        return; // a confirmed page keeps what the user entered
    const bool fromDevice = m_app.GetCurrentProfile() == nullptr;
    CIpAddress address = m_app.GetHostAddress(fromDevice);
    CIpAddressList gateways = m_app.GetHostGateways(fromDevice);
    CIpAddressList dnsServers = m_app.GetHostDnsServers(fromDevice);
    if (const CAdapterInfo *wanted = m_app.GetHostConfig()) {
        address = wanted->GetAddress(0);
        gateways = wanted->GetGateways();
        dnsServers = wanted->GetDnsServers();
    } else {
        for (int id : {IDC_HOST_ADDRESS, IDC_HOST_MASK, IDC_HOST_GATEWAY, IDC_HOST_DNS})
            SetText(id, std::string());
    }
    const bool withProfile = !fromDevice;
    if (address.IsValid() && address.GetAddress() != 0 && address.GetAddress() != 0xffffffffu) {
        SetText(IDC_HOST_ADDRESS, address.GetAddressString());
        if (withProfile) {
            Enable(*this, IDC_HOST_ADDRESS, false);
            Show(*this, IDC_ADDRESS_HINT, false);
        } else {
            SetText(IDC_HOST_ADDRESS, std::string());
        }
    }
    const int prefix = address.IsValid() ? address.GetStoredPrefixLength() : 0;
    if (prefix > 0 && prefix < 32) {
        SetText(IDC_HOST_MASK, CIpAddress::PrefixLengthToMask(prefix));
        Enable(*this, IDC_HOST_MASK, false);
        Show(*this, IDC_MASK_HINT, false);
    }
    if (!gateways.IsEmpty()) {
        SetText(IDC_HOST_GATEWAY, gateways.GetAt(0).GetAddressString());
        Enable(*this, IDC_HOST_GATEWAY, false);
        Show(*this, IDC_GATEWAY_HINT, false);
    }
    if (!dnsServers.IsEmpty()) {
        SetText(IDC_HOST_DNS, dnsServers.GetAt(0).GetAddressString());
        Enable(*this, IDC_HOST_DNS, false);
        Show(*this, IDC_DNS_HINT, false);
    }
    m_typed = false;
}

// Validation order: address present, not the Kestrel's address, mask filled or derived, then
// gateway, then DNS, then no overlap with the computer's address. Every failure returns -1 and
// focuses the field at fault.
int CPageHostConfigAddr::OnWizardNext()
{
    const std::string address = Text(IDC_HOST_ADDRESS);
    if (address.empty())
        return Fail(11006, IDC_HOST_ADDRESS);
    if (m_app.CanConfigureDevice() && SameAddress(address, AddressText(m_app.GetWantedDeviceAddress())))
        return Fail(9005, IDC_HOST_ADDRESS);
    if (m_typed && Text(IDC_HOST_MASK).empty())
        SetText(IDC_HOST_MASK, ClassMask(address));
    const std::string mask = Text(IDC_HOST_MASK);
    const auto [error, onMask] = ValidateHost(address, mask);
    if (error)
        return Fail(error, onMask ? IDC_HOST_MASK : IDC_HOST_ADDRESS);
    const std::string gateway = Text(IDC_HOST_GATEWAY);
    if (gateway.empty())
        return Fail(11007, IDC_HOST_GATEWAY);
    if (!IsValidHost(gateway))
        return Fail(11011, IDC_HOST_GATEWAY);
    const std::string dns = Text(IDC_HOST_DNS);
    if (dns.empty())
        return Fail(11015, IDC_HOST_DNS);
    if (!IsValidHost(dns))
        return Fail(11011, IDC_HOST_DNS);
    if (SameAddress(dns, address) || SameAddress(gateway, address))
        return Fail(9005, IDC_HOST_ADDRESS);

    const bool fromDevice = m_app.GetCurrentProfile() == nullptr;
    CIpAddressList gateways = m_app.GetHostGateways(fromDevice);
    CIpAddressList dnsServers = m_app.GetHostDnsServers(fromDevice);
    const std::string setup = m_app.GetHostSetup(fromDevice);
    const CIpAddress host(address, mask, false);
    // A typed value is used when the app supplied none, or when its setup string contains the
    // matching marker. In the marker case the typed value is appended to the supplied list.
    const bool typedGateway = gateways.IsEmpty() || setup.find("_gateway") != std::string::npos;
    const bool typedDns = dnsServers.IsEmpty() || setup.find("_dns") != std::string::npos;
    if (typedGateway)
        gateways.Add(CIpAddress(gateway));
    if (typedDns)
        dnsServers.Add(CIpAddress(dns));
    // The adapter config is replaced only when the device and its host adapter are known. It is
    // rebuilt as static, holding the typed values or the supplied lists.
    if (auto device = m_app.GetActiveDevice(); device && m_app.IsHostAdapterKnown())
        if (auto hostAdapter = device->GetHostAdapter()) {
            CAdapterInfo adapter = *hostAdapter;
            adapter.SetDhcpEnabled(false);
            adapter.GetAddresses().RemoveAll();
            adapter.SetAddress(host, 0);
            adapter.GetGateways().RemoveAll();
            adapter.GetDnsServers().RemoveAll();
            if (typedGateway)
                adapter.AddGateway(CIpAddress(gateway));
            else
                adapter.AddGateways(gateways);
            if (typedDns)
                adapter.AddDnsServer(CIpAddress(dns));
            else
                adapter.AddDnsServers(dnsServers);
            m_app.SetHostConfig(adapter);
        }
    // Called on every successful Next, even when no adapter config was stored. m_confirmed then
    // protects the fields on later visits.
    m_app.SetHostSetup(host.GetStoredPrefixLength(), gateways, dnsServers);
    m_confirmed = true;
    return 0;
}

} // namespace setupwiz
