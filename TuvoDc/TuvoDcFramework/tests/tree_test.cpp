// The data tree: nodes, packages and their builders, providers, parameters
// and values, tables and the synchronous get-value walk.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "TuvoDc/TuvoDcFramework/tests/tuvodc_test_support.h"
#include "tests/support/temp_root.h"
#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodctable.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

using namespace tuvodc_test;

TEST(DataNode, KeepsFirstChildOfAnIdAndDetachesOnDelete)
{
    CTuvoDcDataNode node("Root");
    CTuvoDcParameter first("A", "1");
    CTuvoDcParameter second("A", "2");
    node.AddChild(first);
    // A second child with ID "A" is refused: the count stays at 1, and the refused parameter is
    // left without a parent.
    node.AddChild(second);
    ASSERT_EQ(node.GetChildCount(), 1);
    EXPECT_EQ(first.GetParent(), &node);
    EXPECT_FALSE(second.HasParent());

    CTuvoDcDataElement *pFound = nullptr;
    EXPECT_TRUE(node.GetChild("A", pFound));
    EXPECT_EQ(pFound, &first);
    EXPECT_FALSE(node.GetChild("a", pFound));  // IDs compare case-sensitively
    // A failed lookup resets the out pointer to null; it does not keep the earlier hit.
    EXPECT_EQ(pFound, nullptr);

    {
        auto *pChild = new CTuvoDcDataNode("B");
        node.AddChild(*pChild);
        EXPECT_EQ(node.GetChildCount(), 2);
        // Deleting a child while its parent lives must take it out of the parent's list, so the
        // count drops back to 1.
        delete pChild;
    }
    EXPECT_EQ(node.GetChildCount(), 1);
}

TEST(DataNode, DeletingANodeDetachesItsChildren)
{
    // Declared before the node so it outlives it; the node's destructor must detach it.
    CTuvoDcParameter leaf("Leaf");
    {
        CTuvoDcDataNode node("N");
        node.AddChild(leaf);
        EXPECT_TRUE(leaf.HasParent());
    }
    EXPECT_FALSE(leaf.HasParent());
    // The detached leaf still answers, with s_sUnknownValue, because it was built without a value.
    EXPECT_EQ(leaf.GetValue(), s_sUnknownValue);
}

TEST(DataNode, ContractViolationsWarnAndGoOn)
{
    // Created before the violations so that its handler is installed and its list is empty.
    AssertCapture asserts;
    CTuvoDcDataNode node("N");
    CTuvoDcParameter leaf("L");
    CTuvoDcDataElement *pChild = nullptr;
    EXPECT_FALSE(leaf.GetChild("X", pChild));
    leaf.AddChild(node);  // a leaf has no children
    // Contains matches the quoted condition, so "0" finds a bare TUVODC_ASSERT(0), not just any
    // message that holds a zero.
    EXPECT_TRUE(asserts.Contains("0"));
    EXPECT_EQ(node.GetChildAt(0), nullptr);
    EXPECT_TRUE(asserts.Contains("0 != m_Childs.value(iIndex)"));
    node.RemoveChild(leaf);  // not a child
    EXPECT_FALSE(leaf.HasParent());
    // At least three, so a call may raise more than one warning without failing the test.
    EXPECT_GE(asserts.Count(), 3);
}

TEST(DataNode, GetAncestorFindsTheNearestMatch)
{
    CTuvoDcDataNode root("Dc"), mid("Mid"), low("Low");
    root.AddChild(mid);
    mid.AddChild(low);
    // The walk goes up through the parents and returns the nearest match: "Dc" is two levels up,
    // and an ID held by no ancestor gives null.
    EXPECT_EQ(low.GetAncestor("Dc"), &root);
    EXPECT_EQ(low.GetAncestor("Mid"), &mid);
    EXPECT_EQ(low.GetAncestor("None"), nullptr);
}

TEST(DataPackage, BuildsPerModeAndPassesFirstBuildOnce)
{
    struct Case { int iMode; bool bRefresh; QList<bool> expectedBuilds; };
    // Each list holds the bFirstBuild flag of every build. A per-use package builds on all three
    // uses, and only the first build is marked first. A build-once package builds once, and again
    // after each Refresh.
    const Case cases[] = {
        // mode 1: every use after a release builds again
        {UPDATEMODE_BUILD_PER_USE, false, {true, false, false}},
        // mode 0: built once, again only after Refresh
        {UPDATEMODE_BUILD_ONCE, false, {true}},
        {UPDATEMODE_BUILD_ONCE, true, {true, false, false}},
    };
    for (const Case &c : cases) {
        int iChildren = 0;
        // The counter gives each build's leaf a new ID (Leaf0, Leaf1, ...), so a rebuild never
        // adds an ID that is still present, which AddChild would refuse.
        FunctionPackage package("P", c.iMode, [&](FunctionBuilder &b, bool) {
            b.AddOwned(new CTuvoDcParameter(QString("Leaf%1").arg(iChildren++), "x"));
        });
        QSignalSpy updates(&package, &CTuvoDcDataElement::UpdateFinished);
        // One loop is one use: update, then mark and release visited. Refresh, when the case asks
        // for it, comes after the release.
        for (int i = 0; i < 3; ++i) {
            package.Update();
            package.SetVisited();
            package.ReleaseVisited();
            if (c.bRefresh)
                package.Refresh();
        }
        // Update finishes every time, including uses where the package does not build.
        EXPECT_EQ(updates.count(), 3) << "every update finishes";
        EXPECT_EQ(package.Builder().Builds(), c.expectedBuilds) << "mode " << c.iMode;
        // A per-use package drops what it built at each release.
        if (c.iMode == UPDATEMODE_BUILD_PER_USE) {
            EXPECT_EQ(package.GetChildCount(), 0);
        } else if (!c.bRefresh) {
            // Without Refresh, a build-once package keeps its single leaf across all three uses.
            EXPECT_EQ(package.GetChildCount(), 1);
        }
    }
}

TEST(DataPackage, SecondBuilderIsRefused)
{
    AssertCapture asserts;
    // Mode 0, the build-once mode used in the cases above.
    CTuvoDcDataPackage package("P", 0);
    CTuvoDcDataTreeBuilder first(package), second(package);
    package.SetDataTreeBuilder(&first);
    package.SetDataTreeBuilder(&second);
    // The first builder stays, and the second call only raises the assertion that no builder is
    // set yet.
    EXPECT_EQ(package.GetDataTreeBuilder(), &first);
    EXPECT_TRUE(asserts.Contains("0 == m_pDataTreeBuilder"));
}

TEST(ElementProvider, RegistersByOwnOrGivenIdAndWarnsOnUnknown)
{
    AssertCapture asserts;
    CTuvoDcDataElementProvider provider;
    CTuvoDcParameter borrowed("Borrowed");
    // The one-argument form keys the element by its own ID. The two-argument form adds a second
    // key for the same element.
    provider.RegisterElement(borrowed);
    provider.RegisterElement("Alias", borrowed);
    provider.AddElement(new CTuvoDcParameter("Owned"));
    EXPECT_EQ(provider.GetElement("Borrowed"), &borrowed);
    EXPECT_EQ(provider.GetElement("Alias"), &borrowed);
    ASSERT_NE(provider.GetElement("Owned"), nullptr);
    // Successful lookups raise no warning; only the miss below does.
    EXPECT_EQ(asserts.Count(), 0);
    EXPECT_EQ(provider.GetElement("Missing"), nullptr);
    EXPECT_TRUE(asserts.Contains("0 != pResult"));
}

TEST(Parameter, AccessModesGuardWrites)
{
    struct Case { int iAccess; bool bWritten; };
    // Read-only ignores SetValue, while write-only and read-write both write through to the value.
    const Case cases[] = {{ACCESS_READ_ONLY, false}, {ACCESS_WRITE_ONLY, true}, {ACCESS_READ_WRITE, true}};
    for (const Case &c : cases) {
        CTuvoDcValue value("old");
        CTuvoDcParameter parameter("P", &value, c.iAccess);
        parameter.SetValue("new");
        // Even the write-only parameter reads back "new" from its value.
        EXPECT_EQ(parameter.GetValue(), c.bWritten ? "new" : "old") << "access " << c.iAccess;
    }
}

TEST(Parameter, BorrowedValueOutlivesTheParameter)
{
    CTuvoDcValue value("kept");
    { CTuvoDcParameter parameter("P", &value, ACCESS_READ_ONLY); }
    EXPECT_EQ(value.GetValue(), "kept");
    value.Refresh();  // nothing connected any more; must not reach the deleted parameter
}

TEST(ValueRetriever, ManyLeavesShareOneRunOfTheirCommand)
{
    // The run number goes into NewA, so a second run shows as "a2"; NewB stays constant.
    FakeCommand command(true, [](int iRun, const TuvoDcParameterMap &) {
        return TuvoDcParameterMap{{"NewA", QString("a%1").arg(iRun)}, {"NewB", "b"}};
    }, /*async*/ true);
    // retrieverMissing asks for a result name that the script never sets.
    CTuvoDcValueRetriever retrieverA("NewA", command), retrieverB("NewB", command),
        retrieverMissing("NewZ", command);
    CTuvoDcParameter a("A", &retrieverA, ACCESS_READ_ONLY), b("B", &retrieverB, ACCESS_READ_ONLY),
        missing("Z", &retrieverMissing, ACCESS_READ_ONLY);
    QSignalSpy doneA(&a, &CTuvoDcDataElement::UpdateFinished), doneB(&b, &CTuvoDcDataElement::UpdateFinished);
    a.Update();
    // StartExecution returns early while a run is in progress, so b joins the run that a started;
    // Runs() stays at 1.
    b.Update();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return doneA.count() == 1 && doneB.count() == 1; }));
    EXPECT_EQ(command.Runs(), 1);
    EXPECT_EQ(a.GetValue(), "a1");
    EXPECT_EQ(b.GetValue(), "b");
    // No result has the name NewZ, so the leaf reads the unknown marker.
    EXPECT_EQ(missing.GetValue(), s_sUnknownValue);

    // While not expired, updates finish at once from the stored results.
    b.Update();
    EXPECT_EQ(doneB.count(), 2);
    // The end of a use expires the command: the next update runs it again.
    a.ReleaseVisited();
    a.Update();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return doneA.count() == 2; }));
    EXPECT_EQ(command.Runs(), 2);
    EXPECT_EQ(a.GetValue(), "a2");
}

TEST(ValueRetriever, ExecuteOnSetRunsTheCommandWithTheInput)
{
    // A command that never expires, whose script copies the NewHost input into the Echo result.
    FakeCommand command(false, [](int, const TuvoDcParameterMap &inputs) {
        return TuvoDcParameterMap{{"Echo", inputs.value("NewHost")}};
    });
    CTuvoDcValueRetriever input("NewHost", command, true);
    EXPECT_FALSE(command.IsExpired());
    CTuvoDcParameter parameter("Host", &input, ACCESS_READ_WRITE);
    QSignalSpy done(&parameter, &CTuvoDcDataElement::UpdateFinished);
    parameter.SetValue("192.0.2.7");
    // The command is synchronous, so the update finishes inside SetValue.
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(command.Runs(), 1);
    // The set value reached the script through the command's inputs.
    EXPECT_EQ(command.GetParameter("Echo", DIRECTION_RESULT), "192.0.2.7");
    EXPECT_EQ(parameter.GetValue(), "192.0.2.7");  // an input reads back when no result has its name
}

TEST(Table, NumbersEntriesAndKeepsCountInStep)
{
    CTuvoDcDataNode parent("Forwarding");
    {
        // Constructing the table adds a NumberOfEntries parameter to the parent; it is the only
        // child before any record.
        CTuvoDcTable table(parent);
        ASSERT_EQ(parent.GetChildCount(), 1);
        CTuvoDcDataElement *pCount = nullptr;
        ASSERT_TRUE(parent.GetChild("NumberOfEntries", pCount));
        auto *pCountParameter = static_cast<CTuvoDcParameter *>(pCount);
        EXPECT_EQ(pCountParameter->GetValue(), "0");

        table.AddColumn("Port");
        table.AddColumn("Proto");
        for (int i = 0; i < 3; ++i) {
            QStringList record{QString::number(8000 + i), "TCP"};
            // AddRecord consumes the list and leaves it empty, so a caller must refill it for each
            // record.
            table.AddRecord(record);
            EXPECT_TRUE(record.isEmpty());
        }
        EXPECT_EQ(pCountParameter->GetValue(), "3");
        CTuvoDcGetValueCommand get;
        // Records are numbered from 0 as child IDs, so "2.Port" is the third record, 8000 + 2.
        EXPECT_EQ(get.GetValue("2.Port", parent), "8002");
        EXPECT_EQ(get.GetValue("0.Proto", parent), "TCP");

        // Mode 1: an added element takes its index as ID.
        auto *pEntry = new CTuvoDcParameter("Named", "v");
        table.AddEntry(pEntry);
        // Records 0 to 2 took the first three indexes, so the next index is 3.
        EXPECT_EQ(pEntry->GetID(), "3");

        table.Clear();
        // Clear removes every entry but keeps the count parameter, which is reset to "0".
        EXPECT_EQ(parent.GetChildCount(), 1);
        EXPECT_EQ(pCountParameter->GetValue(), "0");
        QStringList record{"1", "UDP"};
        table.AddRecord(record);
        CTuvoDcDataElement *pFirst = nullptr;
        // Numbering starts again at 0 after Clear.
        EXPECT_TRUE(parent.GetChild("0", pFirst));

        // Mode 0: a new index node holds the element.
        table.SetAddMode(ADDMODE_NEW_INDEX_NODE);
        CTuvoDcParameter held("Held", "h");
        table.AddEntry(&held);
        // The index node is "1", after the one record, and the held element keeps its own ID below
        // it.
        EXPECT_EQ(get.GetValue("1.Held", parent), "h");
    }
    EXPECT_EQ(parent.GetChildCount(), 0) << "the table takes all its elements with it";
}

TEST(GetValueVisitor, ReadsWhatTheTreeHoldsWithoutUpdating)
{
    int iBuilds = 0;
    // AddDataElement alone registers the leaf with the builder; the leaf goes under the service
    // node, not under the package.
    FunctionPackage device("Device", UPDATEMODE_BUILD_ONCE, [&](FunctionBuilder &b, bool) {
        ++iBuilds;
        auto *pService = new CTuvoDcDataNode("Layer3Forwarding");
        b.AddOwned(pService);
        auto *pLeaf = new CTuvoDcParameter("DefaultConnectionService", "WANDevice.1");
        b.AddDataElement(pLeaf);
        pService->AddChild(*pLeaf);
    });
    CTuvoDcGetValueCommand get;
    QString sResult;
    // Before any Update the package has not built, so the path finds nothing, and the walk does
    // not build it either: iBuilds stays 0.
    EXPECT_FALSE(get.GetValue("Layer3Forwarding.DefaultConnectionService", device, sResult));
    EXPECT_EQ(iBuilds, 0);
    device.Update();
    // Empty components from doubled, leading or trailing dots are skipped, so all three paths name
    // the same leaf.
    const QString paths[] = {"Layer3Forwarding.DefaultConnectionService",
                             "Layer3Forwarding..DefaultConnectionService",
                             ".Layer3Forwarding.DefaultConnectionService."};
    for (const QString &sPath : paths)
        EXPECT_EQ(get.GetValue(sPath, device), "WANDevice.1") << sPath.toStdString();
    // Cleared because GetValue asserts that its out string comes in empty.
    sResult.clear();
    EXPECT_FALSE(get.GetValue("Layer3Forwarding", device, sResult)) << "a node has no value";
    int iValue = 0;
    // The value is not a base-10 integer, so GetIntValue fails and leaves iValue unchanged.
    EXPECT_FALSE(get.GetIntValue("Layer3Forwarding.DefaultConnectionService", device, iValue));
}
