// Plug proxies over real modules loaded from a folder of stand-in modules.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "TuvoDc/TuvoDcFramework/tests/tuvodc_test_support.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdevicetypeplug.h"
#include "TuvoDc/TuvoDcFramework/tuvodcerrorsink.h"
#include "TuvoDc/TuvoDcFramework/tuvodcplugproxy.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsearchvisitor.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "tests/support/temp_root.h"

namespace {
// Keeps every report in order, so a test can check both the count and the sequence of reports.
class RecordingSink : public CTuvoDcErrorSink
{
public:
    void ReportError(const QString &rsError) override { m_Reports.append(rsError); }
    QStringList m_Reports;
};

class PlugProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDcModuleFolder(TUVODC_TEST_MODULE_DIR);
        SetDcErrorSink(&m_Sink);
    }
    void TearDown() override
    {
        SetDcErrorSink(nullptr);
        SetDcModuleFolder(QString());
    }
    // The visit can end later when a package builds late, so this waits for VisitFinished and
    // returns null on timeout or when nothing matches.
    CTuvoDcDataElement *Search(CTuvoDcDataElement &rRoot, const QString &rsPath)
    {
        CTuvoDcSearchVisitor search;
        QSignalSpy finished(&search, &CTuvoDcDataElementVisitor::VisitFinished);
        search.SetPath(rsPath);
        search.Visit(rRoot);
        if (!kestrel_test::waitFor([&] { return finished.count() == 1; }))
            return nullptr;
        return search.Found() ? search.GetResult() : nullptr;
    }
    RecordingSink m_Sink;
};
} // namespace

TEST_F(PlugProxyTest, MissingOrUnusableModuleStaysAnEmptyNodeReportedOnce)
{
    struct Case { QString sModule; QStringList reports; };
    // Only a library that cannot be loaded is reported; a module without an entry point, or one
    // whose entry answers null, stays silent.
    const Case cases[] = {
        {"tuvodcabsent", {"Unable to load library: tuvodcabsent"}},
        {"tuvodcnoentry", {}},     // loads, but no entry point: nothing reported
        {"tuvodcnullentry", {}},   // entry point answers null
    };
    for (const Case &c : cases) {
        m_Sink.m_Reports.clear();
        CTuvoDcDataNode root("Dc");
        CTuvoDcDataPackagePlugProxy proxy(c.sModule);
        // Hanging the proxy under a parent is what starts the load attempt, since a proxy that is
        // never added never loads.
        root.AddChild(proxy);
        EXPECT_FALSE(proxy.IsLibraryLoaded());
        // With no plug loaded, the proxy's ID stays the module name.
        EXPECT_EQ(proxy.GetID(), c.sModule);
        // Three updates with a single expected report show that a failure is reported once, not on
        // every update.
        for (int i = 0; i < 3; ++i) {
            QSignalSpy updated(&proxy, &CTuvoDcDataElement::UpdateFinished);
            proxy.Update();
            EXPECT_EQ(updated.count(), 1) << "an update finishes at once";
            EXPECT_EQ(Search(root, c.sModule), &proxy) << "a visit sees the proxy as an empty node";
            EXPECT_EQ(Search(root, c.sModule + ".Anything"), nullptr);
            root.ReleaseVisited();
        }
        EXPECT_EQ(m_Sink.m_Reports, c.reports) << c.sModule.toStdString();
    }
}

TEST_F(PlugProxyTest, WithoutSinkTheReportIsDropped)
{
    // The sink is removed before AddChild starts the load, so the failed load has nowhere to
    // report.
    SetDcErrorSink(nullptr);
    CTuvoDcDataNode root("Dc");
    CTuvoDcDataPackagePlugProxy proxy("tuvodcabsent");
    root.AddChild(proxy);
    EXPECT_TRUE(m_Sink.m_Reports.isEmpty());
}

TEST_F(PlugProxyTest, LoadedPlugAnswersInThePlaceOfTheProxy)
{
    CTuvoDcDataNode root("Dc");
    {
        CTuvoDcDataPackagePlugProxy proxy("tuvodchost");
        CTuvoDcDataPackagePlugProxy unhung("tuvodcabsent");  // never hung: never loads
        root.AddChild(proxy);
        ASSERT_TRUE(proxy.IsLibraryLoaded());
        // Once the module is loaded, the ID is the plug's, so paths begin at HostDevice and the
        // module name no longer resolves.
        EXPECT_EQ(proxy.GetID(), "HostDevice");
        EXPECT_EQ(root.GetChildCount(), 1);
        // The plug takes the proxy's place under root while root still counts one child.
        EXPECT_EQ(proxy.GetPlug()->GetParent(), &root) << "the plug is linked to the proxy's parent";

        CTuvoDcDataElement *pName = Search(root, "HostDevice.System.Name");
        ASSERT_NE(pName, nullptr);
        EXPECT_EQ(static_cast<CTuvoDcParameter *>(pName)->GetValue(), "Kestrel <PC> & \"co\" 'x'");
        EXPECT_EQ(pName->GetAncestor("Dc"), &root);
        // The sink was handed on to the module.
        CTuvoDcDataElement *pSinkSet = Search(root, "HostDevice.System.SinkSet");
        ASSERT_NE(pSinkSet, nullptr);
        // The fake module sets this leaf from GetDcErrorSink when it builds System, so s_sTrue
        // shows that the entry point received the sink.
        EXPECT_EQ(static_cast<CTuvoDcParameter *>(pSinkSet)->GetValue(), s_sTrue);
        root.ReleaseVisited();
        EXPECT_EQ(Search(root, "tuvodchost.System"), nullptr) << "the module name no longer matches";
        root.ReleaseVisited();
        // Updating the proxy itself is heard from the proxy, once.
        QSignalSpy proxyUpdated(&proxy, &CTuvoDcDataElement::UpdateFinished);
        proxy.Update();
        EXPECT_EQ(proxyUpdated.count(), 1);
        root.ReleaseVisited();
        // A package of the plug that builds later is waited for.
        CTuvoDcDataElement *pLate = Search(root, "HostDevice.Slow.Value");
        ASSERT_NE(pLate, nullptr);
        EXPECT_EQ(static_cast<CTuvoDcParameter *>(pLate)->GetValue(), "late");
        root.ReleaseVisited();
    }
    // Leaving the scope destroys the proxy, which also takes the plug out from under root.
    EXPECT_EQ(root.GetChildCount(), 0);
    EXPECT_TRUE(m_Sink.m_Reports.isEmpty());
}

TEST_F(PlugProxyTest, DeviceTypeProxyPassesDevicesOnAndDeletesThePlugBeforeUnloading)
{
    CTuvoDcDataNode root("Dc");
    {
        CTuvoDcDeviceTypePlugProxy absent("tuvodcabsent");
        root.AddChild(absent);
        // With no module behind the proxy, a request adds no child.
        absent.RequestDevice("X");  // not loaded: nothing happens
        EXPECT_EQ(absent.GetChildCount(), 0);
    }
    m_Sink.m_Reports.clear();
    {
        CTuvoDcDeviceTypePlugProxy proxy("tuvodcfakedev");
        root.AddChild(proxy);
        ASSERT_TRUE(proxy.IsLibraryLoaded());
        EXPECT_EQ(proxy.GetID(), "FAKE");
        proxy.RequestDevice("SN-1");
        // The fake plug skips an ID it already holds, so SN-1 is added only once.
        proxy.RequestDevice("SN-1");
        proxy.RequestDevice("SN-2");
        auto *pPlug = static_cast<CTuvoDcDataNode *>(proxy.GetPlug());
        EXPECT_EQ(pPlug->GetChildCount(), 2) << "a device asked for twice shows once";
        EXPECT_NE(Search(root, "FAKE.SN-2"), nullptr);
        root.ReleaseVisited();
    }
    // The plug's destructor reports "plug deleted" and the module's static object reports "module
    // unloaded", so the order of reports shows that the plug goes before the module is unloaded.
    ASSERT_FALSE(m_Sink.m_Reports.isEmpty());
    EXPECT_EQ(m_Sink.m_Reports.first(), "plug deleted");
    // When the loader really unloads the module, that comes after the plug is gone.
    if (m_Sink.m_Reports.count() > 1) {
        EXPECT_EQ(m_Sink.m_Reports.at(1), "module unloaded");
    }
    EXPECT_EQ(root.GetChildCount(), 0);
}
