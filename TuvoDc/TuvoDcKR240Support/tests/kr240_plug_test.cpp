// The plug "KR240" without a router on the wire: which found routers get a
// package, the requests still pending and the finder's interval, the
// refresh triggers of the diagnostic tool's repositories, and the default
// connection service taken from a description. In a namespace of its own, as
// the finder multicasts its searches.
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <map>

#include "TuvoDc/TuvoDcKR240Support/tuvodckr240plug.h"
#include "lib/business/kestreldevfinderex.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {

// Builds the found-router record that the finder's DeviceFound takes, from a name and an ID.
CKestrelDev Router(const QString &rsName, const QString &rsID)
{
    return CKestrelDev(rsName, rsID, true);
}

// An interface object over a handful of repository elements.
class Repositories : public CTuvoNguiItfc
{
public:
    Repositories() : CTuvoNguiItfc(nullptr) {}
    // Each element holds one reference from Add, and the destructor gives that one back. The last
    // test checks the counts against this: 1 while only Repositories holds an element.
    ~Repositories() override
    {
        for (auto &e : m_Elements)
            e.second->release();
    }
    // A successful lookup adds a reference for the caller, who must release it. Unknown names give
    // nullptr with no count change.
    CTuvoNguiDataElement *findDataElement(const QString &rsName) override
    {
        const auto it = m_Elements.find(rsName);
        if (it == m_Elements.end())
            return nullptr;
        it->second->addRef();
        return it->second;
    }
    // The element's name within its repository: the full name without its prefix.
    CTuvoNguiDataElement &Add(const QString &rsFullName, const QString &rsValue = QString())
    {
        // The prefix before the first dot is dropped, so "Gui.Device.Active" becomes an element
        // named "Device.Active". The map keeps the full name as its key.
        auto *pElement = new CTuvoNguiDataElement(rsFullName.section(QLatin1Char('.'), 1), rsValue, nullptr);
        m_Elements[rsFullName] = pElement;
        return *pElement;
    }
    // Uses at(), so an unknown name throws std::out_of_range instead of inserting a null element.
    CTuvoNguiDataElement &operator[](const QString &rsFullName) { return *m_Elements.at(rsFullName); }

private:
    std::map<QString, CTuvoNguiDataElement *> m_Elements;
};

// The plug takes its interface object through a plain function. That is why this pointer is
// global, and TestNgui returns nullptr while it is unset.
Repositories *s_pRepositories = nullptr;
CTuvoNguiItfc *TestNgui()
{
    return s_pRepositories;
}

class KR240Plug : public ::testing::Test
{
protected:
    void SetUp() override { SetKR240NguiItfcSource(&TestNgui); }
    // The source and the pointer are cleared after each test, so no later test reaches a
    // Repositories object that has been destroyed.
    void TearDown() override
    {
        SetKR240NguiItfcSource(nullptr);
        s_pRepositories = nullptr;
    }
    bool Has(const QString &rsID) { return plug.ChildPresent(rsID); }
    CTuvoDcKR240DeviceFinder &Finder() { return plug.GetBuilder().GetFinder(); }

    CTuvoDcKR240Plug plug;
};

} // namespace

TEST_F(KR240Plug, OnlyRoutersOfTheFamiliesGetAPackageEachOnce)
{
    // Counts KR240DeviceFound emissions, which happen only for routers that get a new package.
    QSignalSpy found(&Finder(), &CTuvoDcKR240DeviceFinder::KR240DeviceFound);
    struct Case { QString sName; QString sID; bool bPackage; };
    // The five finds give 2 signals and 2 children. The repeated ID adds nothing. The other name
    // and the lower-case name get no package.
    const Case cases[] = {
        {"Kestrel 240", "CP0000000240", true},
        {"Kestrel 380", "CP0000000380", true},
        {"Kestrel 240", "CP0000000240", false},  // found again after the search restarted
        {"Office router", "CP0000000999", false},
        {"kestrel 240", "CP0000000998", false},  // the family names are matched with case
    };
    for (const Case &c : cases)
        Finder().DeviceFound(Router(c.sName, c.sID));
    EXPECT_EQ(found.count(), 2);
    EXPECT_TRUE(Has("CP0000000240"));
    EXPECT_TRUE(Has("CP0000000380"));
    EXPECT_FALSE(Has("CP0000000999"));
    EXPECT_FALSE(Has("CP0000000998"));
    EXPECT_EQ(plug.GetChildCount(), 2);
}

TEST_F(KR240Plug, RequestsArePendingUntilTheirRouterIsFoundOrRefused)
{
    CTuvoDcKR240DataTreeBuilder &rBuilder = plug.GetBuilder();
    // The pending count is static and shared by every builder. Each check is therefore made
    // relative to its value before this test.
    const int iBefore = CTuvoDcKR240DataTreeBuilder::GetPendingCount();
    rBuilder.RequestDevice("CPA");
    rBuilder.RequestDevice("CPA");  // asked twice before it is found
    EXPECT_EQ(CTuvoDcKR240DataTreeBuilder::GetPendingCount(), iBefore + 1);
    EXPECT_TRUE(Finder().IsActive());
    // While any request is pending, the finder searches every 1000 ms.
    EXPECT_EQ(Finder().GetInterval(), 1000);

    // Finding the requested router clears it from both the pending count and the builder's
    // requested list. With nothing left pending, the interval becomes 5000.
    Finder().DeviceFound(Router("Kestrel 240", "CPA"));
    EXPECT_EQ(CTuvoDcKR240DataTreeBuilder::GetPendingCount(), iBefore);
    EXPECT_TRUE(rBuilder.GetRequested().isEmpty());
    EXPECT_EQ(Finder().GetInterval(), 5000) << "nothing pending: the search slows down";
    EXPECT_TRUE(Finder().IsActive());

    // A request for a router that already has a package adds nothing pending and leaves the
    // interval at 5000.
    rBuilder.RequestDevice("CPA");  // its package is there
    EXPECT_EQ(Finder().GetInterval(), 5000);
    EXPECT_EQ(CTuvoDcKR240DataTreeBuilder::GetPendingCount(), iBefore);

    rBuilder.RequestDevice("CPB");
    EXPECT_EQ(Finder().GetInterval(), 1000) << "a new request searches every second again";
    // A router found under a requested ID but with a name outside the families gets no package.
    // Its request is still dropped.
    Finder().DeviceFound(Router("Office router", "CPB"));
    EXPECT_EQ(CTuvoDcKR240DataTreeBuilder::GetPendingCount(), iBefore) << "a refused router is no longer waited for";
    EXPECT_EQ(Finder().GetInterval(), 5000);

    // After the earlier interval changes, Stop must still stop the underlying finder, and Start
    // must set it searching again.
    Finder().Stop();
    EXPECT_FALSE(Finder().IsActive()) << "a restarted finder still stops";
    EXPECT_EQ(Finder().GetKestrelDeviceFinder().searchState(), CKestrelDevFinder::Stopped);
    Finder().Start();
    EXPECT_EQ(Finder().GetKestrelDeviceFinder().searchState(), CKestrelDevFinder::Searching);
}

TEST_F(KR240Plug, RepositoryChangesRefreshTheRightRouters)
{
    // IDs that hold the words the names are built of.
    const QStringList ids{"CPDevice", "State", "KR240"};
    // Each router's Gui state element and Dc flag element are added before that router is found.
    // The last test shows the plug taking a reference to both when the package is made.
    Repositories repositories;
    s_pRepositories = &repositories;
    // "CPDevice" is the active router, so a change of its state must refresh every router.
    repositories.Add("Gui.Device.Active", "CPDevice");
    for (const QString &sID : ids) {
        repositories.Add("Gui.Device." + sID + ".State");
        repositories.Add("Dc.KR240." + sID + ".WANDevice.WANCommonInterfaceConfig.DDDUpdated");
        Finder().DeviceFound(Router("Kestrel 240", sID));
    }
    // Marks every package visited, runs the change, and returns the IDs whose mark was cleared,
    // that is, the routers the change refreshed.
    auto refreshed = [&](std::function<void()> change) {
        for (const QString &sID : ids) {
            CTuvoDcDataElement *pPackage = nullptr;
            plug.GetChild(sID, pPackage);
            pPackage->SetVisited();  // a refresh clears it
        }
        change();
        QStringList out;
        for (const QString &sID : ids) {
            CTuvoDcDataElement *pPackage = nullptr;
            plug.GetChild(sID, pPackage);
            if (!pPackage->IsVisited())
                out << sID;
        }
        return out;
    };
    const QString dd = ".WANDevice.WANCommonInterfaceConfig.DDDUpdated";
    // Wraps a value in the GetDataElementResponse form that the Dc flag element carries.
    auto answer = [](const QString &rsValue) {
        return "<GetDataElementResponse><Parameter><DataElementID>DDDUpdated</DataElementID><DataValue>" + rsValue +
               "</DataValue></Parameter></GetDataElementResponse>";
    };
    EXPECT_EQ(refreshed([&] { repositories["Gui.Device.CPDevice.State"].setValue("connected"); }), ids)
        << "the active router's state refreshes all";
    // Another router's state refreshes only that router, "State", even though its ID is also the
    // last word of every state element's name.
    EXPECT_EQ(refreshed([&] { repositories["Gui.Device.State.State"].setValue("connected"); }), QStringList{"State"});
    // A flag value other than "0" refreshes only the router named in the element's path, here the
    // one with ID "KR240".
    EXPECT_EQ(refreshed([&] { repositories["Dc.KR240.KR240" + dd].setValue(answer("1:5")); }), QStringList{"KR240"});
    EXPECT_EQ(refreshed([&] { repositories["Dc.KR240.State" + dd].setValue(answer("0")); }), QStringList{})
        << "a description that did not change refreshes nothing";
    // Text with no well-formed DataValue element refreshes nothing.
    EXPECT_EQ(refreshed([&] { repositories["Dc.KR240.State" + dd].setValue("</DataValue>1<DataValue>"); }), QStringList{});
}

TEST(KR240Device, DefaultConnectionServiceOfADescription)
{
    // A WANConnectionDevice with a UDN, a DSL link config service and a PPP connection service.
    const QString sDevice = "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
                            "<UDN>uuid:wcd-1</UDN><serviceList>"
                            "<service><serviceType>urn:schemas-upnp-org:service:WANDSLLinkConfig:1</serviceType>"
                            "<serviceId>urn:upnp-org:serviceId:WANDSLLinkC1</serviceId></service>"
                            "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
                            "<serviceId>urn:upnp-org:serviceId:WANPPPConn1</serviceId></service></serviceList></device>";
    struct Case { QString sText; QString sReference; };
    // The full description yields the UDN, then ":WANConnectionDevice:1", a comma and the PPP
    // serviceId. Each of these gives an empty string: no UDN, no DSL link config, no PPP
    // serviceId, "WANConnectionDevice" at position 0, or empty text.
    const Case cases[] = {
        {"<root>" + sDevice + "</root>",
         "uuid:wcd-1:WANConnectionDevice:1,urn:upnp-org:serviceId:WANPPPConn1"},
        {QString(sDevice).replace("<UDN>", "<UDX>"), ""},
        {QString(sDevice).remove("WANDSLLinkConfig"), ""},
        {QString(sDevice).replace("<serviceId>urn:upnp-org:serviceId:WANPPPConn1", "<serviceID>x"), ""},
        {"WANConnectionDevice<UDN>a</UDN>", ""},  // found only at the first character
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CTuvoDcKR240DeviceImpl::DefaultConnectionServiceOf(c.sText), c.sReference) << c.sText.toStdString();
}

TEST(KR240PlugReferences, TheWatchedElementsAreGivenBackWhenThePlugGoes)
{
    Repositories repositories;
    s_pRepositories = &repositories;
    // This test has no fixture, so it installs and clears the source itself.
    SetKR240NguiItfcSource(&TestNgui);
    CTuvoNguiDataElement &rState = repositories.Add("Gui.Device.CPA.State");
    CTuvoNguiDataElement &rFlag = repositories.Add("Dc.KR240.CPA.WANDevice.WANCommonInterfaceConfig.DDDUpdated");
    {
        CTuvoDcKR240Plug plug;
        plug.GetBuilder().GetFinder().DeviceFound(Router("Kestrel 240", "CPA"));
        // Each element has one reference from Add and one that the plug took when the router was
        // found. Destroying the plug must bring both back to 1.
        EXPECT_EQ(rState.refCount(), 2);
        EXPECT_EQ(rFlag.refCount(), 2);
    }
    EXPECT_EQ(rState.refCount(), 1);
    EXPECT_EQ(rFlag.refCount(), 1);
    SetKR240NguiItfcSource(nullptr);
    s_pRepositories = nullptr;
}
