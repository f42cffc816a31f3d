// The refresh triggers with the diagnostic tool's own repository classes,
// handed to the plug-in through tuvosystray as the main program hands them
// over: two simulated routers on a real wire (the PC on kra 192.0.2.1, the
// routers on krb 192.0.2.2), and the descriptions each serves counted.
#include <QLibrary>
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcIGDSupport/tests/igd_test_support.h"
#include "TuvoDc/TuvoDcKR240Support/tuvodckr240plug.h"
#include "ngui/tuvoguiitfc.h"
#include "ngui/tuvonguiitfc.h"
#include "ngui/tuvonguirepository.h"
#include "sim/router/mdap/mdaprouter.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

using igd_test::TreeClient;

namespace {

// Both simulated routers answer on this group and address at port 3235. They differ only in ID.
const QHostAddress kGroup(QStringLiteral("224.0.0.103"));
const QHostAddress kRouter(QStringLiteral("192.0.2.2"));
const QString A = QStringLiteral("CPA0000001");
const QString B = QStringLiteral("CPB0000001");

// The interface object over a "Gui." and a polled "Dc." repository.
class Ngui : public CTuvoNguiItfc
{
public:
    Ngui() : CTuvoNguiItfc(nullptr) {}
    // The repository whose prefix owns the name supplies the element. A name with neither prefix
    // gives nullptr.
    CTuvoNguiDataElement *findDataElement(const QString &rsName) override
    {
        for (CTuvoNguiRepository *pRepository : std::initializer_list<CTuvoNguiRepository *>{&gui, &dc})
            if (pRepository->owns(rsName))
                return pRepository->getElement(rsName);
        return nullptr;
    }
    // Gives back the one reference taken for each Write, and so ends each written element.
    ~Ngui() override
    {
        for (CTuvoNguiDataElement *pElement : qAsConst(m_Held))
            pElement->release();
    }
    // Sets a value as a widget would (Gui.) or as a poll brings it (Dc.). The
    // element is held, as the widgets that show it hold it: its last release ends it.
    void Write(const QString &rsName, const QString &rsValue)
    {
        CTuvoNguiDataElement *pElement = findDataElement(rsName);
        ASSERT_NE(pElement, nullptr);
        m_Held << pElement;
        // Dc. values arrive with updateValue, as a poll brings them. Gui. values arrive with
        // setValue, as a widget sets them.
        if (rsName.startsWith("Dc."))
            pElement->updateValue(rsValue);
        else
            pElement->setValue(rsValue);
    }
    QList<CTuvoNguiDataElement *> m_Held;
    CTuvoNguiRepository gui{QStringLiteral("Gui.")};
    // The polled repository's callback returns nullptr. Its values in these tests come through
    // Write.
    CTuvoNguiRepPolled dc{QStringLiteral("Dc."), [] { return nullptr; }};
};

class KR240Repositories : public kestrel_test::TempRootTest
{
protected:
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kra", "krb"}); }
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        systray.setFileName(SYSTRAY_MODULE);
        ASSERT_TRUE(systray.load());
        // The main program's path is followed: the GUI instance is resolved from the systray
        // library and given this Ngui. The plug reaches the repositories through it.
        auto getInstance = reinterpret_cast<TuvoGetGuiInstanceFn>(systray.resolve("getGuiInstance"));
        ASSERT_NE(getInstance, nullptr);
        getInstance()->setNgui(&ngui);
        for (const QString &sID : {A, B}) {
            MdapRouterSim::Identity id;
            id.antId = sID;
            id.antName = QStringLiteral("Kestrel 240");
            routers.push_back(std::make_unique<MdapRouterSim>(id));
            ASSERT_TRUE(routers.back()->start(3235, kGroup, {kRouter}));
        }
        // The plug is added under root "Dc", so the client addresses it as "KR240.<ID>...".
        plug = std::make_unique<CTuvoDcKR240Plug>();
        root.AddChild(*plug);
        client = std::make_unique<TreeClient>(root);
        // Each router is requested and awaited for up to 15 s, then logged in. Its Access result
        // is not checked here.
        for (const QString &sID : {A, B}) {
            plug->RequestDevice(sID);
            ASSERT_TRUE(kestrel_test::waitFor([&] { return plug->ChildPresent(sID); }, 15000));
            EXPECT_TRUE(client->SetValue("KR240." + sID + ".Authentication.UserInfo.UserName", "admin"));
            EXPECT_TRUE(client->SetValue("KR240." + sID + ".Authentication.UserInfo.Password", "any"));
        }
        // One full read before any test, so each router has served its description once. The tests
        // start from {1, 1}.
        client->GetAll("KR240");
    }
    void TearDown() override
    {
        // The client goes first, then the plug is taken out of the tree before it is destroyed.
        // The routers stop after that, and the GUI instance is destroyed last.
        client.reset();
        root.RemoveAllChildren();
        plug.reset();
        routers.clear();
        if (auto destroy = reinterpret_cast<TuvoDestroyGuiInstanceFn>(systray.resolve("destroyGuiInstance")))
            destroy();
    }
    // Descriptions served by each router so far, after one more request for the whole plug.
    QList<int> ServedAfterARequest()
    {
        // A router's served count grows only when the read follows a refresh of that router.
        client->GetAll("KR240");
        return {routers[0]->gateway().descriptionsServed(), routers[1]->gateway().descriptionsServed()};
    }

    QLibrary systray;
    Ngui ngui;
    CTuvoDcDataNode root{QStringLiteral("Dc")};
    std::vector<std::unique_ptr<MdapRouterSim>> routers;
    std::unique_ptr<CTuvoDcKR240Plug> plug;
    std::unique_ptr<TreeClient> client;
};

} // namespace

TEST_F(KR240Repositories, StateChangesRefreshTheActiveRouterWithAllOthersAlone)
{
    EXPECT_EQ(ServedAfterARequest(), (QList<int>{1, 1})) << "each description read once";
    // A is made active first. B's state change then raises only B, from 1 to 2. A's state change
    // refreshes both, to {2, 3}.
    ngui.Write("Gui.Device.Active", A);
    ngui.Write("Gui.Device." + B + ".State", "connected");
    EXPECT_EQ(ServedAfterARequest(), (QList<int>{1, 2})) << "another router's state refreshes only it";
    ngui.Write("Gui.Device." + A + ".State", "connected");
    EXPECT_EQ(ServedAfterARequest(), (QList<int>{2, 3})) << "the active router's state refreshes all";
}

TEST_F(KR240Repositories, AChangedDescriptionIsFetchedWhenThePollSaysSo)
{
    const QString sFlag = "KR240." + A + ".WANDevice.WANCommonInterfaceConfig.DDDUpdated";
    const QString sCount = "KR240." + A + ".WANDevice.WANConnectionDevice.0.WANPPPConnection.NumberOfEntries";
    // Before the change, the description lists one PPP connection.
    EXPECT_EQ(client->GetValue(sCount), "1");
    // The flag's current answer, "0", is fed in as a poll would be. The following check shows that
    // this refreshes nothing.
    ngui.Write("Dc." + sFlag, client->Request("<GetDataElement><DataElementID>" + sFlag +
                                              "</DataElementID></GetDataElement>"));
    EXPECT_EQ(ServedAfterARequest(), (QList<int>{1, 1})) << "DDDUpdated 0 refreshes nothing";

    // After the description changes, the flag reads 1. Feeding that answer refreshes A only: the
    // PPP connections become 2, while B's served count stays 1.
    routers[0]->gateway().changeDescription();
    const QString sAnswer =
        client->Request("<GetDataElement><DataElementID>" + sFlag + "</DataElementID></GetDataElement>");
    ASSERT_TRUE(sAnswer.contains("<DataValue>1</DataValue>")) << sAnswer.toStdString();
    ngui.Write("Dc." + sFlag, sAnswer);
    EXPECT_EQ(client->GetValue(sCount), "2") << "the changed description was read";
    EXPECT_EQ(routers[1]->gateway().descriptionsServed(), 1);
}
