// The module side: singleton, factory, holders and the widget base.
#include <gtest/gtest.h>

#include <QMap>
#include <QTimer>

#include "gui/common/tests/fake_ngui.h"
#include "gui/common/tuvoguiplugin.h"

using gui_test::FakeNgui;

namespace {

// A CTuvoWidgetHolder fills this slot while the "Once" widget lives. The factory refuses a second
// "Once" while it is non-null, and the test expects it to be null again after that widget is
// destroyed.
CTuvoWidgetHolder *s_pOnlyOne = nullptr;

class ProbeWidget : public QObject, public CTuvoWidget
{
public:
    ProbeWidget(const QString &rsId, CTuvoNguiItfc *pNgui) : CTuvoWidget(rsId, pNgui)
    {
        // Something left to deleteLater that runs module code when it goes.
        auto *pTimer = new QTimer;
        pTimer->deleteLater();
    }
};

class ProbeFactory : public CTuvoGuiFactory
{
public:
    // Deletes, together with the factory, any holders that were never destroyed by request.
    ~ProbeFactory() override { qDeleteAll(m_Holders); }
    bool create(const QString &rsId, const QString &rsName, const QString &) override
    {
        if (rsName == QLatin1String("Once") && s_pOnlyOne)
            return false;
        // Only a "Once" widget gets the slot's address; other names get null, and any number of
        // them may exist.
        auto *pHolder = new CTuvoWidgetHolder(new ProbeWidget(rsId, tuvoNgui()),
                                              rsName == QLatin1String("Once") ? &s_pOnlyOne : nullptr);
        m_Holders.insert(rsId, pHolder);
        return true;
    }
    bool destroy(const QString &rsId) override
    {
        // take() removes the entry and gives null for an unknown id. Deleting null does nothing,
        // and the result tells whether the id was known.
        CTuvoWidgetHolder *pHolder = m_Holders.take(rsId);
        delete pHolder;
        return pHolder != nullptr;
    }
    QMap<QString, CTuvoWidgetHolder *> m_Holders;
};

} // namespace

TUVO_GUI_MODULE_ENTRIES(ProbeFactory)

namespace {

// getGuiInstance returns the same object until destroyGuiInstance is called, and a new one after
// that. Widgets need the interface object: before setNgui, every create fails and writes no state.
TEST(GuiPlugin, NoWidgetBeforeTheInterfaceObjectThenOnePerRequest)
{
    FakeNgui ngui;
    CTuvoGuiItfc *pItfc = getGuiInstance();
    ASSERT_NE(pItfc, nullptr);
    EXPECT_EQ(getGuiInstance(), pItfc);
    EXPECT_FALSE(pItfc->createWidget("1", "Once", ""));
    EXPECT_EQ(ngui.value("Gui.Widget.1.State"), "<unknown/>");

    pItfc->setNgui(&ngui);
    EXPECT_EQ(tuvoNgui(), &ngui);
    EXPECT_TRUE(pItfc->createWidget("1", "Once", ""));
    EXPECT_EQ(ngui.value("Gui.Widget.1.State"), "widgetCreated");
    // A second "Once" is refused while the first one lives, and destroying an id that was never
    // created reports false.
    EXPECT_FALSE(pItfc->createWidget("2", "Once", ""));
    EXPECT_FALSE(pItfc->destroyWidget("2"));
    EXPECT_TRUE(pItfc->destroyWidget("1"));
    EXPECT_EQ(ngui.value("Gui.Widget.1.State"), "widgetDestroyed");
    EXPECT_EQ(s_pOnlyOne, nullptr);
    // With the slot cleared, a "Once" widget can be made again.
    EXPECT_TRUE(pItfc->createWidget("3", "Once", ""));
    EXPECT_TRUE(pItfc->createWidget("4", "Many", ""));

    // The module goes: its widgets go with it and the interface object is forgotten.
    destroyGuiInstance();
    EXPECT_EQ(ngui.value("Gui.Widget.3.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.value("Gui.Widget.4.State"), "widgetDestroyed");
    // Once the module is gone, the state element of widget 3 holds no reference outside the fake.
    EXPECT_EQ(ngui.outsideRefs("Gui.Widget.3.State"), 0);
    EXPECT_EQ(tuvoNgui(), nullptr);
    EXPECT_EQ(CTuvoGuiItfcImpl::instance(), nullptr);
    destroyGuiInstance(); // nothing left: nothing happens

    // A new run gets a new object, without the old interface object.
    CTuvoGuiItfc *pNew = getGuiInstance();
    EXPECT_EQ(tuvoNgui(), nullptr);
    FakeNgui ngui2;
    pNew->setNgui(&ngui2);
    EXPECT_EQ(tuvoNgui(), &ngui2);
    destroyGuiInstance();
}

// Each request is written as XML to the widget manager's element, and the element is released
// afterwards. When the element is missing, nothing is written.
TEST(GuiPlugin, WidgetRequestsGoToTheWidgetManagerElements)
{
    FakeNgui ngui;
    requestWidgetCreate("Status", "show_status", "Gui.Widget.7.Sink", &ngui);
    EXPECT_EQ(ngui.value("Ngui.Gui.Widget.Create"),
              "<create><name>Status</name><argument_list>show_status</argument_list>"
              "<sink>Gui.Widget.7.Sink</sink></create>");
    requestWidgetDestroy("7", &ngui);
    EXPECT_EQ(ngui.value("Ngui.Gui.Widget.Destroy"), "<destroy><widget id=\"7\"></widget></destroy>");
    EXPECT_EQ(ngui.outsideRefs("Ngui.Gui.Widget.Create"), 0);
    FakeNgui missing;
    missing.setMissing("Ngui.Gui.Widget.Create");
    requestWidgetCreate("Status", "", "", &missing);
    EXPECT_TRUE(missing.writes.empty());
}

} // namespace
