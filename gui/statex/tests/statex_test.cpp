// The explorer and the advanced status in-process, from a real answer of the
// core over the stand-in tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tests/fake_ngui.h"
#include "gui/guimanager/tests/dcanswer.h"
#include "gui/statex/tuvostatexdialogs.h"
#include "ngui/tuvoguiitfc.h"
#include "tests/support/temp_root.h"

using gui_test::FakeNgui;

namespace {

// Runs the explorer and advanced-status dialogs in-process against FakeNgui, feeding them the Dc
// answer loaded once per suite from gui_test::realDcAnswer. Helpers read item texts, walk the tree
// by a dotted path and save screenshots beside the build folder. The tests cover the waiting row,
// building and expanding the tree, the two right-hand lists taking turns, how fault values and
// Refresh behave, swallowed keys and close requests, and the module's one-window-of-each-kind
// rule. children gives an empty list for a null item, so a path that find cannot resolve compares
// as having no children.
QStringList children(QTreeWidgetItem *pItem)
{
    QStringList texts;
    for (int i = 0; pItem && i < pItem->childCount(); ++i)
        texts << pItem->child(i)->text(0);
    return texts;
}

// A row reads "name=value", or just the name when the value column is empty, as it is for group
// rows.
QStringList rows(QTreeWidget *pList)
{
    QStringList texts;
    for (int i = 0; i < pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *pRow = pList->topLevelItem(i);
        texts << (pRow->text(1).isEmpty() ? pRow->text(0) : pRow->text(0) + "=" + pRow->text(1));
    }
    return texts;
}

// Splits the path on dots and matches each part against column 0 of the current level, starting
// with top-level items; the first match wins and any unmatched part gives null. For example,
// "Dc.HostDevice" finds HostDevice under the top item Dc.
QTreeWidgetItem *find(QTreeWidget *pTree, const QString &rsPath)
{
    QTreeWidgetItem *pItem = nullptr;
    for (const QString &rsPart : rsPath.split('.')) {
        QTreeWidgetItem *pNext = nullptr;
        const int iCount = pItem ? pItem->childCount() : pTree->topLevelItemCount();
        for (int i = 0; i < iCount && !pNext; ++i) {
            QTreeWidgetItem *pChild = pItem ? pItem->child(i) : pTree->topLevelItem(i);
            if (pChild->text(0) == rsPart)
                pNext = pChild;
        }
        if (!pNext)
            return nullptr;
        pItem = pNext;
    }
    return pItem;
}

void saveShot(QWidget *pWindow, const QString &rsName)
{
    // Pictures go to screenshots/gui_statex_test beside the binary folder; a failed save only
    // fails the expectation.
    const QString sFolder = kestrel_test::binDir() + "/../screenshots/gui_statex_test";
    QDir().mkpath(sFolder);
    EXPECT_TRUE(pWindow->grab().save(sFolder + "/" + rsName + ".png"));
}

class StatExTest : public ::testing::Test
{
protected:
    // The answer is read once for the whole suite, shared through a static pointer and freed when
    // the suite ends.
    static void SetUpTestSuite() { s_sAnswer = new QString(gui_test::realDcAnswer()); }
    static void TearDownTestSuite()
    {
        delete s_sAnswer;
        s_sAnswer = nullptr;
    }
    template <typename Dialog> std::unique_ptr<Dialog> open()
    {
        // Every dialog here gets the same id, which the close test later checks in the destroy
        // request and the widget state.
        return std::make_unique<Dialog>("8", &m_Ngui);
    }
    static QString *s_sAnswer;
    FakeNgui m_Ngui;
};
QString *StatExTest::s_sAnswer = nullptr;

TEST_F(StatExTest, TheExplorerShowsTheWholeTree)
{
    ASSERT_TRUE(s_sAnswer->contains("HostDevice"));
    auto pDialog = open<CTuvoStatExTreeAllDialog>();
    EXPECT_EQ(pDialog->windowTitle(), "Data Collector Explorer - Tuvo Assistant");
    EXPECT_EQ(pDialog->size(), QSize(571, 407));
    QTreeWidget *pTree = pDialog->tree();
    ASSERT_EQ(pTree->topLevelItemCount(), 1);
    // Before an answer, the tree holds one unselectable waiting row and Refresh stays off.
    EXPECT_EQ(pTree->topLevelItem(0)->text(0), "Querying information, please wait...");
    EXPECT_FALSE(pTree->topLevelItem(0)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(pDialog->refreshButton()->isEnabled());
    // One outside reference on "Dc." is the query waiting for its answer.
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 1);

    m_Ngui.poll("Dc.", *s_sAnswer);
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 0) << "one answer per query";
    EXPECT_TRUE(pDialog->refreshButton()->isEnabled());
    // The answer's top node Dc has HostDevice and KR240 as children, and selecting the first item
    // fills the shown list with those same names.
    EXPECT_EQ(children(find(pTree, "Dc")), (QStringList{"HostDevice", "KR240"}));
    EXPECT_EQ(pTree->currentItem(), pTree->topLevelItem(0)) << "the first item is chosen";
    EXPECT_EQ(rows(pDialog->shownList()), (QStringList{"HostDevice", "KR240"}));
    // Depths 0 and 1 open, deeper ones closed.
    EXPECT_TRUE(find(pTree, "Dc")->isExpanded());
    EXPECT_TRUE(find(pTree, "Dc.HostDevice")->isExpanded());
    EXPECT_FALSE(find(pTree, "Dc.HostDevice.System")->isExpanded());
    EXPECT_FALSE(find(pTree, "Dc.HostDevice.System.Deep")->isExpanded());

    pTree->setCurrentItem(find(pTree, "Dc.HostDevice.System"));
    // Choosing System lists its child node first, then its parameters sorted by name, with the
    // long value cut after 100 characters and "..." added.
    EXPECT_EQ(rows(pDialog->shownList()),
              (QStringList{"Deep", QString::fromUtf8("Accent=caf\xc3\xa9 \xc3\xa9t\xc3\xa9"), "CdataEnd=]]>",
                           "Control=bell\x07here", "Entity=&amp;", "Long=" + QString(100, 'x') + "...",
                           "Markup=<b>bold</b>", "Quotes=say \"hi\" & 'bye'"}));

    // A click on a node with children flips its expansion each time.
    pDialog->clickedLeft(find(pTree, "Dc.HostDevice.System"));
    EXPECT_TRUE(find(pTree, "Dc.HostDevice.System")->isExpanded());
    pDialog->clickedLeft(find(pTree, "Dc.HostDevice.System"));
    EXPECT_FALSE(find(pTree, "Dc.HostDevice.System")->isExpanded());
}

TEST_F(StatExTest, ChoosingAChildRowSwapsTheListsAndFollowsInTheTree)
{
    // The answer is polled before the dialog opens, so the constructor's query takes the current
    // value and fills the tree at once.
    m_Ngui.poll("Dc.", *s_sAnswer);
    auto pDialog = open<CTuvoStatExTreeAllDialog>();
    pDialog->show();
    QTreeWidget *pFirst = pDialog->shownList();
    // A width set on the first list must carry over to the second after the swap.
    pFirst->setColumnWidth(0, 123);
    pFirst->setCurrentItem(pFirst->topLevelItem(0)); // "HostDevice"
    QTreeWidget *pSecond = pDialog->shownList();
    // Choosing a child row switches to the other list, shows it, hides the first and selects
    // HostDevice in the tree.
    ASSERT_NE(pSecond, pFirst);
    EXPECT_TRUE(pSecond->isVisible());
    EXPECT_FALSE(pFirst->isVisible());
    EXPECT_EQ(pSecond->columnWidth(0), 123);
    EXPECT_EQ(pDialog->tree()->currentItem()->text(0), "HostDevice");
    EXPECT_EQ(rows(pSecond), (QStringList{"System", "AAA"}));
    EXPECT_EQ(rows(pFirst), (QStringList{"HostDevice", "KR240"})) << "the list that reported is left alone";

    pSecond->setCurrentItem(pSecond->topLevelItem(1)); // "AAA"
    // Choosing AAA from the second list switches back to the first, which now shows AAA's
    // contents.
    EXPECT_EQ(pDialog->shownList(), pFirst) << "and back";
    EXPECT_EQ(rows(pFirst), QStringList{"Definition"});
    pFirst->setCurrentItem(pFirst->topLevelItem(0));
    EXPECT_EQ(rows(pDialog->shownList()).size(), 2);
    pDialog->shownList()->setCurrentItem(pDialog->shownList()->topLevelItem(0)); // "File", a value
    EXPECT_EQ(pDialog->tree()->currentItem()->text(0), "Definition") << "a value row changes nothing";
}

TEST_F(StatExTest, TheAdvancedStatusShowsTheActiveDeviceOrThePc)
{
    // With no active device, the advanced status shows Dc with only HostDevice under it, opened
    // one level.
    m_Ngui.poll("Dc.", *s_sAnswer);
    {
        auto pDialog = open<CTuvoStatExTreeDeviceDialog>();
        EXPECT_EQ(pDialog->windowTitle(), "Advanced Status - Tuvo Assistant");
        EXPECT_EQ(children(find(pDialog->tree(), "Dc")), QStringList{"HostDevice"});
        EXPECT_EQ(children(find(pDialog->tree(), "Dc.HostDevice")), (QStringList{"System", "AAA"}));
        EXPECT_TRUE(find(pDialog->tree(), "Dc.HostDevice")->isExpanded());
    }
    // With an active device of a known type, Dc gets an item named by the type and, beside it, the
    // device's own node from the answer.
    m_Ngui.set("Gui.Device.Active", "CP0123ABCD");
    m_Ngui.set("Gui.Device.CP0123ABCD.Type", "KR240");
    {
        auto pDialog = open<CTuvoStatExTreeDeviceDialog>();
        EXPECT_EQ(children(find(pDialog->tree(), "Dc")), (QStringList{"KR240", "CP0123ABCD"}));
        pDialog->tree()->setCurrentItem(find(pDialog->tree(), "Dc.CP0123ABCD.DeviceInfo"));
        // Values containing & and < show as plain text in the list.
        EXPECT_EQ(rows(pDialog->shownList()), (QStringList{"BoardName=Board & Co", "SoftwareRelease=4.2.0 <beta>"}));
        pDialog->show();
        pDialog->tree()->expandAll();
        saveShot(pDialog.get(), "advanced_status");
    }
    // A device whose path is not in the answer leaves only the type item under Dc.
    m_Ngui.set("Gui.Device.Active", "CP9999");
    m_Ngui.set("Gui.Device.CP9999.Type", "KR240");
    {
        auto pDialog = open<CTuvoStatExTreeDeviceDialog>();
        EXPECT_EQ(children(find(pDialog->tree(), "Dc")), QStringList{"KR240"}) << "a path not in the answer";
    }
}

TEST_F(StatExTest, FaultsAreIgnoredAndRefreshAsksAgain)
{
    auto pDialog = open<CTuvoStatExTreeAllDialog>();
    // The fault-client value is ignored: the waiting row stays and the query keeps following.
    m_Ngui.poll("Dc.", CTuvoDcXMLInterfaceDefinitions::s_sFaultClient);
    EXPECT_EQ(pDialog->tree()->topLevelItem(0)->text(0), "Querying information, please wait...");
    EXPECT_TRUE(pDialog->isQuerying());
    // Refresh while a query waits changes nothing and leaves one reference.
    pDialog->refresh();
    EXPECT_TRUE(pDialog->refreshButton()->isEnabled()) << "a query is pending: nothing more";
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 1);

    m_Ngui.poll("Dc.", *s_sAnswer);
    ASSERT_NE(find(pDialog->tree(), "Dc.HostDevice"), nullptr);
    // After an answer the query is released, so Refresh clears the tree and starts again; the
    // element still holds the earlier answer, so the tree refills at once.
    pDialog->refresh();
    EXPECT_EQ(pDialog->tree()->topLevelItem(0)->text(0), "Dc") << "the current value answers at once";
    EXPECT_TRUE(pDialog->refreshButton()->isEnabled());

    const QString sSmaller = "<GetDataElementResponse><DataNode><DataElementID>Dc</DataElementID><DataNode>"
                             "<DataElementID>Only</DataElementID></DataNode></DataNode></GetDataElementResponse>";
    // The element now holds a value the dialog treats as no answer yet, so after Refresh the
    // waiting row and an empty list stay until the smaller answer arrives and replaces the tree.
    m_Ngui.poll("Dc.", "<unknown/>");
    pDialog->refresh();
    EXPECT_EQ(pDialog->tree()->topLevelItem(0)->text(0), "Querying information, please wait...");
    EXPECT_TRUE(rows(pDialog->shownList()).isEmpty());
    m_Ngui.poll("Dc.", sSmaller);
    EXPECT_EQ(children(find(pDialog->tree(), "Dc")), QStringList{"Only"});
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 0);
}

TEST_F(StatExTest, WithoutTheDataCollectorTheWindowWaits)
{
    // Without a "Dc." element there is nothing to follow: the waiting row stays, and Refresh puts
    // back a single waiting row.
    m_Ngui.setMissing("Dc.");
    auto pDialog = open<CTuvoStatExTreeAllDialog>();
    EXPECT_EQ(pDialog->tree()->topLevelItem(0)->text(0), "Querying information, please wait...");
    pDialog->refresh();
    EXPECT_EQ(pDialog->tree()->topLevelItemCount(), 1);
}

TEST_F(StatExTest, KeysAreSwallowedAndCloseAsksToBeDestroyed)
{
    auto pDialog = open<CTuvoStatExTreeAllDialog>();
    pDialog->show();
    // None of these keys closes the window or writes a destroy or help request.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Enter, Qt::Key_F1})
        QTest::keyClick(pDialog.get(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_TRUE(pDialog->isVisible());
    EXPECT_TRUE(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").empty());
    EXPECT_TRUE(m_Ngui.writesTo("Gui.Help.DisplayContext").empty());
    // The Close button and a window close each write one destroy request; the window itself stays
    // until its owner destroys it, here by reset.
    pDialog->findChild<QPushButton *>("m_pCloseButton")->click();
    pDialog->close();
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy"),
              (std::vector<QString>{m_Ngui.destroyXml("8", ""), m_Ngui.destroyXml("8", "")}));
    pDialog.reset();
    // Deleting the dialog marks its state as destroyed and releases any query.
    EXPECT_EQ(m_Ngui.value("Gui.Widget.8.State"), "widgetDestroyed");
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 0);
}

TEST_F(StatExTest, ExplorerScreenshot)
{
    m_Ngui.poll("Dc.", *s_sAnswer);
    auto pDialog = open<CTuvoStatExTreeAllDialog>();
    pDialog->show();
    pDialog->tree()->setCurrentItem(find(pDialog->tree(), "Dc.HostDevice.System"));
    saveShot(pDialog.get(), "explorer");
}

TEST(StatExModule, OneWindowOfEachKind)
{
    // Loads the built module and drives it only through its interface.
    gui_test::GuiModule module(STATEX_MODULE);
    ASSERT_TRUE(module.ok()) << module.errorString().toStdString();
    FakeNgui ngui;
    CTuvoGuiItfc *pItfc = module.instance();
    pItfc->setNgui(&ngui);
    // Only the name StatusEx with the argument show_all or show_active makes a window.
    EXPECT_FALSE(pItfc->createWidget("1", "StatusEx", "show_other"));
    EXPECT_FALSE(pItfc->createWidget("1", "Other", "show_all"));
    EXPECT_TRUE(pItfc->createWidget("2", "StatusEx", "show_all"));
    EXPECT_TRUE(pItfc->createWidget("3", "StatusEx", "show_active"));
    QWidget *pExplorer = gui_test::topLevelWidget("CTuvoStatExTreeAllDialog");
    ASSERT_NE(pExplorer, nullptr);
    pExplorer->showMaximized();
    pExplorer->hide();
    // A second show_all makes no new window but shows the existing one again, still maximized.
    EXPECT_FALSE(pItfc->createWidget("4", "StatusEx", "show_all"));
    EXPECT_TRUE(pExplorer->isVisible());
    EXPECT_TRUE(pExplorer->isMaximized());
    EXPECT_FALSE(pItfc->createWidget("5", "StatusEx", "show_active"));
    // Destroying the explorer frees its kind, so a new show_all succeeds.
    EXPECT_TRUE(pItfc->destroyWidget("2"));
    EXPECT_TRUE(pItfc->createWidget("6", "StatusEx", "show_all"));
    // destroyInstance takes down every remaining window, marking each destroyed and leaving no
    // query behind.
    module.destroyInstance();
    for (const char *pszState : {"Gui.Widget.2.State", "Gui.Widget.3.State", "Gui.Widget.6.State"})
        EXPECT_EQ(ngui.value(pszState), "widgetDestroyed") << pszState;
    EXPECT_EQ(ngui.outsideRefs("Dc."), 0);
    EXPECT_TRUE(module.unload());
}

} // namespace
