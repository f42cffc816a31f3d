// The stand-alone property sheet of Windows NT 4.
#include "pppoe/notify/nt_property_sheet.h"
#include "pppoe/notify/property_pages.h"
#include "pppoe/notify/registry_values.h"
#include "pppoe/notify/tapi_lines.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

using ethlinkd::isKeyName;
using ethlinkd::KeyHolder;
using ethlinkd::readDword;
using ethlinkd::readString;
using ethlinkd::setDword;

namespace {

constexpr char kNetworkCardsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
// The trailing backslash lets protocolKey and parametersKey append a service name directly.
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr int kMaxTabTitle = 32;

std::string protocolKey(const std::string &service)
{
    return kServicesKey + service + "\\Parameters\\ETHLINKP";
}

std::string parametersKey(const std::string &service)
{
    return kServicesKey + service + "\\Parameters";
}

// One card of the list, when it has the protocol's parameters.
bool collectCard(HKEY cards, const char *cardName, CNtAdapter *adapter)
{
    // Returning false drops the card from the list. It happens when the card has no readable
    // ServiceName, the protocol has no parameters for its service, or the virtual adapter's key is
    // absent.
    KeyHolder card;
    if (RegOpenKeyEx(cards, cardName, 0, KEY_READ, card.put()) != ERROR_SUCCESS)
        return false;
    std::string service;
    // The service name becomes part of a key path: one key name only.
    if (readString(card.get(), "ServiceName", kNtNameSize, &service) != ERROR_SUCCESS || !isKeyName(service, kNtNameSize))
        return false;
    KeyHolder params;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, protocolKey(service).c_str(), 0, KEY_READ, params.put()) != ERROR_SUCCESS)
        return false;
    CNtAdapter a;
    a.serviceName = service;
    // The fallback name includes the service, so two unnamed cards still differ in the adapter
    // list.
    if (readString(params.get(), "DriverDesc", kNtNameSize, &a.description) != ERROR_SUCCESS || a.description.empty())
        a.description = "Unnamed Network Adapter " + service;
    TapiDeviceConfig &b = a.settings.block;
    // These reads are not checked: a value that cannot be read does not drop the card.
    readDword(params.get(), "EventLogging", &b.eventLogging);
    readDword(params.get(), "LimitTCPMSS", &b.limitTcpMss);
    readDword(params.get(), "LinkSpeed", &b.linkSpeed);
    readDword(params.get(), "OverrideMTU", &a.settings.configuredMtu);
    // configuredMtu keeps the stored value, while the block's copy is what the pages edit.
    // readPagesBack compares the two configured fields to learn whether OverrideMTU or
    // WanEndPoints must be rewritten.
    b.mtu = a.settings.configuredMtu;
    // UpperBindings names the virtual adapter's service, whose own Parameters key holds
    // WanEndPoints.
    if (readString(params.get(), "UpperBindings", kNtNameSize, &a.upperBindings) != ERROR_SUCCESS
        || !isKeyName(a.upperBindings, kNtNameSize))
        return false;
    KeyHolder upper;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, parametersKey(a.upperBindings).c_str(), 0, KEY_READ, upper.put()) != ERROR_SUCCESS)
        return false;
    readDword(upper.get(), "WanEndPoints", &a.settings.configuredWanEndPoints);
    b.wanEndPoints = a.settings.configuredWanEndPoints;
    // The TAPI settings are looked up by the adapter's description, the same text the list shows.
    loadTapi2Config(a.description, &b);
    *adapter = std::move(a);
    return true;
}

} // namespace

std::vector<CNtAdapter> collectNtAdapters()
{
    std::vector<CNtAdapter> adapters;
    KeyHolder cards;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kNetworkCardsKey, 0, KEY_READ, cards.put()) != ERROR_SUCCESS)
        return adapters;
    // Only cards that carry the protocol count toward kMaxNtAdapters. Cards without it are skipped
    // and the enumeration goes on.
    for (DWORD i = 0; adapters.size() < kMaxNtAdapters; ++i) {
        char name[256];
        // Reset on every pass, since RegEnumKeyEx writes the name's length back into size.
        DWORD size = sizeof name;
        const LONG rc = RegEnumKeyEx(cards.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr);
        // ERROR_MORE_DATA means a subkey name too long for the buffer; that card is skipped. Any
        // other error, including running out of subkeys, ends the loop.
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            break;
        CNtAdapter adapter;
        if (collectCard(cards.get(), name, &adapter))
            adapters.push_back(std::move(adapter));
    }
    return adapters;
}

CNtPropertySheet::CNtPropertySheet(std::vector<CNtAdapter> adapters, QWidget *parent)
    : QDialog(parent), m_adapters(std::move(adapters))
{
    if (const DialogTemplate *t = findDialogTemplate(3))
        setWindowTitle(QString::fromUtf8(t->caption));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("配置以太网上的PPP协议:"), this));
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("12289"));
    for (const CNtAdapter &a : m_adapters)
        m_list->addItem(QString::fromUtf8(a.description.c_str()));
    // With zero or one adapter there is nothing to choose, so the list is disabled.
    m_list->setEnabled(m_adapters.size() > 1);
    layout->addWidget(m_list);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("12290"));
    // The pages are built against the first adapter's settings, or null when no card was found.
    // fillPages below loads them again through setSettings.
    CAdapterSettings *first = m_adapters.empty() ? nullptr : &m_adapters[0].settings;
    m_general = new CGeneralPage(first);
    m_advanced = new CAdvancedPage(first);
    for (QWidget *page : {static_cast<QWidget *>(m_general), static_cast<QWidget *>(m_advanced)})
        m_tabs->addTab(page, page->windowTitle().left(kMaxTabTitle));
    layout->addWidget(m_tabs, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QString::fromUtf8("取消"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_apply = new QPushButton(QString::fromUtf8("应用"), this);
    m_apply->setObjectName(QStringLiteral("12291"));
    // Stays disabled until markChanged sees a real edit.
    m_apply->setEnabled(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CNtPropertySheet::ok);
    connect(m_cancel, &QPushButton::clicked, this, &CNtPropertySheet::cancel);
    connect(m_apply, &QPushButton::clicked, this, &CNtPropertySheet::apply);
    connect(m_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CNtPropertySheet::selectAdapter);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CNtPropertySheet::showTab);
    connect(m_general, &CPropertyPage::changed, this, &CNtPropertySheet::markChanged);
    connect(m_advanced, &CPropertyPage::changed, this, &CNtPropertySheet::markChanged);
    // Runs after the changed signals are connected. m_filling keeps the loading of widgets from
    // counting as an edit.
    fillPages();
}

void CNtPropertySheet::fillPages()
{
    if (m_adapters.empty())
        return;
    // m_filling is set for as long as setSettings runs, so any changed signal raised while the
    // widgets are loaded is ignored by markChanged.
    m_filling = true;
    m_general->setSettings(&m_adapters[m_selected].settings);
    m_advanced->setSettings(&m_adapters[m_selected].settings);
    m_filling = false;
}

void CNtPropertySheet::readPagesBack()
{
    if (m_adapters.empty())
        return;
    CNtAdapter &a = m_adapters[m_selected];
    // The pages write into a copy, so the stored configured values can still be compared before
    // the copy replaces them.
    CAdapterSettings read = a.settings;
    m_general->readBack(&read);
    m_advanced->readBack(&read);
    // The flags are only ever set here and only cleared by save after a successful write. An edit
    // that is reverted later still counts as changed.
    if (read.configuredMtu != a.settings.configuredMtu)
        a.mtuChanged = true;
    if (read.configuredWanEndPoints != a.settings.configuredWanEndPoints)
        a.wanEndPointsChanged = true;
    a.settings = read;
}

void CNtPropertySheet::markChanged()
{
    if (m_filling || m_adapters.empty())
        return;
    // Only the selected adapter is marked. Edits to others were marked while they were selected.
    m_adapters[m_selected].changed = true;
    m_apply->setEnabled(true);
}

bool CNtPropertySheet::save()
{
    bool allWritten = true;
    // The TAPI configuration is saved first. The three DWORDs follow in order, and each is skipped
    // once an earlier write failed.
    for (CNtAdapter &a : m_adapters) {
        if (a.changed) {
            bool written = SUCCEEDED(saveTapi2Config(a.description, a.settings.block));
            KeyHolder params;
            LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, protocolKey(a.serviceName).c_str(), 0, KEY_WRITE, params.put());
            if (rc == ERROR_SUCCESS)
                rc = setDword(params.get(), "EventLogging", a.settings.block.eventLogging);
            if (rc == ERROR_SUCCESS)
                rc = setDword(params.get(), "LimitTCPMSS", a.settings.block.limitTcpMss);
            if (rc == ERROR_SUCCESS)
                rc = setDword(params.get(), "LinkSpeed", a.settings.block.linkSpeed);
            // OverrideMTU is written only when the MTU really changed. Success asks for a restart.
            if (rc == ERROR_SUCCESS && a.mtuChanged) {
                rc = setDword(params.get(), "OverrideMTU", a.settings.configuredMtu);
                if (rc == ERROR_SUCCESS) {
                    m_restartNeeded = true;
                    a.mtuChanged = false;
                }
            }
            written = written && rc == ERROR_SUCCESS;
            // What could not be written stays marked for the next save.
            a.changed = !written;
            allWritten = allWritten && written;
        }
        // Handled apart from changed: the value lives under the virtual adapter's key, and writing
        // it asks for a rebind.
        if (a.wanEndPointsChanged) {
            KeyHolder upper;
            LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, parametersKey(a.upperBindings).c_str(), 0, KEY_WRITE, upper.put());
            if (rc == ERROR_SUCCESS)
                rc = setDword(upper.get(), "WanEndPoints", a.settings.configuredWanEndPoints);
            if (rc == ERROR_SUCCESS) {
                m_rebindNeeded = true;
                a.wanEndPointsChanged = false;
            } else {
                allWritten = false;
            }
        }
    }
    // Reflects only the latest save. ok and apply read it instead of the return value.
    m_saveFailed = !allWritten;
    return allWritten;
}

void CNtPropertySheet::ok()
{
    readPagesBack();
    save();
    // The dialog closes even when saving failed; resultString then reports "STATUS_FAILED".
    accept();
}

void CNtPropertySheet::apply()
{
    readPagesBack();
    save();
    // Refills the pages from the settings that were saved. Apply stays enabled only after a
    // failure, and the adapters still marked changed are retried on the next save.
    fillPages();
    m_apply->setEnabled(m_saveFailed);
    m_ok->setFocus();
}

void CNtPropertySheet::cancel()
{
    // Writes nothing now. Values saved by an earlier Apply stay written, and their rebind or
    // restart flags still shape resultString.
    reject();
}

void CNtPropertySheet::selectAdapter(int index)
{
    // A negative index (an emptied list) or a click on the current adapter changes nothing.
    if (index < 0 || size_t(index) >= m_adapters.size() || index == m_selected)
        return;
    // The old adapter's page values are kept before the pages switch to the new one.
    readPagesBack();
    m_selected = index;
    fillPages();
}

void CNtPropertySheet::showTab(int index)
{
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    // While the user moves between tabs with the keyboard, focus stays on the tab bar. Otherwise
    // it goes to the page's first control.
    if (m_tabs->tabBar()->hasFocus())
        return;
    if (QWidget *w = index == 0 ? m_general->item(IDC_LIMIT_TCP_MSS) : m_advanced->item(IDC_SET_LINK_SPEED))
        w->setFocus();
}

const char *CNtPropertySheet::resultString() const
{
    // A failure outranks a rebind, and a rebind outranks a restart. A save that wrote neither MTU
    // nor WAN endpoints, and a plain cancel, both end as "STATUS_USERCANCEL".
    if (m_saveFailed)
        return "STATUS_FAILED";
    if (m_rebindNeeded)
        return "STATUS_REBIND";
    if (m_restartNeeded)
        return "STATUS_REBOOT";
    return "STATUS_USERCANCEL";
}

const char *runNtPropertySheet(unsigned long long parentWindow)
{
    if (!findDialogTemplate(1) || !findDialogTemplate(2))
        return "STATUS_FAILED";
    std::vector<CNtAdapter> adapters = collectNtAdapters();
    // With no card carrying the protocol there is nothing to show, and the caller is told so
    // instead of seeing an empty sheet.
    if (adapters.empty())
        return "STATUS_FILENOTFOUND";
    CNtPropertySheet sheet(std::move(adapters));
    std::unique_ptr<QWindow> parent;
    if (parentWindow) {
        // winId creates the native window, so windowHandle is non-null when the transient parent
        // is set.
        sheet.winId(); // the sheet's own window, to place above the caller's
        parent.reset(QWindow::fromWinId(WId(parentWindow)));
        if (parent)
            sheet.windowHandle()->setTransientParent(parent.get());
    }
    sheet.exec();
    // parent is declared after sheet, so it is destroyed first. The link is cut here so the sheet
    // never points at a destroyed window.
    if (parent)
        sheet.windowHandle()->setTransientParent(nullptr);
    return sheet.resultString();
}
