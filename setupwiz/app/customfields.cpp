/*
 * Builds and checks a wizard page showing up to four profile variables of one group. A form with
 * four slots of hidden labels, placeholder edits and radio buttons is registered once. InitFields
 * picks the matching variable definitions from the current profile into m_fields, and OnInitDialog
 * has each field create its real control at its placeholder's geometry. OnWizardNext runs
 * SaveFields, which reads every control back and stops at the first bad value with a message and
 * focus on it. It then tries all values on a profile copy before writing any. On a radio page the
 * slots form one choice, kept on the first field.
 */
#include "setupwiz/app/customfields.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <mutex>

#include "setupwiz/app/ipaddrctl.h"
#include "setupwiz/app/pageforms.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/util/text.h"
#include "setupwiz/util/token.h"

namespace setupwiz {

namespace {

// A slot's top is 92 + 54 × slot, so slot 2 starts at 200. Placeholder ids step by 200 per slot,
// with +1 for the narrow variant. Real controls take the placeholder id + 100, and radio-set
// buttons take the placeholder id + 10 + i.
constexpr int IDC_HELP = 1090;
constexpr int kNameIds[4] = {1082, 1084, 1086, 1088};
constexpr int kDescIds[4] = {1083, 1085, 1087, 1089};
constexpr int kPlaceholderIds[4] = {2000, 2200, 2400, 2600};
constexpr int kRadioIds[4] = {1190, 1191, 1192, 1193};
constexpr int kRadioDescIds[4] = {3010, 3015, 3016, 3017};
constexpr int kSlotTop = 92;
constexpr int kSlotHeight = 54;

QString Q(const std::string &text) { return QString::fromStdString(text); }

// Passwords, integers and addresses use the 160-wide placeholder (id + 1), and every other type
// uses the 310-wide one.
bool IsNarrow(int type)
{
    return type == VarTypePassw || type == VarTypePasswCheck || type == VarTypeInteger || type == VarTypeIpAddr ||
           type == VarTypeIpMask;
}

// Every slot widget starts hidden, and Create shows only what its field uses. Placeholders are
// never shown; only their geometry is used.
void CustomFieldsForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "", "");
    PageText(d, IDC_HELP, "", 16, 62, 468, 28);
    for (int slot = 0; slot < 4; ++slot) {
        const int y = kSlotTop + slot * kSlotHeight;
        PageText(d, kNameIds[slot], "", 16, y + 3, 150, 20)->hide();
        PageText(d, kDescIds[slot], "", 170, y + 28, 310, 22)->hide();
        auto placeholder = [&](int id, int width) {
            auto *edit = new QLineEdit(&d);
            edit->setObjectName(ControlName(id));
            edit->setGeometry(170, y, width, 24);
            edit->hide();
        };
        placeholder(kPlaceholderIds[slot], 310);
        placeholder(kPlaceholderIds[slot] + 1, 160);
        auto *radio = new QRadioButton(&d);
        radio->setObjectName(ControlName(kRadioIds[slot]));
        radio->setGeometry(24, y, 450, 22);
        radio->hide();
        PageText(d, kRadioDescIds[slot], "", 48, y + 24, 430, 26)->hide();
    }
}

// A text that a router command can carry between double quotes.
bool HasQuoteOrControl(const std::string &text)
{
    // Bytes of 0x80 and above pass, so UTF-8 text is accepted here.
    for (unsigned char c : text)
        if (c == '"' || c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// Decimal, optionally signed, blanks and tabs allowed around it.
bool ParseInteger(const std::string &text, int &number)
{
    const std::string trimmed = Trim(text);
    // One leading sign is allowed and must be followed by digits only. For example, " -12 " gives
    // -12, while "+" or "1 2" fail. A number too large for int makes stoi throw, which also gives
    // false.
    size_t i = (!trimmed.empty() && (trimmed[0] == '-' || trimmed[0] == '+')) ? 1 : 0;
    if (i >= trimmed.size())
        return false;
    for (size_t j = i; j < trimmed.size(); ++j)
        if (trimmed[j] < '0' || trimmed[j] > '9')
            return false;
    try {
        number = std::stoi(trimmed);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

} // namespace

void RegisterCustomFieldForms()
{
    // call_once registers the template and strings only on the first call, however many pages are
    // built.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDialogTemplate(IDD_CUSTOM_FIELDS, LANGID_NEUTRAL, CustomFieldsForm);
        AddLocalStrings(LANGID_ENGLISH,
                        {{11000, "This parameter is required, please enter a value."},
                         {11011, "You have entered an invalid address. Please enter a valid address."},
                         {11012, "The combination of IP address and subnet mask is invalid. All of the bits in the "
                                 "host address portion of the IP address are set to 0. Please enter a valid "
                                 "combination of IP address and subnet mask."},
                         {11014, "The password cannot start with an _ (underscore) character. Please enter a valid "
                                 "password."},
                         {11016, "The parameter cannot contain any special characters like; %1"},
                         {11020, "Please enter a correct number."},
                         {11028, "In order to continue you need to make a selection, please select one."}});
    });
}

// ---- CCustomFieldCtl ----

CCustomFieldCtl::CCustomFieldCtl(const CCustomFieldCtl &other) { *this = other; }

// Only the value and the definitions are copied. m_placeholderId becomes -1 and the widget
// pointers are not assigned, so the copy has no placeholder until Init runs.
CCustomFieldCtl &CCustomFieldCtl::operator=(const CCustomFieldCtl &other)
{
    if (this == &other)
        return *this;
    CopyValue(other);
    m_def = other.m_def;
    m_group = other.m_group;
    m_radioPage = other.m_radioPage;
    m_nameId = other.m_nameId;
    m_descId = other.m_descId;
    m_radioId = other.m_radioId;
    m_placeholderId = -1;
    return *this;
}

// Copies only what the user entered: the index, the text and the chosen field.
void CCustomFieldCtl::CopyValue(const CCustomFieldCtl &other)
{
    m_index = other.m_index;
    m_value = other.m_value;
    m_chosen = other.m_chosen;
}

// On a radio page, a slot has no name label (0), uses the radio description, and its placeholder
// is the slot's radio button. Otherwise the placeholder depends on the type; in slot 1, for
// example, an integer uses 2201 and a string 2200.
void CCustomFieldCtl::Init(const CEnvDef &def, const CEnvDef &group, int slot, const std::string &value,
                           bool radioPage)
{
    m_def = def;
    m_group = group;
    m_value = value;
    m_radioPage = radioPage;
    m_descId = radioPage ? kRadioDescIds[slot] : kDescIds[slot];
    m_nameId = radioPage ? 0 : kNameIds[slot];
    m_radioId = kRadioIds[slot];
    m_placeholderId = radioPage ? kRadioIds[slot] : kPlaceholderIds[slot] + (IsNarrow(def.GetType()) ? 1 : 0);
}

std::string CCustomFieldCtl::GetDisplayName() const
{
    const std::string alias = m_def.GetAlias().GetPlainText();
    return alias.empty() ? m_def.GetName() : alias;
}

std::string CCustomFieldCtl::GetGroupDisplayName() const
{
    const std::string alias = m_group.GetAlias().GetPlainText();
    return alias.empty() ? m_group.GetName() : alias;
}

// On a radio page the variable belongs to the group, so the group's name is used.
std::string CCustomFieldCtl::GetVarName() const { return m_radioPage ? m_group.GetName() : m_def.GetName(); }

// Turns what is shown into what the profile stores. A bool maps index 1 to data 1 and anything
// else to data 0. A list or combo maps the shown alias back to its data. A radio takes the group's
// data at its index, and a radio set takes its own data at its index.
std::string CCustomFieldCtl::GetValue() const
{
    switch (GetType()) {
    case VarTypeBool: return m_def.GetData(m_index == 1 ? 1 : 0);
    case VarTypeList:
    case VarTypeCombo: return m_def.GetDataOfAlias(m_value);
    case VarTypeRadio: return m_group.GetData(m_index);
    case VarTypeRadioSet: return m_def.GetData(m_index);
    default: return GetDisplayValue();
    }
}

std::string CCustomFieldCtl::GetDisplayValue() const
{
    // A slot with no definition and no value shows nothing.
    if (!IsUsed() && m_value.empty())
        return std::string();
    switch (GetType()) {
    case VarTypeString:
    case VarTypePassw:
    case VarTypePasswCheck:
    case VarTypeIpAddr:
    case VarTypeIpMask:
    case VarTypeList:
    case VarTypeCombo: return m_value;
    case VarTypeBool: return m_def.GetDataAlias(m_index == 1 ? 1 : 0);
    // An integer is shown from its parsed index, so " 007 " comes out as "7", and a blank field
    // stays blank.
    case VarTypeInteger: return Trim(m_value).empty() ? std::string() : std::to_string(m_index);
    case VarTypeRadio: return std::to_string(m_index);
    case VarTypeRadioSet: return m_def.GetDataAlias(m_index);
    default: return std::string();
    }
}

CCustomField CCustomFieldCtl::GetRecord() const
{
    return CCustomField{GetVarName(), m_group.GetName(), GetValue()};
}

// Returns the widget that takes focus for this field; for a radio set that is its first button.
QWidget *CCustomFieldCtl::GetControl() const
{
    switch (GetType()) {
    case VarTypeIpAddr:
    case VarTypeIpMask: return m_ipControl;
    case VarTypeList:
    case VarTypeCombo: return m_combo;
    case VarTypeBool: return m_check;
    case VarTypeRadioSet: return m_radios.empty() ? nullptr : m_radios.front().data();
    case VarTypeLabel: return m_label;
    default: return m_edit;
    }
}

void CCustomFieldCtl::SetText(const std::string &text)
{
    if (m_edit)
        m_edit->setText(Q(text));
    else if (m_ipControl)
        m_ipControl->SetText(text);
}

// Slots without a definition create nothing.
void CCustomFieldCtl::Create(QWidget *page, const CProfile *profile)
{
    if (!IsUsed())
        return;
    auto item = [page](int id) { return page->findChild<QWidget *>(ControlName(id)); };
    auto showText = [&](int id, const std::string &text) {
        if (auto *label = qobject_cast<QLabel *>(item(id))) {
            label->setText(Q(text));
            label->show();
        }
    };
    std::string shown = m_value.empty() ? m_def.GetDefault() : m_value;
    // A shown value beginning with '$' names a profile variable, and that variable's value is
    // shown instead, so "$X" shows X. Without a profile it shows empty.
    if (!shown.empty() && shown[0] == '$')
        shown = profile ? profile->GetVariable(shown.substr(1)) : std::string();
    QWidget *placeholder = item(m_placeholderId);
    // Without a placeholder the control gets an empty rectangle.
    const QRect rect = placeholder ? placeholder->geometry() : QRect();
    const std::string description = m_def.GetDescription().GetPlainText();
    const int controlId = m_placeholderId + 100;
    switch (GetType()) {
    case VarTypeString:
    case VarTypePassw:
    case VarTypePasswCheck:
    case VarTypeInteger: {
        m_edit = new QLineEdit(page);
        m_edit->setObjectName(ControlName(controlId));
        m_edit->setGeometry(rect);
        // Integers allow 15 characters, strings 100, and passwords 16.
        m_edit->setMaxLength(GetType() == VarTypeInteger ? 15 : GetType() == VarTypeString ? 100 : 16);
        if (GetType() == VarTypePassw || GetType() == VarTypePasswCheck)
            m_edit->setEchoMode(QLineEdit::Password);
        m_edit->setText(Q(shown));
        m_edit->show();
        showText(m_nameId, GetDisplayName());
        showText(m_descId, description);
        break;
    }
    case VarTypeLabel: {
        m_label = new QLabel(Q(description), page);
        m_label->setWordWrap(true);
        // Widened 154 px to the left, so it starts at x 16 under the name column, and made 30 px
        // taller.
        m_label->setGeometry(rect.adjusted(-154, 0, 0, 30));
        m_label->show();
        break;
    }
    case VarTypeIpAddr:
    case VarTypeIpMask: {
        const bool ipaddr = GetType() == VarTypeIpAddr;
        m_ipControl = CIPAddrCtl::Create(ipaddr ? CIPAddrCtl::IPS_HOST : CIPAddrCtl::IPS_MASK, rect, page, controlId);
        m_ipControl->setObjectName(ControlName(controlId));
        // Mode 1 is used for addresses and 2 for masks.
        m_ipControl->SetMode(ipaddr ? 1 : 2);
        // An optional address without a default starts empty.
        if (m_def.IsRequired() || !m_def.GetDefault().empty())
            m_ipControl->SetText(shown);
        m_ipControl->show();
        showText(m_nameId, GetDisplayName());
        showText(m_descId, description);
        break;
    }
    case VarTypeList:
    case VarTypeCombo: {
        m_combo = new QComboBox(page);
        m_combo->setObjectName(ControlName(controlId));
        m_combo->setGeometry(rect.x(), rect.y(), rect.width(), rect.height() + 2);
        m_combo->setEditable(GetType() == VarTypeCombo);
        if (QLineEdit *typed = m_combo->lineEdit())
            typed->setMaxLength(100); // as long as a string field: the profile keeps values short
        CToken aliases = m_def.GetDataAliasTokens();
        while (aliases.HasMoreTokens()) {
            const std::string alias = aliases.NextToken();
            if (!alias.empty())
                m_combo->addItem(Q(alias));
        }
        int index = -1;
        // The last item whose data equals the shown value is chosen first. Failing that, the first
        // item whose text starts with the shown value is chosen. Failing both, an editable combo
        // keeps the typed text and a list falls back to the first item.
        for (int i = 0; i < m_combo->count(); ++i)
            if (m_def.GetData(i) == shown)
                index = i;
        if (index < 0 && !shown.empty())
            index = m_combo->findText(Q(shown), Qt::MatchStartsWith);
        if (index >= 0)
            m_combo->setCurrentIndex(index);
        else if (GetType() == VarTypeCombo)
            m_combo->setEditText(Q(shown));
        else
            m_combo->setCurrentIndex(0);
        m_combo->show();
        showText(m_nameId, GetDisplayName());
        showText(m_descId, description);
        break;
    }
    case VarTypeBool: {
        // The check box's own text carries the name, so the name label is hidden.
        if (QWidget *name = item(m_nameId))
            name->hide();
        m_check = new QCheckBox(Q(GetDisplayName()), page);
        m_check->setObjectName(ControlName(controlId));
        m_check->setGeometry(rect);
        // The box is ticked only when the shown value equals data 1.
        m_check->setChecked(shown == m_def.GetData(1));
        m_check->show();
        showText(m_descId, description);
        break;
    }
    case VarTypeRadio: {
        // A radio page uses the form's slot button. OnInitDialog adds it to the page's shared
        // button group.
        auto *radio = static_cast<QRadioButton *>(item(m_radioId));
        QFont bold = radio->font();
        bold.setBold(true);
        radio->setFont(bold);
        radio->setText(Q(GetDisplayName()));
        radio->show();
        m_radios = {radio};
        showText(m_descId, description);
        break;
    }
    case VarTypeRadioSet: {
        showText(m_nameId, GetDisplayName());
        auto *group = new QButtonGroup(page);
        int y = rect.y();
        // A radio set makes up to four buttons 25 px apart. The first two are always made, and it
        // stops at the third or fourth if that alias is empty. A button is checked when its data
        // matches, or for the first button when nothing is shown. The description label goes 15 px
        // below the last button.
        for (int i = 0; i < 4; ++i) {
            const std::string alias = m_def.GetDataAlias(i);
            if (i >= 2 && alias.empty())
                break;
            auto *radio = new QRadioButton(Q(alias), page);
            radio->setObjectName(ControlName(m_placeholderId + 10 + i));
            radio->setGeometry(rect.x(), y, rect.width(), 22);
            radio->setChecked(shown == m_def.GetData(i) || (i == 0 && shown.empty()));
            group->addButton(radio, i);
            radio->show();
            m_radios.push_back(radio);
            y += 25;
        }
        m_label = new QLabel(Q(description), page);
        m_label->setWordWrap(true);
        m_label->setGeometry(rect.x(), y + 15, rect.width(), 30);
        m_label->show();
        break;
    }
    default:
        break;
    }
}

// ---- CPageCustomFields ----

CPageCustomFields::CPageCustomFields(const CEnvDef &group) : CWizardPage(IDD_CUSTOM_FIELDS), m_group(group)
{
    CWizApp *app = CWizApp::GetApp();
    // The group is translated only when there is an app with a current profile.
    if (const CProfile *profile = app ? app->GetCurrentProfile() : nullptr)
        m_group = group.GetTranslated(profile->GetLocalizer());
}

void CPageCustomFields::InitFields()
{
    CWizApp *app = CWizApp::GetApp();
    CProfile *profile = app ? app->GetCurrentProfile() : nullptr;
    int placed = 0;
    if (profile && profile->GetEnvTopic()) {
        for (const CEnvDef *def = profile->GetFirstVarDef(); def; def = profile->GetNextVarDef()) {
            const int type = def->GetType();
            // Skips unknown types, other groups and calculated variables. Radio definitions are
            // taken only on a radio page, and other types only elsewhere.
            if (type == VarTypeUnknown || def->GetGroup() != m_group.GetName() || !def->GetCalc().empty())
                continue;
            if ((type == VarTypeRadio) != IsRadioPage())
                continue;
            // Four fields fit, but a radio set needs three slots free, so it can only come first,
            // second or third.
            if (placed >= 4 || (type == VarTypeRadioSet && placed >= 3))
                continue;
            CCustomFieldCtl &field = m_fields[size_t(placed)];
            field.Init(def->GetTranslated(profile->GetLocalizer()), m_group, placed,
                       profile->GetVariable(def->GetName()), IsRadioPage());
            if (IsRadioPage()) {
                const std::string preset = m_group.GetDefault();
                // On a radio page the group default presets the chosen slot, and an empty default
                // gives -1 for none.
                field.m_index = preset.empty() ? -1 : std::atoi(preset.c_str());
            }
            ++placed;
            if (type == VarTypeRadioSet)
                break; // a radioset ends the page
        }
    }
    const std::shared_ptr<CWizDevice> device = app ? app->GetActiveDevice() : nullptr;
    // A device reporting TP version "1.0.0" switches on the stricter character check.
    m_legacy = device && device->GetTpVersion() == "1.0.0";
    m_initialised = true;
}

bool CPageCustomFields::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    // InitFields runs only if the fields were not set up before.
    if (!m_initialised)
        InitFields();
    auto *title = static_cast<QLabel *>(GetDlgItem(IDC_HEADER_TITLE));
    const std::string alias = m_group.GetAlias().GetPlainText();
    title->setText(Q(alias.empty() ? m_group.GetName() : alias));
    title->setFont(GetSubtitleFont());
    static_cast<QLabel *>(GetDlgItem(IDC_HEADER_SUBTITLE))->setText(Q(m_group.GetDescription().GetPlainText()));
    static_cast<QLabel *>(GetDlgItem(IDC_HELP))->setText(Q(m_group.GetHelp().GetPlainText()));
    CWizApp *app = CWizApp::GetApp();
    const CProfile *profile = app ? app->GetCurrentProfile() : nullptr;
    for (CCustomFieldCtl &field : m_fields)
        field.Create(this, profile);
    if (IsRadioPage()) {
        // The radio buttons of the slots form one group.
        auto *group = new QButtonGroup(this);
        for (int slot = 0; slot < 4; ++slot)
            if (m_fields[size_t(slot)].IsUsed())
                group->addButton(static_cast<QRadioButton *>(GetDlgItem(kRadioIds[slot])), slot);
        if (m_fields[0].m_index >= 0 && m_fields[0].m_index < 4)
            if (QAbstractButton *button = group->button(m_fields[0].m_index))
                button->setChecked(true);
    }
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIconInternal");
    return true;
}

void CPageCustomFields::OnSetActive()
{
    // Puts focus on the first field's control, if there is one.
    if (m_fields[0].IsUsed())
        if (QWidget *control = m_fields[0].GetControl())
            control->setFocus();
}

// Always returns false, so callers can return Fail(...) directly.
bool CPageCustomFields::Fail(CCustomFieldCtl &field, UINT message, UINT style)
{
    LocalMessageBox(message, style);
    if (QWidget *control = field.GetControl())
        control->setFocus();
    return false;
}

std::string CPageCustomFields::LinkedValue(const CCustomFieldCtl &field, bool *found) const
{
    // The linked variable is looked up first among this page's used fields, then in the profile.
    // On the page, a field in an earlier slot holds the text just read, while a later one still
    // holds its value from before this pass. In the profile, "unknown" stands for absent, and
    // found stays false then or when there is no link.
    const std::string &link = field.GetDef().GetLinkVar();
    *found = false;
    if (link.empty())
        return std::string();
    for (const CCustomFieldCtl &other : m_fields)
        if (other.IsUsed() && other.GetDef().GetName() == link) {
            *found = true;
            return other.m_value;
        }
    CWizApp *app = CWizApp::GetApp();
    const CProfile *profile = app ? app->GetCurrentProfile() : nullptr;
    const std::string value = profile ? profile->GetVariable(link, "unknown") : std::string("unknown");
    *found = value != "unknown";
    return *found ? value : std::string();
}

// The checks every text shares: legacy characters, required, quotes.
bool CPageCustomFields::CheckText(CCustomFieldCtl &field, const std::string &text)
{
    if (m_legacy) {
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // In legacy mode only the space and bytes 33..125 pass, so '~' and every UTF-8 byte
            // are refused.
            if (c != ' ' && (c < 33 || c > 125)) {
                // The whole UTF-8 character that offends.
                size_t length = 1;
                // The message shows the whole offending UTF-8 character: the lead byte plus its
                // 10xxxxxx continuation bytes, followed by fixed sample characters.
                while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
                    ++length;
                std::string message;
                FormatLocalString(message, 11016, text.substr(i, length) + " é ä ß Æ");
                MessageBoxText(message, MB_ICONEXCLAMATION);
                if (QWidget *control = field.GetControl())
                    control->setFocus();
                return false;
            }
        }
    }
    if (text.empty() && field.GetDef().IsRequired())
        return Fail(field, 11000);
    if (HasQuoteOrControl(text))
        return Fail(field, 11013);
    return true;
}

bool CPageCustomFields::SaveFields()
{
    if (IsRadioPage() && m_fields[0].IsUsed()) {
        int chosen = -1;
        // The last checked used slot wins and is stored on the first field. If none is checked,
        // message 11028 is shown.
        for (int slot = 0; slot < 4; ++slot)
            if (m_fields[size_t(slot)].IsUsed() &&
                static_cast<QRadioButton *>(GetDlgItem(kRadioIds[slot]))->isChecked())
                chosen = slot;
        m_fields[0].m_index = chosen;
        if (chosen < 0)
            return Fail(m_fields[0], 11028);
        return true;
    }
    for (CCustomFieldCtl &field : m_fields) {
        if (!field.IsUsed())
            continue;
        const CEnvDef &def = field.GetDef();
        switch (field.GetType()) {
        case VarTypeString:
        case VarTypePassw:
        case VarTypePasswCheck: {
            field.m_value = field.m_edit->text().toStdString();
            if (!CheckText(field, field.m_value))
                return false;
            // Only password types refuse a leading underscore.
            if (field.GetType() != VarTypeString && !field.m_value.empty() && field.m_value[0] == '_')
                return Fail(field, 11014);
            // A maximum of 1 or less is ignored. Length is counted in QString characters, not in
            // UTF-8 bytes.
            if (def.HasMax() && def.GetMax() > 1 && int(field.m_edit->text().size()) > def.GetMax()) {
                MessageBoxText(FormatInserts("Please enter no more than %1 characters.",
                                             {std::to_string(def.GetMax())}),
                               MB_ICONEXCLAMATION);
                field.m_edit->setFocus();
                return false;
            }
            bool found = false;
            const std::string linked = LinkedValue(field, &found);
            // A password confirmation must equal its linked value, but only when that value was
            // found.
            if (field.GetType() == VarTypePasswCheck && found && linked != field.m_value)
                return Fail(field, 10003);
            break;
        }
        case VarTypeBool:
            field.m_index = field.m_check->isChecked() ? 1 : 0;
            break;
        case VarTypeInteger: {
            field.m_value = field.m_edit->text().toStdString();
            int number = 0;
            // A blank optional integer passes and keeps its previous index. The index is set
            // before the range check, which runs only when both a minimum and a maximum are
            // defined; with 1..10, for example, "11" is refused.
            if (!Trim(field.m_value).empty()) {
                if (!ParseInteger(field.m_value, number))
                    return Fail(field, 11020, MB_OK);
                field.m_index = number;
                if (def.HasMin() && def.HasMax() && (number < def.GetMin() || number > def.GetMax())) {
                    MessageBoxText(FormatInserts("Please enter an integer between %1 and %2.",
                                                 {std::to_string(def.GetMin()), std::to_string(def.GetMax())}),
                                   MB_ICONEXCLAMATION);
                    field.m_edit->setFocus();
                    return false;
                }
            } else if (def.IsRequired()) {
                return Fail(field, 11000);
            }
            break;
        }
        case VarTypeIpAddr:
        case VarTypeIpMask: {
            const bool mask = field.GetType() == VarTypeIpMask;
            field.m_value = field.m_ipControl->GetText();
            // An empty optional address passes unchecked.
            if (field.m_value.empty()) {
                if (def.IsRequired())
                    return Fail(field, 11000);
                break;
            }
            try {
                if (mask) {
                    // A mask whose prefix length comes out as 0 is refused like an invalid mask.
                    // An address is written back in CIpAddress's own string form.
                    if (CIpAddress::MaskToPrefixLength(field.m_value) == 0)
                        throw CInvalidSubnetMaskException();
                } else {
                    field.m_value = CIpAddress(field.m_value, true).GetAddressString();
                }
            } catch (const CIpAddressException &) {
                return Fail(field, mask ? 11009 : 11011);
            }
            field.m_ipControl->SetText(field.m_value);
            bool found = false;
            const std::string address = mask ? LinkedValue(field, &found) : std::string();
            // A mask linked to an address found on the page or in the profile is checked as a
            // pair. The pair is refused when the address equals its network address, that is, when
            // its host bits are all zero.
            if (mask && found && !address.empty()) {
                try {
                    const CIpAddress combined(address, field.m_value, true);
                    if (combined.GetAddress() == combined.GetNetworkAddress().GetAddress())
                        return Fail(field, 11012);
                } catch (const CInvalidSubnetMaskException &) {
                    return Fail(field, 11009);
                } catch (const CInvalidIPAddressSubnetMaskException &) {
                    return Fail(field, 11012);
                } catch (const CIpAddressException &) {
                    return Fail(field, 11011);
                }
            }
            break;
        }
        case VarTypeList:
        case VarTypeCombo:
            // The shown text is checked here; GetValue later maps it to its data.
            field.m_value = field.m_combo->currentText().toStdString();
            if (!CheckText(field, field.m_value))
                return false;
            break;
        case VarTypeRadioSet: {
            field.m_index = -1;
            // The last checked button gives the index; with none checked, message 11028 is shown.
            for (size_t i = 0; i < field.m_radios.size(); ++i)
                if (field.m_radios[i]->isChecked())
                    field.m_index = int(i);
            if (field.m_index < 0)
                return Fail(field, 11028);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

int CPageCustomFields::OnWizardNext()
{
    // Returning -1 keeps the wizard on this page, and 0 lets it move on.
    if (!SaveFields())
        return -1;
    CWizApp *app = CWizApp::GetApp();
    if (!app)
        return 0;
    CProfile *profile = app->GetCurrentProfile();
    if (IsRadioPage()) {
        CCustomFieldCtl &first = m_fields[0];
        // On a radio page, the chosen slot's field is recorded and the group's data at that index
        // becomes the group variable.
        if (first.IsUsed() && first.m_index >= 0 && first.m_index < 4) {
            first.m_chosen = &m_fields[size_t(first.m_index)];
            app->SetCustomField(first.GetRecord());
            if (profile)
                profile->SetVariable(m_group.GetName(), m_group.GetData(first.m_index));
        }
        return 0;
    }
    // Everything is checked before anything is written, so a refused value
    // leaves the profile as it was.
    for (CCustomFieldCtl &field : m_fields) {
        // Password confirmations, labels and a variable named STATIC are never written.
        if (!field.IsUsed() || field.GetType() == VarTypePasswCheck || field.GetType() == VarTypeLabel ||
            field.GetVarName() == "STATIC")
            continue;
        if (profile) {
            try {
                // Each value is first set on a copy of the profile. A profile exception shows
                // message 11013 and leaves the real profile untouched.
                CProfile check(*profile);
                check.SetVariable(field.GetVarName(), field.GetValue());
            } catch (const CInvalidProfileException &) {
                Fail(field, 11013);
                return -1;
            }
        }
    }
    for (CCustomFieldCtl &field : m_fields) {
        if (!field.IsUsed() || field.GetType() == VarTypePasswCheck || field.GetType() == VarTypeLabel ||
            field.GetVarName() == "STATIC")
            continue;
        // Each field is recorded with the app and written to the profile in slot order.
        app->SetCustomField(field.GetRecord());
        if (profile)
            profile->SetVariable(field.GetVarName(), field.GetValue());
    }
    return 0;
}

} // namespace setupwiz
