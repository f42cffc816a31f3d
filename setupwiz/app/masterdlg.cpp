/*
 * Drives the setup wizard's page order and keeps the pages that depend on the chosen router,
 * profile and host settings in step with those choices. On each Next, GetNextPage runs the step
 * for the page just left, and that step adds or removes pages through AddDynamic and
 * DeleteDynamic. GetNextPage then picks the next id from the predicates and from which dynamic
 * pages now exist. Pages come from the page factory: m_dynamic owns single pages by id, and
 * m_customPages owns the custom-field pages in order. Copies of the last device and profile let
 * repeated visits skip rebuilding.
 */
#include "setupwiz/app/masterdlg.h"

#include <QFileInfo>
#include <QIcon>

#include "setupwiz/app/wizapp.h"
#include "setupwiz/util/registry.h"

namespace setupwiz {

namespace {
constexpr UINT kWizardTemplate = 131;
constexpr int kLogoId = 1175;
} // namespace

CMasterDlg::CMasterDlg(CWizApp &app, QWidget *parent) : CWizardDlg(kWizardTemplate, parent), m_app(app)
{
    // Runs once per process. The frame template is registered only when no local resource exists
    // for it, so a supplied one is kept.
    static const bool registered = [] {
        if (!CDialogLocal::FindLocalResource(kWizardTemplate, LANGID_NEUTRAL))
            RegisterWizardFrameTemplate(kWizardTemplate);
        return true;
    }();
    (void)registered;
}

CMasterDlg::~CMasterDlg()
{
    // The frame forgets the pages it is about to lose.
    for (auto &entry : m_dynamic)
        RemovePage(entry.second.get());
    for (auto &page : m_customPages)
        RemovePage(page.get());
}

bool CMasterDlg::OnInitDialog()
{
    SetPlaceholder(1010);
    CWizardDlg::OnInitDialog();
    setWindowTitle(QString::fromStdString(m_app.GetAppName() + (m_app.IsExpert() ? " - Expert" : "")));
    const std::string iconFile = m_app.GetConfigString("AppIcon", "");
    if (!iconFile.empty()) {
        const QString path = QString::fromStdString(m_app.GetProgramFolder() + iconFile);
        const QIcon icon(path);
        // The icon is used only when the configured file exists and loads; otherwise the default
        // window icon stays.
        if (QFileInfo(path).isFile() && !icon.isNull())
            setWindowIcon(icon);
    }
    if (QWidget *logo = GetDlgItem(kLogoId)) {
        // ShowLogo defaults to 2, which shows the logo; 0 hides it, and any other value leaves the
        // form's own setting.
        const int showLogo = m_app.GetConfigInt("ShowLogo", 2);
        if (showLogo == 2)
            logo->show();
        else if (showLogo == 0)
            logo->hide();
    }
    // A second start brings this window forward; the handle is written as
    // the callers of the registry key expect, the hand-over itself goes
    // through the single-instance guard.
    CRegistry registry(HKEY_CURRENT_USER);
    if (registry.OpenKey("SOFTWARE\\Kestrel\\Classes\\" + m_app.GetProgramName() + ".exe", true, KEY_ALL_ACCESS))
        registry.SetDword("mainWindowHandle", DWORD(winId()));
    m_app.SetMainWindow(this);
    return true;
}

// ---- Predicates ----

bool CMasterDlg::IsDeviceConfigured() const
{
    const auto device = m_app.GetActiveDevice();
    if (!device)
        return false;
    // A device that throws while reading its configuration date counts as not configured instead
    // of ending the flow.
    try {
        return !device->GetConfDate().empty();
    } catch (const CDeviceException &) {
        return false;
    }
}

bool CMasterDlg::IsExecuteNeeded() const
{
    // A chosen profile means work to do, as does a changed host adapter or LAN setting.
    return m_app.GetCurrentProfile() || m_app.IsHostAdapterChanged() || m_app.IsLanChanged();
}

bool CMasterDlg::IsRebootNeeded() const
{
    // A host topic's "yes" or "no" decides. Any other value, or no profile or topic, falls back to
    // a changed host adapter or the app's restart flag.
    if (CProfile *profile = m_app.GetCurrentProfile())
        if (CHostTopic *topic = profile->GetHostTopic()) {
            if (topic->GetReboot() == "yes")
                return true;
            if (topic->GetReboot() == "no")
                return false;
        }
    return m_app.IsHostAdapterChanged() || m_app.m_pcRestartNeeded;
}

bool CMasterDlg::IsManualHostConfig() const
{
    return (!m_app.IsSimpleHost() && m_app.m_manualHost) ||
           (!m_app.IsHostAdapterKnown() && m_app.IsHostAdapterChanged());
}

// Order after the device or service choice: custom fields, then host task, then host address, then
// review. Example: with two custom pages and a host config page, the device page leads to the
// first custom page, and the last custom page (calling with false) leads to the host task page.
int CMasterDlg::ThenChain(bool withCustomPages) const
{
    if (withCustomPages && !m_customPages.empty())
        return kPageCustomFirst;
    if (Dynamic(kPageHostConfig))
        return kPageHostTask;
    if (Dynamic(kPageHostAddress))
        return kPageHostAddress;
    return kPageReview;
}

// ---- The flow ----

int CMasterDlg::GetNextPage(CWizardPage *page, int answer)
{
    const int id = page->GetPageId();
    switch (id) {
    case kPageDiscover: {
        const int count = m_app.GetDeviceHandler().GetDeviceCount();
        if (count == 0)
            return kPageMessage;
        return (count == 1 && !m_app.IsExpert()) ? kPageDevice : kPageDeviceList;
    }
    case kPageDeviceList:
    case kPageDevice:
        // The step runs first so the reconfig and profile pages it adds or removes are in place
        // before the next id is chosen.
        OnDeviceChosen();
        if (IsDeviceConfigured())
            return kPageReconfig;
        if (!m_app.HasOnlyDefaultProfile())
            return kPageService;
        return ThenChain(true);
    case kPageReconfig:
        OnReconfigChosen(m_app.m_lanOnly);
        // Changing only the LAN skips profiles and custom fields and goes to the host pages, or to
        // review when there are none.
        if (m_app.m_lanOnly) {
            if (Dynamic(kPageHostAddress))
                return kPageHostAddress;
            return Dynamic(kPageHostConfig) ? kPageHostTask : kPageReview;
        }
        return !m_app.HasOnlyDefaultProfile() ? kPageService : ThenChain(true);
    case kPageService:
        OnServiceChosen();
        return ThenChain(true);
    case kPageHostTask:
        return m_app.m_manualHost ? kPageHostConfig : kPageReview;
    case kPageReview:
        // OnReviewDone adds run or final-error pages only when nothing is to be executed, so the
        // checks below see its result.
        OnReviewDone();
        if (IsExecuteNeeded())
            return kPageExecute;
        if (Dynamic(kPageRun))
            return kPageRun;
        if (!m_app.IsSimpleHost() && m_app.m_manualHost)
            return kPageFinalError;
        return kPageFinish;
    case kPageExecute:
        // An error page made by OnExecuteDone comes before any run or reboot page.
        OnExecuteDone();
        if (Dynamic(kPageError))
            return kPageError;
        if (Dynamic(kPageRun))
            return kPageRun;
        if (IsRebootNeeded()) {
            SetNextText(UINT(12103));
            return kPageReboot;
        }
        return IsManualHostConfig() ? kPageFinalError : 0;
    case kPageRun:
        OnRunDone();
        if (IsRebootNeeded()) {
            SetNextText(UINT(12103));
            return kPageReboot;
        }
        return IsManualHostConfig() ? kPageFinalError : 0;
    default:
        break;
    }
    // Ids from kPageCustomFirst on are steered here only while custom pages exist; with none, such
    // an id falls through to the page's own answer.
    if (id >= kPageCustomFirst && !m_customPages.empty()) {
        // The last custom-field page goes on with the pages after the
        // custom fields, wherever the custom pages stand in the list (with
        // only the default profile they follow the device pages).
        if (id == m_customPages.back()->GetPageId())
            return ThenChain(false);
        return 0;
    }
    // Pages the switch does not handle, such as welcome or license, keep the answer the page gave.
    return answer;
}

CWizardPage *CMasterDlg::Dynamic(int id) const
{
    auto found = m_dynamic.find(id);
    return found == m_dynamic.end() ? nullptr : found->second.get();
}

CWizardPage *CMasterDlg::AddDynamic(int id, int referenceId, bool before)
{
    // A page already held under this id is removed first, so a second call replaces it. If the
    // factory is unset or makes nothing, the old page is still gone and null is returned.
    DeleteDynamic(id);
    if (!m_factory)
        return nullptr;
    std::unique_ptr<CWizardPage> page = m_factory(*this, CPageRequest{id});
    if (!page)
        return nullptr;
    // The raw pointer is taken before ownership moves into the map; m_dynamic keeps the page alive
    // while the frame holds it.
    CWizardPage *raw = page.get();
    if (before)
        InsertPageBefore(raw, id, FindPage(referenceId));
    else
        InsertPage(raw, id, FindPage(referenceId));
    m_dynamic[id] = std::move(page);
    return raw;
}

void CMasterDlg::DeleteDynamic(int id)
{
    auto found = m_dynamic.find(id);
    if (found == m_dynamic.end())
        return;
    // The frame drops the page before erasing the entry destroys it.
    RemovePage(found->second.get());
    m_dynamic.erase(found);
}

void CMasterDlg::OnDeviceChosen()
{
    const auto device = m_app.GetActiveDevice();
    if (!device)
        return;
    // Same device with the same host adapter as last time: the pages built for it still stand, so
    // nothing is rebuilt.
    if (m_rememberedDevice && m_rememberedDevice->GetId() == device->GetId() &&
        m_rememberedDevice->GetHostAdapter() == device->GetHostAdapter())
        return;
    // The new device is remembered and the profile cleared, and the previous device's pages are
    // torn down before new ones are added.
    m_rememberedDevice = std::make_unique<CWizDevice>(static_cast<const CDevice &>(*device));
    m_app.SetCurrentProfile(nullptr);
    RemoveDevicePages();
    if (IsDeviceConfigured())
        AddDynamic(kPageReconfig, kPageDeviceList);
    else
        PrepareProfilePages();
}

void CMasterDlg::RemoveDevicePages()
{
    // The host task page goes together with the host config page. Resetting the remembered profile
    // makes the next profile step rebuild the custom pages.
    if (Dynamic(kPageHostConfig)) {
        DeleteDynamic(kPageHostConfig);
        DeleteDynamic(kPageHostTask);
    }
    DeleteDynamic(kPageReconfig);
    m_rememberedProfile.reset();
}

void CMasterDlg::PrepareProfilePages()
{
    const auto &profiles = m_app.GetProfiles();
    if (m_app.HasOnlyDefaultProfile()) {
        // With only the default profile there is no service page. The first profile becomes
        // current, and the host and custom pages follow the reconfig page or the device list.
        m_app.SetCurrentProfile(profiles.front().get());
        CProfile *current = m_app.GetCurrentProfile();
        const auto device = m_app.GetActiveDevice();
        if (device)
            if (const auto adapter = device->GetHostAdapter())
                BuildHostConfigPages(false, current->GetLanAddress(), *adapter);
        BuildCustomFieldPages(*current, IsDeviceConfigured() ? kPageReconfig : kPageDeviceList);
        return;
    }
    CProfile *current = m_app.GetCurrentProfile();
    // Custom pages are rebuilt only when the current profile differs from the copy remembered last
    // time, so the same choice keeps them.
    if (current && (!m_rememberedProfile || !(*m_rememberedProfile == *current))) {
        BuildCustomFieldPages(*current, kPageService);
        m_rememberedProfile = std::make_unique<CProfile>(*current);
    }
}

void CMasterDlg::OnServiceChosen()
{
    CProfile *current = m_app.GetCurrentProfile();
    // A changed profile also rebuilds the host pages from its LAN address. The remembered copy is
    // refreshed on every call that has a profile.
    if (current && (!m_rememberedProfile || !(*m_rememberedProfile == *current))) {
        BuildCustomFieldPages(*current, kPageService);
        const auto device = m_app.GetActiveDevice();
        if (device)
            if (const auto adapter = device->GetHostAdapter())
                BuildHostConfigPages(false, current->GetLanAddress(), *adapter);
    }
    if (current)
        m_rememberedProfile = std::make_unique<CProfile>(*current);
}

void CMasterDlg::OnReconfigChosen(bool lanOnly)
{
    if (!lanOnly) {
        PrepareProfilePages();
        return;
    }
    // LAN-only reconfiguration applies no profile; existing host task pages are left as they are.
    m_app.SetCurrentProfile(nullptr);
    if (Dynamic(kPageHostTask))
        return;
    const auto device = m_app.GetActiveDevice();
    if (!device)
        return;
    if (const auto adapter = device->GetHostAdapter()) {
        // Host pages are built from the device's current address, and the app's wanted device
        // address and DHCP server state start from the device's own.
        const CIpAddress address = device->GetMainAddress();
        BuildHostConfigPages(true, address, *adapter);
        m_app.SetDeviceAddress(address);
        m_app.SetDeviceDhcpServer(device->IsDhcpServerActive());
    }
}

void CMasterDlg::AddRunPageIfDeclared()
{
    CProfile *current = m_app.GetCurrentProfile();
    // Needs a current profile and no run page yet. The run page goes after the execute page only
    // when the host topic names one.
    if (!current || Dynamic(kPageRun))
        return;
    CHostTopic *topic = current->GetHostTopic();
    if (topic && !topic->GetRunPage().m_name.IsEmpty())
        AddDynamic(kPageRun, kPageExecute);
}

void CMasterDlg::OnReviewDone()
{
    if (IsExecuteNeeded())
        return;
    // Reached only when nothing needs executing: manual host setup on a non-simple host adds the
    // final-error page after the finish page.
    if (!m_app.IsSimpleHost() && m_app.m_manualHost)
        AddDynamic(kPageFinalError, kPageFinish);
    AddRunPageIfDeclared();
}

void CMasterDlg::OnExecuteDone()
{
    // Each pass drops the previous error page. A new one from the app goes after the execute page
    // and into m_dynamic, so GetNextPage finds it; run, reboot and final-error pages are then not
    // added.
    DeleteDynamic(kPageError);
    if (std::unique_ptr<CWizardPage> error = m_app.CreateErrorPage()) {
        InsertPage(error.get(), kPageError, FindPage(kPageExecute));
        m_dynamic[kPageError] = std::move(error);
        return;
    }
    AddRunPageIfDeclared();
    // Reboot takes precedence over the final-error page; either goes after the finish page.
    if (IsRebootNeeded())
        AddDynamic(kPageReboot, kPageFinish);
    else if (IsManualHostConfig())
        AddDynamic(kPageFinalError, kPageFinish);
}

void CMasterDlg::OnRunDone()
{
    // Added at most once: after the final-error page when it exists, else after the finish page.
    if (IsRebootNeeded() && !Dynamic(kPageReboot))
        AddDynamic(kPageReboot, Dynamic(kPageFinalError) ? kPageFinalError : kPageFinish);
}

bool CMasterDlg::BuildCustomFieldPages(CProfile &profile, int referenceId)
{
    // Old pages and the app's custom fields are cleared even without a factory, so a failed build
    // leaves none.
    for (auto &page : m_customPages)
        RemovePage(page.get());
    m_customPages.clear();
    m_app.ClearCustomFields();
    if (!m_factory)
        return false;
    // Each page is chained after the previous one, so the pages keep declaration order, and ids
    // count up only for pages actually made. Example: three matching declarations where the
    // factory refuses the second give ids 230 and 231.
    CWizardPage *previous = FindPage(referenceId);
    int id = kPageCustomFirst;
    for (const CEnvDef *def = profile.GetFirstVarDef(); def; def = profile.GetNextVarDef()) {
        if (def->GetType() != 15 && def->GetType() != 12) // "grp", "radiogrp"
            continue;
        std::unique_ptr<CWizardPage> page = m_factory(*this, CPageRequest{id, def});
        if (!page)
            continue;
        InsertPage(page.get(), id, previous);
        previous = page.get();
        m_customPages.push_back(std::move(page));
        ++id;
    }
    return !m_customPages.empty();
}

void CMasterDlg::BuildHostConfigPages(bool fromDevice, const CIpAddress &, const CAdapterInfo &hostAdapter)
{
    // All three host pages are dropped first, so each mode starts from none.
    DeleteDynamic(kPageHostAddress);
    DeleteDynamic(kPageHostConfig);
    DeleteDynamic(kPageHostTask);
    const std::string mode = m_app.GetHostSetupMode(fromDevice);
    if (mode == "user") {
        AddDynamic(kPageHostTask, kPageReview, true);
        AddDynamic(kPageHostConfig, kPageHostTask);
    } else if (mode == "auto") {
        // Auto mode writes a wanted config only when DHCP is off: the adapter with DHCP on and no
        // DNS servers.
        if (!hostAdapter.IsDhcpEnabled()) {
            CAdapterInfo wanted = hostAdapter;
            wanted.SetDhcpEnabled(true);
            wanted.GetDnsServers().RemoveAll();
            m_app.SetHostConfig(wanted);
        }
    } else if (mode == "none") {
        m_app.ClearHostConfig();
    } else {
        const CIpAddress address = m_app.GetHostAddress(fromDevice);
        const CIpAddressList gateways = m_app.GetHostGateways(fromDevice);
        const CIpAddressList dns = m_app.GetHostDnsServers(fromDevice);
        const std::string text = m_app.GetHostSetup(fromDevice);
        const bool proposal = text.find("_addr") != std::string::npos || text.find("_gateway") != std::string::npos ||
                              text.find("_dns") != std::string::npos;
        // 0 and 0xffffffff are refused even when the address is valid.
        const bool validAddress = address.IsValid() && address.GetAddress() != 0 && address.GetAddress() != 0xffffffffu;
        // Settings that come from the router are confirmed by the user: the
        // router never changes the PC unseen.
        const bool complete = validAddress && !gateways.IsEmpty() && !dns.IsEmpty() && !proposal && !fromDevice;
        // Missing values, a proposal marker in the setup text, or settings from the device
        // (fromDevice true always) add the host address page before review.
        if (!complete) {
            AddDynamic(kPageHostAddress, kPageReview, true);
            return;
        }
        // Nothing is written when the adapter already has exactly this one address, these gateways
        // and DNS servers, and DHCP off.
        const bool same = hostAdapter.GetAddresses().GetCount() == 1 && hostAdapter.GetAddress(0) == address &&
                          hostAdapter.GetGateways() == gateways && hostAdapter.GetDnsServers() == dns &&
                          !hostAdapter.IsDhcpEnabled();
        if (!same) {
            CAdapterInfo wanted = hostAdapter;
            wanted.SetDhcpEnabled(false);
            wanted.GetAddresses().RemoveAll();
            wanted.GetGateways().RemoveAll();
            wanted.GetDnsServers().RemoveAll();
            wanted.AddAddress(address);
            wanted.AddGateways(gateways);
            wanted.AddDnsServers(dns);
            m_app.SetHostConfig(wanted);
        }
    }
}

} // namespace setupwiz
