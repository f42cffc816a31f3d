#pragma once
// The wizard's proxy around one found router, and the handler that owns the
// proxies.
//
// CWizDevice forwards the router interface to its own clone of a library
// device, caches the INFO properties it needs, and runs the six long
// operations (refresh, reboot, factory defaults, get and set configuration,
// set LAN address) on a worker thread each, reporting the result to its
// listener from that thread. One task runs at a time: every starter waits,
// bounded, until the proxy is idle and refuses (false) when it stays busy.
//
// CDeviceHandler keeps the proxies by device id (shared, so a page can
// finish with a proxy whose router was lost), knows the active one, and
// turns task results into events posted to the page that listens. Each
// event owns its payload; none is made when no page listens.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "setupwiz/device/device.h"
#include "setupwiz/device/deviceexception.h"
#include "setupwiz/hostnet/ipaddress.h"
#include "setupwiz/util/byte_stream.h"

namespace setupwiz {

class CWizDevice;

class CWizDeviceListener
{
public:
    virtual ~CWizDeviceListener() = default;
    // Called on the task's thread; error is null on success and lives only
    // for the call.
    virtual void OnRefreshResult(CWizDevice *device, const CDeviceException *error) = 0;
    virtual void OnRebootResult(CWizDevice *device, const CDeviceException *error) = 0;
    virtual void OnRestoreFactoryDefaultsResult(CWizDevice *device, const CDeviceException *error) = 0;
    virtual void OnSetConfigResult(CWizDevice *device, const CDeviceException *error) = 0;
    virtual void OnGetConfigResult(CWizDevice *device, const CDeviceException *error) = 0;
    virtual void OnSetAddressResult(CWizDevice *device, const CDeviceException *error) = 0;
};

// One file of a configuration upload; kind 1 travels in Base64.
struct CUploadEntry
{
    CByteStream data;
    std::string name;
    int kind = 0;
};

class CWizDevice : public CDevice
{
public:
    enum Task { TaskIdle = 0, TaskReboot = 1, TaskConfig = 3, TaskSetConfig = 4, TaskRefresh = 7 };

    // Clones the device (the inner device of another proxy).
    explicit CWizDevice(const CDevice &device, CWizDeviceListener *listener = nullptr);
    // Waits until no task runs.
    ~CWizDevice() override;
    // A copy of a proxy wraps a clone of its library device; it has no
    // listener and runs no task of the original.
    CWizDevice(const CWizDevice &other) : CWizDevice(static_cast<const CDevice &>(other)) {}
    CWizDevice &operator=(const CWizDevice &) = delete;

    // ---- CDevice ----
    std::unique_ptr<CDevice> Clone() const override;
    void UploadUserIni(const std::string &text) override { m_inner->UploadUserIni(text); }
    std::string DownloadUserIni() override { return m_inner->DownloadUserIni(); }
    void UploadFile(const std::string &name, const std::string &text) override { m_inner->UploadFile(name, text); }
    void UploadBinaryFile(const std::string &name, const CByteStream &data, bool base64) override
    {
        m_inner->UploadBinaryFile(name, data, base64);
    }
    void DownloadBinaryFile(const std::string &name, CByteStream &data) override
    {
        m_inner->DownloadBinaryFile(name, data);
    }
    std::string DownloadFile(const std::string &name) override { return m_inner->DownloadFile(name); }
    void SystemReboot() override { m_inner->SystemReboot(); }
    void IpApAdd(const std::string &address, const std::string &mask) override { m_inner->IpApAdd(address, mask); }
    void IpApDelete(const std::string &address) override { m_inner->IpApDelete(address); }
    void RefreshInfo() override;
    void SystemReset() override { m_inner->SystemReset(); }
    void SetMainIpAddress(const std::string &address, const std::string &mask) override
    {
        m_inner->SetMainIpAddress(address, mask);
    }
    void EnvSet(const std::string &name, const std::string &value) override { m_inner->EnvSet(name, value); }
    void EnableDhcpServer(bool on) override { m_inner->EnableDhcpServer(on); }
    void DhcpServerPoolConfig(const std::string &name, const std::string &start, const std::string &end,
                              const std::string &mask) override
    {
        m_inner->DhcpServerPoolConfig(name, start, end, mask);
    }
    void DhcpServerLeaseFlush(const std::string &pool) override { m_inner->DhcpServerLeaseFlush(pool); }
    void LanguageRemoveAll() override { m_inner->LanguageRemoveAll(); }
    void SystemSetPassword(const std::string &oldPassword, const std::string &newPassword) override;
    void ConfigSave() override { m_inner->ConfigSave(); }
    void ConfigLoad(bool loadAddress, bool persistent) override { m_inner->ConfigLoad(loadAddress, persistent); }
    std::string GetUserId() const override { return m_inner->GetUserId(); }
    std::string GetPassword() const override { return m_inner->GetPassword(); }
    bool IsAuthenticated() override;
    void Login(const std::string &user, const std::string &password) override { m_inner->Login(user, password); }
    std::string GetId() const override { return m_inner->GetId(); }
    std::string GetName() const override { return m_inner->GetName(); }
    std::string GetTpVersion() const override { return m_inner->GetTpVersion(); }
    std::string GetMacAddress() override { return m_inner->GetMacAddress(); }
    std::string GetMainIpAddress() override;
    std::string GetMainIpMask() override;
    std::vector<std::string> GetIpList() override { return m_inner->GetIpList(); }
    std::vector<std::string> GetIpMaskList() override { return m_inner->GetIpMaskList(); }
    std::string GetDhcpStatus() override { return m_inner->GetDhcpStatus(); }
    std::string GetDhcpConfig() override { return m_inner->GetDhcpConfig(); }
    std::string GetCompanyName() override { return m_inner->GetCompanyName(); }
    std::string GetProductName() override { return m_inner->GetProductName(); }
    std::string GetProductFriendlyName() override { return m_inner->GetProductFriendlyName(); }
    std::string GetProductNumber() override { return m_inner->GetProductNumber(); }
    std::string GetBoardSerialNumber() override { return m_inner->GetBoardSerialNumber(); }
    std::string GetBuild() override { return m_inner->GetBuild(); }
    std::string GetPrl() override { return m_inner->GetPrl(); }
    std::string GetBoardName() override { return m_inner->GetBoardName(); }
    std::string GetCompanyId() override { return m_inner->GetCompanyId(); }
    std::string GetCopyright() override { return m_inner->GetCopyright(); }
    std::string GetUdn() override { return m_inner->GetUdn(); }
    std::string GetHostSetup() override { return m_inner->GetHostSetup(); }
    std::string GetConfRegion() override { return m_inner->GetConfRegion(); }
    std::string GetConfProvider() override { return m_inner->GetConfProvider(); }
    std::string GetConfService() override { return m_inner->GetConfService(); }
    std::string GetConfDescription() override { return m_inner->GetConfDescription(); }
    std::string GetConfDate() override { return m_inner->GetConfDate(); }
    std::optional<CAdapterInfo> GetHostAdapter() const override { return m_inner->GetHostAdapter(); }

    // ---- The proxy's own ----
    // "1.2.0" gives 12: the first two parts of the template version.
    virtual int GetTpVersionNumber() const;
    // The main address with its mask; invalid on any failure.
    CIpAddress GetMainAddress();
    bool IsDhcpServerActive();
    // The router's DHCP role as shown in lists ("Server (Auto)").
    std::string GetDhcpText();
    int GetCurrentTask() const { return m_task.load(); }
    bool IsIdle() const { return m_task.load() == TaskIdle; }
    bool IsPasswordProtected() const { return m_passwordProtected; }
    bool IsStale() const { return m_stale; }
    void SetStale() { m_stale = true; }
    int GetHostAdapterIndex() const { return m_hostAdapterIndex; }

    void SetListener(CWizDeviceListener *listener) { m_listener = listener; }
    // Receives the proxy's log lines (skipped uploads); may be empty.
    void SetLog(std::function<void(const std::string &)> log) { m_log = std::move(log); }

    // Task starters: false when the proxy stayed busy for the wait bound.
    bool Refresh();
    bool Reboot();
    bool RestoreFactoryDefaults();
    bool GetConfig(const std::string &fileName);
    bool SetConfig(const std::vector<CUploadEntry> &uploads, bool load);
    bool SetAddress(const CIpAddress &address, bool updateDhcpPool);

    // Waits until no task runs; false when one still runs after timeoutMs.
    bool WaitIdle(int timeoutMs);
    // How long a starter waits for a running task (tests shorten it).
    static void SetStartWait(int milliseconds);

private:
    bool StartTask(Task task, const std::function<void()> &prepare, void (CWizDevice::*work)(),
                   void (CWizDeviceListener::*report)(CWizDevice *, const CDeviceException *));
    // Reads the INFO properties again when they are stale; false when that fails.
    bool RefreshIfStale();
    void DoRefresh();
    void DoReboot();
    void DoRestore();
    void DoGetConfig();
    void DoSetConfig();
    void DoSetAddress();

    std::unique_ptr<CDevice> m_inner;
    std::atomic<bool> m_stale{true};
    std::atomic<CWizDeviceListener *> m_listener;
    std::mutex m_lock; // guards the task state and the thread
    std::condition_variable m_changed;
    std::atomic<int> m_task{TaskIdle};
    bool m_running = false; // the task's thread has started and not ended
    std::thread m_thread;
    std::string m_configFile;
    std::vector<CUploadEntry> m_uploads;
    bool m_loadAfterUpload = false;
    CIpAddress m_newAddress;
    bool m_updateDhcpPool = false;
    std::atomic<bool> m_passwordProtected{false};
    std::atomic<bool> m_firstLoginCheck{true};
    int m_hostAdapterIndex = 0;
    std::function<void(const std::string &)> m_log;
};

// ---- The page messages ----
enum class WizMessage {
    DevFound, DevDied, SearchFinished, DevNotify, DevRemove, DevRebootResult, DevRestoreFactoryDefaultsResult,
    DevSetConfigResult, DevGetConfigResult, DevSetAddressResult, HostUpdateFinished
};
// The registered event type of a message (registered by name on first use).
QEvent::Type WizMessageType(WizMessage message);
const char *WizMessageName(WizMessage message);

// A posted message; the receiving page owns what it carries.
class CWizDeviceEvent : public QEvent
{
public:
    CWizDeviceEvent(WizMessage message, std::string deviceId, std::unique_ptr<CDeviceException> error = nullptr,
                    std::unique_ptr<CDevice> device = nullptr)
        : QEvent(WizMessageType(message)), m_message(message), m_deviceId(std::move(deviceId)),
          m_error(std::move(error)), m_device(std::move(device))
    {
    }
    WizMessage GetMessage() const { return m_message; }
    const std::string &GetDeviceId() const { return m_deviceId; }
    const CDeviceException *GetError() const { return m_error.get(); }
    std::unique_ptr<CDevice> TakeDevice() { return std::move(m_device); }

private:
    WizMessage m_message;
    std::string m_deviceId;
    std::unique_ptr<CDeviceException> m_error;
    std::unique_ptr<CDevice> m_device;
};

class CDeviceEnumerator
{
public:
    virtual ~CDeviceEnumerator() = default;
    virtual void OnDevice(CWizDevice *device, void *argument) = 0;
};

class CDeviceHandler : public CWizDeviceListener
{
public:
    CDeviceHandler() = default;
    ~CDeviceHandler() override;
    CDeviceHandler(const CDeviceHandler &) = delete;
    CDeviceHandler &operator=(const CDeviceHandler &) = delete;

    // The object (a page) that receives the messages; null for none. A page
    // sets null before it goes, so no task thread posts to it meanwhile.
    void SetListenerPage(QObject *page);
    // In the GUI thread, for each found device: a new proxy is made and
    // refreshed; a known one is refreshed again when idle and stale.
    void OnDeviceFound(const CDevice &device);
    // The proxy moves to the lost devices; the page is told.
    void OnDeviceDied(const std::string &deviceId);
    void RemoveAll();
    std::shared_ptr<CWizDevice> FindDevice(const std::string &deviceId) const;
    std::shared_ptr<CWizDevice> GetFirstDevice() const;
    void SetActiveDevice(const CWizDevice *device);
    std::shared_ptr<CWizDevice> GetActiveDevice() const;
    int GetDeviceCount() const;
    // Every idle current device, in id order.
    void ForEachDevice(CDeviceEnumerator *enumerator, void *argument);
    void SetLog(std::function<void(const std::string &)> log) { m_log = std::move(log); }

    void OnRefreshResult(CWizDevice *device, const CDeviceException *error) override;
    void OnRebootResult(CWizDevice *device, const CDeviceException *error) override;
    void OnRestoreFactoryDefaultsResult(CWizDevice *device, const CDeviceException *error) override;
    void OnSetConfigResult(CWizDevice *device, const CDeviceException *error) override;
    void OnGetConfigResult(CWizDevice *device, const CDeviceException *error) override;
    void OnSetAddressResult(CWizDevice *device, const CDeviceException *error) override;

private:
    void Post(WizMessage message, CWizDevice *device, const CDeviceException *error);

    std::map<std::string, std::shared_ptr<CWizDevice>> m_devices;
    std::map<std::string, std::shared_ptr<CWizDevice>> m_lostDevices;
    mutable std::mutex m_lock;
    QPointer<QObject> m_page;
    std::string m_activeId;
    std::function<void(const std::string &)> m_log;
};

} // namespace setupwiz
