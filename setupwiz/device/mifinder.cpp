/*
 * Keeps one process-wide finder that fans its settings out to per-adapter finders: for each usable
 * network adapter of the host it holds two CDeviceFinderImpl objects, one for version 10 and one
 * for version 11. Listeners, loggers, search duration, interval and start or stop are stored here
 * and forwarded to every finder, and a finder added later gets them all copied in. A watcher
 * thread waits for address-change notifications, or polls once a second when none can be armed,
 * and compares adapter lists so that finders follow adapters that come and go. m_lock guards the
 * lists and search state; m_stopLock guards the watcher's stop flag and wait handle.
 */
#include "setupwiz/device/devicefinder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "setupwiz/hostnet/iphelper.h"

namespace setupwiz {

CMIDeviceFinder &CMIDeviceFinder::Instance()
{
    // A function-local static, so it is built on first use and its destructor removes all finders
    // at program exit.
    static CMIDeviceFinderImpl finder;
    return finder;
}

CMIDeviceFinderImpl::CMIDeviceFinderImpl() = default;

CMIDeviceFinderImpl::~CMIDeviceFinderImpl()
{
    RemoveAllFinders();
}

bool CMIDeviceFinderImpl::IsUsable(const CAdapterInfo &adapter)
{
    const CIpAddress first = adapter.GetAddress(0);
    return first.IsValid() && first.GetAddress() != 0 && first.GetAddress() != 0xffffffffu;
}

void CMIDeviceFinderImpl::AddListener(CDeviceListener *listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A null or already registered listener is ignored, so each listener reaches each finder at
    // most once.
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    m_listeners.push_back(listener);
    for (auto &finder : m_finders)
        finder->AddListener(listener);
}

void CMIDeviceFinderImpl::RemoveListener(CDeviceListener *listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    m_listeners.erase(it);
    for (auto &finder : m_finders)
        finder->RemoveListener(listener);
}

void CMIDeviceFinderImpl::AddLogger(CLogger *logger)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!logger || std::find(m_loggers.begin(), m_loggers.end(), logger) != m_loggers.end())
        return;
    m_loggers.push_back(logger);
    for (auto &finder : m_finders)
        finder->AddLogger(logger);
}

void CMIDeviceFinderImpl::RemoveLogger(CLogger *logger)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Unlike RemoveListener, the call is forwarded to the finders even when the logger was not in
    // the list.
    m_loggers.erase(std::remove(m_loggers.begin(), m_loggers.end(), logger), m_loggers.end());
    for (auto &finder : m_finders)
        finder->RemoveLogger(logger);
}

void CMIDeviceFinderImpl::SetSearchDuration(int seconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CDeviceFinder::SetSearchDuration(seconds);
    for (auto &finder : m_finders)
        finder->SetSearchDuration(seconds);
}

void CMIDeviceFinderImpl::SetSearchInterval(int seconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CDeviceFinder::SetSearchInterval(seconds);
    for (auto &finder : m_finders)
        finder->SetSearchInterval(seconds);
}

void CMIDeviceFinderImpl::StartSearch(const std::string &antId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The start time and filter are kept so that a finder added during the search can join it with
    // the time that is left.
    m_searchStart = std::time(nullptr);
    m_searching = true;
    m_filter = antId;
    for (auto &finder : m_finders) {
        finder->SetSearchDuration(GetSearchDuration());
        finder->SetSearchInterval(GetSearchInterval());
        finder->StartSearch(antId);
    }
}

void CMIDeviceFinderImpl::StartSearch()
{
    StartSearch(std::string());
}

void CMIDeviceFinderImpl::StopSearch()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_searching = false;
    m_filter.clear();
    for (auto &finder : m_finders)
        finder->StopSearch();
}

std::string CMIDeviceFinderImpl::GetStatusText()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    char head[128];
    // One head line with the three counts, then one line per finder numbered from 1, separated by
    // CR LF.
    std::snprintf(head, sizeof head, "CMIDeviceFinder: DeviceFinders(%i), DeviceListeners(%i), Loggers(%i)",
                  int(m_finders.size()), int(m_listeners.size()), int(m_loggers.size()));
    std::string text = head;
    for (std::size_t i = 0; i < m_finders.size(); ++i)
        text += "\r\n" + std::to_string(i + 1) + ": " + m_finders[i]->GetStatusText();
    return text;
}

void CMIDeviceFinderImpl::SetAttemptTiming(int replyWaitMs, int settleMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_replyWaitMs = replyWaitMs;
    m_settleMs = settleMs;
}

void CMIDeviceFinderImpl::AddFinder(const CAdapterInfo &adapter, unsigned char version)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto finder = std::make_unique<CDeviceFinderImpl>(nullptr, version);
    // Everything is set up before the finder goes into the list, so code that takes m_lock never
    // sees it half configured.
    finder->GetEndpoint().SetAttemptTiming(m_replyWaitMs, m_settleMs);
    for (CDeviceListener *listener : m_listeners)
        finder->AddListener(listener);
    for (CLogger *logger : m_loggers)
        finder->AddLogger(logger);
    finder->SetAdapter(adapter);
    if (m_searching) {
        finder->SetSearchInterval(GetSearchInterval());
        // Remaining search time: a 30-second search that began 12 seconds ago gives 18; once the
        // time is used up the finder starts with 0.
        const double left = GetSearchDuration() - std::difftime(std::time(nullptr), m_searchStart);
        finder->SetSearchDuration(left > 0 ? int(left) : 0);
        finder->StartSearch(m_filter);
    }
    m_finders.push_back(std::move(finder));
}

void CMIDeviceFinderImpl::RemoveFinder(const CAdapterInfo &adapter)
{
    std::vector<std::unique_ptr<CDeviceFinderImpl>> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        const CIpAddress first = adapter.GetAddress(0);
        for (auto it = m_finders.begin(); it != m_finders.end();) {
            const std::optional<CAdapterInfo> own = (*it)->GetAdapter();
            // Finders are matched by the first address of their adapter, so the version 10 and the
            // version 11 finder of that adapter both go.
            if (own && own->GetAddress(0) == first) {
                removed.push_back(std::move(*it));
                it = m_finders.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock: their ends wait for running actions.
}

void CMIDeviceFinderImpl::RemoveAllFinders()
{
    StopAdapterWatch();
    std::vector<std::unique_ptr<CDeviceFinderImpl>> removed;
    // removed is declared before the guard, so the finders are destroyed after the lock is
    // released.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    removed.swap(m_finders);
}

int CMIDeviceFinderImpl::RefreshAdapters()
{
    // The watcher is stopped first so that CompareAdapters cannot run while the list is rebuilt;
    // it is restarted at the end.
    StopAdapterWatch();
    int count = 0;
    {
        std::vector<std::unique_ptr<CDeviceFinderImpl>> removed;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        removed.swap(m_finders);
        removed.clear();
        m_adapters = m_hostNet.GetHostInfo();
        for (const CAdapterInfo &adapter : m_adapters.GetAdapters()) {
            if (!IsUsable(adapter))
                continue;
            AddFinder(adapter, 10);
            AddFinder(adapter, 11);
        }
        count = m_adapters.GetCount();
    }
    StartAdapterWatch();
    return count;
}

int CMIDeviceFinderImpl::GetAdapterCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_adapters.GetCount();
}

int CMIDeviceFinderImpl::GetFinderCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return int(m_finders.size());
}

void CMIDeviceFinderImpl::StartAdapterWatch()
{
    m_stop = false;
    m_watcher = std::thread(&CMIDeviceFinderImpl::WatchAdapters, this);
}

void CMIDeviceFinderImpl::StopAdapterWatch()
{
    // With no running watcher there is nothing to stop, so a repeated call returns at once.
    if (!m_watcher.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_stop = true;
        // The flag is set and the change wait cancelled under m_stopLock, so a watcher blocked in
        // Wait(-1) wakes up, and one in the one-second poll is woken by the notify below.
        if (m_changeWait)
            m_changeWait->Cancel();
    }
    m_stopEvent.notify_all();
    m_watcher.join();
    m_watcher = std::thread();
}

void CMIDeviceFinderImpl::WatchAdapters()
{
    CIpHelper helper;
    std::unique_ptr<IpAddressChangeWait> wait;
    // When no change notification can be armed, the loop falls back to comparing adapters once a
    // second.
    const bool armed = helper.NotifyAddrChange(wait) == CIpHelper::kPending;
    {
        std::lock_guard<std::mutex> lock(m_stopLock);
        m_changeWait = armed ? wait.get() : nullptr;
        // Checked in the same locked block that publishes the wait handle, so a stop requested
        // before the handle was visible is not lost.
        if (m_stop)
            return;
    }
    while (!m_stop) {
        if (armed) {
            if (wait->Wait(-1) != IpAddressChangeWait::Changed)
                break; // cancelled (stop) or the notification failed
        } else {
            std::unique_lock<std::mutex> lock(m_stopLock);
            // The predicate is true only when stopped; a plain timeout falls through to a
            // comparison.
            if (m_stopEvent.wait_for(lock, std::chrono::milliseconds(1000), [&] { return m_stop.load(); }))
                break;
        }
        CompareAdapters();
    }
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_changeWait = nullptr;
}

void CMIDeviceFinderImpl::CompareAdapters()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Fresh host info is compared with the stored list by first address: adapters that vanished
    // lose their finders, new usable ones get two.
    CAdapterList fresh = m_hostNet.GetHostInfo();
    bool changed = false;
    for (const CAdapterInfo &current : m_adapters.GetAdapters()) {
        if (current.GetAddress(0).IsValid() && !fresh.FindByAddress(current.GetAddress(0))) {
            RemoveFinder(current);
            changed = true;
        }
    }
    for (const CAdapterInfo &adapter : fresh.GetAdapters()) {
        if (IsUsable(adapter) && !m_adapters.FindByAddress(adapter.GetAddress(0))) {
            AddFinder(adapter, 10);
            AddFinder(adapter, 11);
            changed = true;
        }
    }
    // The stored list is replaced only on a change, so an unchanged pass costs one host query.
    if (changed)
        m_adapters = fresh;
}

} // namespace setupwiz
