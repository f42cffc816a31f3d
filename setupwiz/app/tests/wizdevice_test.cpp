// The router proxy and its handler against the simulated router, over real
// multicast on a veth link of a namespace of its own:
//   kda 192.0.2.1 <-> kdb 192.0.2.2 (the router)
#include <QObject>
#include <gtest/gtest.h>
#include <mutex>

#include "setupwiz/app/wizdevice.h"
#include "setupwiz/device/devicefinder.h"
#include "sim/router/wizard/wizardroutersim.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;
using simwizard::CWizardRouterConfig;
using simwizard::CWizardRouterSim;

namespace {

// A page: records the messages it receives, in order.
class RecordingPage : public QObject
{
public:
    struct Seen
    {
        WizMessage message;
        std::string deviceId;
        int error; // 0: none
    };
    // Consumes each CWizDeviceEvent, recording its message, device id and error code, with 0 when
    // the event carries no error. Any other event goes on to QObject.
    bool event(QEvent *event) override
    {
        if (auto *message = dynamic_cast<CWizDeviceEvent *>(event)) {
            seen.push_back({message->GetMessage(), message->GetDeviceId(),
                            message->GetError() ? message->GetError()->GetCode() : 0});
            return true;
        }
        return QObject::event(event);
    }
    // Counts recorded events of one message type; Proxy and WaitFor poll this.
    int Count(WizMessage message) const
    {
        return int(std::count_if(seen.begin(), seen.end(), [&](const Seen &s) { return s.message == message; }));
    }
    std::vector<Seen> seen;
};

// Finds the router's library device once per test.
class Finder : public CDeviceListener
{
public:
    void OnDeviceFound(CDevice *device) override
    {
        // The lock pairs this with Take and Has. Only the first device reported is cloned and
        // kept; later reports are dropped.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_device)
            m_device = device->Clone();
    }
    void OnDeviceDied(CDevice *) override {}
    void OnSearchFinished() override {}
    // Moves the device out, so Has is false afterwards and a second Take returns null.
    std::unique_ptr<CDevice> Take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::move(m_device);
    }
    bool Has()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_device != nullptr;
    }

private:
    std::mutex m_lock;
    std::unique_ptr<CDevice> m_device;
};

class WizDeviceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kda", "kdb"}); }

    void StartRouter(unsigned char version = 12, const char *tpVersion = "4.2.7.1")
    {
        CWizardRouterConfig config;
        config.sAntId = "CPW";
        config.sAddress = "192.0.2.2";
        config.uMdapVersion = version;
        config.sTpVersion = tpVersion;
        m_router = std::make_unique<CWizardRouterSim>(config);
        m_router->SetInfo("IP_MAIN", "192.0.2.2");
        m_router->SetInfo("IPMASK_MAIN", "255.255.255.0");
        m_router->SetInfo("IP_LIST", "192.0.2.2");
        m_router->SetInfo("IPMASK_LIST", "255.255.255.0");
        m_router->SetInfo("DHCP_STATUS", "3");
        m_router->SetInfo("DHCP_CONFIG", "1");
        m_router->SetInfo("_BOARD_SERIAL_NBR", "CPW");
        // After a reboot or reset the router goes silent for this setting. Tests wait for IsSilent
        // to turn false before talking to it again.
        m_router->SetRebootSilence(1500);
        ASSERT_TRUE(m_router->Start());

        // The finder uses 11 for router versions 11 and up and 10 below, so both the default 12
        // and the older 11 get 11.
        m_finder = std::make_unique<CDeviceFinderImpl>(nullptr, version >= 11 ? 11 : 10);
        m_finder->AddListener(&m_found);
        CAdapterInfo adapter(1, "kda", "veth", CMacAddress());
        adapter.AddAddress(CIpAddress("192.0.2.1"));
        m_finder->SetAdapter(adapter);
        m_finder->GetEndpoint().SetAttemptTiming(150, 10);
        m_finder->SetSearchInterval(1);
        m_finder->StartSearch();
        ASSERT_TRUE(kestrel_test::waitFor([&] { return m_found.Has(); }, 10000));
        // Taken once. Tests pass *m_device to OnDeviceFound or to a CWizDevice whenever they need
        // the router again.
        m_device = m_found.Take();
        m_handler.SetListenerPage(&m_page);
        // The callback appends under m_logLock, which the Base64 test also takes before reading
        // m_log.
        m_handler.SetLog([this](const std::string &line) {
            std::lock_guard<std::mutex> lock(m_logLock);
            m_log.push_back(line);
        });
    }

    void TearDown() override
    {
        // The page is detached before the handler drops its devices, and the finder is stopped
        // last.
        m_handler.SetListenerPage(nullptr);
        m_handler.RemoveAll();
        if (m_finder)
            m_finder->StopSearch();
    }

    // The handler's proxy of the router, refreshed.
    std::shared_ptr<CWizDevice> Proxy()
    {
        // Reports the router to the handler, which refreshes it and posts DevNotify. The wait
        // needs only one such event, so it returns at once if one was already seen. The result is
        // null if the handler holds no device named CPW.
        m_handler.OnDeviceFound(*m_device);
        EXPECT_TRUE(kestrel_test::waitFor([&] { return m_page.Count(WizMessage::DevNotify) > 0; }, 10000));
        return m_handler.FindDevice("CPW");
    }

    bool WaitFor(WizMessage message, int count = 1)
    {
        // True once at least count events of that type are recorded, false after 20000 without
        // them.
        return kestrel_test::waitFor([&] { return m_page.Count(message) >= count; }, 20000);
    }

    Finder m_found; // outlives the finder that reports to it
    std::unique_ptr<CWizardRouterSim> m_router;
    std::unique_ptr<CDeviceFinderImpl> m_finder;
    std::unique_ptr<CDevice> m_device;
    // Declared before m_handler, so the page outlives the handler that posts to it.
    RecordingPage m_page;
    CDeviceHandler m_handler;
    std::mutex m_logLock;
    std::vector<std::string> m_log;
};

TEST_F(WizDeviceTest, RefreshReadsTheRouterAndTellsThePage)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    // Exactly one event so far, for CPW and without error.
    EXPECT_EQ(m_page.seen.size(), 1u);
    EXPECT_EQ(m_page.seen[0].deviceId, "CPW");
    EXPECT_EQ(m_page.seen[0].error, 0);
    EXPECT_FALSE(proxy->IsStale());
    EXPECT_EQ(proxy->GetMainAddress().Format(true), "192.0.2.2/24");
    EXPECT_TRUE(proxy->IsDhcpServerActive());
    EXPECT_EQ(proxy->GetDhcpText(), "Server (Auto)");
    EXPECT_EQ(proxy->GetTpVersionNumber(), 42);
    EXPECT_EQ(m_handler.GetDeviceCount(), 1);

    // Found again while idle but not stale: no new refresh.
    const int infos = m_router->CountRequests("INFO");
    m_handler.OnDeviceFound(*m_device);
    proxy->SetStale();
    // SetStale plus an idle proxy makes the same report start a refresh. That sends more INFO
    // requests and a second DevNotify.
    m_handler.OnDeviceFound(*m_device); // stale and idle: refreshed
    ASSERT_TRUE(WaitFor(WizMessage::DevNotify, 2));
    EXPECT_EQ(m_page.Count(WizMessage::DevNotify), 2);
    EXPECT_GT(m_router->CountRequests("INFO"), infos);
}

TEST_F(WizDeviceTest, RebootGoesSilentAndComesBackWithTheLoadedConfiguration)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    m_router->SetFile("user.ini", "CONF_PROVIDER=Example Net\nKR_LAN_IP_ADDR=192.0.2.2\n");
    proxy->ConfigLoad(false, true);
    // Reboot only starts the task; its result arrives later as DevRebootResult.
    ASSERT_TRUE(proxy->Reboot());
    ASSERT_TRUE(WaitFor(WizMessage::DevRebootResult));
    EXPECT_EQ(m_page.seen.back().error, 0);
    EXPECT_TRUE(m_router->IsSilent());
    try {
        // RefreshInfo runs synchronously and throws; against the silent router its code is
        // Communication.
        proxy->RefreshInfo();
        ADD_FAILURE() << "a restarting router answered";
    } catch (const CDeviceException &e) {
        EXPECT_EQ(e.GetCode(), CDeviceException::Communication);
    }
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !m_router->IsSilent(); }, 10000));
    proxy->RefreshInfo();
    // After the restart the router answers with the provider from the user.ini set before the
    // reboot.
    EXPECT_EQ(proxy->GetConfProvider(), "Example Net");
}

TEST_F(WizDeviceTest, ARefusedRebootIsReported)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    // The router's replies to the reboot and reset commands are replaced with refusals. The proxy
    // still returns true and reports each refusal as a result event carrying CommandFailed.
    m_router->SetCliOutput("system reboot", "Reboot not allowed");
    m_router->SetCliOutput("system reset no/yes=yes", "Reset not allowed");
    ASSERT_TRUE(proxy->Reboot());
    ASSERT_TRUE(WaitFor(WizMessage::DevRebootResult));
    EXPECT_EQ(m_page.seen.back().error, CDeviceException::CommandFailed);
    ASSERT_TRUE(proxy->RestoreFactoryDefaults());
    ASSERT_TRUE(WaitFor(WizMessage::DevRestoreFactoryDefaultsResult));
    EXPECT_EQ(m_page.seen.back().error, CDeviceException::CommandFailed);
}

TEST_F(WizDeviceTest, SetConfigurationUploadsThenLoads)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    std::vector<CUploadEntry> uploads(2);
    uploads[0].name = "user.ini";
    uploads[0].data.SetText("CONF_PROVIDER=Example Net\nKR_DHCP_SRV_ACTIVE=0\n");
    uploads[1].name = "logo.bin";
    const unsigned char binary[] = {0, 1, 2, 0xff};
    uploads[1].data.SetData(binary, 4);
    // kind 1 marks the binary entry, whose bytes, including 0 and 0xff, must arrive unchanged.
    uploads[1].kind = 1;
    ASSERT_TRUE(proxy->SetConfig(uploads, true));
    ASSERT_TRUE(WaitFor(WizMessage::DevSetConfigResult));
    EXPECT_EQ(m_page.seen.back().error, 0);
    EXPECT_EQ(m_router->GetFile("user.ini"), QByteArray("CONF_PROVIDER=Example Net\nKR_DHCP_SRV_ACTIVE=0\n"));
    EXPECT_EQ(m_router->GetFile("logo.bin"), QByteArray(reinterpret_cast<const char *>(binary), 4));
    EXPECT_EQ(m_router->GetInfo("CONF_PROVIDER"), "Example Net");
    // KR_DHCP_SRV_ACTIVE=0 in the uploaded user.ini appears as DHCP_STATUS 0 once loaded.
    EXPECT_EQ(m_router->GetInfo("DHCP_STATUS"), "0");
    const auto commands = m_router->GetCliCommands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "language remove all"), commands.end());
    // The load is the last command, after the uploads and the language removal, with load_ip and
    // persistent set.
    EXPECT_EQ(commands.back(), "config load load_ip=yes persistent=yes");
}

TEST_F(WizDeviceTest, WithoutBase64OnlyTheBinaryFilesAreSkipped)
{
    // Router version 11 with TP version 1.0.0: here the proxy skips Base64 transfer and issues no
    // language removal.
    StartRouter(11, "1.0.0");
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    std::vector<CUploadEntry> uploads(3);
    uploads[0].name = "first.bin";
    uploads[0].data.SetText("binary");
    uploads[0].kind = 1;
    uploads[1].name = "user.ini";
    uploads[1].data.SetText("CONF_PROVIDER=Old Router Net\n");
    uploads[2].name = "second.bin";
    uploads[2].data.SetText("more");
    uploads[2].kind = 1;
    // SetConfig still succeeds: each kind 1 entry is skipped with one log line, and the text file
    // is uploaded and loaded.
    ASSERT_TRUE(proxy->SetConfig(uploads, true));
    ASSERT_TRUE(WaitFor(WizMessage::DevSetConfigResult));
    EXPECT_EQ(m_page.seen.back().error, 0);
    EXPECT_FALSE(m_router->HasFile("first.bin"));
    EXPECT_FALSE(m_router->HasFile("second.bin"));
    EXPECT_TRUE(m_router->HasFile("user.ini"));
    EXPECT_EQ(m_router->GetInfo("CONF_PROVIDER"), "Old Router Net");
    const auto commands = m_router->GetCliCommands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "language remove all"), commands.end())
        << "template 1.0 has no languages to remove";
    // Locked because the handler's log callback appends under the same mutex.
    std::lock_guard<std::mutex> lock(m_logLock);
    EXPECT_EQ(m_log, (std::vector<std::string>{"SetConfig: skipped first.bin (no Base64 transfer)\r\n",
                                                "SetConfig: skipped second.bin (no Base64 transfer)\r\n"}));
}

TEST_F(WizDeviceTest, SetAddressInTheSameNetworkChangesOnlyTheAddress)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    m_router->ClearRequests();
    ASSERT_TRUE(proxy->SetAddress(CIpAddress("192.0.2.20/24"), true));
    ASSERT_TRUE(WaitFor(WizMessage::DevSetAddressResult));
    EXPECT_EQ(m_page.seen.back().error, 0);
    const auto commands = m_router->GetCliCommands();
    // The new address is added before the old one is deleted, and then the LAN address and mask
    // are stored in the environment. Exactly these four commands are sent.
    EXPECT_EQ(commands, (QList<QByteArray>{"ip apadd addr=192.0.2.20 netmask=255.255.255.0 intf=eth0 type=1",
                                           "ip apdelete addr=192.0.2.2",
                                           "env set var=KR_LAN_IP_ADDR value=192.0.2.20",
                                           "env set var=KR_LAN_NET_MASK value=255.255.255.0"}));
    EXPECT_EQ(m_router->GetInfo("IP_MAIN"), "192.0.2.20");
}

TEST_F(WizDeviceTest, SetAddressInAnotherNetworkMovesThePool)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    m_router->ClearRequests();
    ASSERT_TRUE(proxy->SetAddress(CIpAddress("203.0.113.1/24"), true));
    ASSERT_TRUE(WaitFor(WizMessage::DevSetAddressResult));
    EXPECT_EQ(m_page.seen.back().error, 0);
    const auto commands = m_router->GetCliCommands();
    // Eight commands in all; only the last four are checked.
    ASSERT_EQ(commands.size(), 8);
    EXPECT_EQ(commands[4], "dhcp server lease flush pool=LAN_private");
    EXPECT_EQ(commands[5],
              "dhcp server pool config name=LAN_private poolstart=203.0.113.1 poolend=203.0.113.254 netmask=255.255.255.0");
    EXPECT_EQ(commands[6], "dhcp server start");
    EXPECT_EQ(commands[7], "config save");
}

TEST_F(WizDeviceTest, MessagesReachThePageInTheOrderOfTheTasks)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    proxy->SetStale();
    // Refresh on a stale proxy starts a refresh task, whose DevNotify is the second in the
    // expected order.
    ASSERT_TRUE(proxy->Refresh());
    // Each starter waits for the task before it.
    ASSERT_TRUE(proxy->SetAddress(CIpAddress("192.0.2.2/24"), false));
    ASSERT_TRUE(proxy->Reboot());
    ASSERT_TRUE(WaitFor(WizMessage::DevRebootResult));
    std::vector<WizMessage> order;
    for (const auto &seen : m_page.seen)
        order.push_back(seen.message);
    // The first DevNotify comes from Proxy and the second from Refresh. The address and reboot
    // results follow in the order the tasks were started.
    EXPECT_EQ(order, (std::vector<WizMessage>{WizMessage::DevNotify, WizMessage::DevNotify,
                                              WizMessage::DevSetAddressResult, WizMessage::DevRebootResult}));
    // WizMessageType values compare equal for the same message and differ for different ones.
    EXPECT_EQ(WizMessageType(WizMessage::DevNotify), WizMessageType(WizMessage::DevNotify));
    EXPECT_NE(WizMessageType(WizMessage::DevNotify), WizMessageType(WizMessage::DevRemove));
}

TEST_F(WizDeviceTest, APageKeepsUsingALostDevice)
{
    StartRouter();
    auto held = Proxy();
    ASSERT_TRUE(held);
    m_handler.SetActiveDevice(held.get());
    EXPECT_EQ(m_handler.GetActiveDevice(), held);
    // Losing the device clears the active device, removes it from the handler and posts DevRemove.
    m_handler.OnDeviceDied("CPW");
    EXPECT_EQ(m_handler.GetActiveDevice(), nullptr);
    EXPECT_EQ(m_handler.GetDeviceCount(), 0);
    ASSERT_TRUE(WaitFor(WizMessage::DevRemove));
    m_handler.RemoveAll(); // the proxy lives on with the page
    held->SetStale();
    // The held proxy still answers from data read earlier, and it can refresh the router on its
    // own.
    EXPECT_EQ(held->GetDhcpText(), "Server (Auto)");
    ASSERT_TRUE(held->Refresh());
    // WaitIdle waits for the refresh to end, here within 10000.
    EXPECT_TRUE(held->WaitIdle(10000));
    held.reset();

    // Without a page no message is made.
    m_handler.SetListenerPage(nullptr);
    const size_t before = m_page.seen.size();
    // With no listener page the handler still creates and refreshes a proxy, but no event reaches
    // m_page.
    m_handler.OnDeviceFound(*m_device);
    auto proxy = m_handler.FindDevice("CPW");
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->WaitIdle(10000));
    // Posted events are delivered here, so any event made would be counted before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_page.seen.size(), before);
}

} // namespace

namespace {

TEST_F(WizDeviceTest, PasswordAndFactoryResetChangeWhatTheRouterAsks)
{
    StartRouter();
    auto proxy = Proxy();
    ASSERT_TRUE(proxy);
    m_router->SetInfo("CONF_PROVIDER", "Changed Net");
    // The old password is given as empty. Afterwards the proxy reports password protection and the
    // router holds "n3w".
    proxy->SystemSetPassword("", "n3w");
    EXPECT_TRUE(proxy->IsPasswordProtected());
    EXPECT_EQ(m_router->GetPassword(), "n3w");
    // The router now asks for it.
    CWizDevice stranger(*m_device);
    try {
        stranger.RefreshInfo();
        ADD_FAILURE() << "answered without the password";
    } catch (const CDeviceException &e) {
        // Without the password the router refuses with Authentication.
        EXPECT_EQ(e.GetCode(), CDeviceException::Authentication);
    }
    // The proxy logs in with the new password before asking for the reset.
    proxy->Login("", "n3w");
    ASSERT_TRUE(proxy->RestoreFactoryDefaults());
    ASSERT_TRUE(WaitFor(WizMessage::DevRestoreFactoryDefaultsResult));
    EXPECT_EQ(m_page.seen.back().error, 0);
    // The factory reset clears the router's password and, once the router speaks again, the
    // provider set earlier.
    EXPECT_EQ(m_router->GetPassword(), "");
    ASSERT_TRUE(kestrel_test::waitFor([&] { return !m_router->IsSilent(); }, 10000));
    EXPECT_EQ(m_router->GetInfo("CONF_PROVIDER"), "") << "INFO as the router started";
    // With the password gone, the stranger is answered without logging in.
    stranger.RefreshInfo();
    EXPECT_EQ(stranger.GetMainIpAddress(), "192.0.2.2");
}

} // namespace
