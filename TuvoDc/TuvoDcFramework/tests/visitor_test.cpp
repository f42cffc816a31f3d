// Search, update and asynchronous get-value visitors on trees whose
// packages build at once or later.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "TuvoDc/TuvoDcFramework/tests/tuvodc_test_support.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsearchvisitor.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "tests/support/temp_root.h"

using namespace tuvodc_test;

namespace {
// Dc -> Host (package, builds after a delay) -> System (package) -> Name (leaf)
struct AsyncTree
{
    // Host builds a System package inside its own build, with the same delay, so with a delay each
    // level finishes from the event loop. order records the sequence of builds.
    explicit AsyncTree(int iDelayMs)
        : root("Dc"),
          host("Host", UPDATEMODE_BUILD_PER_USE,
               [this](FunctionBuilder &b, bool) {
                   // Each Host build makes a new System package, which AddOwned places under Host.
                   auto *pSystem = new FunctionPackage("System", UPDATEMODE_BUILD_PER_USE,
                                                       [this](FunctionBuilder &bs, bool) {
                                                           order.append("System");
                                                           bs.AddOwned(new CTuvoDcParameter("Name", "pc"));
                                                       }, m_iDelayMs);
                   order.append("Host");
                   b.AddOwned(pSystem);
               },
               iDelayMs),
          m_iDelayMs(iDelayMs)
    {
        root.AddChild(host);
    }
    CTuvoDcDataNode root;
    FunctionPackage host;
    QStringList order;
    int m_iDelayMs;
};
} // namespace

TEST(SearchVisitor, UpdatesEachNodeOnThePathBeforeLookingIntoIt)
{
    // -1 builds synchronously; 5 builds after a 5 ms timer.
    for (int iDelay : {-1, 5}) {
        AsyncTree tree(iDelay);
        CTuvoDcSearchVisitor search;
        QSignalSpy finished(&search, &CTuvoDcDataElementVisitor::VisitFinished);
        // Empty components from the doubled and trailing dots are skipped.
        search.SetPath("Host..System.Name.");
        search.Visit(tree.root);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() == 1; }));
        ASSERT_TRUE(search.Found()) << "delay " << iDelay;
        EXPECT_EQ(search.GetResult()->GetID(), "Name");
        // Host is built before System, each only when the search reaches it.
        EXPECT_EQ(tree.order, QStringList({"Host", "System"}));

        // The same search from a list of components.
        tree.root.ReleaseVisited();
        // The empty component is skipped here too; the path stops at the System package.
        search.SetPath(QStringList{"Host", "", "System"});
        search.Visit(tree.root);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() == 2; }));
        ASSERT_TRUE(search.Found());
        EXPECT_EQ(search.GetResult()->GetID(), "System");
    }
}

TEST(SearchVisitor, MissesFinishWithoutResult)
{
    struct Case { QString sPath; bool bFound; int iHostBuilds; };
    const Case cases[] = {
        {"", true, 0},                  // the visited node itself, no update
        {"...", true, 0},
        {"Nothing", false, 0},          // root is a node: its update does not build the host
        {"Host.Missing", false, 1},     // the package is updated once, then the search ends
        {"Host.System.Name.More", false, 1},  // a leaf with path left over is not found
    };
    for (const Case &c : cases) {
        AsyncTree tree(-1);
        CTuvoDcSearchVisitor search;
        QSignalSpy finished(&search, &CTuvoDcDataElementVisitor::VisitFinished);
        search.SetPath(c.sPath);
        search.Visit(tree.root);
        EXPECT_EQ(finished.count(), 1) << c.sPath.toStdString();
        EXPECT_EQ(search.Found(), c.bFound) << c.sPath.toStdString();
        EXPECT_EQ(tree.host.Builder().Builds().count(), c.iHostBuilds) << c.sPath.toStdString();
    }
}

TEST(UpdateVisitor, WalksEveryElementOnceParentsFirstIncludingNewChildren)
{
    for (int iDelay : {-1, 3}) {
        AsyncTree tree(iDelay);
        FakeCommand command(true, [](int iRun, const TuvoDcParameterMap &) {
            return TuvoDcParameterMap{{"V", QString::number(iRun)}};
        }, /*async*/ iDelay >= 0);
        CTuvoDcValueRetriever retriever("V", command);
        CTuvoDcParameter counter("Counter", &retriever, ACCESS_READ_ONLY);
        // A leaf beside Host, so the walk updates a value as well as the packages.
        tree.root.AddChild(counter);

        CTuvoDcUpdateVisitor update;
        QSignalSpy finished(&update, &CTuvoDcDataElementVisitor::VisitFinished);
        update.Visit(tree.root);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() >= 1; }));
        // Keeps the event loop running with a predicate that never holds, so a late second finish
        // would be counted.
        kestrel_test::waitFor([] { return false; }, 20);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(tree.order, QStringList({"Host", "System"}));
        EXPECT_EQ(command.Runs(), 1);
        EXPECT_EQ(counter.GetValue(), "1");

        // The visitor can walk again once finished.
        tree.root.SetVisited();
        counter.SetVisited();
        tree.root.ReleaseVisited();
        update.Visit(tree.root);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() == 2; }));
        EXPECT_EQ(command.Runs(), 2);
        tree.root.RemoveChild(counter);
    }
}

TEST(UpdateVisitor, WideNodeFinishingAtOnceKeepsTheStackFlat)
{
    CTuvoDcDataNode root("Wide");
    std::vector<std::unique_ptr<CTuvoDcParameter>> leaves;
    // 20000 leaves, each finishing synchronously; the walk must still end with a single finish.
    for (int i = 0; i < 20000; ++i) {
        leaves.push_back(std::make_unique<CTuvoDcParameter>(QString::number(i), "v"));
        root.AddChild(*leaves.back());
    }
    CTuvoDcUpdateVisitor update;
    QSignalSpy finished(&update, &CTuvoDcDataElementVisitor::VisitFinished);
    update.Visit(root);
    EXPECT_EQ(finished.count(), 1);
    // Detaches the leaves before the vector and the node are destroyed.
    root.RemoveAllChildren();
}

TEST(ASyncGetValueCommand, ReadsTheRefreshedLeafOrNothing)
{
    struct Case { QString sPath; QString sResult; };
    // A leaf gives its value, while a node or a missing path gives an empty result.
    const Case cases[] = {{"Host.System.Name", "pc"}, {"Host.System", ""}, {"Host.Nope", ""}};
    for (const Case &c : cases) {
        // A 4 ms delay, so every build finishes from the event loop.
        AsyncTree tree(4);
        CTuvoDcASyncGetValueCommand get;
        QSignalSpy finished(&get, &CTuvoDcASyncGetValueCommand::ExecuteFinished);
        get.Execute(c.sPath, tree.root);
        ASSERT_TRUE(kestrel_test::waitFor([&] { return finished.count() == 1; })) << c.sPath.toStdString();
        EXPECT_EQ(get.GetResult(), c.sResult) << c.sPath.toStdString();
    }
}
