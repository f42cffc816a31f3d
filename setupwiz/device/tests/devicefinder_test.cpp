// The device finder and the router device against simulated routers, over
// real multicast on two veth links of a namespace of their own:
//   kfa 192.0.2.1    <-> kfb 192.0.2.2 (router A), 192.0.2.3 (router C)
//   kga 198.51.100.1 <-> kgb 198.51.100.2 (router B)
#include <QProcess>
#include <arpa/inet.h>
#include <net/if.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <vector>

#include "setupwiz/device/device.h"
#include "setupwiz/device/devicefinder.h"
#include "setupwiz/device/deviceexception.h"
#include "platform/ip/ip.h"
#include "sim/router/wizard/wizardroutersim.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using simwizard::CWizardRouterConfig;
using simwizard::CWizardRouterSim;

namespace {

// Records what a finder reports; keeps a copy of every device it is handed.
class CRecorder : public CDeviceListener, public CLogger
{
public:
    // Stores a clone, not the pointer it is handed, so Device() can give out copies later. The
    // clone is made before the lock is taken.
    void OnDeviceFound(CDevice *device) override
    {
        std::unique_ptr<CDevice> copy = device->Clone();
        std::lock_guard<std::mutex> lock(m_lock);
        m_found.push_back(copy->GetId());
        m_devices.push_back(std::move(copy));
    }
    void OnDeviceDied(CDevice *device) override
    {
        // Samples the router's search count at the moment of death, so a test can check how many
        // searches went unanswered first. It does this only while a test has set m_router.
        if (m_router)
            m_searchesAtDeath = m_router->CountRequests("ANT-SEARCH");
        std::lock_guard<std::mutex> lock(m_lock);
        m_died.push_back(device->GetId());
    }
    void OnSearchFinished() override { ++m_finished; }
    void Log(const std::string &text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_logs.push_back(text);
    }

    // Returns a set of the ids, so repeated reports of one device collapse into one entry.
    std::set<std::string> Found()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::set<std::string>(m_found.begin(), m_found.end());
    }
    int FoundCount(const std::string &id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count(m_found.begin(), m_found.end(), id));
    }
    int DiedCount(const std::string &id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count(m_died.begin(), m_died.end(), id));
    }
    bool Logged(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::find(m_logs.begin(), m_logs.end(), line) != m_logs.end();
    }
    // Hands out a fresh clone that the caller owns, keeping the stored copy for later calls.
    // Returns nullptr when no device with that id was reported.
    std::unique_ptr<CDevice> Device(const std::string &id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto &device : m_devices) {
            if (device->GetId() == id)
                return device->Clone();
        }
        return nullptr;
    }
    // The log lines are kept, so Logged() still sees what came before the clear.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_found.clear();
        m_died.clear();
        m_devices.clear();
    }

    // These are atomic because finder callbacks write them while the test thread reads them
    // without m_lock.
    std::atomic<int> m_finished{0};
    std::atomic<int> m_searchesAtDeath{0};
    CWizardRouterSim *m_router = nullptr;

private:
    std::mutex m_lock;
    std::vector<std::string> m_found;
    std::vector<std::string> m_died;
    std::vector<std::string> m_logs;
    std::vector<std::unique_ptr<CDevice>> m_devices;
};

// The adapter carries the given index, the name "link" plus that index, an empty MAC and a single
// address.
CAdapterInfo Adapter(const char *address, int index)
{
    CAdapterInfo adapter(index, "link" + std::to_string(index), "veth", CMacAddress());
    adapter.AddAddress(CIpAddress(address));
    return adapter;
}

std::unique_ptr<CWizardRouterSim> Router(const char *antId, const char *address, unsigned char version = 12,
                                         const char *user = "", const char *password = "")
{
    CWizardRouterConfig config;
    config.sAntId = antId;
    config.sAddress = address;
    config.uMdapVersion = version;
    config.sUserId = user;
    config.sPassword = password;
    auto router = std::make_unique<CWizardRouterSim>(config);
    if (!router->Start())
        return nullptr;
    router->SetInfo("_BUILDVARIANT", "beta");
    router->SetInfo("_BUILD", "4.2.7.1");
    router->SetInfo("IP_MAIN", address);
    router->SetInfo("IPMASK_MAIN", "255.255.255.0");
    router->SetInfo("IP_LIST", QByteArray(address) + ";203.0.113.9;");
    return router;
}

class Finder : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        kestrel_test::acceptOwnSourcesFromTheWire({"kfa", "kfb", "kga", "kgb"});
        QProcess::execute("ip", {"addr", "add", "192.0.2.3/24", "dev", "kfb"});
    }

    // A finder on one link, searching every second.
    std::unique_ptr<CDeviceFinderImpl> MakeFinder(const char *address, int index, unsigned char version = 11)
    {
        // The finder speaks MDAP version 11 unless a test asks otherwise. Every finder reports to
        // the same recorder, both as logger and as listener.
        auto finder = std::make_unique<CDeviceFinderImpl>(nullptr, version);
        finder->AddLogger(&m_recorder);
        finder->AddListener(&m_recorder);
        finder->SetAdapter(Adapter(address, index));
        finder->GetEndpoint().SetAttemptTiming(150, 10);
        finder->SetSearchInterval(1);
        return finder;
    }

    // Searches until the router has been found; its device, logged in.
    std::unique_ptr<CDevice> Find(CDeviceFinderImpl &finder, const std::string &id)
    {
        // Waits up to 10 s for the first report and returns a clone of that device, or nullptr if
        // none comes.
        finder.StartSearch();
        if (!kestrel_test::waitFor([&] { return m_recorder.FoundCount(id) > 0; }, 10000))
            return nullptr;
        return m_recorder.Device(id);
    }

    // Returns 0 when the action succeeds, otherwise the CDeviceException code. When asked, it also
    // returns the exception's text.
    int Fails(const std::function<void()> &action, std::string *text = nullptr)
    {
        try {
            action();
            return 0;
        } catch (const CDeviceException &e) {
            if (text)
                *text = e.GetText();
            return e.GetCode();
        }
    }

    CRecorder m_recorder;
};

TEST_F(Finder, FindsTheRouterOfEachLinkOnly)
{
    auto a = Router("CPA", "192.0.2.2");
    auto b = Router("CPB", "198.51.100.2", 11);
    ASSERT_TRUE(a && b);
    // Finder B reports to its own recorder, so each recorder shows only what its own link found.
    CRecorder onB;
    auto finderA = MakeFinder("192.0.2.1", 1);
    auto finderB = MakeFinder("198.51.100.1", 2);
    finderB->RemoveListener(&m_recorder);
    finderB->AddListener(&onB);
    finderA->StartSearch();
    finderB->StartSearch();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return m_recorder.FoundCount("CPA") > 0 && onB.FoundCount("CPB") > 0; },
                                      10000));
    // Set equality also proves that neither finder reported the other link's router.
    EXPECT_EQ(m_recorder.Found(), std::set<std::string>{"CPA"});
    EXPECT_EQ(onB.Found(), std::set<std::string>{"CPB"});
    EXPECT_TRUE(m_recorder.Logged("Device alive: CPA"));
    auto device = m_recorder.Device("CPA");
    // Router() never sets this name, so it comes from the simulator's own defaults.
    EXPECT_EQ(device->GetName(), "Kestrel 240");
    EXPECT_EQ(device->GetTpVersion(), "4.2.7.1");
    ASSERT_TRUE(device->GetHostAdapter());
    EXPECT_EQ(device->GetHostAdapter()->GetAddress().Format(false), "192.0.2.1");
    EXPECT_NE(finderA->GetStatusText().find("SearchInProgress(yes)"), std::string::npos);
    EXPECT_NE(finderA->GetStatusText().find("DeviceListeners(1), Loggers(1)"), std::string::npos);
}

TEST_F(Finder, ASilentRouterDiesAtTheThirdCycleAndComesBack)
{
    auto a = Router("CPA", "192.0.2.2");
    ASSERT_TRUE(a);
    auto finder = MakeFinder("192.0.2.1", 1);
    ASSERT_NE(Find(*finder, "CPA"), nullptr);
    std::atomic<bool> silent{true};
    // While silent, the router drops every request, searches included, so it neither answers nor
    // shows up as alive.
    a->SetDropRequest([&](const simwizard::CSeenRequest &) { return silent.load(); });
    // Clears the request log so the count taken at death includes only the silent searches.
    a->ClearRequests();
    m_recorder.m_router = a.get();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return m_recorder.DiedCount("CPA") == 1; }, 15000));
    EXPECT_TRUE(m_recorder.Logged("Device died: CPA"));
    // The third search may still be on its way when the device dies.
    EXPECT_GE(m_recorder.m_searchesAtDeath.load(), 2) << "died only at the third silent cycle";
    // Searching goes on after the death; the router receives the requests even though it drops
    // them.
    EXPECT_TRUE(kestrel_test::waitFor([&] { return a->CountRequests("ANT-SEARCH") >= 3; }, 3000));
    // This baseline lets the next wait see a fresh report, not the one from before the silence.
    const int foundBefore = m_recorder.FoundCount("CPA");
    silent = false;
    ASSERT_TRUE(kestrel_test::waitFor([&] { return m_recorder.Logged("Device alive again: CPA"); }, 10000));
    EXPECT_TRUE(kestrel_test::waitFor([&] { return m_recorder.FoundCount("CPA") > foundBefore; }, 5000));
    // The revival is reported as found again, but the device still died only once.
    EXPECT_EQ(m_recorder.DiedCount("CPA"), 1);
    // Unhooked before the router is destroyed at the end of the test, so a late OnDeviceDied
    // cannot read a freed simulator.
    m_recorder.m_router = nullptr;
}

TEST_F(Finder, WithoutListenersRepliesAreNotDeliveredAndDevicesDie)
{
    auto a = Router("CPA", "192.0.2.2");
    ASSERT_TRUE(a);
    auto finder = MakeFinder("192.0.2.1", 1);
    ASSERT_NE(Find(*finder, "CPA"), nullptr);
    // The recorder stays a logger, so the death still reaches m_logs while OnDeviceDied is never
    // called on it.
    finder->RemoveListener(&m_recorder);
    EXPECT_TRUE(kestrel_test::waitFor([&] { return m_recorder.Logged("Device died: CPA"); }, 15000))
        << "the router still answers, but nobody takes its replies";
    EXPECT_EQ(m_recorder.DiedCount("CPA"), 0) << "a removed listener hears nothing";
}

TEST_F(Finder, AFilterReportsOnlyItsRouter)
{
    auto a = Router("CPA", "192.0.2.2");
    auto c = Router("CPC", "192.0.2.3");
    ASSERT_TRUE(a && c);
    auto finder = MakeFinder("192.0.2.1", 1);
    // With the filter "CPC", only CPC is reported. Waiting for two reports shows that reports
    // repeat while the search runs.
    finder->StartSearch("CPC");
    ASSERT_TRUE(kestrel_test::waitFor([&] { return m_recorder.FoundCount("CPC") >= 2; }, 10000));
    EXPECT_TRUE(m_recorder.Logged("Device alive: CPA")) << "other routers are still tracked";
    // CPA was seen alive, as the log shows, yet never handed to the listener.
    EXPECT_EQ(m_recorder.FoundCount("CPA"), 0);
    // Searching again forgets every device: all are reported anew.
    finder->StartSearch();
    EXPECT_TRUE(kestrel_test::waitFor([&] { return m_recorder.FoundCount("CPA") > 0; }, 10000));
}

TEST_F(Finder, SearchEndsAfterItsDuration)
{
    auto a = Router("CPA", "192.0.2.2");
    ASSERT_TRUE(a);
    auto finder = MakeFinder("192.0.2.1", 1);
    // The duration is in the same units as the search interval. The finished callback must fire
    // exactly once, after which the finder no longer searches.
    finder->SetSearchDuration(1);
    finder->StartSearch();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return m_recorder.m_finished.load() == 1; }, 10000));
    EXPECT_FALSE(finder->IsSearching());
    EXPECT_EQ(finder->GetSearchDuration(), 1);
}

TEST_F(Finder, RestartingTheSearchNeverFreesADeviceAListenerHolds)
{
    auto a = Router("CPA", "192.0.2.2");
    auto c = Router("CPC", "192.0.2.3");
    ASSERT_TRUE(a && c);
    auto finder = MakeFinder("192.0.2.1", 1);
    // With an interval of 0, the 300 restarts below pile up while replies from both routers are
    // still being handled.
    finder->SetSearchInterval(0);
    for (int i = 0; i < 300; ++i)
        finder->StartSearch(); // each frees the devices while replies arrive
    // Both routers must still be reported, and the clones the recorder holds must stay usable.
    EXPECT_TRUE(kestrel_test::waitFor([&] { return m_recorder.Found().size() == 2; }, 10000));
    finder->StopSearch();
}

TEST_F(Finder, DeviceReadsInfoAndLogsIn)
{
    // This router requires the credentials admin / s3cret for its actions.
    auto a = Router("CPA", "192.0.2.2", 12, "admin", "s3cret");
    ASSERT_TRUE(a);
    auto finder = MakeFinder("192.0.2.1", 1);
    auto device = Find(*finder, "CPA");
    ASSERT_NE(device, nullptr);

    EXPECT_FALSE(device->IsAuthenticated());
    // A refused log-in gives 206, and the user id stays as it was before, which is empty.
    EXPECT_EQ(Fails([&] { device->Login("admin", "wrong"); }), 206);
    EXPECT_EQ(device->GetUserId(), "") << "a refused log-in puts the old credentials back";
    EXPECT_EQ(Fails([&] { device->Login("admin", "s3cret"); }), 0);
    EXPECT_TRUE(device->IsAuthenticated());
    EXPECT_EQ(device->GetBuild(), "4.2.7.1") << "_BUILDVARIANT is another key";
    EXPECT_EQ(device->GetMainIpAddress(), "192.0.2.2");
    // The list is split at each ';', and the empty piece after the trailing semicolon is dropped.
    EXPECT_EQ(device->GetIpList(), (std::vector<std::string>{"192.0.2.2", "203.0.113.9"}));
    EXPECT_EQ(device->GetUdn(), "");

    // Commands: empty output is success, any output fails with 207.
    a->ClearRequests();
    device->IpApAdd("203.0.113.5", "");
    // An empty mask leaves its slot in the command empty, so the expected command has two spaces
    // before "intf=".
    EXPECT_EQ(a->GetCliRuns("ip apadd addr=203.0.113.5  intf=eth0"), 1);
    std::string text;
    a->SetCliOutput("dhcp server start", "DHCP busy");
    EXPECT_EQ(Fails([&] { device->EnableDhcpServer(true); }, &text), 207);
    // The exception text is "cli [command]: " followed by the router's output.
    EXPECT_EQ(text, "cli [dhcp server start]: DHCP busy");
    device->ConfigLoad(true, false);
    EXPECT_EQ(a->GetCliRuns("language list"), 1);
    EXPECT_EQ(a->GetCliRuns("config load load_ip=yes"), 1);
    device->EnvSet("PPP_USER", "someone");
    EXPECT_EQ(a->GetEnv("PPP_USER"), "someone");

    // The main address: the new one first, then the old one goes.
    device->SetMainIpAddress("192.0.2.2", "255.255.255.0");
    // Five EXEC-CLI requests were counted since the clear: apadd, dhcp server start, language
    // list, config load and env set. Setting the current address and mask adds none.
    EXPECT_EQ(a->CountRequests("EXEC-CLI"), 5) << "the current address and mask send nothing";
    device->SetMainIpAddress("192.0.2.20", "255.255.255.0");
    // The new address is added with its mask and type=1 before the old main address is deleted.
    EXPECT_EQ(a->GetCliRuns("ip apadd addr=192.0.2.20 netmask=255.255.255.0 intf=eth0 type=1"), 1);
    EXPECT_EQ(a->GetCliRuns("ip apdelete addr=192.0.2.2"), 1);
    a->SetInfo("IP_LIST", "192.0.2.20;203.0.113.99;");
    device->RefreshInfo();
    device->SetMainIpAddress("203.0.113.9", "255.255.255.0");
    EXPECT_EQ(a->GetCliRuns("ip apdelete addr=203.0.113.9"), 0) << "a substring of an entry is no entry";

    // Values that cannot stand in a command line are refused unsent.
    a->ClearRequests();
    // An embedded space, a three-part mask, a space in a name, a quote or a carriage return each
    // give 205. A wrong old password gives 206. The count below shows that none of them sent
    // anything.
    EXPECT_EQ(Fails([&] { device->IpApAdd("192.0.2.9 type=1", ""); }), 205);
    EXPECT_EQ(Fails([&] { device->IpApAdd("192.0.2.9", "255.255.0"); }), 205);
    EXPECT_EQ(Fails([&] { device->EnvSet("A B", "x"); }), 205);
    EXPECT_EQ(Fails([&] { device->DhcpServerLeaseFlush("a b"); }), 205);
    EXPECT_EQ(Fails([&] { device->SystemSetPassword("s3cret", "new\"pw"); }), 205);
    EXPECT_EQ(Fails([&] { device->SystemSetPassword("s3cret", "new\rpw"); }), 205);
    EXPECT_EQ(Fails([&] { device->SystemSetPassword("wrong", "newpw"); }), 206);
    EXPECT_EQ(a->CountRequests("EXEC-CLI"), 0);
    EXPECT_EQ(device->GetPassword(), "s3cret");
    // A space is allowed in the new password; it goes out inside double quotes, and the device
    // then keeps the new password.
    device->SystemSetPassword("s3cret", "n3w pw");
    EXPECT_EQ(a->GetCliRuns("system setpassword password=\"n3w pw\""), 1);
    EXPECT_EQ(device->GetPassword(), "n3w pw");
}

TEST_F(Finder, DeviceTransfersFilesAndSurvivesAReboot)
{
    auto a = Router("CPA", "192.0.2.2", 12);
    auto b = Router("CPB", "198.51.100.2", 11);
    ASSERT_TRUE(a && b);
    auto finderA = MakeFinder("192.0.2.1", 1);
    auto finderB = MakeFinder("198.51.100.1", 2);
    auto device = Find(*finderA, "CPA");
    auto old = Find(*finderB, "CPB");
    ASSERT_TRUE(device && old);

    device->UploadUserIni("[ env.ini ]\r\n");
    EXPECT_EQ(a->GetFile("user.ini"), "[ env.ini ]\r\n");
    EXPECT_EQ(device->DownloadUserIni(), "[ env.ini ]\r\n");

    // The zero bytes and 0xff check that a binary transfer keeps every byte.
    const unsigned char bytes[] = {0, 1, 2, 0xff, 0, 'x'};
    CByteStream binary;
    binary.SetData(bytes, sizeof bytes);
    device->UploadBinaryFile("fw.bin", binary, true);
    CByteStream back;
    device->DownloadBinaryFile("fw.bin", back);
    EXPECT_EQ(back.ToString(), binary.ToString());
    // The third argument selects a binary transfer. Without it, data with zero bytes is refused
    // with 205.
    EXPECT_EQ(Fails([&] { device->UploadBinaryFile("fw.txt", binary, false); }), 205)
        << "a plain upload would cut the data at its first zero byte";

    b->ClearRequests();
    std::string text;
    // B was started at MDAP version 11 and A at 12; only B refuses the binary upload. The count of
    // 0 shows the refusal happens before any request is sent.
    EXPECT_EQ(Fails([&] { old->UploadBinaryFile("fw.bin", binary, true); }, &text), 208);
    EXPECT_EQ(text, "Binary transfer not supported");
    EXPECT_EQ(b->CountRequests("UPLOAD-FILE"), 0) << "refused before anything is sent";

    // A router that restarts goes silent instead of answering.
    a->SetDropRequest([](const simwizard::CSeenRequest &r) { return r.sMethod != "ANT-SEARCH"; });
    EXPECT_EQ(Fails([&] { device->SystemReboot(); }), 0);
    a->SetDropRequest(nullptr);
    // Once the router answers again, output from "system reboot" turns it into a 207 failure.
    a->SetCliOutput("system reboot", "not now");
    EXPECT_EQ(Fails([&] { device->SystemReboot(); }, &text), 207);
    EXPECT_EQ(text, "cli [system reboot]: not now");

    // Once its finder is gone a device's actions fail with 204.
    finderA.reset();
    EXPECT_EQ(Fails([&] { device->ConfigSave(); }, &text), 204);
    EXPECT_EQ(text, "No deviceFinder available for this device");
    EXPECT_FALSE(device->GetHostAdapter());
}

// The program-wide finder: two finders per adapter, and the watcher adds
// and removes them as addresses come and go during a search.
TEST_F(Finder, ProgramWideFinderFollowsAddressChanges)
{
    auto a = Router("CPA", "192.0.2.2");
    ASSERT_TRUE(a);
    CMIDeviceFinderImpl finder;
    finder.SetAttemptTiming(150, 10);
    finder.AddLogger(&m_recorder);
    finder.AddListener(&m_recorder);
    // RefreshAdapters returns the number of adapters, here 4. With two finders per adapter, that
    // makes 8 finders.
    EXPECT_EQ(finder.RefreshAdapters(), 4) << finder.GetStatusText();
    EXPECT_EQ(finder.GetAdapterCount(), 4);
    EXPECT_EQ(finder.GetFinderCount(), 8);
    finder.SetSearchInterval(1);
    finder.StartSearch();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return m_recorder.FoundCount("CPA") > 0; }, 10000));
    // The status text starts with the counts, and the device lines begin at "1: ".
    EXPECT_NE(finder.GetStatusText().find("CMIDeviceFinder: DeviceFinders(8), DeviceListeners(1), Loggers(1)\r\n1: "),
              std::string::npos);

    // A new link gets its addresses through the IP layer's writes.
    ASSERT_EQ(QProcess::execute("ip", {"link", "add", "kha", "type", "veth", "peer", "name", "khb"}), 0);
    ASSERT_EQ(QProcess::execute("ip", {"link", "set", "kha", "up"}), 0);
    ASSERT_EQ(QProcess::execute("ip", {"link", "set", "khb", "up"}), 0);
    const DWORD kha = ::if_nametoindex("kha");
    const DWORD khb = ::if_nametoindex("khb");
    const DWORD mask = ::inet_addr("255.255.255.0");
    ASSERT_EQ(AddIPAddress(::inet_addr("203.0.113.1"), mask, kha), DWORD(ERROR_SUCCESS));
    ASSERT_EQ(AddIPAddress(::inet_addr("203.0.113.2"), mask, khb), DWORD(ERROR_SUCCESS));
    // Adding the same address a second time reports ERROR_ALREADY_EXISTS.
    EXPECT_EQ(AddIPAddress(::inet_addr("203.0.113.2"), mask, khb), DWORD(ERROR_ALREADY_EXISTS));
    // Two new adapters with two finders each raise the count from 8 to 12 while the search is
    // still running.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return finder.GetFinderCount() == 12; }, 10000)) << finder.GetStatusText();
    auto d = Router("CPD", "203.0.113.2");
    ASSERT_TRUE(d);
    EXPECT_TRUE(kestrel_test::waitFor([&] { return m_recorder.FoundCount("CPD") > 0; }, 10000))
        << "the new finders search for the rest of the search";

    // The address goes: both finders of that adapter go with it.
    ASSERT_EQ(DeleteIPAddress(::inet_addr("203.0.113.1"), mask, kha), DWORD(ERROR_SUCCESS));
    // Removing kha's only address drops that adapter's two finders, so the count goes from 12 to
    // 10.
    EXPECT_TRUE(kestrel_test::waitFor([&] { return finder.GetFinderCount() == 10; }, 10000)) << finder.GetStatusText();
    // Teardown order: the search stops and the listener is removed before the finders are freed,
    // then router D stops, and only then is the link deleted.
    finder.StopSearch();
    finder.RemoveListener(&m_recorder);
    finder.RemoveAllFinders();
    EXPECT_EQ(finder.GetFinderCount(), 0);
    d.reset();
    QProcess::execute("ip", {"link", "del", "kha"});
}

} // namespace
