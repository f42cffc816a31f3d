// The router proxy over a router in memory: cached answers, the first
// log-in check, and one task at a time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "setupwiz/app/tests/fake_device.h"
#include "setupwiz/app/wizdevice.h"
#include "setupwiz/util/localized.h"

using namespace setupwiz;
using wizapp_test::FakeDevice;

namespace {

// A router whose refresh waits until the test lets it go, and whose log-in
// check answers as told.
class SlowDevice : public FakeDevice
{
public:
    // Shared by the test and by each copy of the router, Clone included, since copies share the
    // pointer. The test can thus steer and watch routers held inside a proxy.
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        // While false, RefreshInfo blocks until Open runs or 30 seconds pass.
        bool open = true;
        // Counts RefreshInfo calls under the lock. Each one notifies, so Wait can see that a
        // refresh has begun.
        int refreshes = 0;
        int authenticated = 1; // 0 false, 1 true, 2 throws

        template <typename Pred>
        bool Wait(Pred pred)
        {
            std::unique_lock<std::mutex> guard(lock);
            // Returns false if the predicate still fails after 30 seconds, so an ASSERT on it
            // fails instead of hanging.
            return changed.wait_for(guard, std::chrono::seconds(30), pred);
        }
    };
    explicit SlowDevice(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    std::unique_ptr<CDevice> Clone() const override { return std::make_unique<SlowDevice>(*this); }
    void RefreshInfo() override
    {
        std::unique_lock<std::mutex> guard(m_gate->lock);
        // The count and the notify come before the wait, so the test learns the refresh is already
        // inside and blocked.
        ++m_gate->refreshes;
        m_gate->changed.notify_all();
        // wait_for releases the lock while it waits, which lets Open take it and let the refresh
        // go.
        m_gate->changed.wait_for(guard, std::chrono::seconds(30), [this] { return m_gate->open; });
    }
    bool IsAuthenticated() override
    {
        if (m_gate->authenticated == 2)
            throw CDeviceException(CDeviceException::Communication, "no answer");
        return m_gate->authenticated == 1;
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_gate->lock);
        m_gate->open = true;
        m_gate->changed.notify_all();
    }

private:
    std::shared_ptr<Gate> m_gate;
};

// Counts only refresh results. The count is atomic because Refresh returns while RefreshInfo is
// still blocked, so the result arrives from another thread than the test's.
class Recorder : public CWizDeviceListener
{
public:
    void OnRefreshResult(CWizDevice *, const CDeviceException *) override { ++refreshes; }
    void OnRebootResult(CWizDevice *, const CDeviceException *) override {}
    void OnRestoreFactoryDefaultsResult(CWizDevice *, const CDeviceException *) override {}
    void OnSetConfigResult(CWizDevice *, const CDeviceException *) override {}
    void OnGetConfigResult(CWizDevice *, const CDeviceException *) override {}
    void OnSetAddressResult(CWizDevice *, const CDeviceException *) override {}
    std::atomic<int> refreshes{0};
};

TEST(WizDeviceUnit, TemplateVersionNumbers)
{
    const std::pair<const char *, int> cases[] = {{"1.2.0", 12}, {"2.0", 20}, {"1.0.0", 10}, {"4.2.7.1", 42},
                                                  {"3", 3}, {"", 0}};
    for (const auto &c : cases) {
        FakeDevice router;
        router.tpVersion = c.first;
        EXPECT_EQ(CWizDevice(router).GetTpVersionNumber(), c.second) << c.first;
    }
}

TEST(WizDeviceUnit, DhcpRoleTexts)
{
    SetCurrentLanguage(LANGID_ENGLISH);
    struct Case
    {
        const char *status, *config, *text;
        bool active, staleAfter;
    };
    // Columns: DHCP_STATUS, DHCP_CONFIG, the English text, whether the server counts as active,
    // and whether the proxy is stale afterwards. Only the "1"/"1" case leaves it stale.
    const Case cases[] = {
        {"0", "0", "None", false, false},
        {"1", "1", "Looking for server...", true, true},
        {"2", "0", "Client", false, false},
        {"2", "1", "Client (Auto)", true, false},
        {"3", "1", "Server (Auto)", true, false},
        {"3", "3", "Server", true, false},
        {"3", "2", "Server", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.status) + "/" + c.config);
        FakeDevice router;
        router.info["DHCP_STATUS"] = c.status;
        router.info["DHCP_CONFIG"] = c.config;
        CWizDevice proxy(router);
        EXPECT_EQ(proxy.GetDhcpText(), c.text);
        EXPECT_EQ(proxy.IsDhcpServerActive(), c.active);
        EXPECT_EQ(proxy.IsStale(), c.staleAfter);
    }
    // Resets the language so later tests don't run in English by accident.
    SetCurrentLanguage(0);
}

TEST(WizDeviceUnit, TheFirstLoginCheckDecidesPasswordProtection)
{
    auto gate = std::make_shared<SlowDevice::Gate>();
    gate->authenticated = 2; // the check fails
    CWizDevice proxy{SlowDevice(gate)};
    EXPECT_FALSE(proxy.IsAuthenticated());
    // A first check that throws counts as password protected.
    EXPECT_TRUE(proxy.IsPasswordProtected());
    gate->authenticated = 0;
    // Later answers change IsAuthenticated but not IsPasswordProtected. Only SystemSetPassword
    // does: an empty new password clears it and "secret" sets it.
    EXPECT_FALSE(proxy.IsAuthenticated()); // answered as it is now
    proxy.SystemSetPassword("", "");
    EXPECT_FALSE(proxy.IsPasswordProtected());
    proxy.SystemSetPassword("", "secret");
    EXPECT_TRUE(proxy.IsPasswordProtected());

    gate->authenticated = 1;
    CWizDevice open{SlowDevice(gate)};
    EXPECT_TRUE(open.IsAuthenticated());
    EXPECT_FALSE(open.IsPasswordProtected());
}

TEST(WizDeviceUnit, ABusyProxyRunsNoSecondTask)
{
    auto gate = std::make_shared<SlowDevice::Gate>();
    // The gate is closed so the refresh stays busy inside RefreshInfo.
    gate->open = false;
    Recorder recorder;
    SlowDevice router(gate);
    CWizDevice proxy(router, &recorder);
    ASSERT_TRUE(proxy.Refresh());
    EXPECT_EQ(proxy.GetCurrentTask(), CWizDevice::TaskRefresh);
    EXPECT_FALSE(proxy.IsIdle());
    // Reboot waits at most 200 ms for the proxy to go idle, and the blocked refresh keeps it busy,
    // so the reboot is refused.
    CWizDevice::SetStartWait(200);
    EXPECT_FALSE(proxy.Reboot()) << "the running refresh is not overwritten";
    EXPECT_EQ(proxy.GetCurrentTask(), CWizDevice::TaskRefresh);
    router.Open();
    CWizDevice::SetStartWait(30000);
    // Now the gate is open and the wait is 30 s, so the refresh ends and the reboot starts.
    EXPECT_TRUE(proxy.Reboot()); // waits for the refresh to end
    EXPECT_TRUE(proxy.WaitIdle(10000));
    // One refresh is reported by both the listener and the router; the refused reboot added none.
    EXPECT_EQ(recorder.refreshes, 1);
    EXPECT_EQ(gate->refreshes, 1);
}

TEST(WizDeviceUnit, AKnownBusyRouterIsNotRefreshedAgain)
{
    auto gate = std::make_shared<SlowDevice::Gate>();
    gate->open = false;
    CDeviceHandler handler;
    SlowDevice router(gate);
    // A newly found router gets a refresh at once. "CPF" is the fake router's id.
    handler.OnDeviceFound(router);
    auto proxy = handler.FindDevice("CPF");
    ASSERT_TRUE(proxy);
    // Waits until the refresh is inside RefreshInfo, so the proxy is surely busy when it is marked
    // stale.
    ASSERT_TRUE(gate->Wait([&] { return gate->refreshes == 1; })); // inside the refresh
    proxy->SetStale();
    handler.OnDeviceFound(router); // stale but busy: nothing
    router.Open();
    ASSERT_TRUE(proxy->WaitIdle(10000));
    EXPECT_EQ(gate->refreshes, 1);
    handler.OnDeviceFound(router); // idle and stale: refreshed
    ASSERT_TRUE(proxy->WaitIdle(10000));
    EXPECT_EQ(gate->refreshes, 2);
    EXPECT_FALSE(proxy->IsStale());
    handler.OnDeviceFound(router); // idle but fresh: nothing
    ASSERT_TRUE(proxy->WaitIdle(10000));
    EXPECT_EQ(gate->refreshes, 2);
}

TEST(WizDeviceUnit, AProxyOfAProxyWrapsTheLibraryDevice)
{
    FakeDevice router;
    CWizDevice first(router);
    // The proxy is built from another proxy, and the data still comes from the fake router.
    CWizDevice second(first);
    EXPECT_EQ(second.GetId(), "CPF");
    auto clone = second.Clone();
    // Clone of a proxy gives a CWizDevice whose data still comes from the fake router.
    EXPECT_NE(dynamic_cast<CWizDevice *>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetBoardSerialNumber(), "SN42");
}

} // namespace
