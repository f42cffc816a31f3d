// The widget manager against the stand-in GUI module.
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "ngui/tests/ngui_fixture.h"
#include "ngui/tuvonguiitfc.h"
#include "ngui/tuvonguirepository.h"

namespace {

using ngui_test::NguiTest;

// Helpers send requests to the widget manager by writing its request elements and read answers
// back from elements.
class WidgetTest : public NguiTest
{
protected:
    CTuvoNguiWidget &manager()
    {
        // The manager is reached through the repository for the "Ngui." prefix.
        auto *pRepository = static_cast<CTuvoNguiRepNgui *>(ngui()->repository("Ngui."));
        return *pRepository->widgetManager();
    }
    CTuvoNguiItfc &itfc() { return *ngui()->itfc(); }
    void map(const QString &rsName, const QString &rsType, const QString &rsPoll,
             const QString &rsModule = "tuvotestgui")
    {
        // The module defaults to tuvotestgui, the test module whose factory refuses the name
        // "Refuse".
        write("Ngui.Gui.Map.Map", itfc().mapXml(rsName, rsType, rsPoll, rsModule));
    }
    QString create(const QString &rsName, const QString &rsArguments = {})
    {
        // The answer is read straight after the write, so it is already in the sink by then: an
        // id, "NoDll" or "NotCreated" in these tests.
        write("Ngui.Gui.Widget.Create", itfc().createXml(rsName, rsArguments, "Gui.Test.Sink"));
        return value("Gui.Test.Sink");
    }
    void destroy(const QString &rsId, const QString &rsType = {})
    {
        // An empty id with a type names every widget of that type; events of type 1002 already
        // posted to the manager are delivered at once, so the checks that follow see the result.
        write("Ngui.Gui.Widget.Destroy", itfc().destroyXml(rsId, rsType));
        QCoreApplication::sendPostedEvents(&manager(), 1002);
    }
    // Keeps the sink alive between requests.
    void SetUp() override
    {
        NguiTest::SetUp();
        // The held reference is released in TearDown before the base fixture ends.
        m_pSink = ngui()->findDataElement("Gui.Test.Sink");
    }
    void TearDown() override
    {
        // Null when the element was not found in SetUp.
        if (m_pSink)
            m_pSink->release();
        NguiTest::TearDown();
    }
    CTuvoNguiDataElement *m_pSink = nullptr;
};

TEST_F(WidgetTest, AnUnmappedNameIsListedButNeverLoaded)
{
    // A library of that name lies in the module folder, yet a create request
    // alone never loads it.
    EXPECT_EQ(create("tuvotestgui"), "NoDll");
    // The create of an unmapped name adds a map row of type Unknown, poll 0 and a module named
    // like the request.
    ASSERT_EQ(manager().map().size(), 1u);
    EXPECT_EQ(manager().map()[0].m_sType, "Unknown");
    EXPECT_EQ(manager().map()[0].m_iPoll, 0);
    EXPECT_EQ(manager().map()[0].m_sDll, "tuvotestgui");
    EXPECT_EQ(manager().moduleCount(), 0);
    // Nor a module named by a path.
    map("Evil", "Status", "0", "../ngui_modules/tuvotestgui");
    // A module name holding a path is answered NoDll too, with no load attempted.
    EXPECT_EQ(create("Evil"), "NoDll");
    EXPECT_EQ(manager().moduleCount(), 0);
    EXPECT_TRUE(m_Messages.filter("Unable to load module").isEmpty());
}

TEST_F(WidgetTest, WidgetsAreCreatedPolledAndDestroyedInTheirModule)
{
    // Polls 500, 0 and 65535 give a published poll of 500; it later follows 200, 65535 and 1000 as
    // widgets change.
    map("Probe", "Status", "500");
    map("Quiet", "Status", "0");
    map("Slow", "Other", "65535");
    // Arguments are separated by tabs.
    const QString sProbe = create("Probe", "a\tb");
    ASSERT_NE(sProbe.toInt(), 0) << sProbe.toStdString();
    EXPECT_EQ(value("Gui.Widget." + sProbe + ".State"), "widgetCreated");
    const QString sQuiet = create("Quiet");
    const QString sSlow = create("Slow");
    EXPECT_EQ(manager().created().size(), 3u);
    EXPECT_EQ(manager().moduleCount(), 1);
    EXPECT_EQ(value("Ngui.Gui.Poll"), "500");
    EXPECT_TRUE(value("Ngui.Gui.Dll.List").contains("<dll_list>tuvotestgui</dll_list>"));

    // Poll requests: an unknown id changes and publishes nothing.
    CTuvoNguiDataElement *pList = ngui()->findDataElement("Ngui.Gui.Widget.List");
    // Counts each publication of the widget list.
    QSignalSpy listSpy(pList, &CTuvoNguiDataElement::value);
    // Id 999 was never handed out.
    write("Ngui.Gui.Widget.Poll", itfc().pollXml("999", "100"));
    EXPECT_EQ(listSpy.count(), 0);
    write("Ngui.Gui.Widget.Poll", itfc().pollXml(sQuiet, "200"));
    EXPECT_EQ(listSpy.count(), 1);
    EXPECT_EQ(value("Ngui.Gui.Poll"), "200");
    pList->release();

    destroy(sProbe);
    // The state element reads "<unknown/>" once the widget has released it.
    EXPECT_EQ(value("Gui.Widget." + sProbe + ".State"), "<unknown/>"); // released by the widget
    destroy("", "Status"); // every widget of that type
    ASSERT_EQ(manager().created().size(), 1u);
    EXPECT_EQ(manager().created()[0].m_sId, sSlow);
    EXPECT_EQ(value("Ngui.Gui.Poll"), "65535");
    // A type that does not match the widget's keeps it.
    destroy(sSlow, "Status"); // the type does not fit: stays
    EXPECT_EQ(manager().created().size(), 1u);
    destroy(sSlow);
    EXPECT_TRUE(manager().created().empty());
    // The module is unloaded once its last widget is gone.
    EXPECT_EQ(manager().moduleCount(), 0); // unloaded with its last widget
    EXPECT_EQ(value("Ngui.Gui.Poll"), "1000");
}

TEST_F(WidgetTest, EveryCreateRequestTakesAnIdAndRefusalsAreAnswered)
{
    map("Refuse", "Status", "0");
    map("Probe", "Status", "0");
    const QString sRefused = create("Refuse");
    // The refusal still took an id, as the later id sums show.
    EXPECT_EQ(sRefused, "NotCreated");
    const QString sFirst = create("Probe", "\t"); // two empty arguments
    ASSERT_EQ(manager().created().size(), 1u);
    EXPECT_EQ(manager().created()[0].m_sArgumentList, "\t");
    const QString sSecond = create("Probe");
    // Ids run on by one per create request.
    EXPECT_EQ(sSecond.toInt(), sFirst.toInt() + 1);
    // A sink that names no element: nothing is created, nothing answered.
    write("Ngui.Gui.Widget.Create", itfc().createXml("Probe", "", "Nowhere.Sink"));
    EXPECT_EQ(manager().created().size(), 2u);
    const QString sThird = create("Probe");
    // The request with a sink that names no element consumed an id, hence +2.
    EXPECT_EQ(sThird.toInt(), sSecond.toInt() + 2);
    // Texts that are no request take no id and add no map row.
    const std::size_t uRows = manager().map().size();
    for (const char *pszRequest : {"not xml", "<create><name>Probe</name>", ""})
        write("Ngui.Gui.Widget.Create", pszRequest);
    EXPECT_EQ(manager().map().size(), uRows);
    // The malformed texts took none, hence +1.
    EXPECT_EQ(create("Probe").toInt(), sThird.toInt() + 1);
    // Malformed destroy requests change nothing.
    for (const char *pszRequest : {"<destroy><widget/><other/></destroy>", "<kill><widget id=\"1\"/></kill>",
                                   "<destroy><widget><name>x</name></widget></destroy>", "not xml"}) {
        write("Ngui.Gui.Widget.Destroy", pszRequest);
        // Posted events are delivered after each request, so each takes effect before the next.
        QCoreApplication::sendPostedEvents(&manager(), 1002);
    }
    // The four are the creates of sFirst, sSecond, sThird and the check above.
    EXPECT_EQ(manager().created().size(), 4u);
}

TEST_F(WidgetTest, ListsAreDumpedIntoTheNamedFile)
{
    map("Probe", "Status", "250");
    const QString sFile = m_root.filePath("map.xml");
    // Writing a path into the dump element writes the map list into that file.
    write("Ngui.Gui.Map.List.Dump", sFile);
    QFile file(sFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<name>Probe</name>"));
    EXPECT_TRUE(text.contains("<poll>250</poll>"));
    EXPECT_TRUE(text.contains("<dll>tuvotestgui</dll>"));
}

TEST_F(NguiTest, TheRunEndsWhenTheGuiManagerIsMissingRefusedOrDestroyed)
{
    const struct
    {
        const char *id;
        bool ended;
    } cases[] = {{"NoDll", true}, {"NotCreated", true}, {"7", false}};
    for (const auto &c : cases) {
        ngui()->guiManId(c.id);
        EXPECT_EQ(ngui()->runState() == CTuvoNguiNgui::s_iRunExiting, c.ended) << c.id;
        if (!c.ended) {
            // The manager's own state ends it once it says it is gone.
            write("Gui.Widget.7.State", "widgetCreated");
            EXPECT_NE(ngui()->runState(), CTuvoNguiNgui::s_iRunExiting);
            // Only the state "widgetDestroyed" for that id ends the run.
            write("Gui.Widget.7.State", "widgetDestroyed");
            EXPECT_EQ(ngui()->runState(), CTuvoNguiNgui::s_iRunExiting);
        }
        // Drops this case's instance before the next case.
        CTuvoNguiNgui::destroyInstance();
    }
}

TEST_F(NguiTest, AMissingGuiManagerEndsTheRunBeforeItStarts)
{
    // The module folder is pointed at the empty root.
    CTuvoNguiWidget::setModuleFolder(m_root.path()); // holds no modules
    ASSERT_TRUE(ngui()->createDcClient());
    EXPECT_FALSE(ngui()->startGuiManager());
    EXPECT_EQ(ngui()->runState(), CTuvoNguiNgui::s_iRunExiting);
    // Exactly one load failure is reported for the manager.
    EXPECT_EQ(m_Messages.filter("Unable to load module tuvoguimanager").count(), 1);
    // The worker got its stop request: deleting the run waits for it.
    CTuvoNguiNgui::destroyInstance();
}

} // namespace
