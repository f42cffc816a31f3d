/*
 * Implements the router proxy and the handler that keeps the proxies. A proxy forwards calls to
 * its own clone of a library device and runs each long task on a single worker thread. m_lock,
 * m_changed, m_task and m_running coordinate the starter, the worker, WaitIdle and the destructor.
 * The worker reports to the listener, normally a CDeviceHandler, which copies the result into a
 * posted event for the listening page. The handler's own mutex guards its maps and page pointer,
 * and it calls into proxies outside that lock, because a proxy's thread reports back through it.
 */
#include "setupwiz/app/wizdevice.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>

#include "setupwiz/util/localized.h"

namespace setupwiz {

namespace {

// The bound, in milliseconds, that StartTask and RemoveAll wait for a busy proxy; 120000 is two
// minutes.
std::atomic<int> g_startWaitMs{120000};

// How long a starter waits for its thread to begin.
constexpr int kThreadStartMs = 10000;

} // namespace

void CWizDevice::SetStartWait(int milliseconds) { g_startWaitMs = milliseconds; }

CWizDevice::CWizDevice(const CDevice &device, CWizDeviceListener *listener)
    : m_inner(device.Clone()), m_listener(listener)
{
    // A proxy of a proxy wraps a clone of the library device.
    if (auto *proxy = dynamic_cast<CWizDevice *>(m_inner.get())) {
        // Cloning a proxy yields another proxy, so its library device is cloned again and the
        // intermediate proxy is dropped. The result always wraps a library device directly.
        auto inner = proxy->m_inner->Clone();
        m_inner = std::move(inner);
    }
    if (const auto adapter = m_inner->GetHostAdapter())
        m_hostAdapterIndex = adapter->GetSystemIndex();
}

CWizDevice::~CWizDevice()
{
    // This wait has no bound, so destruction blocks until any running task has reported. The
    // thread is joined only after the lock is released.
    std::unique_lock<std::mutex> guard(m_lock);
    // The thread uses this object until it ends; the device's own
    // operations are bounded by their time-outs.
    m_changed.wait(guard, [this] { return m_task.load() == TaskIdle && !m_running; });
    guard.unlock();
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<CDevice> CWizDevice::Clone() const
{
    // Only the cached flags and adapter index are copied; the copy has no listener, task or
    // thread.
    auto copy = std::make_unique<CWizDevice>(*m_inner);
    copy->m_stale = m_stale.load();
    copy->m_passwordProtected = m_passwordProtected.load();
    copy->m_firstLoginCheck = m_firstLoginCheck.load();
    copy->m_hostAdapterIndex = m_hostAdapterIndex;
    return copy;
}

void CWizDevice::RefreshInfo()
{
    // The flag is cleared before the inner refresh runs.
    m_stale = false;
    m_inner->RefreshInfo();
}

bool CWizDevice::RefreshIfStale()
{
    if (!m_stale)
        return true;
    // Only CDeviceException is caught and turned into false; other exceptions propagate.
    try {
        RefreshInfo();
        return true;
    } catch (const CDeviceException &) {
        return false;
    }
}

std::string CWizDevice::GetMainIpAddress()
{
    // Returns an empty string, not an exception, when the refresh fails.
    return RefreshIfStale() ? m_inner->GetMainIpAddress() : std::string();
}

std::string CWizDevice::GetMainIpMask()
{
    return RefreshIfStale() ? m_inner->GetMainIpMask() : std::string();
}

bool CWizDevice::IsAuthenticated()
{
    // Only the first check catches a failure, counting it as not authenticated and marking the
    // router password-protected. Later checks forward directly and let exceptions through.
    if (!m_firstLoginCheck)
        return m_inner->IsAuthenticated();
    bool authenticated = false;
    try {
        authenticated = m_inner->IsAuthenticated();
    } catch (const CDeviceException &) {
        authenticated = false;
    }
    if (!authenticated)
        m_passwordProtected = true;
    m_firstLoginCheck = false;
    return authenticated;
}

void CWizDevice::SystemSetPassword(const std::string &oldPassword, const std::string &newPassword)
{
    // The flag is set before the inner call, and an empty new password clears it.
    m_passwordProtected = !newPassword.empty();
    m_inner->SystemSetPassword(oldPassword, newPassword);
}

int CWizDevice::GetTpVersionNumber() const
{
    const std::string version = GetTpVersion();
    // "1.2.0" gives digits "1" plus "2", which is 12. "1.20" has no second dot, so the whole rest
    // is appended and gives 120. A version without a dot is used as is, and atoi of an empty
    // string gives 0.
    const size_t first = version.find('.');
    std::string digits = version.substr(0, first);
    if (first != std::string::npos) {
        const size_t second = version.find('.', first + 1);
        digits += version.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    return std::atoi(digits.c_str());
}

CIpAddress CWizDevice::GetMainAddress()
{
    try {
        const std::string address = GetMainIpAddress();
        if (!address.empty())
            return CIpAddress(address, GetMainIpMask(), false);
        // Used only when the main address is empty: the first entry of each list gives the address
        // and mask.
        const auto addresses = GetIpList();
        const auto masks = GetIpMaskList();
        if (!addresses.empty() && !masks.empty())
            return CIpAddress(addresses.front(), masks.front(), false);
    } catch (const CDeviceException &) {
    } catch (const CIpAddressException &) {
    }
    return CIpAddress();
}

bool CWizDevice::IsDhcpServerActive()
{
    try {
        const int config = std::atoi(GetDhcpConfig().c_str());
        // Active only when the status is nonzero and the configuration is 1 or 3.
        return std::atoi(GetDhcpStatus().c_str()) != 0 && (config == 1 || config == 3);
    } catch (const CDeviceException &) {
        return false;
    }
}

std::string CWizDevice::GetDhcpText()
{
    try {
        // Reads the INFO properties again only when marked stale; a failed refresh ends in the
        // catch with an empty string.
        if (m_stale)
            RefreshInfo();
        const int status = std::atoi(GetDhcpStatus().c_str());
        std::string text;
        switch (status) {
        case 0: return LoadLocalString(12003);
        case 1:
            // Marking the proxy stale makes the next call read the router again.
            m_stale = true; // the role is still being settled
            return LoadLocalString(12004);
        case 2: text = LoadLocalString(12001); break;
        case 3: text = LoadLocalString(12000); break;
        default: return std::string();
        }
        // Only configuration 1 adds the bracketed suffix; statuses 0 and 1 return before this.
        if (std::atoi(GetDhcpConfig().c_str()) == 1)
            text += " (" + LoadLocalString(12002) + ")";
        return text;
    } catch (const CDeviceException &) {
        return std::string();
    }
}

bool CWizDevice::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_task.load() == TaskIdle && !m_running; });
}

bool CWizDevice::StartTask(Task task, const std::function<void()> &prepare, void (CWizDevice::*work)(),
                           void (CWizDeviceListener::*report)(CWizDevice *, const CDeviceException *))
{
    if (!m_inner)
        return false;
    std::unique_lock<std::mutex> guard(m_lock);
    // Waits at most g_startWaitMs for no task and no running thread; when still busy, nothing is
    // changed and false is returned.
    if (!m_changed.wait_for(guard, std::chrono::milliseconds(g_startWaitMs.load()),
                            [this] { return m_task.load() == TaskIdle && !m_running; }))
        return false;
    // The old thread has already cleared m_running, so this join only waits for its return.
    if (m_thread.joinable())
        m_thread.join(); // it has ended: only its return is left
    // prepare runs under the lock before the task is set, so the task's inputs are written while
    // no worker can read them. The [&] captures in the starters are valid because prepare runs
    // before StartTask returns.
    if (prepare)
        prepare();
    // m_task is set before the thread starts, so IsIdle is already false when the starter returns.
    m_task = task;
    m_running = false;
    m_thread = std::thread([this, work, report] {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_running = true;
            m_changed.notify_all();
        }
        std::unique_ptr<CDeviceException> error;
        try {
            (this->*work)();
        } catch (const CDeviceException &e) {
            error = std::make_unique<CDeviceException>(e);
        } catch (const std::exception &e) {
            error = std::make_unique<CDeviceException>(CDeviceException::InternalHost, e.what());
        }
        // Idle is set before the report, so a listener sees the proxy as idle. m_running stays
        // true until after the report, so WaitIdle, the destructor and the next StartTask also
        // wait for the report to finish.
        m_task = TaskIdle;
        // The listener is read once, so a concurrent SetListener(nullptr) either sees the whole
        // report happen or stops it completely.
        if (CWizDeviceListener *listener = m_listener)
            (listener->*report)(this, error.get());
        std::lock_guard<std::mutex> g(m_lock);
        m_running = false;
        m_changed.notify_all();
    });
    // Waits up to 10 seconds until the worker has started or has already finished. The result is
    // ignored, and true is returned either way.
    m_changed.wait_for(guard, std::chrono::milliseconds(kThreadStartMs),
                       [this] { return m_running || m_task.load() == TaskIdle; });
    return true;
}

bool CWizDevice::Refresh()
{
    return StartTask(TaskRefresh, nullptr, &CWizDevice::DoRefresh, &CWizDeviceListener::OnRefreshResult);
}

bool CWizDevice::Reboot()
{
    return StartTask(TaskReboot, nullptr, &CWizDevice::DoReboot, &CWizDeviceListener::OnRebootResult);
}

bool CWizDevice::RestoreFactoryDefaults()
{
    return StartTask(TaskConfig, nullptr, &CWizDevice::DoRestore,
                     &CWizDeviceListener::OnRestoreFactoryDefaultsResult);
}

bool CWizDevice::GetConfig(const std::string &fileName)
{
    return StartTask(TaskConfig, [&] { m_configFile = fileName; }, &CWizDevice::DoGetConfig,
                     &CWizDeviceListener::OnGetConfigResult);
}

bool CWizDevice::SetConfig(const std::vector<CUploadEntry> &uploads, bool load)
{
    return StartTask(
        TaskSetConfig,
        [&] {
            m_uploads = uploads;
            m_loadAfterUpload = load;
        },
        &CWizDevice::DoSetConfig, &CWizDeviceListener::OnSetConfigResult);
}

bool CWizDevice::SetAddress(const CIpAddress &address, bool updateDhcpPool)
{
    return StartTask(
        TaskSetConfig,
        [&] {
            m_newAddress = address;
            m_updateDhcpPool = updateDhcpPool;
        },
        &CWizDevice::DoSetAddress, &CWizDeviceListener::OnSetAddressResult);
}

void CWizDevice::DoRefresh() { RefreshInfo(); }

// The router's restart answers nothing; SystemReboot takes that silence as
// success. Any other failure (a refused command, a bad login) is reported.
void CWizDevice::DoReboot() { SystemReboot(); }

void CWizDevice::DoRestore() { SystemReset(); }

void CWizDevice::DoGetConfig()
{
    const std::string text = DownloadUserIni();
    // The file is written in binary mode, so the text reaches the disk unchanged.
    FILE *file = std::fopen(m_configFile.c_str(), "wb");
    if (!file)
        throw CDeviceException(CDeviceException::FileName, "cannot create " + m_configFile);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Fails when fclose fails or fewer bytes than the text's size were written.
    if (std::fclose(file) != 0 || !written)
        throw CDeviceException(CDeviceException::FileName, "cannot write " + m_configFile);
}

void CWizDevice::DoSetConfig()
{
    // Language files are removed first only when the version number is 12 or higher.
    if (GetTpVersionNumber() >= 12)
        LanguageRemoveAll();
    bool base64Refused = false;
    for (const CUploadEntry &entry : m_uploads) {
        const bool base64 = entry.kind == 1;
        if (base64 && base64Refused) {
            if (m_log)
                m_log("SetConfig: skipped " + entry.name + " (no Base64 transfer)\r\n");
            continue;
        }
        try {
            UploadBinaryFile(entry.name, entry.data, base64);
        } catch (const CDeviceException &e) {
            // A router that cannot take Base64 still takes plain text files.
            if (e.GetCode() != CDeviceException::NotSupported || !base64)
                throw;
            // After the first NotSupported on a Base64 upload, every later Base64 entry is skipped
            // and logged, while plain entries are still uploaded. Any other error ends the task
            // and is reported.
            base64Refused = true;
            if (m_log)
                m_log("SetConfig: skipped " + entry.name + " (no Base64 transfer)\r\n");
        }
    }
    if (m_loadAfterUpload)
        ConfigLoad(true, true);
}

void CWizDevice::DoSetAddress()
{
    // The old address is read before the change; it is needed to tell whether the network moved.
    const CIpAddress old(GetMainIpAddress(), GetMainIpMask(), false);
    const std::string address = m_newAddress.GetAddressString();
    const std::string mask = m_newAddress.GetMaskString();
    SetMainIpAddress(address, mask);
    EnvSet("KR_LAN_IP_ADDR", address);
    EnvSet("KR_LAN_NET_MASK", mask);
    const bool prefixChanged = old.GetPrefixLength() != m_newAddress.GetPrefixLength();
    const bool networkChanged =
        !old.GetNetworkAddress().IsEqual(m_newAddress.GetNetworkAddress(), true);
    // When the new address keeps both the network and the prefix, only the address and the two
    // variables change. Otherwise the DHCP server is set and the configuration saved.
    if (prefixChanged || networkChanged) {
        if (m_updateDhcpPool) {
            DhcpServerLeaseFlush("LAN_private");
            DhcpServerPoolConfig("LAN_private", m_newAddress.GetFirstHostAddress().GetAddressString(),
                                 m_newAddress.GetLastHostAddress().GetAddressString(), mask);
        }
        // With updateDhcpPool false, this call passes false, disabling the DHCP server instead of
        // keeping a pool on the old network.
        EnableDhcpServer(m_updateDhcpPool);
        ConfigSave();
    }
}

// ---- Messages ----

const char *WizMessageName(WizMessage message)
{
    // The order matches the WizMessage enumerators, because the enum value is used as the index.
    static const char *const names[] = {
        "WM_DEV_FOUND", "WM_DEV_DIED", "WM_SEARCH_FINISHED", "WM_DEV_NOTIFY", "WM_DEV_REMOVE",
        "WM_DEV_REBOOT_RESULT", "WM_DEV_RESTOREFACTORYDEFAULTS_RESULT", "WM_DEV_SETCONFIG_RESULT",
        "WM_DEV_GETCONFIG_RESULT", "WM_DEV_SETADDRESS_RESULT", "WM_HOST_UPDATE_FINISHED"};
    return names[int(message)];
}

QEvent::Type WizMessageType(WizMessage message)
{
    // One type per name for the life of the program.
    static std::mutex lock;
    static std::map<std::string, QEvent::Type> types;
    // The lock is needed because events are built on task threads as well as the GUI thread.
    std::lock_guard<std::mutex> guard(lock);
    auto &type = types[WizMessageName(message)];
    // A new map entry starts as QEvent::None, so each name is registered only once.
    if (type == QEvent::None)
        type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// ---- CDeviceHandler ----

CDeviceHandler::~CDeviceHandler()
{
    // The page is cleared first, so a task ending during RemoveAll posts nothing.
    SetListenerPage(nullptr);
    RemoveAll();
}

void CDeviceHandler::SetListenerPage(QObject *page)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_page = page;
}

void CDeviceHandler::OnDeviceFound(const CDevice &device)
{
    std::shared_ptr<CWizDevice> refresh;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::string id = device.GetId();
        auto known = m_devices.find(id);
        if (known == m_devices.end()) {
            refresh = std::make_shared<CWizDevice>(device, this);
            refresh->SetLog(m_log);
            // A new proxy gets this handler as listener and the handler's log before it is stored.
            // A proxy that is busy, or known and not stale, is left alone.
            m_devices[id] = refresh;
        } else if (known->second->IsIdle() && known->second->IsStale()) {
            refresh = known->second;
        }
    }
    // Outside the lock: the proxy's thread may be posting through it.
    if (refresh)
        refresh->Refresh();
}

void CDeviceHandler::OnDeviceDied(const std::string &deviceId)
{
    std::shared_ptr<CWizDevice> replaced;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_devices.find(deviceId);
        if (found == m_devices.end())
            return;
        // A proxy lost earlier under the same id is moved into replaced and destroyed only at the
        // end of the function, after the lock is released. Its destructor waits for its task,
        // whose report needs this lock.
        auto &lost = m_lostDevices[deviceId];
        replaced = std::move(lost);
        lost = std::move(found->second);
        m_devices.erase(found);
        if (m_page)
            QCoreApplication::postEvent(m_page.data(), new CWizDeviceEvent(WizMessage::DevRemove, deviceId));
    }
}

void CDeviceHandler::RemoveAll()
{
    std::map<std::string, std::shared_ptr<CWizDevice>> devices, lost;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The maps are swapped out under the lock. Waiting happens outside it, because a running
        // task's report goes through Post, which takes this lock.
        devices.swap(m_devices);
        lost.swap(m_lostDevices);
    }
    // A page may still hold a proxy: it must not report to this handler.
    for (auto *map : {&devices, &lost})
        for (auto &entry : *map) {
            entry.second->SetListener(nullptr);
            // Each wait is bounded by the start wait. A proxy still held elsewhere outlives the
            // local maps, but it has no listener.
            entry.second->WaitIdle(g_startWaitMs.load());
        }
}

std::shared_ptr<CWizDevice> CDeviceHandler::FindDevice(const std::string &deviceId) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_devices.find(deviceId);
    // Only current devices are found; a lost one gives null.
    return found == m_devices.end() ? nullptr : found->second;
}

std::shared_ptr<CWizDevice> CDeviceHandler::GetFirstDevice() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The map is ordered, so this is the device with the lowest id.
    return m_devices.empty() ? nullptr : m_devices.begin()->second;
}

void CDeviceHandler::SetActiveDevice(const CWizDevice *device)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_activeId = device ? device->GetId() : std::string();
}

std::shared_ptr<CWizDevice> CDeviceHandler::GetActiveDevice() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Null when the active device has since been lost or was never set.
    auto found = m_devices.find(m_activeId);
    return found == m_devices.end() ? nullptr : found->second;
}

int CDeviceHandler::GetDeviceCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_devices.size());
}

void CDeviceHandler::ForEachDevice(CDeviceEnumerator *enumerator, void *argument)
{
    std::vector<std::shared_ptr<CWizDevice>> idle;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Devices are collected under the lock and visited outside it, so the enumerator may call
        // back into the handler.
        for (const auto &entry : m_devices)
            if (entry.second->IsIdle())
                idle.push_back(entry.second);
    }
    for (const auto &device : idle)
        enumerator->OnDevice(device.get(), argument);
}

void CDeviceHandler::Post(WizMessage message, CWizDevice *device, const CDeviceException *error)
{
    // Posting happens under the lock, so it cannot race with SetListenerPage. The error is copied
    // because it lives only for the listener call.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_page)
        return; // nothing is made for nobody
    QCoreApplication::postEvent(m_page.data(),
                                new CWizDeviceEvent(message, device->GetId(),
                                                    error ? std::make_unique<CDeviceException>(*error) : nullptr));
}

void CDeviceHandler::OnRefreshResult(CWizDevice *device, const CDeviceException *error)
{
    // Other refresh failures leave the router unauthenticated, unreported.
    if (!error || error->GetCode() == CDeviceException::Authentication)
        Post(WizMessage::DevNotify, device, error);
}

void CDeviceHandler::OnRebootResult(CWizDevice *device, const CDeviceException *error)
{
    Post(WizMessage::DevRebootResult, device, error);
}

void CDeviceHandler::OnRestoreFactoryDefaultsResult(CWizDevice *device, const CDeviceException *error)
{
    Post(WizMessage::DevRestoreFactoryDefaultsResult, device, error);
}

void CDeviceHandler::OnSetConfigResult(CWizDevice *device, const CDeviceException *error)
{
    Post(WizMessage::DevSetConfigResult, device, error);
}

void CDeviceHandler::OnGetConfigResult(CWizDevice *device, const CDeviceException *error)
{
    Post(WizMessage::DevGetConfigResult, device, error);
}

void CDeviceHandler::OnSetAddressResult(CWizDevice *device, const CDeviceException *error)
{
    Post(WizMessage::DevSetAddressResult, device, error);
}

} // namespace setupwiz
