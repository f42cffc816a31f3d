#pragma once
// The device finder: discovers the routers on the PC's networks and keeps
// track of which still answer.
//
//   CMIDeviceFinder &finder = CMIDeviceFinder::Instance();
//   finder.AddLogger(&log);
//   finder.AddListener(&pages);      // OnDeviceFound for every reply
//   finder.RefreshAdapters();        // two finders per usable adapter
//   finder.StartSearch();
//   ...
//   finder.StopSearch();
//   finder.RemoveListener(&pages);
//   finder.RemoveAllFinders();
//
// A per-interface finder (CDeviceFinderImpl) searches on one adapter with
// one MDAP version every search interval; a router is alive from its first
// reply and dies at the third cycle without one. Listeners are called on
// the finders' worker threads (died, search finished) and on the endpoints'
// receive threads (found), while the finder's locks are held: the device a
// listener gets lives until the listener returns; to keep it, Clone it.
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "setupwiz/device/device.h"
#include "setupwiz/device/mcantclient.h"
#include "setupwiz/device/mcantserver.h"
#include "setupwiz/hostnet/adapterinfo.h"
#include "setupwiz/hostnet/hostnetconfig.h"

namespace setupwiz {

class CDeviceListener
{
public:
    virtual void OnDeviceFound(CDevice *device) = 0;
    virtual void OnDeviceDied(CDevice *device) = 0;
    virtual void OnSearchFinished() = 0;

protected:
    ~CDeviceListener() = default;
};

class CLogger
{
public:
    virtual void Log(const std::string &text) = 0;

protected:
    ~CLogger() = default;
};

// What the devices of one finder share with it: the finder while it lives
// (actions hold the lock shared; the finder's end takes it exclusively and
// clears the pointer) and the number of devices naming it.
struct CDeviceFinderLink
{
    std::shared_mutex lock;
    CDeviceFinderImpl *finder = nullptr;
    std::atomic<int> registered{0};
};

class CDeviceFinder
{
public:
    virtual ~CDeviceFinder() = default;
    virtual void AddListener(CDeviceListener *listener) = 0;
    virtual void RemoveListener(CDeviceListener *listener) = 0;
    virtual void AddLogger(CLogger *logger) = 0;
    virtual void RemoveLogger(CLogger *logger) = 0;
    // Only the router with this ANT-ID is reported.
    virtual void StartSearch(const std::string &antId) = 0;
    virtual void StartSearch() = 0;
    virtual void StopSearch() = 0;
    virtual std::string GetStatusText() = 0;
    virtual void SetSearchDuration(int seconds) { m_searchDuration = seconds; }
    virtual void SetSearchInterval(int seconds) { m_searchInterval = seconds; }
    virtual int GetSearchDuration() const { return static_cast<int>(m_searchDuration); }
    virtual int GetSearchInterval() const { return m_searchInterval; }
    // The adapter searched on; none for the program-wide finder.
    virtual std::optional<CAdapterInfo> GetAdapter() const = 0;

protected:
    std::atomic<double> m_searchDuration{60};
    std::atomic<int> m_searchInterval{2};
};

class CDeviceFinderImpl : public CMcANTClient, public CDeviceFinder
{
public:
    // The endpoint stays stopped until SetAdapter. version: 10, 11, ...
    CDeviceFinderImpl(const CAdapterInfo *adapter, unsigned char version);
    ~CDeviceFinderImpl() override;
    CDeviceFinderImpl(const CDeviceFinderImpl &) = delete;
    CDeviceFinderImpl &operator=(const CDeviceFinderImpl &) = delete;

    // Replaces the adapter and (re)starts the endpoint on its first address.
    void SetAdapter(const CAdapterInfo &adapter);

    void AddListener(CDeviceListener *listener) override;
    void RemoveListener(CDeviceListener *listener) override;
    void AddLogger(CLogger *logger) override;
    void RemoveLogger(CLogger *logger) override;
    void StartSearch(const std::string &antId) override;
    void StartSearch() override;
    void StopSearch() override;
    std::string GetStatusText() override;
    std::optional<CAdapterInfo> GetAdapter() const override;

    void OnLog(const QByteArray &text) override;
    void OnOtherDatagram(const QByteArray &text, const QByteArray &sender) override;
    void OnDeviceAlive(const QByteArray &sender, const QByteArray &antId, const QByteArray &antName,
                       const QByteArray &tpVersion, unsigned char version) override;

    CMcANTServer &GetEndpoint() { return *m_endpoint; }
    unsigned char GetVersion() const { return m_endpoint->GetVersion(); }
    const std::shared_ptr<CDeviceFinderLink> &GetLink() const { return m_link; }
    bool IsSearching() const { return m_searching; }

private:
    void Worker();
    void SearchCycle();
    void PulseWake();
    void Log(const std::string &text);

    std::thread m_worker;
    std::atomic<bool> m_running{true};
    std::vector<CDeviceListener *> m_listeners;
    std::vector<CLogger *> m_loggers;
    std::shared_ptr<CDeviceFinderLink> m_link;
    std::unique_ptr<CMcANTServer> m_endpoint;
    std::atomic<bool> m_searching{false};
    std::string m_filter;
    std::map<std::string, std::unique_ptr<CDeviceImpl>> m_devices;
    std::recursive_mutex m_deviceLock;
    std::recursive_mutex m_listenerLock;
    std::recursive_mutex m_loggerLock;
    mutable std::recursive_mutex m_adapterLock;
    // Serialises connecting and disconnecting the endpoint's client, which
    // runs outside the other locks (the receive thread takes them).
    std::mutex m_clientLock;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    unsigned m_wakeCount = 0;
    std::time_t m_searchStart = 0;
    std::unique_ptr<CAdapterInfo> m_adapter;
};

// The program-wide finder: two per-interface finders (MDAP 1.0 and 1.1) for
// every adapter of the PC with a usable address, following address changes
// with a watcher thread. Settings, listeners, loggers and searches are
// passed on to every per-interface finder.
class CMIDeviceFinder : public CDeviceFinder
{
public:
    // The one finder of the program.
    static CMIDeviceFinder &Instance();

    // Reads the adapters anew and makes their finders; the adapter count.
    virtual int RefreshAdapters() = 0;
    virtual void StopAdapterWatch() = 0;
    virtual void RemoveAllFinders() = 0;
    virtual int GetAdapterCount() = 0;
};

class CMIDeviceFinderImpl : public CMIDeviceFinder
{
public:
    CMIDeviceFinderImpl();
    ~CMIDeviceFinderImpl() override;
    CMIDeviceFinderImpl(const CMIDeviceFinderImpl &) = delete;
    CMIDeviceFinderImpl &operator=(const CMIDeviceFinderImpl &) = delete;

    void AddListener(CDeviceListener *listener) override;
    void RemoveListener(CDeviceListener *listener) override;
    void AddLogger(CLogger *logger) override;
    void RemoveLogger(CLogger *logger) override;
    void StartSearch(const std::string &antId) override;
    void StartSearch() override;
    void StopSearch() override;
    std::string GetStatusText() override;
    void SetSearchDuration(int seconds) override;
    void SetSearchInterval(int seconds) override;
    std::optional<CAdapterInfo> GetAdapter() const override { return std::nullopt; }

    int RefreshAdapters() override;
    void StopAdapterWatch() override;
    void RemoveAllFinders() override;
    int GetAdapterCount() override;

    void AddFinder(const CAdapterInfo &adapter, unsigned char version);
    // Deletes every finder searching on the adapter's first address.
    void RemoveFinder(const CAdapterInfo &adapter);
    int GetFinderCount();
    // Tests shorten the MDAP attempts of the finders made from now on.
    void SetAttemptTiming(int replyWaitMs, int settleMs);

private:
    void StartAdapterWatch();
    void WatchAdapters();
    void CompareAdapters();
    static bool IsUsable(const CAdapterInfo &adapter);

    std::vector<std::unique_ptr<CDeviceFinderImpl>> m_finders;
    std::vector<CDeviceListener *> m_listeners;
    std::vector<CLogger *> m_loggers;
    std::recursive_mutex m_lock;
    std::thread m_watcher;
    std::atomic<bool> m_stop{false};
    std::mutex m_stopLock;
    std::condition_variable m_stopEvent;
    IpAddressChangeWait *m_changeWait = nullptr; // the watcher's, while it runs
    CAdapterList m_adapters;
    CHostNetConfig m_hostNet;
    bool m_searching = false;
    std::string m_filter;
    std::time_t m_searchStart = 0;
    int m_replyWaitMs = 500;
    int m_settleMs = 250;
};

} // namespace setupwiz
