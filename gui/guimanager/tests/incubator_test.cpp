// The device incubator: controllers, the device list and each device's state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tests/fake_ngui.h"
#include "gui/guimanager/tests/discovery.h"
#include "gui/guimanager/tuvodeviceincubator.h"
#include "tests/support/mutate.h"

using gui_test::answer;
using gui_test::countAnswer;
using gui_test::discoverAnswer;
using gui_test::FakeNgui;

namespace {

const QString s_sLan0 = "Dc.HostDevice.LANDevice.0.DiscoverService";
const QString s_sLan1 = "Dc.HostDevice.LANDevice.1.DiscoverService";
const QString s_sLanCount = "Dc.HostDevice.LANDevice.NumberOfEntries";
const QString s_sUsbCount = "Dc.HostDevice.USBDevice.NumberOfEntries";

struct DecisionCase
{
    const char *pszFlags;
    const char *pszState;
};

class DecisionTable : public ::testing::TestWithParam<DecisionCase>
{
};

TEST_P(DecisionTable, GivesTheStateOfTheFirstMatchingRow)
{
    EXPECT_EQ(CTuvoDeviceIncubatorDevice::decide(GetParam().pszFlags), GetParam().pszState);
}

INSTANTIATE_TEST_SUITE_P(Flags, DecisionTable,
                         ::testing::Values(DecisionCase{"1|0|0|0|0|0", "password_protected"},
                                           DecisionCase{"1|0|0|1|1|1", "password_protected"},
                                           DecisionCase{"1|0|1|0|1|1", "disconnected"},
                                           DecisionCase{"1|0|1|1|0|1", "connected"},
                                           DecisionCase{"1|0|1|1|1|0", "ppp_disconnected"},
                                           DecisionCase{"1|0|1|1|1|1", "ppp_connected"},
                                           DecisionCase{"1|1|1|1|1|1", "not_connected"},
                                           DecisionCase{"0|0|1|1|0|0", "not_connected"},
                                           DecisionCase{"1|0|1", "not_connected"}));

class IncubatorTest : public ::testing::Test
{
protected:
    IncubatorTest() { m_Ngui.setClient(&m_Proxy); }
    ~IncubatorTest() override
    {
        m_pIncubator.reset();
        QCoreApplication::sendPostedEvents();
    }
    void start() { m_pIncubator = std::make_unique<CTuvoDeviceIncubator>("9", &m_Ngui); }
    QString list() const { return m_Ngui.value("Gui.Device.List"); }
    QString state(const char *pszSerial) const
    {
        return m_Ngui.value(QStringLiteral("Gui.Device.") + pszSerial + ".State");
    }
    std::vector<QString> controllerNames() const
    {
        std::vector<QString> names;
        for (const auto &rpController : m_pIncubator->controllers())
            names.push_back(rpController->name());
        return names;
    }
    // A KR240 on LAN0 that the incubator lists.
    void oneRouter(const char *pszSerial = "A1")
    {
        m_Ngui.poll(s_sLanCount, countAnswer("1"));
        start();
        m_Ngui.poll(s_sLan0, discoverAnswer({{"KR240", pszSerial}}));
    }
    QString router(const char *pszLeaf) const { return QStringLiteral("Dc.KR240.A1.") + pszLeaf; }

    FakeNgui m_Ngui;
    gui_test::FakeDcProxy m_Proxy;
    std::unique_ptr<CTuvoDeviceIncubator> m_pIncubator;
};

TEST_F(IncubatorTest, UsbControllersComeFromTheFirstCountOnly)
{
    start();
    m_Ngui.poll(s_sUsbCount, countAnswer("2"));
    EXPECT_EQ(controllerNames(), (std::vector<QString>{"USB0", "USB1"}));
    EXPECT_EQ(m_Ngui.outsideRefs("Dc.HostDevice.USBDevice.1.DiscoverService"), 1);
    m_Ngui.poll(s_sUsbCount, countAnswer("3"));
    EXPECT_EQ(controllerNames().size(), 2u);
}

TEST_F(IncubatorTest, LanControllersGrowWithTheCountAndNeverRepeat)
{
    start();
    m_Ngui.poll(s_sLanCount, CTuvoDcXMLInterfaceDefinitions::s_sFaultClient);
    EXPECT_TRUE(controllerNames().empty());
    m_Ngui.poll(s_sLanCount, countAnswer("1"));
    m_Ngui.poll(s_sLanCount, countAnswer("3"));
    EXPECT_EQ(controllerNames(), (std::vector<QString>{"LAN0", "LAN1", "LAN2"}));
    m_Ngui.poll(s_sLanCount, countAnswer("1"));
    m_Ngui.poll(s_sLanCount, countAnswer("3"));
    m_Ngui.poll(s_sLanCount, countAnswer("many"));
    EXPECT_EQ(controllerNames().size(), 3u);
}

TEST_F(IncubatorTest, TheListIsSortedAndSkipsUnusableEntries)
{
    m_Ngui.poll(s_sLanCount, countAnswer("1"));
    start();
    EXPECT_EQ(list(), "<device_list></device_list>");
    m_Ngui.poll(s_sLan0, discoverAnswer({{"KR240", "B2"},
                                        {"KR380", "A1"},
                                        {"&lt;unknown/&gt;", "C3"},
                                        {"", "C4"},
                                        {"KR240", ""},
                                        {"KR240", "&lt;unknown/&gt;"},
                                        {"KR240", "x.Type"},
                                        {"KR240", "..%2Fa/b"},
                                        {"KR240", "a\\b"},
                                        {"KR240", "tab&#9;x"},
                                        {"KR240", "&lt;i&gt;&amp;"}}));
    EXPECT_EQ(list(), "<device_list><device>&lt;i&gt;&amp;</device><device>A1</device><device>B2</device></device_list>");
    EXPECT_EQ(m_Ngui.value("Gui.Device.A1.Type"), "KR380");
    EXPECT_EQ(m_Ngui.value("Gui.Device.A1.Itfc"), "LAN");
    EXPECT_EQ(m_Ngui.value("Gui.Device.x.Type.Type"), "<unknown/>");
}

TEST_F(IncubatorTest, ARouterMovingFromLan0ToLan1StaysListedOnce)
{
    m_Ngui.poll(s_sLanCount, countAnswer("2"));
    start();
    m_Ngui.poll(s_sLan0, discoverAnswer({{"KR240", "A1"}}));
    m_Ngui.poll(s_sLan1, discoverAnswer({{"KR240", "A1"}}));
    EXPECT_EQ(list(), "<device_list><device>A1</device></device_list>");
    m_Ngui.poll(s_sLan0, discoverAnswer({}));
    EXPECT_EQ(list(), "<device_list><device>A1</device></device_list>");
    m_Ngui.poll(s_sLan1, discoverAnswer({}));
    EXPECT_EQ(list(), "<device_list></device_list>");
    EXPECT_EQ(state("A1"), "not_connected");
}

TEST_F(IncubatorTest, AUsbModemCountsAsGrantedAndFollowsItsLink)
{
    m_Ngui.poll(s_sUsbCount, countAnswer("1"));
    start();
    m_Ngui.poll("Dc.HostDevice.USBDevice.0.DiscoverService", discoverAnswer({{"KRUSB", "M9"}}));
    EXPECT_EQ(m_Ngui.value("Gui.Device.M9.Type"), "KRUSB");
    EXPECT_EQ(m_Ngui.value("Gui.Device.M9.Itfc"), "USB");
    EXPECT_EQ(state("M9"), "disconnected");
    m_Ngui.poll("Dc.KR120.M9.WANDevice.WANCommonInterfaceConfig.PhysicalLinkStatus", answer("PhysicalLinkStatus", "Up"));
    m_Ngui.poll("Dc.KR120.M9.Layer3Forwarding.DefaultConnectionService",
                answer("DefaultConnectionService", "WANDevice.WANConnectionDevice.0.WANIPConnection.0"));
    EXPECT_EQ(state("M9"), "connected");
}

TEST_F(IncubatorTest, ARoutersStateFollowsAccessLinkAndConnection)
{
    oneRouter();
    EXPECT_EQ(state("A1"), "not_connected");
    m_Ngui.poll(router("Authentication.Access"), answer("Access", "FALSE"));
    EXPECT_EQ(state("A1"), "password_protected");
    m_Ngui.poll(router("Authentication.Access"), answer("Access", "TRUE"));
    EXPECT_EQ(state("A1"), "disconnected");
    m_Ngui.poll(router("WANDevice.WANCommonInterfaceConfig.PhysicalLinkStatus"), answer("PhysicalLinkStatus", "Up"));
    m_Ngui.poll(router("Layer3Forwarding.DefaultConnectionService"), answer("DefaultConnectionService", "<unknown/>"));
    EXPECT_EQ(state("A1"), "disconnected");
    m_Ngui.poll(router("Layer3Forwarding.DefaultConnectionService"),
                answer("DefaultConnectionService", "WANDevice.WANConnectionDevice.0.WANIPConnection.0"));
    EXPECT_EQ(state("A1"), "connected");
    m_Ngui.poll(router("Layer3Forwarding.DefaultConnectionService"),
                answer("DefaultConnectionService", "WANDevice.WANConnectionDevice.0.WANPPPConnection.0"));
    EXPECT_EQ(state("A1"), "ppp_disconnected");
    m_Ngui.poll(router("WANDevice.WANConnectionDevice.0.WANPPPConnection.0.ConnectionStatus"),
                answer("ConnectionStatus", "Connected"));
    EXPECT_EQ(state("A1"), "ppp_connected");
    m_Ngui.poll(router("WANDevice.WANCommonInterfaceConfig.PhysicalLinkStatus"),
                answer("PhysicalLinkStatus", "Down"));
    EXPECT_EQ(state("A1"), "disconnected");
    EXPECT_EQ(m_Ngui.outsideRefs(router("WANDevice.WANConnectionDevice.0.WANPPPConnection.0.ConnectionStatus")), 0);
    m_Ngui.poll(s_sLan0, discoverAnswer({}));
    EXPECT_EQ(state("A1"), "not_connected");
    EXPECT_EQ(m_Ngui.outsideRefs(router("Authentication.Access")), 0);
    EXPECT_EQ(m_Ngui.outsideRefs(router("WANDevice.WANCommonInterfaceConfig.PhysicalLinkStatus")), 0);

    // Each change was written once, and only changes were written.
    EXPECT_EQ(m_Ngui.writesTo("Gui.Device.A1.State"),
              (std::vector<QString>{"not_connected", "password_protected", "disconnected", "connected",
                                    "ppp_disconnected", "ppp_connected", "disconnected", "not_connected"}));
}

TEST_F(IncubatorTest, UnknownAccessLogsInWithTheSavedCredentials)
{
    m_Ngui.set("Settings.PasswordList.A1", "admin\tpw");
    std::atomic<bool> bGranted{false};
    m_Proxy.setGet([&](const QString &) { return answer("Access", bGranted ? "TRUE" : "UnknownAccess"); });
    oneRouter();
    m_Ngui.poll(router("Authentication.Access"), answer("Access", "UnknownAccess"));
    const QDeadlineTimer deadline(10000);
    while (m_Proxy.setCalls().size() < 2 && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_EQ(m_Proxy.setCalls().mid(0, 2), (QStringList{"Dc.KR240.A1.Authentication.UserInfo.UserName=admin",
                                                         "Dc.KR240.A1.Authentication.UserInfo.Password=pw"}));
    bGranted = true;
    // The thread ends with its done event; the device then drops it.
    while (!deadline.hasExpired() && m_Proxy.getCount() < 3)
        QThread::msleep(5);
    QThread::msleep(50);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(state("A1"), "not_connected"); // the verdict comes through the access element
    m_Ngui.poll(router("Authentication.Access"), answer("Access", "TRUE"));
    EXPECT_EQ(state("A1"), "disconnected");
}

TEST_F(IncubatorTest, AnIncubatorThatGoesStopsItsLoginFirst)
{
    m_Proxy.setGet([](const QString &) { return answer("Access", "UnknownAccess"); });
    oneRouter();
    m_Ngui.poll(router("Authentication.Access"), answer("Access", "UnknownAccess"));
    const QDeadlineTimer deadline(10000);
    while (m_Proxy.setCalls().isEmpty() && !deadline.hasExpired())
        QThread::msleep(5);
    m_pIncubator.reset(); // waits for the thread; nothing is posted to the freed device
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Device.List"), 0);
}

TEST_F(IncubatorTest, MutatedDiscoveryAnswersNeverListAnUnusableSerial)
{
    m_Ngui.poll(s_sLanCount, countAnswer("1"));
    start();
    const QByteArray seed = discoverAnswer({{"KR240", "A1"}, {"KR380", "B2"}}).toUtf8();
    // Any damage, and hostile characters put into the texts.
    kestrel_test::Mutator anyEdit(4711, kestrel_test::Mutator::tokens("<", ">", "</DataNode>",
                                                                      "<DataElementID>0</DataElementID>"));
    kestrel_test::Mutator hostile(
        815, kestrel_test::Mutator::tokens(".", "/", "\\", "&#1;", "&#x7f;", "&amp;", "&lt;x&gt;", " "));
    // Into the first entry's serial number only: "A1" stands between these.
    const int iSerial = seed.indexOf(">A1<") + 1;
    hostile.setEdits(kestrel_test::Mutator::InsertToken).setMaxEdits(2).setWindow(iSerial, iSerial + 3);
    int iListed = 0;
    for (int round = 0; round < 4000; ++round) {
        kestrel_test::Mutator &rMutate = round % 2 ? hostile : anyEdit;
        m_Ngui.poll(s_sLan0, QString::fromUtf8(rMutate(seed)));
        QStringList serials;
        ASSERT_TRUE(parseDeviceListXml(list(), serials)) << round;
        iListed += serials.isEmpty() ? 0 : 1;
        for (const QString &rsSerial : serials) {
            ASSERT_TRUE(isUsableSerial(rsSerial)) << round << " " << rsSerial.toStdString();
            ASSERT_NE(m_Ngui.value("Gui.Device." + rsSerial + ".Type"), "<unknown/>") << round;
        }
    }
    EXPECT_GT(iListed, 500); // the loop reaches the list, not only the parser
}

} // namespace
