// The tray module as the main program and the device-type plug-ins load it.
#include <gtest/gtest.h>

#include <QLibrary>

#include "gui/common/tests/fake_ngui.h"
#include "ngui/tuvoguiitfc.h"

using gui_test::FakeNgui;

namespace {

// Loads the built module by path and resolves its three C entry points by name, as a plug-in
// would. getSystrayNguiItfc reports the interface object only between setNgui and
// destroyGuiInstance.
TEST(SystrayModule, OneInterfaceObjectForEveryoneOnlyWhileItIsHandedOver)
{
    QLibrary module(SYSTRAY_MODULE);
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    auto getInstance = reinterpret_cast<TuvoGetGuiInstanceFn>(module.resolve("getGuiInstance"));
    auto destroyInstance = reinterpret_cast<TuvoDestroyGuiInstanceFn>(module.resolve("destroyGuiInstance"));
    using NguiFn = CTuvoNguiItfc *(*)();
    auto systrayNgui = reinterpret_cast<NguiFn>(module.resolve("getSystrayNguiItfc"));
    ASSERT_TRUE(getInstance && destroyInstance && systrayNgui);

    // Before any instance has been handed an interface object, the accessor returns null.
    EXPECT_EQ(systrayNgui(), nullptr);
    FakeNgui ngui;
    ngui.set("Arg.b", "");
    CTuvoGuiItfc *pItfc = getInstance();
    pItfc->setNgui(&ngui);
    EXPECT_EQ(systrayNgui(), &ngui);

    // Only one tray icon may exist, so a second show_icon under a new id is refused.
    EXPECT_TRUE(pItfc->createWidget("1", "Systray", "show_icon"));
    EXPECT_FALSE(pItfc->createWidget("2", "Systray", "show_icon"));
    // About and properties each allow one window at a time; destroying "20" frees the argument for
    // the next loop pass.
    for (const char *pszArgument : {"show_about", "show_properties"}) {
        EXPECT_TRUE(pItfc->createWidget("20", "Systray", pszArgument)) << pszArgument;
        EXPECT_FALSE(pItfc->createWidget("21", "Systray", pszArgument)) << "one at a time: " << pszArgument;
        EXPECT_TRUE(pItfc->destroyWidget("20"));
    }
    // Status refuses an argument it does not know.
    for (const char *pszArgument : {"other"})
        EXPECT_FALSE(pItfc->createWidget("3", "Status", pszArgument)) << pszArgument;
    // One status window: later requests bring it forward instead.
    EXPECT_TRUE(pItfc->createWidget("7", "Status", "show_status"));
    EXPECT_FALSE(pItfc->createWidget("8", "Status", "show_status"));
    // The bypass form is refused too while a status window exists; once "7" is destroyed it
    // succeeds.
    EXPECT_FALSE(pItfc->createWidget("8", "Status", "show_status_bypass"));
    EXPECT_TRUE(pItfc->destroyWidget("7"));
    EXPECT_TRUE(pItfc->createWidget("8", "Status", "show_status_bypass"));
    // While a log-in is asked for, status requests show that window instead.
    EXPECT_TRUE(pItfc->destroyWidget("8"));
    EXPECT_TRUE(pItfc->createWidget("10", "Status", "show_pwd"));
    EXPECT_FALSE(pItfc->createWidget("11", "Status", "show_pwd"));
    // A pending log-in window blocks show_status; the refused id "11" is not kept, so it can be
    // used again once "10" is gone.
    EXPECT_FALSE(pItfc->createWidget("11", "Status", "show_status"));
    EXPECT_TRUE(pItfc->destroyWidget("10"));
    EXPECT_TRUE(pItfc->createWidget("11", "Status", "show_status"));
    EXPECT_FALSE(pItfc->createWidget("3", "Other", "show_icon"));
    EXPECT_TRUE(pItfc->createWidget("4", "Status", "show_splash"));
    // An empty argument still creates a widget, and its state is written under its own id.
    EXPECT_TRUE(pItfc->createWidget("5", "Systray", ""));
    EXPECT_EQ(ngui.value("Gui.Widget.5.State"), "widgetCreated");
    EXPECT_TRUE(pItfc->destroyWidget("5"));
    // A second destroy of the same id fails: the id was dropped by the first.
    EXPECT_FALSE(pItfc->destroyWidget("5"));
    EXPECT_TRUE(pItfc->destroyWidget("1"));
    // Destroying "1" frees the single-icon rule, so a new show_icon succeeds.
    EXPECT_TRUE(pItfc->createWidget("6", "Systray", "show_icon"));

    // Destroying the instance destroys the widgets still open ("6" and the splash "4") and leaves
    // Gui.Lock at FALSE, which the splash had set.
    destroyInstance();
    EXPECT_EQ(systrayNgui(), nullptr);
    EXPECT_EQ(ngui.value("Gui.Widget.6.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.value("Gui.Widget.4.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.value("Gui.Lock"), "FALSE");

    // The next run hands over its own object.
    FakeNgui next;
    // A fresh instance after destroy accepts a new interface object, and the accessor follows it.
    getInstance()->setNgui(&next);
    EXPECT_EQ(systrayNgui(), &next);
    destroyInstance();
    EXPECT_TRUE(module.unload());
}

} // namespace
