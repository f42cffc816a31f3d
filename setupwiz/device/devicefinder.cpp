/*
 * Finds routers reachable through one adapter. A worker thread sends a search each interval while
 * a search runs, and the endpoint calls OnDeviceAlive for every reply. Devices are owned in a map
 * keyed by id and reported to listeners as found, died, or search finished. Where both are needed,
 * the device lock is taken before the listener lock. The shared link lets copies of devices
 * outlive the finder.
 */
#include "setupwiz/device/devicefinder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace setupwiz {

namespace {

// Copies exactly size() bytes, so embedded zero bytes are kept.
std::string Text(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// True only for a non-null item not yet listed; nulls and duplicates are ignored.
template <typename T>
bool AddOnce(std::vector<T *> &list, T *item)
{
    if (!item || std::find(list.begin(), list.end(), item) != list.end())
        return false;
    list.push_back(item);
    return true;
}

// Erase-remove drops every occurrence; an absent item leaves the list unchanged.
template <typename T>
void RemoveAll(std::vector<T *> &list, T *item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

// The worker starts last, after the link, endpoint and adapter copy are ready. A null adapter
// leaves GetAdapter returning none.
CDeviceFinderImpl::CDeviceFinderImpl(const CAdapterInfo *adapter, unsigned char version)
    : m_link(std::make_shared<CDeviceFinderLink>()), m_endpoint(std::make_unique<CMcANTServer>(version))
{
    m_link->finder = this;
    if (adapter)
        m_adapter = std::make_unique<CAdapterInfo>(*adapter);
    m_worker = std::thread(&CDeviceFinderImpl::Worker, this);
}

CDeviceFinderImpl::~CDeviceFinderImpl()
{
    // The endpoint's receive thread calls in while it holds its client lock
    // and then takes ours: disconnect outside our locks.
    {
        std::lock_guard<std::mutex> clientLock(m_clientLock);
        m_endpoint->SetClient(nullptr);
    }
    // Waits for the devices' running actions; later ones fail with 204.
    {
        std::unique_lock<std::shared_mutex> linkLock(m_link->lock);
        m_link->finder = nullptr;
    }
    // Both flags are cleared before the pulse, so the worker's wait predicate sees !m_running and
    // the loop ends.
    m_running = false;
    m_searching = false;
    PulseWake();
    if (m_worker.joinable())
        m_worker.join();
    {
        // The device lock is taken before the listener lock, in the same order as SearchCycle and
        // OnDeviceAlive. Listeners hear that each device died before clear() destroys the owned
        // objects.
        std::lock_guard<std::recursive_mutex> deviceLock(m_deviceLock);
        std::lock_guard<std::recursive_mutex> listenerLock(m_listenerLock);
        std::lock_guard<std::recursive_mutex> adapterLock(m_adapterLock);
        m_adapter.reset();
        for (auto &entry : m_devices) {
            for (CDeviceListener *listener : m_listeners)
                listener->OnDeviceDied(entry.second.get());
        }
        m_devices.clear();
    }
    // The endpoint stops only after the worker is joined, because SearchCycle sends through it.
    m_endpoint->Stop();
    m_endpoint.reset();
}

void CDeviceFinderImpl::SetAdapter(const CAdapterInfo &adapter)
{
    std::lock_guard<std::recursive_mutex> lock(m_adapterLock);
    m_adapter = std::make_unique<CAdapterInfo>(adapter);
    // The endpoint is bound to the adapter's first address, formatted with Format(false).
    const std::string address = adapter.GetAddress(0).Format(false);
    m_endpoint->SetInterface(QByteArray(address.data(), static_cast<int>(address.size())));
}

std::optional<CAdapterInfo> CDeviceFinderImpl::GetAdapter() const
{
    std::lock_guard<std::recursive_mutex> lock(m_adapterLock);
    if (!m_adapter)
        return std::nullopt;
    // Returns a copy, so callers hold nothing that SetAdapter or the destructor frees.
    return *m_adapter;
}

void CDeviceFinderImpl::AddListener(CDeviceListener *listener)
{
    // The client lock spans the list change and SetClient, so concurrent adds and removes cannot
    // interleave their connects. Only the first real addition connects; duplicates and later
    // additions do not.
    std::lock_guard<std::mutex> clientLock(m_clientLock);
    bool connect = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_listenerLock);
        connect = AddOnce(m_listeners, listener) && m_listeners.size() == 1;
    }
    if (connect)
        m_endpoint->SetClient(this);
}

void CDeviceFinderImpl::RemoveListener(CDeviceListener *listener)
{
    std::lock_guard<std::mutex> clientLock(m_clientLock);
    bool disconnect = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_listenerLock);
        const std::size_t before = m_listeners.size();
        RemoveAll(m_listeners, listener);
        // Disconnects only when this call removed something and left the list empty.
        disconnect = before != m_listeners.size() && m_listeners.empty();
    }
    if (disconnect)
        m_endpoint->SetClient(nullptr);
}

void CDeviceFinderImpl::AddLogger(CLogger *logger)
{
    std::lock_guard<std::recursive_mutex> lock(m_loggerLock);
    AddOnce(m_loggers, logger);
}

void CDeviceFinderImpl::RemoveLogger(CLogger *logger)
{
    std::lock_guard<std::recursive_mutex> lock(m_loggerLock);
    RemoveAll(m_loggers, logger);
}

void CDeviceFinderImpl::Log(const std::string &text)
{
    std::lock_guard<std::recursive_mutex> lock(m_loggerLock);
    for (CLogger *logger : m_loggers)
        logger->Log(text);
}

void CDeviceFinderImpl::OnLog(const QByteArray &text)
{
    Log(Text(text));
}

void CDeviceFinderImpl::OnOtherDatagram(const QByteArray & /*text*/, const QByteArray & /*sender*/)
{
}

void CDeviceFinderImpl::StartSearch(const std::string &antId)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_deviceLock);
        m_filter = antId;
        // Start time for the duration check in SearchCycle.
        m_searchStart = std::time(nullptr);
        m_searching = true;
        // Listeners hold copies; a search reports every router anew.
        m_devices.clear();
    }
    // Wakes the worker so the first search goes out at once rather than after the interval.
    PulseWake();
}

void CDeviceFinderImpl::StartSearch()
{
    StartSearch(std::string());
}

void CDeviceFinderImpl::StopSearch()
{
    std::lock_guard<std::recursive_mutex> lock(m_deviceLock);
    // Does not wake the worker; it keeps cycling idle until a new search starts.
    m_searching = false;
    m_filter.clear();
}

std::string CDeviceFinderImpl::GetStatusText()
{
    int listeners = 0;
    int loggers = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_listenerLock);
        listeners = static_cast<int>(m_listeners.size());
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_loggerLock);
        loggers = static_cast<int>(m_loggers.size());
    }
    // snprintf truncates output longer than 159 characters.
    char text[160];
    std::snprintf(text, sizeof text,
                  "CDeviceFinderImpl: SearchInProgress(%s), OwnedDevices(%i), DeviceListeners(%i), Loggers(%i)",
                  m_searching ? "yes" : "no", m_link->registered.load(), listeners, loggers);
    return text;
}

void CDeviceFinderImpl::PulseWake()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        // The counter lets the worker notice a pulse that came before it began waiting; comparing
        // against the value it saw means no pulse is lost.
        ++m_wakeCount;
    }
    m_wake.notify_all();
}

void CDeviceFinderImpl::Worker()
{
    while (m_running) {
        if (m_searching)
            SearchCycle();
        std::unique_lock<std::mutex> lock(m_wakeLock);
        const unsigned seen = m_wakeCount;
        // A negative interval is clamped to 0, so -5 waits 0 ms; 3 waits 3000 ms.
        const int interval = std::max(0, m_searchInterval.load());
        m_wake.wait_for(lock, std::chrono::milliseconds(interval * 1000),
                        [&] { return m_wakeCount != seen || !m_running; });
    }
}

void CDeviceFinderImpl::SearchCycle()
{
    std::lock_guard<std::recursive_mutex> deviceLock(m_deviceLock);
    std::lock_guard<std::recursive_mutex> listenerLock(m_listenerLock);
    // Checked again under the lock, since StopSearch may have run after Worker's check.
    if (!m_searching)
        return;
    m_endpoint->SendSearch();
    for (auto &entry : m_devices) {
        CDeviceImpl &device = *entry.second;
        // OnDeviceAlive resets the miss count. With limit 2, a silent device dies on its third
        // cycle (3 > 2), and m_alive keeps that from being reported twice.
        ++device.m_missed;
        if (device.m_alive && device.m_missed > device.m_diedLimit) {
            device.m_alive = false;
            Log("Device died: " + entry.first);
            for (CDeviceListener *listener : m_listeners)
                listener->OnDeviceDied(&device);
        }
    }
    // Duration is in seconds. StopSearch clears m_searching, so the next cycle returns at the
    // check above and OnSearchFinished is sent once per search.
    if (std::difftime(std::time(nullptr), m_searchStart) > m_searchDuration.load()) {
        StopSearch();
        for (CDeviceListener *listener : m_listeners)
            listener->OnSearchFinished();
    }
}

void CDeviceFinderImpl::OnDeviceAlive(const QByteArray & /*sender*/, const QByteArray &antId,
                                      const QByteArray &antName, const QByteArray &tpVersion, unsigned char version)
{
    // Replies with no id are dropped.
    if (antId.isEmpty())
        return;
    const std::string id = Text(antId);
    // The device lock is kept while listeners are called, so a concurrent
    // StartSearch cannot delete the device they are handed.
    std::lock_guard<std::recursive_mutex> deviceLock(m_deviceLock);
    auto it = m_devices.find(id);
    if (it == m_devices.end()) {
        Log("Device alive: " + id);
        // Devices are stored even when no search is running or the filter does not match; only the
        // reporting is filtered.
        it = m_devices.emplace(id, std::make_unique<CDeviceImpl>(this, id, Text(antName), Text(tpVersion), version))
                 .first;
    } else {
        CDeviceImpl &device = *it->second;
        device.SetName(Text(antName));
        if (!device.m_alive)
            Log("Device alive again: " + id);
        device.m_alive = true;
        device.m_missed = 0;
    }
    std::lock_guard<std::recursive_mutex> listenerLock(m_listenerLock);
    // Every reply during a search reports the device, so listeners can receive the same device
    // many times.
    if (m_searching && (m_filter.empty() || m_filter == id)) {
        for (CDeviceListener *listener : m_listeners)
            listener->OnDeviceFound(it->second.get());
    }
}

} // namespace setupwiz
