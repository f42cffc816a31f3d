/*
 * Runs the two router search pages of the wizard: a timed discovery page and a list page for
 * choosing a router and running commands on it. The device finder calls the listener methods from
 * its own thread, and each call is reposted to the page as a CWizDeviceEvent carrying the id and a
 * clone of the device. Each page's event() passes found and lost routers through
 * HandleFinderMessage into the application's shared device handler, and the list page builds one
 * tree row per device id from that handler. The page-scope function objects, set through
 * CDevicePageHooks, replace adapter reading, modal runs, file choice, reachability checks and
 * program start. When a hook is left empty, the built-in behaviour runs.
 */
#include "setupwiz/app/devicepages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <mutex>

#include "setupwiz/app/authenticate.h"
#include "setupwiz/app/dialogs.h"
#include "setupwiz/app/masterdlg.h"
#include "setupwiz/app/pageforms.h"
#include "setupwiz/app/wizapp.h"
#include "setupwiz/hostnet/ping.h"

namespace setupwiz {

namespace {

// The forms name their controls with ControlName of these ids, and the pages find the controls
// again through GetDlgItem.
constexpr int IDC_PROGRESS = 1048;
constexpr int IDC_REMARK = 1171;
constexpr int IDC_LIST = 1056;
constexpr int IDC_CONFIG_DATE = 1122;
constexpr int IDC_CONFIG_TEXT = 1123;
constexpr int IDC_DETAILS_BUTTON = 1124;
constexpr int IDC_LAST_CONFIGURED = 1125;
// An answered discovery still waits at least this many ticks before moving on; at the default 500
// ms tick that is six seconds.
constexpr int kAnswerTicks = 12;
// The "If" column starts at width 0, so it is hidden. FindOrAddRow widens it to kIfWidth once two
// listed routers sit on host adapters with different ordinals.
constexpr int kColumnIf = 2;
constexpr int kIfWidth = 20;
// Holds the image index set by UpdateRow's setImage: 0 for the computer icon, 1 for the warning
// icon.
constexpr int kImageRole = Qt::UserRole + 1;

// One interval for every discovery page; SetTickInterval changes it, and the new value applies
// from the next OnSetActive.
int g_tickMs = 500;
// When any of these is empty, the matching default runs: host network info, DoModal, QFileDialog,
// IsHostReachable or QProcess::startDetached.
std::function<CAdapterList()> g_adapterReader;
std::function<int(CDialogLocal &)> g_modal;
std::function<std::string(QWidget *, const std::string &, const std::string &)> g_saveChooser;
std::function<bool(const std::string &, int)> g_reachable;
std::function<bool(const QString &, const QStringList &)> g_starter;

CWizApp &App() { return *CWizApp::GetApp(); }
void Log(const std::string &text) { App().Log(text); }

int RunModal(CDialogLocal &dialog) { return g_modal ? g_modal(dialog) : dialog.DoModal(); }

bool Reachable(const std::string &address, int timeoutMs)
{
    return g_reachable ? g_reachable(address, timeoutMs) : IsHostReachable(address, timeoutMs);
}

// The filter of the "-f:" option: an empty one takes every router.
bool PassesFilter(const CDevice &device)
{
    // A substring match on the device id. For example, filter "12" keeps a router whose id is
    // "A123".
    const std::string &filter = App().GetDeviceFilter();
    return filter.empty() || device.GetId().find(filter) != std::string::npos;
}

// Loads the string by id, fills in the insert, shows it with an exclamation icon and logs it with
// an "\tErr: " prefix.
void ShowError(UINT id, const std::string &insert)
{
    std::string text = LoadLocalString(id);
    FormatLocalString(text, id, insert);
    MessageBoxText(text, MB_ICONEXCLAMATION);
    Log("\tErr: " + text + "\r\n");
}

// Only a plain dotted IPv4 address goes to a browser or a terminal.
bool IsDottedIpv4(const std::string &text)
{
    // Comparing with the address's own printed form refuses IPv6 and any text that QHostAddress
    // accepts but would print differently.
    QHostAddress address;
    return address.setAddress(QString::fromStdString(text)) &&
           address.protocol() == QAbstractSocket::IPv4Protocol &&
           address.toString() == QString::fromStdString(text);
}

// The discovery form: a progress bar driven by OnTick and a remark label that OnSetActive fills
// and a DevNotify clears.
void DiscoverForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "Kestrel Detection", "The Wizard is searching for your Kestrel on the network.");
    PageText(d, -1, "Please wait while the Wizard searches for your Kestrel.", 48, 100, 420, 20);
    auto *progress = new QProgressBar(&d);
    progress->setObjectName(ControlName(IDC_PROGRESS));
    progress->setTextVisible(false);
    progress->setGeometry(48, 130, 404, 22);
    PageText(d, IDC_REMARK, "", 48, 170, 404, 40);
}

void SelectDeviceForm(QDialog &d)
{
    PageFrame(d);
    PageHeader(d, "", "");
    // The list keeps one row per router: column 0 holds the name and column 1 the id, and
    // UpdateRow fills columns 2 to 5.
    auto *list = new QTreeWidget(&d);
    list->setObjectName(ControlName(IDC_LIST));
    list->setGeometry(16, 64, 468, 140);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Right clicks reach ShowContextMenu, which OnInitDialog connects.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // This caption is hidden by UpdateRow whenever no configuration date is shown.
    PageText(d, IDC_LAST_CONFIGURED, "Last Configured:", 16, 212, 110, 20);
    PageText(d, IDC_CONFIG_DATE, "", 130, 212, 250, 20);
    auto *config = new QPlainTextEdit(&d);
    config->setObjectName(ControlName(IDC_CONFIG_TEXT));
    config->setReadOnly(true);
    config->setGeometry(16, 234, 352, 70);
    auto *details = new QPushButton(QStringLiteral("Device Details..."), &d);
    details->setObjectName(ControlName(IDC_DETAILS_BUTTON));
    details->setAutoDefault(false);
    details->setGeometry(376, 234, 108, 28);
}

// Rows are matched to devices only by this id text in column 1.
std::string DeviceId(const QTreeWidgetItem *row) { return row->text(1).toStdString(); }

// From a finder thread: the page gets a clone of its own.
void PostDevice(QObject *page, WizMessage message, CDevice *device)
{
    // Runs on the finder's thread. Posting moves the work to the page's thread, and Qt takes
    // ownership of the event. The page receives a clone, so it never holds the finder's own
    // object.
    QCoreApplication::postEvent(page, new CWizDeviceEvent(message, device->GetId(), nullptr, device->Clone()));
}

// Found and lost routers, as both pages handle them; false for other messages.
bool HandleFinderMessage(CWizDeviceEvent &message)
{
    // Both pages share one handler, so whatever one page adds is still there when the other
    // becomes active.
    CDeviceHandler &handler = App().GetDeviceHandler();
    if (message.GetMessage() == WizMessage::DevFound) {
        // The "-f:" filter holds on both pages: a filtered router never shows.
        if (std::unique_ptr<CDevice> device = message.TakeDevice())
            if (PassesFilter(*device))
                handler.OnDeviceFound(*device);
        return true;
    }
    if (message.GetMessage() == WizMessage::DevDied) {
        // Only the id travels with a lost router; its clone is not used.
        handler.OnDeviceDied(message.GetDeviceId());
        return true;
    }
    return false;
}

} // namespace

// Passing an empty function brings back the default behaviour for that hook.
void CDevicePageHooks::SetHostAdapterReader(std::function<CAdapterList()> reader) { g_adapterReader = std::move(reader); }
void CDevicePageHooks::SetModalRunner(std::function<int(CDialogLocal &)> runner) { g_modal = std::move(runner); }
void CDevicePageHooks::SetSaveFileChooser(
    std::function<std::string(QWidget *, const std::string &, const std::string &)> chooser)
{
    g_saveChooser = std::move(chooser);
}
void CDevicePageHooks::SetReachability(std::function<bool(const std::string &, int)> check)
{
    g_reachable = std::move(check);
}
void CDevicePageHooks::SetProgramStarter(std::function<bool(const QString &, const QStringList &)> start)
{
    g_starter = std::move(start);
}

void RegisterDevicePageForms()
{
    // call_once makes repeated or concurrent calls register the forms and strings a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDialogTemplate(kPageDiscover, LANGID_NEUTRAL, DiscoverForm);
        RegisterDialogTemplate(kPageDeviceList, LANGID_NEUTRAL, SelectDeviceForm);
        AddLocalStrings(LANGID_ENGLISH,
                        {{13010, "Do you want to reboot the Kestrel now?"},
                         {13011, "Do you want to reboot the Kestrel and restore its factory defaults? Its present "
                                 "configuration will be lost."},
                         {14000, "Name"},
                         {14001, "Serial #"},
                         {14002, "If"},
                         {14003, "IP Address"},
                         {14004, "Version"},
                         {14005, "Dhcp"}});
        // The shared dialog forms are registered under the same once flag.
        RegisterDialogForms();
    });
}

// ---- CPageDiscover ----

CPageDiscover::CPageDiscover(CDeviceFinder *finder)
    : CWizardPage(kPageDiscover), m_finder(finder ? finder : &CMIDeviceFinder::Instance())
{
    // A null finder means the shared CMIDeviceFinder instance.
    connect(&m_timer, &QTimer::timeout, this, &CPageDiscover::OnTick);
}

// The finder must not call back into a destroyed page.
CPageDiscover::~CPageDiscover() { m_finder->RemoveListener(this); }

void CPageDiscover::SetTickInterval(int milliseconds) { g_tickMs = milliseconds; }

bool CPageDiscover::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    if (QWidget *title = GetDlgItem(IDC_HEADER_TITLE))
        title->setFont(GetTitleFont());
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIconInternal");
    return true;
}

void CPageDiscover::OnSetActive()
{
    Log("------ Discover Page ------\r\n");
    EnableNext(false);
    auto *progress = static_cast<QProgressBar *>(GetDlgItem(IDC_PROGRESS));
    progress->setValue(0);
    // A search left over from an earlier visit is stopped before the handler is emptied, so it
    // cannot refill the handler.
    m_finder->RemoveListener(this);
    m_finder->StopSearch();
    CDeviceHandler &handler = App().GetDeviceHandler();
    handler.SetListenerPage(this);
    handler.RemoveAll();

    const CAdapterList adapters = g_adapterReader ? g_adapterReader() : App().GetHostNetConfig().GetHostInfo();
    bool waitingForAddress = false;
    // An adapter whose first address is 0 counts as still waiting for an address, which lengthens
    // the wait.
    for (const CAdapterInfo &adapter : adapters.GetAdapters())
        if (!adapter.GetAddresses().IsEmpty() && adapter.GetAddress(0).GetAddress() == 0)
            waitingForAddress = true;
    static_cast<QLabel *>(GetDlgItem(IDC_REMARK))
        ->setText(waitingForAddress ? QString::fromStdString(LoadLocalString(13500)) : QString());
    // The limit is two ticks per second of the chosen wait: 180 ticks when waiting for an address,
    // otherwise 20. At 500 ms per tick, that is 90 s or 10 s.
    m_tickLimit = 2 * (waitingForAddress ? 90 : 10);
    progress->setRange(0, m_tickLimit);

    m_answered = false;
    m_ticks = 0;
    m_timer.start(g_tickMs);
    // The timer is already running, so this first call passes OnTick's guard and the bar shows one
    // tick at once.
    OnTick();

    if (auto *multi = dynamic_cast<CMIDeviceFinder *>(m_finder))
        multi->RefreshAdapters();
    m_finder->SetSearchDuration(600);
    // The listener is added before the search starts, so no early answer is missed.
    m_finder->AddListener(this);
    m_finder->StartSearch();
}

void CPageDiscover::OnTick()
{
    // A timeout already queued when the timer stopped does nothing.
    if (!m_timer.isActive())
        return;
    ++m_ticks;
    static_cast<QProgressBar *>(GetDlgItem(IDC_PROGRESS))->setValue(m_ticks);
    // An answer does not cut the wait short. If a router answers at tick 3, the page still moves
    // on at tick 12.
    if (m_ticks >= kAnswerTicks && m_answered) {
        // With several routers the search goes on: the list page takes it over.
        if (App().GetDeviceHandler().GetDeviceCount() == 1)
            m_finder->StopSearch();
        m_timer.stop();
        PressNext();
        return;
    }
    // With no answer by the limit, the page moves on anyway, and the list page restarts the
    // search.
    if (m_ticks >= m_tickLimit) {
        m_timer.stop();
        m_finder->StopSearch();
        PressNext();
    }
}

// Leaving drops the listener but not the search; the list page restarts the search itself.
bool CPageDiscover::OnKillActive()
{
    m_timer.stop();
    m_finder->RemoveListener(this);
    return true;
}

int CPageDiscover::OnWizardNext()
{
    m_finder->RemoveListener(this);
    // 0 lets the wizard go on, while the list page returns -1 to stay.
    return 0;
}

int CPageDiscover::OnWizardBack()
{
    Log(">> DiscoverPage::OnWizardBack() <<\r\n");
    m_finder->RemoveListener(this);
    m_finder->StopSearch();
    // Going back forgets the answer, so a later visit waits again.
    m_answered = false;
    return 0;
}

void CPageDiscover::OnDeviceFound(CDevice *device) { PostDevice(this, WizMessage::DevFound, device); }

void CPageDiscover::OnDeviceDied(CDevice *device) { PostDevice(this, WizMessage::DevDied, device); }

// event() only consumes this message and takes no further action on it.
void CPageDiscover::OnSearchFinished()
{
    QCoreApplication::postEvent(this, new CWizDeviceEvent(WizMessage::SearchFinished, std::string()));
}

bool CPageDiscover::event(QEvent *event)
{
    auto *message = dynamic_cast<CWizDeviceEvent *>(event);
    if (!message)
        return CWizardPage::event(event);
    if (HandleFinderMessage(*message))
        return true;
    // An answer from a router ends the waiting remark and lets OnTick press Next.
    if (message->GetMessage() == WizMessage::DevNotify) {
        m_answered = true;
        static_cast<QLabel *>(GetDlgItem(IDC_REMARK))->clear();
    }
    // Every device message is consumed here, even one this page does not act on.
    return true;
}

// ---- CPageSelectDevice ----

CPageSelectDevice::CPageSelectDevice(CDeviceFinder *finder)
    : CWizardPage(kPageDeviceList), m_finder(finder ? finder : &CMIDeviceFinder::Instance())
{
}

CPageSelectDevice::~CPageSelectDevice() { m_finder->RemoveListener(this); }

QTreeWidget *CPageSelectDevice::List() const { return static_cast<QTreeWidget *>(GetDlgItem(IDC_LIST)); }

bool CPageSelectDevice::OnInitDialog()
{
    CWizardPage::OnInitDialog();
    auto *title = static_cast<QLabel *>(GetDlgItem(IDC_HEADER_TITLE));
    title->setFont(GetTitleFont());
    title->setText(QString::fromStdString(LoadLocalString(10200)));
    static_cast<QLabel *>(GetDlgItem(IDC_HEADER_SUBTITLE))->setText(QString::fromStdString(LoadLocalString(10201)));
    QTreeWidget *list = List();
    QStringList headers;
    // The six headers come from strings 14000 to 14005, registered in RegisterDevicePageForms.
    for (UINT id = 14000; id <= 14005; ++id)
        headers << QString::fromStdString(LoadLocalString(id));
    list->setHeaderLabels(headers);
    list->header()->setMinimumSectionSize(0);
    list->header()->setStretchLastSection(false);
    // Column 2 starts at width 0, so the "If" column stays hidden until FindOrAddRow widens it.
    const int widths[] = {115, 80, 0, 93, 70, 95};
    for (int column = 0; column < 6; ++column)
        list->setColumnWidth(column, widths[column]);
    list->setIconSize(QSize(16, 16));
    // A click refreshes the details area; a double click also opens the details dialog.
    connect(list, &QTreeWidget::itemClicked, this, [this] { UpdateSelectedRow(); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] {
        UpdateSelectedRow();
        OnDeviceDetails();
    });
    connect(list, &QTreeWidget::customContextMenuRequested, this, &CPageSelectDevice::ShowContextMenu);
    connect(static_cast<QPushButton *>(GetDlgItem(IDC_DETAILS_BUTTON)), &QPushButton::clicked, this,
            &CPageSelectDevice::OnDeviceDetails);
    SetConfigImage(*this, IDC_HEADER_ICON, "SetupIconInternal");
    // True: the frame treats false as a page that cannot be built.
    return true;
}

void CPageSelectDevice::OnSetActive()
{
    Log("------ SelectDevice Page ------\r\n");
    m_finder->AddListener(this);
    RestartSearch();
    CDeviceHandler &handler = App().GetDeviceHandler();
    handler.SetListenerPage(this);
    // The handler passes each device it holds to OnDevice, which adds or refreshes that device's
    // row.
    handler.ForEachDevice(this, nullptr);
    // Next stays off until at least one row exists.
    EnableNext(List()->topLevelItemCount() > 0);
    // The active device's row is refreshed as well.
    if (const std::shared_ptr<CWizDevice> active = App().GetActiveDevice())
        if (QTreeWidgetItem *row = FindRow(active->GetId()))
            UpdateRow(row);
    if (CWizardDlg *wizard = GetWizard())
        wizard->SetDefaultButton(ID_WIZNEXT);
}

bool CPageSelectDevice::OnKillActive()
{
    CancelDeviceSearch();
    return true;
}

void CPageSelectDevice::RestartSearch()
{
    // Stopping first makes an already running search start over.
    m_finder->StopSearch();
    m_finder->StartSearch();
}

void CPageSelectDevice::CancelDeviceSearch()
{
    m_finder->RemoveListener(this);
    m_finder->StopSearch();
}

void CPageSelectDevice::reject()
{
    // Cancelling the wizard stops the search and also clears the handler's listener page and the
    // active device.
    CancelDeviceSearch();
    App().GetDeviceHandler().SetListenerPage(nullptr);
    App().SetActiveDevice(nullptr);
    CWizardPage::reject();
}

void CPageSelectDevice::OnDevice(CWizDevice *device, void *)
{
    QTreeWidgetItem *row = FindOrAddRow(*device);
    // The device is marked stale after its row is found or added and before UpdateRow reads from
    // it.
    device->SetStale();
    UpdateRow(row);
}

QTreeWidgetItem *CPageSelectDevice::FindRow(const std::string &id) const
{
    QTreeWidget *list = List();
    // Linear search by id; returns null when no row matches.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (DeviceId(list->topLevelItem(i)) == id)
            return list->topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem *CPageSelectDevice::FindOrAddRow(CWizDevice &device)
{
    QTreeWidget *list = List();
    const std::optional<CAdapterInfo> adapter = device.GetHostAdapter();
    QTreeWidgetItem *found = nullptr;
    // Every row is visited even after a match, because the same pass checks host adapters for the
    // "If" column.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (DeviceId(row) == device.GetId())
            found = row;
        const std::shared_ptr<CWizDevice> other = App().GetDeviceHandler().FindDevice(DeviceId(row));
        // For example, a new router on adapter 1 and a listed one on adapter 2 show the column.
        // m_ifShown is never cleared, so the column stays visible.
        if (!m_ifShown && other && adapter) {
            const std::optional<CAdapterInfo> otherAdapter = other->GetHostAdapter();
            if (otherAdapter && otherAdapter->GetOrdinal() != adapter->GetOrdinal()) {
                list->setColumnWidth(kColumnIf, kIfWidth);
                m_ifShown = true;
            }
        }
    }
    if (found)
        return found;
    // A new row holds only the name and id; UpdateRow fills the other columns.
    auto *row = new QTreeWidgetItem(
        QStringList{QString::fromStdString(device.GetName()), QString::fromStdString(device.GetId())});
    // New routers go to the top of the list.
    list->insertTopLevelItem(0, row);
    return row;
}

void CPageSelectDevice::UpdateSelectedRow()
{
    if (QTreeWidgetItem *row = List()->currentItem())
        UpdateRow(row);
}

void CPageSelectDevice::UpdateRow(QTreeWidgetItem *row)
{
    const bool selected = row == List()->currentItem();
    const std::shared_ptr<CWizDevice> device = App().GetDeviceHandler().FindDevice(DeviceId(row));
    std::string configText;
    std::string configDate;
    bool detailsEnabled = false;
    // Stores the image index in kImageRole and picks the matching standard icon.
    auto setImage = [&](int image) {
        row->setData(0, kImageRole, image);
        row->setIcon(0, style()->standardIcon(image ? QStyle::SP_MessageBoxWarning : QStyle::SP_ComputerIcon));
    };
    // A row whose device the handler no longer holds shows "n/a".
    if (!device) {
        configText = "n/a";
    } else {
        try {
            if (device->IsAuthenticated()) {
                // Icon by state: authenticated and password protected gives image 1, authenticated
                // without a password gives 0, and not authenticated gives 1 with dashes in columns
                // 2 to 5.
                setImage(device->IsPasswordProtected() ? 1 : 0);
                if (const std::optional<CAdapterInfo> adapter = device->GetHostAdapter())
                    row->setText(2, QString::number(adapter->GetOrdinal()));
                std::string address = device->GetMainAddress().GetAddressString();
                if (address.size() < 10)
                    address += "   ";
                row->setText(3, QString::fromStdString(address));
                row->setText(4, QString::fromStdString(device->GetBuild()));
                row->setText(5, QString::fromStdString(device->GetDhcpText()));
                // Configuration text is only gathered for the selected row.
                if (selected) {
                    configDate = device->GetConfDate();
                    if (!configDate.empty())
                        configText = device->GetConfRegion() + "; " + device->GetConfProvider() + "; " +
                                     device->GetConfService() + "\r\n" + device->GetConfDescription();
                    else
                        configText = LoadLocalString(8001) + "\r\n" + device->GetConfService();
                }
            } else {
                setImage(1);
                for (int column = 2; column <= 5; ++column)
                    row->setText(column, QStringLiteral("-"));
                if (selected)
                    configText = LoadLocalString(8002);
            }
            // Reached only when no device query threw.
            detailsEnabled = true;
        } catch (const CDeviceException &) {
            // After a throw, the details button stays disabled, and any columns already written
            // keep their values.
            configText = "?";
        }
    }
    // A known device's row that is not selected changes only its own columns. The shared details
    // area is written only for the selected row or for a row whose device is gone.
    if (!selected && device)
        return;
    static_cast<QPlainTextEdit *>(GetDlgItem(IDC_CONFIG_TEXT))
        ->setPlainText(QString::fromStdString(configText).remove(QLatin1Char('\r')));
    static_cast<QLabel *>(GetDlgItem(IDC_CONFIG_DATE))->setText(QString::fromStdString(configDate));
    // The "Last Configured" caption shows only beside a date.
    GetDlgItem(IDC_LAST_CONFIGURED)->setVisible(!configDate.empty());
    GetDlgItem(IDC_DETAILS_BUTTON)->setEnabled(detailsEnabled);
}

std::shared_ptr<CWizDevice> CPageSelectDevice::GetSelectedDevice() const
{
    QTreeWidgetItem *row = List()->currentItem();
    // Null when nothing is selected or the handler no longer holds the row's device.
    return row ? App().GetDeviceHandler().FindDevice(DeviceId(row)) : nullptr;
}

void CPageSelectDevice::OnDeviceFound(CDevice *device) { PostDevice(this, WizMessage::DevFound, device); }

void CPageSelectDevice::OnDeviceDied(CDevice *device) { PostDevice(this, WizMessage::DevDied, device); }

bool CPageSelectDevice::event(QEvent *event)
{
    auto *message = dynamic_cast<CWizDeviceEvent *>(event);
    if (!message)
        return CWizardPage::event(event);
    if (HandleFinderMessage(*message))
        return true;
    CDeviceHandler &handler = App().GetDeviceHandler();
    const std::string &id = message->GetDeviceId();
    switch (message->GetMessage()) {
    case WizMessage::DevNotify:
        // A notification for an id the handler does not hold is ignored.
        if (const std::shared_ptr<CWizDevice> device = handler.FindDevice(id)) {
            UpdateRow(FindOrAddRow(*device));
            EnableNext(true);
        }
        break;
    case WizMessage::DevRemove:
        // Deleting a tree item removes it from the list. FindRow returns null for an unknown id,
        // and deleting null does nothing.
        delete FindRow(id);
        if (List()->topLevelItemCount() == 0)
            EnableNext(false);
        UpdateSelectedRow();
        break;
    case WizMessage::DevRebootResult:
    case WizMessage::DevRestoreFactoryDefaultsResult:
        // Found again when it answers after its restart.
        RestartSearch();
        handler.OnDeviceDied(id);
        break;
    default:
        break;
    }
    return true;
}

int CPageSelectDevice::OnWizardNext()
{
    Log(">> SelectDevicePage::OnWizardNext() <<\r\n");
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    // -1 keeps the wizard on this page when nothing is selected or access is refused.
    if (!device || !EnsureAccess(*device))
        return -1;
    // The search stops before the device becomes active, so no further rows change.
    CancelDeviceSearch();
    Log("\tCancelDeviceSearch\r\n");
    App().SetActiveDevice(device);
    Log("\tSetActiveDevice: " + device->GetId() + "\r\n");
    return 0;
}

int CPageSelectDevice::OnWizardBack()
{
    Log(">> SelectDevicePage::OnWizardBack() <<\r\n");
    CancelDeviceSearch();
    Log("\tCancelDeviceSearch\r\n");
    List()->clear();
    return 0;
}

bool CPageSelectDevice::EnsureAccess(CWizDevice &device)
{
    // An authenticated device passes at once. If the check throws, message 9004 is shown with the
    // device's error text and access is refused.
    try {
        if (device.IsAuthenticated())
            return true;
    } catch (const CDeviceException &error) {
        ShowError(9004, error.GetDescription());
        return false;
    }
    // Otherwise the user is asked to log on.
    return Authenticate(device);
}

bool CPageSelectDevice::Authenticate(CWizDevice &device)
{
    Log("AuthenticatedDevice\r\n");
    // The callback refreshes the selected row while the log-on runs.
    const bool ok = setupwiz::Authenticate(device, this, [this] { UpdateSelectedRow(); });
    if (!ok)
        Log("\tErr: " + LoadLocalString(10004) + "\r\n");
    return ok;
}

// ---- Context commands ----

bool CPageSelectDevice::BuildContextMenu(QMenu &menu)
{
    // The selected row is refreshed first so the access check works from current data.
    UpdateSelectedRow();
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    if (!device)
        return false;
    bool access = false;
    // A check that throws counts as no access.
    try {
        access = device->IsAuthenticated();
    } catch (const CDeviceException &) {
    }
    // A null text marks a separator. "&" marks the shortcut letter, and "&&" shows a plain
    // ampersand.
    const std::pair<int, const char *> items[] = {
        {ID_DEVICE_DETAILS, "Show &Details"},   {ID_OPEN_BROWSER, "&Open Browser"},
        {ID_OPEN_TELNET, "Open &Telnet"},       {0, nullptr},
        {ID_SAVE_CONFIG, "&Save Configuration &As..."}, {ID_SET_IP, "Set &IP Address"},
        {ID_CHANGE_PASSWORD, "Change &Password"}, {0, nullptr},
        {ID_REBOOT, "&Reboot"},                 {ID_RESTORE_DEFAULTS, "Reboot && Restore &Factory Defaults"},
        {0, nullptr},                           {ID_LOG_ON, "&Log On"}};
    for (const auto &item : items) {
        if (!item.second) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(QString::fromUtf8(item.second));
        action->setObjectName(QString::number(item.first));
        // Log On is enabled only without access, and every other command only with it.
        action->setEnabled(item.first == ID_LOG_ON ? !access : access);
        const int command = item.first;
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    }
    // The first action, Show Details, is the default entry.
    menu.setDefaultAction(menu.actions().first());
    return true;
}

void CPageSelectDevice::ShowContextMenu(const QPoint &position)
{
    // The menu exists only in expert mode; other users get no right click menu.
    if (!App().IsExpert())
        return;
    QMenu menu(this);
    if (BuildContextMenu(menu))
        menu.exec(List()->viewport()->mapToGlobal(position));
}

void CPageSelectDevice::RunCommand(int command)
{
    switch (command) {
    case ID_DEVICE_DETAILS: OnDeviceDetails(); break;
    case ID_OPEN_BROWSER: OnOpenBrowser(); break;
    case ID_OPEN_TELNET: OnOpenTelnet(); break;
    case ID_SAVE_CONFIG: OnSaveConfiguration(); break;
    case ID_SET_IP: OnSetIPAddress(); break;
    case ID_CHANGE_PASSWORD: OnChangePassword(); break;
    case ID_REBOOT: OnRebootModem(); break;
    case ID_RESTORE_DEFAULTS: OnRestoreDefaults(); break;
    case ID_LOG_ON: OnLogOn(); break;
    // An unknown command id does nothing.
    default: break;
    }
}

void CPageSelectDevice::OnDeviceDetails()
{
    Log(">> SelectDevicePage::OnDeviceDetails() <<\r\n");
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    // Details need access; when it is missing, the user is asked to log on first.
    if (!device || !EnsureAccess(*device))
        return;
    CDeviceDetailsDlg dialog(*device, this);
    RunModal(dialog);
}

std::string CPageSelectDevice::FindReachableAddress()
{
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    if (!device)
        return std::string();
    try {
        // The device's addresses are tried in order, and the first dotted IPv4 address that
        // answers within 250 ms is returned.
        for (const std::string &address : device->GetIpList())
            if (IsDottedIpv4(address) && Reachable(address, 250))
                return address;
    } catch (const CDeviceException &error) {
        Log("\tErr: " + error.GetDescription() + "\r\n");
    }
    // Reached when no address answered or when reading the list threw; the caller gets an empty
    // string.
    ShowError(9003, std::string());
    return std::string();
}

void CPageSelectDevice::OnOpenBrowser()
{
    Log(">> SelectDevicePage::OnOpenBrowser <<\r\n");
    const std::string address = FindReachableAddress();
    // An empty address means the error has already been shown.
    if (address.empty())
        return;
    // If the browser fails to start, message 107 is shown.
    if (!App().OpenBrowser(address))
        LocalMessageBox(107, MB_ICONEXCLAMATION);
}

void CPageSelectDevice::OnOpenTelnet()
{
    Log(">> SelectDevicePage::OnOpenTelnet <<\r\n");
    const std::string address = FindReachableAddress();
    if (address.empty())
        return;
    // The address is one argument of its own: no shell ever sees it.
    const QString program = QStringLiteral("x-terminal-emulator");
    const QStringList arguments{QStringLiteral("-e"), QStringLiteral("telnet"), QString::fromStdString(address)};
    // QProcess::startDetached returns false when the program cannot be started.
    const bool started = g_starter ? g_starter(program, arguments) : QProcess::startDetached(program, arguments);
    if (!started) {
        const std::string text = "Unable to start x-terminal-emulator for telnet to " + address + ".";
        Log("\tErr: " + text + "\r\n");
        MessageBoxText(text, MB_ICONEXCLAMATION);
    }
}

void CPageSelectDevice::OnSaveConfiguration()
{
    Log(">> SelectDevicePage::OnSaveConfiguration() <<\r\n");
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    // Saving needs access, because the configuration is downloaded from the router.
    if (!device || !EnsureAccess(*device))
        return;
    const std::string filters =
        LoadLocalString(14100) + " (*.ini);;" + LoadLocalString(14101) + " (*.*)";
    const std::string title = LoadLocalString(14102);
    const std::string path =
        g_saveChooser ? g_saveChooser(this, title, filters)
                      : QFileDialog::getSaveFileName(this, QString::fromStdString(title), QString(),
                                                     QString::fromStdString(filters))
                            .toStdString();
    // A cancelled chooser returns an empty path and nothing is written.
    if (path.empty())
        return;
    std::string text;
    try {
        // The download runs before the file is opened, so a failed download leaves any existing
        // file untouched.
        text = device->DownloadUserIni();
    } catch (const CDeviceException &error) {
        ShowError(9000, error.GetDescription());
        return;
    }
    QFile file(QString::fromStdString(path));
    // Truncate replaces an existing file. Both a failed open and a short write are reported with
    // Qt's error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        const std::string error = "Unable to write " + path + ": " + file.errorString().toStdString();
        Log("\tErr: " + error + "\r\n");
        MessageBoxText(error, MB_ICONEXCLAMATION);
    }
}

void CPageSelectDevice::OnSetIPAddress()
{
    Log(">> SelectDevicePage::OnSetIPAddress() <<\r\n");
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    if (!device)
        return;
    std::string address;
    std::string mask;
    // The router's current address and mask fill the dialog.
    try {
        address = device->GetMainIpAddress();
        mask = device->GetMainIpMask();
    } catch (const CDeviceException &error) {
        ShowError(9002, error.GetDescription());
        return;
    }
    // The loop repeats until the user cancels, the change is applied or the router refuses it.
    for (;;) {
        CIpAddressDlg dialog(address, mask, this);
        if (RunModal(dialog) != QDialog::Accepted)
            return;
        address = dialog.GetAddressText();
        mask = dialog.GetMaskText();
        // An address that already answers within 200 ms is refused with message 9001. The dialog
        // then opens again with the values just entered.
        if (Reachable(address, 200)) {
            LocalMessageBox(9001, MB_ICONEXCLAMATION);
            continue;
        }
        try {
            device->SetMainIpAddress(address, mask);
            // The new address is set and the configuration saved; a failure in either step shows
            // 9002 and ends.
            device->ConfigSave();
        } catch (const CDeviceException &error) {
            ShowError(9002, error.GetDescription());
            return;
        }
        Log("\tSetMainIpAddress: " + address + " " + mask + "\r\n");
        // The search restarts so the router is found again at its new address.
        RestartSearch();
        device->SetStale();
        return;
    }
}

void CPageSelectDevice::OnChangePassword()
{
    Log(">> SelectDevicePage::OnChangePassword <<\r\n");
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    if (!device)
        return;
    // The dialog is told whether the router already has a password.
    CSetPasswordDlg dialog(*device, device->IsPasswordProtected(), this);
    if (RunModal(dialog) != QDialog::Accepted) {
        Log("\tCanceled\r\n");
        return;
    }
    // After an accepted change, the device is marked stale.
    device->SetStale();
}

void CPageSelectDevice::RebootCommand(bool factoryDefaults)
{
    const std::shared_ptr<CWizDevice> device = GetSelectedDevice();
    if (!device || !EnsureAccess(*device))
        return;
    // Asks the reboot question (13010) or the factory defaults question (13011); any answer but
    // Yes stops here.
    if (LocalMessageBox(factoryDefaults ? 13011 : 13010, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // A false result ends the command with only a log line.
    if (!(factoryDefaults ? device->RestoreFactoryDefaults() : device->Reboot())) {
        Log("\tErr: the router is busy\r\n");
        return;
    }
    // The router is restarting, so it stops being the active device before the progress dialog
    // watches for it through this page's finder.
    App().SetActiveDevice(nullptr);
    CRebootProgressDlg progress(device->GetId(), this, m_finder);
    RunModal(progress);
}

void CPageSelectDevice::OnRebootModem()
{
    Log(">> SelectDevicePage::OnRebootModem() <<\r\n");
    RebootCommand(false);
}

void CPageSelectDevice::OnRestoreDefaults()
{
    Log(">> SelectDevicePage::OnRestoreDefaults() <<\r\n");
    RebootCommand(true);
}

void CPageSelectDevice::OnLogOn()
{
    // Log On reaches this method only when the device has no access, because the menu enables it
    // only then.
    if (const std::shared_ptr<CWizDevice> device = GetSelectedDevice())
        Authenticate(*device);
}

} // namespace setupwiz
