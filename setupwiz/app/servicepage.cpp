/*
 * Builds the service selection page and the Have Disk dialog from registered forms, then drives
 * three cascading lists: choosing a region refills the providers, and choosing a provider refills
 * the services. The lists come either from the app's profiles or from the page's own list loaded
 * through Have Disk, and IsServiceListed filters them against the router's template version. Each
 * fill blocks the list's signals and calls the next change handler itself, so each level is
 * rebuilt exactly once. Next hands the selected profile to the app and copies the device's
 * credentials into it; Back drops an own list.
 */
#include "setupwiz/app/servicepage.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <mutex>

#include "platform/shell/shell.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/pageforms.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/util/file_system.h"
#include "setupwiz/util/text.h"
#include "setupwiz/util/trans_bmp.h"

namespace setupwiz {

namespace {

// These ids become object names through ControlName; the form builders and every GetDlgItem lookup
// must use the same number for the same widget.
constexpr int IDC_REGION = 1044;
constexpr int IDC_SERVICE = 1036;
constexpr int IDC_PROVIDER = 1035;
constexpr int IDC_HAVE_DISK = 1057;
constexpr int IDC_DESCRIPTION = 1078;
constexpr int IDC_WARNING = 1195;
constexpr int IDC_WARNING_ICON = 1197;
constexpr int IDC_PATH = 1080;
constexpr int IDC_BROWSE = 1037;
constexpr int IDC_DISK_IMAGE = 1150;
// Each service item stores the address of its profile as a quintptr under this role, and
// OnServiceChange reads it back; filler items carry no data, so they read back as null.
constexpr int kProfileRole = Qt::UserRole;

// When set, OnHaveDisk calls this instead of DoModal; it is file-wide, so it applies to every
// instance of the page.
std::function<int(CHaveDiskDlg &)> g_haveDiskRunner;

CWizApp *App() { return CWizApp::GetApp(); }

void Log(const std::string &text)
{
    if (CWizApp *app = App())
        app->Log(text);
}

// The entry equal to the text, else the first that begins with it; -1 when
// none does. "ADSL" must not pick "ADSL Pro" when "ADSL" itself is there.
int FindEntry(const QStringList &entries, const std::string &text)
{
    // An exact match wins. For empty text the exact result is returned as is, because every entry
    // starts with "" and the prefix loop would otherwise pick entry 0. Example: {"ADSL
    // Pro","ADSL"} with "ADSL" gives 1, and with "AD" gives 0.
    const QString wanted = QString::fromStdString(text);
    const int exact = entries.indexOf(wanted);
    if (exact >= 0 || wanted.isEmpty())
        return exact;
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].startsWith(wanted))
            return i;
    return -1;
}

QStringList Entries(const QComboBox *combo)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

QStringList Entries(const QListWidget *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

// "1.2.0" as 1 and 2.
void SplitVersion(const std::string &text, int &major, int &minor)
{
    const size_t dot = text.find('.');
    // atoi stops at the first non-digit, so "1.2.0" gives major 1 and, from "2.0", minor 2;
    // without a dot, minor is 0.
    major = std::atoi(text.substr(0, dot).c_str());
    minor = dot == std::string::npos ? 0 : std::atoi(text.substr(dot + 1).c_str());
}

// The warning text and its icon start hidden; OnServiceChange shows them only for a profile that
// does not fit the router.
void ServiceForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Service Provider", "You must specify the provider and service you want to connect to.");
    PageText(d, -1, "Select the region, provider and service of your DSL account and then click Next.", 24, 58, 460,
             30);
    PageText(d, -1, "Region:", 24, 92, 80, 20);
    auto *regions = new QComboBox(&d);
    regions->setObjectName(ControlName(IDC_REGION));
    regions->setGeometry(104, 88, 220, 26);
    auto *haveDisk = new QPushButton(QStringLiteral("&Have Disk..."), &d);
    haveDisk->setObjectName(ControlName(IDC_HAVE_DISK));
    haveDisk->setAutoDefault(false);
    haveDisk->setGeometry(376, 87, 108, 28);
    PageText(d, -1, "Provider:", 24, 120, 200, 18);
    auto *providers = new QListWidget(&d);
    providers->setObjectName(ControlName(IDC_PROVIDER));
    providers->setGeometry(24, 138, 224, 82);
    PageText(d, -1, "Service:", 260, 120, 200, 18);
    auto *services = new QListWidget(&d);
    services->setObjectName(ControlName(IDC_SERVICE));
    services->setGeometry(260, 138, 224, 82);
    auto *group = new QGroupBox(QStringLiteral("Description"), &d);
    group->setGeometry(24, 226, 460, 82);
    PageText(d, IDC_DESCRIPTION, "", 34, 246, 440, 28);
    auto *warning = PageText(d, IDC_WARNING, "", 62, 274, 412, 30);
    warning->hide();
    auto *icon = new CTransBmpStatic(QStringLiteral("193"), QColor(192, 192, 192), &d);
    icon->setObjectName(ControlName(IDC_WARNING_ICON));
    icon->setGeometry(34, 276, 24, 24);
    icon->hide();
}

// OK ends through CHaveDiskDlg::accept, which reads the path; Browse is connected in OnInitDialog,
// not here. Auto-default is off on Browse so that Enter in the path field presses OK.
void HaveDiskForm(QDialog &d)
{
    d.setWindowTitle(QStringLiteral("Install From Disk"));
    d.setFixedSize(430, 150);
    auto *image = new CTransBmpStatic(QStringLiteral("163"), QColor(192, 192, 192), &d);
    image->setObjectName(ControlName(IDC_DISK_IMAGE));
    image->setGeometry(14, 14, 32, 32);
    auto *text = new QLabel(QStringLiteral("Insert the provider's disk or choose the folder or file that holds "
                                           "the provider profiles, and then click OK."),
                            &d);
    text->setWordWrap(true);
    text->setGeometry(56, 10, 260, 54);
    auto *label = new QLabel(QStringLiteral("Copy provider profiles from:"), &d);
    label->setGeometry(56, 72, 260, 20);
    auto *path = new QLineEdit(&d);
    path->setObjectName(ControlName(IDC_PATH));
    path->setGeometry(56, 94, 260, 24);
    auto button = [&](int id, const char *caption, int y) {
        auto *b = new QPushButton(QString::fromUtf8(caption), &d);
        b->setObjectName(ControlName(id));
        b->setGeometry(328, y, 88, 28);
        return b;
    };
    QPushButton *ok = button(IDOK, "OK", 10);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(button(IDCANCEL, "Cancel", 44), &QPushButton::clicked, &d, &QDialog::reject);
    button(IDC_BROWSE, "&Browse...", 92)->setAutoDefault(false);
}

} // namespace

// call_once makes repeated calls register each form only once.
void RegisterServicePageForms()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDialogTemplate(kPageService, LANGID_NEUTRAL, ServiceForm);
        RegisterDialogTemplate(IDD_HAVE_DISK, LANGID_NEUTRAL, HaveDiskForm);
    });
}

// ---- CHaveDiskDlg ----

CHaveDiskDlg::CHaveDiskDlg(QWidget *parent) : CDialogLocal(IDD_HAVE_DISK, parent, GetCurrentLanguage())
{
    // A PC has no drive A: here: start in the user's home folder.
    m_path = QDir::homePath().toStdString();
}

// Shows m_path, the home folder on first open, in the editable field.
bool CHaveDiskDlg::OnInitDialog()
{
    static_cast<QLineEdit *>(GetDlgItem(IDC_PATH))->setText(QString::fromStdString(m_path));
    connect(static_cast<QPushButton *>(GetDlgItem(IDC_BROWSE)), &QPushButton::clicked, this,
            &CHaveDiskDlg::OnBrowse);
    return true;
}

// Takes the typed text, so GetPath returns what is in the field even when it was never browsed to.
void CHaveDiskDlg::accept()
{
    m_path = static_cast<QLineEdit *>(GetDlgItem(IDC_PATH))->text().toStdString();
    QDialog::accept();
}

// The chooser starts at the current path. A cancelled chooser returns an empty name and leaves the
// path as it was; a chosen file updates both m_path and the field.
void CHaveDiskDlg::OnBrowse()
{
    const QString filters = QString::fromStdString(LoadLocalString(14100)) + QStringLiteral(" (*.ini *.tpl);;") +
                            QString::fromStdString(LoadLocalString(14101)) + QStringLiteral(" (*)");
    const QString file = QFileDialog::getOpenFileName(this, QString::fromStdString(LoadLocalString(14103)),
                                                      QString::fromStdString(m_path), filters);
    if (file.isEmpty())
        return;
    m_path = file.toStdString();
    static_cast<QLineEdit *>(GetDlgItem(IDC_PATH))->setText(file);
}

// ---- CPageSelectService ----

CPageSelectService::CPageSelectService() : CWizardPage(kPageService) {}

CPageSelectService::~CPageSelectService() = default;

void CPageSelectService::SetHaveDiskRunner(std::function<int(CHaveDiskDlg &)> runner)
{
    g_haveDiskRunner = std::move(runner);
}

// These casts are unchecked; they rely on ServiceForm creating these ids with these widget types.
QComboBox *CPageSelectService::Regions() const { return static_cast<QComboBox *>(GetDlgItem(IDC_REGION)); }
QListWidget *CPageSelectService::Providers() const { return static_cast<QListWidget *>(GetDlgItem(IDC_PROVIDER)); }
QListWidget *CPageSelectService::Services() const { return static_cast<QListWidget *>(GetDlgItem(IDC_SERVICE)); }

// Regions uses activated, which fires only on user choice, so setting its index in code refills
// nothing. The two lists use currentRowChanged, which also fires on changes made in code, which is
// why the fill methods block their signals.
bool CPageSelectService::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    SetPageHeaderFonts(*this);
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIconInternal");
    connect(Regions(), QOverload<int>::of(&QComboBox::activated), this, [this] { OnRegionChange(); });
    connect(Providers(), &QListWidget::currentRowChanged, this, [this] { OnProviderChange(); });
    connect(Services(), &QListWidget::currentRowChanged, this, [this] { OnServiceChange(); });
    connect(static_cast<QPushButton *>(GetDlgItem(IDC_HAVE_DISK)), &QPushButton::clicked, this,
            &CPageSelectService::OnHaveDisk);
    return true;
}

// Without an app, a device or a version string, the router counts as 1.0.
void CPageSelectService::ReadRouterVersion()
{
    CWizApp *app = App();
    const std::shared_ptr<CWizDevice> device = app ? app->GetActiveDevice() : nullptr;
    std::string version = device ? device->GetTpVersion() : std::string();
    if (version.empty())
        version = "1.0.0";
    SplitVersion(version, m_deviceMajor, m_deviceMinor);
}

// The own list and expert mode show everything, as does mode "all" in any case, since the mode is
// lower-cased. In "compatible" mode a versioned profile needs the same major and a device minor
// equal to its minor or one above: for device 2.3, a 2.2 or 2.3 profile is listed, a 2.4 profile
// is not. An unversioned profile (version 0) is listed for devices 1.0 to 1.2. "version" mode
// needs an exact match, and 1.0 to 1.1 for unversioned profiles; any other mode lists nothing.
bool CPageSelectService::IsServiceListed(const CProfile &profile) const
{
    if (m_useOwnList)
        return true;
    CWizApp *app = App();
    const std::string mode = ToLower(app ? app->GetConfigString("Service", "compatible") : "compatible");
    if ((app && app->IsExpert()) || mode == "all")
        return true;
    const bool hasVersion = profile.GetTemplateVersion() != 0;
    const int major = profile.GetTemplateMajorVersion();
    const int minor = profile.GetTemplateMinorVersion();
    if (mode == "compatible") {
        if (hasVersion)
            return major == m_deviceMajor && (m_deviceMinor == minor || m_deviceMinor == minor + 1);
        return m_deviceMajor == 1 && m_deviceMinor <= 2;
    }
    if (mode == "version") {
        if (hasVersion)
            return major == m_deviceMajor && minor == m_deviceMinor;
        return m_deviceMajor == 1 && m_deviceMinor <= 1;
    }
    return false;
}

// The pointers do not own their profiles; they point into m_ownProfiles or the app's list.
std::vector<const CProfile *> CPageSelectService::Source() const
{
    std::vector<const CProfile *> profiles;
    if (m_useOwnList) {
        for (const auto &profile : m_ownProfiles)
            profiles.push_back(profile.get());
    } else if (CWizApp *app = App()) {
        for (const auto &profile : app->GetProfiles())
            profiles.push_back(profile.get());
    }
    return profiles;
}

// With a current profile, or after Have Disk, the lists keep their contents and only the selection
// is restored; otherwise the page returns to the app's profiles and refills.
void CPageSelectService::OnSetActive()
{
    Log("------ SelectService Page ------\r\n");
    ReadRouterVersion();
    m_filler = LoadLocalString(9500);
    EnableNext(true); // the lists below turn it off when nothing is offered
    CWizApp *app = App();
    if ((app && app->GetCurrentProfile()) || m_haveDiskUsed) {
        SelectCurrentProfile();
    } else {
        m_useOwnList = false;
        FillRegions();
    }
}

// Order matters: setting the region index triggers nothing, but setting the provider row fires
// OnProviderChange, which rebuilds the services. The service row is therefore looked up only after
// that rebuild.
void CPageSelectService::SelectCurrentProfile()
{
    CWizApp *app = App();
    const CProfile *current = app ? app->GetCurrentProfile() : nullptr;
    if (!current)
        return;
    const int region = FindEntry(Entries(Regions()), current->GetRegion());
    if (region >= 0)
        Regions()->setCurrentIndex(region);
    const int provider = FindEntry(Entries(Providers()), current->GetProvider());
    if (provider >= 0)
        Providers()->setCurrentRow(provider);
    const int service = FindEntry(Entries(Services()), current->GetService());
    if (service >= 0)
        Services()->setCurrentRow(service);
}

// Regions are added once each, in source order. The preferred region is that of the last default
// profile. With no region at all, the filler is the only entry and Next is turned off. The combo
// is enabled only when there is a real choice between more than one entry.
void CPageSelectService::FillRegions()
{
    QComboBox *regions = Regions();
    const QSignalBlocker block(regions);
    regions->clear();
    std::string preferred;
    for (const CProfile *profile : Source()) {
        if (!IsServiceListed(*profile))
            continue;
        const QString region = QString::fromStdString(profile->GetRegion());
        if (profile->IsDefault())
            preferred = profile->GetRegion();
        if (regions->findText(region, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            regions->addItem(region);
    }
    if (regions->count() == 0) {
        regions->addItem(QString::fromStdString(m_filler));
        EnableNext(false);
    }
    // With no default, preferred is empty, so FindEntry normally gives -1 and the first region is
    // taken.
    const int index = FindEntry(Entries(regions), preferred);
    regions->setCurrentIndex(index >= 0 ? index : 0);
    regions->setEnabled(regions->count() > 1);
    // Called directly because setting the index in code does not fire activated.
    OnRegionChange();
}

void CPageSelectService::OnRegionChange()
{
    m_region = Regions()->currentText().toStdString();
    FillProviders();
}

// The signals are blocked only inside this scope, so filling emits nothing. OnProviderChange runs
// once, after the blocker is gone.
void CPageSelectService::FillProviders()
{
    QListWidget *providers = Providers();
    {
        const QSignalBlocker block(providers);
        providers->clear();
        std::string preferred;
        const std::vector<const CProfile *> source = Source();
        for (const CProfile *profile : source) {
            if (!IsServiceListed(*profile) || profile->GetRegion() != m_region)
                continue;
            if (profile->IsDefault())
                preferred = profile->GetProvider();
            const QString provider = QString::fromStdString(profile->GetProvider());
            if (providers->findItems(provider, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
                providers->addItem(provider);
        }
        if (providers->count() > 0 && !source.empty()) {
            const int index = FindEntry(Entries(providers), preferred);
            providers->setCurrentRow(index >= 0 ? index : 0);
            providers->setEnabled(true);
        }
        // The filler row is disabled and never made current, so OnProviderChange keeps the
        // previous m_provider.
        if (providers->count() == 0) {
            providers->addItem(QString::fromStdString(m_filler));
            providers->setEnabled(false);
        }
    }
    OnProviderChange();
}

// Both names are updated only when both lists have a selection; otherwise FillServices filters
// with the values already stored.
void CPageSelectService::OnProviderChange()
{
    if (Regions()->currentIndex() >= 0 && Providers()->currentRow() >= 0) {
        m_region = Regions()->currentText().toStdString();
        m_provider = Providers()->currentItem()->text().toStdString();
    }
    FillServices();
}

// Every matching profile gets its own row, even when service names repeat. Since signals are
// blocked, OnServiceChange is called directly for the chosen row. When nothing matches, a disabled
// placeholder without profile data is shown and m_selected stays as it was.
void CPageSelectService::FillServices()
{
    QListWidget *services = Services();
    const QSignalBlocker block(services);
    services->clear();
    std::string preferred;
    const std::vector<const CProfile *> source = Source();
    for (const CProfile *profile : source) {
        if (!IsServiceListed(*profile) || profile->GetRegion() != m_region || profile->GetProvider() != m_provider)
            continue;
        QString text = QString::fromStdString(profile->GetService());
        // The suffix is always built from the original name, so two "PPPoE" profiles become
        // "PPPoE" and "PPPoE - 2", never "PPPoE - 2 - 3".
        for (int n = 2; !services->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty(); ++n)
            text = QStringLiteral("%1 - %2").arg(QString::fromStdString(profile->GetService())).arg(n);
        auto *item = new QListWidgetItem(text, services);
        item->setData(kProfileRole, QVariant::fromValue(reinterpret_cast<quintptr>(profile)));
        if (profile->IsDefault())
            preferred = text.toStdString();
    }
    if (services->count() > 0 && !source.empty()) {
        const int index = FindEntry(Entries(services), preferred);
        services->setCurrentRow(index >= 0 ? index : 0);
        OnServiceChange();
        services->setEnabled(true);
    }
    if (services->count() == 0) {
        services->addItem(QString::fromStdString(LoadLocalString(9503)));
        services->setEnabled(false);
    }
}

// The version is re-read on each change. The warning is the reverse of the "compatible" rule: for
// a versioned profile it shows unless majors match and the device minor is minor or minor+1.
// Example: device 1.3 with profile 1.1 warns, since 3 > 2. An unversioned profile warns on devices
// from 1.3 up or with a major above 1.
void CPageSelectService::OnServiceChange()
{
    QListWidgetItem *item = Services()->currentItem();
    if (!item)
        return;
    const auto *profile = reinterpret_cast<const CProfile *>(item->data(kProfileRole).value<quintptr>());
    ReadRouterVersion();
    // A placeholder row reads back as null and changes neither m_selected nor the warning.
    if (!profile)
        return;
    m_selected = profile;
    bool warn;
    if (profile->GetTemplateVersion() != 0) {
        const int major = profile->GetTemplateMajorVersion();
        const int minor = profile->GetTemplateMinorVersion();
        warn = major != m_deviceMajor || m_deviceMinor < minor || m_deviceMinor > minor + 1;
    } else {
        warn = m_deviceMajor > 1 || (m_deviceMajor == 1 && m_deviceMinor >= 3);
    }
    auto *warning = static_cast<QLabel *>(GetDlgItem(IDC_WARNING));
    if (warn)
        warning->setText(QString::fromStdString(LoadLocalString(9502)));
    warning->setVisible(warn);
    GetDlgItem(IDC_WARNING_ICON)->setVisible(warn);
    SetDescription(profile->GetDescription());
}

// isHidden, unlike isVisible, reflects the label's own state even while the page itself is not
// shown.
bool CPageSelectService::IsWarningShown() const { return !GetDlgItem(IDC_WARNING)->isHidden(); }

void CPageSelectService::SetDescription(const std::string &text)
{
    static_cast<QLabel *>(GetDlgItem(IDC_DESCRIPTION))->setText(QString::fromStdString(text));
}

// m_selected, which may be null, becomes the app's current profile. The device's user id and
// password are copied into that profile only when non-empty, so empty device values never
// overwrite the profile's own.
int CPageSelectService::OnWizardNext()
{
    CWizApp *app = App();
    if (!app)
        return 0;
    app->SetCurrentProfile(m_selected);
    CProfile *current = app->GetCurrentProfile();
    const std::shared_ptr<CWizDevice> device = app->GetActiveDevice();
    if (current && device) {
        if (!device->GetUserId().empty())
            current->SetVariable("%KR_SYS_USERNAME", device->GetUserId());
        if (!device->GetPassword().empty())
            current->SetVariable("%KR_SYS_PASSWORD", device->GetPassword());
    }
    return 0;
}

// Leaving an own list destroys its profiles. m_selected may point into them, so it is nulled
// first, and the app is then given null rather than a dangling pointer.
int CPageSelectService::OnWizardBack()
{
    if (m_useOwnList) {
        m_ownProfiles.clear();
        m_useOwnList = false;
        m_haveDiskUsed = false;
        m_selected = nullptr;
    }
    if (CWizApp *app = App())
        app->SetCurrentProfile(m_selected);
    return 0;
}

// The selection and the own list are cleared first, so a failed load leaves neither. A path whose
// attributes cannot be read fails at once. A file path goes straight to FindFiles; a folder is
// searched for *.tpl, and for *.ini only when it holds no .tpl files. Sorting fixes the load
// order.
bool CPageSelectService::LoadProfilesFromPath(const std::string &path)
{
    m_selected = nullptr;
    m_ownProfiles.clear();
    unsigned attributes = 0;
    bool folder;
    if (CFileSystem::GetAttributes(path, attributes))
        folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    else
        return false;
    std::vector<std::string> files;
    CFileSystem finder;
    if (!folder) {
        files = finder.FindFiles(path);
    } else {
        const std::string base = path.back() == '/' ? path : path + "/";
        files = finder.FindFiles(base + "*.tpl");
        if (files.empty())
            files = finder.FindFiles(base + "*.ini");
    }
    std::sort(files.begin(), files.end());
    CWizApp *app = App();
    for (const std::string &file : files) {
        auto profile = std::make_unique<CProfile>();
        try {
            profile->Load(file);
        } catch (const CInvalidProfileException &error) {
            if (app && app->IsExpert()) {
                std::string text;
                FormatLocalString2(text, 108, file, error.GetErrorText());
                MessageBoxText(text, MB_ICONEXCLAMATION);
            }
            continue;
        }
        profile->SetLanguage(GetLanguageCode());
        // A profile lacking a region, provider or service could never be placed in the three
        // lists, so it is dropped.
        if (!profile->GetRegion().empty() && !profile->GetProvider().empty() && !profile->GetService().empty())
            m_ownProfiles.push_back(std::move(profile));
    }
    return !m_ownProfiles.empty();
}

void CPageSelectService::OnHaveDisk()
{
    CHaveDiskDlg dialog(this);
    // Only an accepted dialog continues; a cancel leaves the lists and the own list untouched.
    const int answer = g_haveDiskRunner ? g_haveDiskRunner(dialog) : dialog.DoModal();
    if (answer != QDialog::Accepted)
        return;
    if (LoadProfilesFromPath(dialog.GetPath())) {
        m_useOwnList = true;
        FillRegions();
        EnableNext(true);
    } else {
        // On failure the own list is empty and the filler switches to the load-failure text.
        // FillRegions then shows that filler with the lists disabled, and Next stays off.
        for (QWidget *list : std::initializer_list<QWidget *>{Regions(), Providers(), Services()})
            list->setEnabled(false);
        Regions()->clear();
        Providers()->clear();
        Services()->clear();
        m_filler = LoadLocalString(9501);
        m_useOwnList = true;
        FillRegions();
        SetDescription(std::string());
        EnableNext(false);
    }
    // Set in both cases, so the next OnSetActive keeps the Have Disk result instead of refilling
    // from the app's profiles.
    m_haveDiskUsed = true;
}

} // namespace setupwiz
