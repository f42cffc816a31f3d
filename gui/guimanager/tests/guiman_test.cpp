// The GUI manager: what a run starts with, and the module's factory.
#include <gtest/gtest.h>

#include <QLibrary>

#include "gui/common/tests/fake_ngui.h"
#include "gui/guimanager/tuvoguiman.h"

using gui_test::FakeNgui;

namespace {

QString mapRow(FakeNgui &rNgui, const char *pszName, const QString &rsPoll, const char *pszModule,
               const char *pszType = "Window")
{
    return rNgui.mapXml(pszName, pszType, rsPoll, pszModule);
}

TEST(GuiMan, PublishesNineMapRowsInOrderWithThePollSettings)
{
    FakeNgui ngui;
    ngui.set("Settings.PollInterval", "1500");
    ngui.setMissing("Settings.BackgroundPollInterval");
    ngui.writes.clear();
    CTuvoGuiMan guiMan("5", &ngui);
    EXPECT_EQ(ngui.writesTo("Ngui.Gui.Map.Map"),
              (std::vector<QString>{mapRow(ngui, "Status", "1500", "tuvosystray"),
                                    mapRow(ngui, "Systray", "0", "tuvosystray"),
                                    mapRow(ngui, "DeviceIncubator", "0", "tuvoguimanager", "Interpreter"),
                                    mapRow(ngui, "Log", "0", "tuvoguimanager", "Logger"),
                                    mapRow(ngui, "StatusEx", "0", "tuvostatex"),
                                    mapRow(ngui, "DeviceSelector", "1000", "tuvoguimanager"),
                                    mapRow(ngui, "TestGui", "1000", "tuvotestgui"),
                                    mapRow(ngui, "Diagnostics", "0", "tuvodiag"),
                                    mapRow(ngui, "Help", "0", "tuvohelp", "Help")}));
    EXPECT_EQ(ngui.value("Gui.Widget.5.State"), "widgetCreated");
}

TEST(GuiMan, UserLevelsFromTheSetting)
{
    const struct
    {
        const char *pszSetting;
        const char *pszCode;
    } cases[] = {{"0", "EU"}, {"1", "HD"}, {"2", "TEC"}, {"3", "EU"}, {"-1", "EU"}, {"text", "EU"}, {"", "EU"}};
    for (const auto &rCase : cases) {
        FakeNgui ngui;
        ngui.set("Settings.UserLevel", rCase.pszSetting);
        CTuvoGuiMan guiMan("1", &ngui);
        EXPECT_EQ(ngui.value("Gui.UserLevel"), rCase.pszCode) << rCase.pszSetting;
    }
    FakeNgui ngui;
    ngui.setMissing("Settings.UserLevel");
    CTuvoGuiMan guiMan("1", &ngui);
    EXPECT_TRUE(ngui.writesTo("Gui.UserLevel").empty());
}

TEST(GuiMan, OpensTheSplashThenLogAndHelp)
{
    FakeNgui ngui;
    CTuvoGuiMan guiMan("3", &ngui);
    EXPECT_EQ(ngui.writesTo("Ngui.Gui.Widget.Create"),
              (std::vector<QString>{ngui.createXml("Status", "show_splash", "Gui.Widget.3.Sink"),
                                    ngui.createXml("Log", "", "Gui.Sink.Dustbin"),
                                    ngui.createXml("Help", "", "Gui.Sink.Dustbin")}));
}

TEST(GuiMan, TheOpenOptionNamesTheFirstWindow)
{
    for (const char *pszOption : {"Arg.o", "Arg.open"}) {
        FakeNgui ngui;
        ngui.set(pszOption, "Diagnostics");
        CTuvoGuiMan guiMan("3", &ngui);
        EXPECT_EQ(ngui.writesTo("Ngui.Gui.Widget.Create"),
                  (std::vector<QString>{ngui.createXml("Diagnostics", "", "Gui.Widget.3.Sink"),
                                        ngui.createXml("Log", "", "Gui.Sink.Dustbin"),
                                        ngui.createXml("Help", "", "Gui.Sink.Dustbin")}))
            << pszOption;
    }
}

TEST(GuiMan, AFailedCreationInItsSinkIsShown)
{
    FakeNgui ngui;
    {
        CTuvoGuiMan guiMan("3", &ngui);
        ngui.set("Gui.Widget.3.Sink", "12");
        EXPECT_TRUE(ngui.m_Messages.isEmpty());
        ngui.set("Gui.Widget.3.Sink", "NoDll");
        ngui.set("Gui.Widget.3.Sink", "NotCreated");
        ngui.set("Gui.Sink.Dustbin", "NoDll");
        EXPECT_EQ(ngui.m_Messages, QStringList({"Widget or module error occured", "Widget or module error occured"}));
    }
    EXPECT_EQ(ngui.value("Gui.Widget.3.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.outsideRefs("Gui.Widget.3.Sink"), 0);
    EXPECT_EQ(ngui.outsideRefs("Gui.UserLevel"), 0);
}

TEST(GuiManModule, OneGuiManagerAndOneIncubatorAtATime)
{
    QLibrary module(GUIMANAGER_MODULE);
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    auto getInstance = reinterpret_cast<TuvoGetGuiInstanceFn>(module.resolve("getGuiInstance"));
    auto destroyInstance = reinterpret_cast<TuvoDestroyGuiInstanceFn>(module.resolve("destroyGuiInstance"));
    ASSERT_TRUE(getInstance && destroyInstance);
    FakeNgui ngui;
    ngui.setMissing("Dc.HostDevice.USBDevice.NumberOfEntries");
    CTuvoGuiItfc *pItfc = getInstance();
    EXPECT_FALSE(pItfc->createWidget("1", "GuiMan", ""));
    pItfc->setNgui(&ngui);
    EXPECT_TRUE(pItfc->createWidget("1", "GuiMan", ""));
    EXPECT_FALSE(pItfc->createWidget("2", "GuiMan", ""));
    EXPECT_TRUE(pItfc->createWidget("3", "DeviceIncubator", ""));
    EXPECT_FALSE(pItfc->createWidget("4", "DeviceIncubator", ""));
    EXPECT_FALSE(pItfc->createWidget("5", "Other", ""));
    EXPECT_TRUE(pItfc->destroyWidget("3"));
    EXPECT_FALSE(pItfc->destroyWidget("3"));
    EXPECT_TRUE(pItfc->createWidget("6", "DeviceIncubator", ""));
    destroyInstance();
    EXPECT_EQ(ngui.value("Gui.Widget.1.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.value("Gui.Widget.6.State"), "widgetDestroyed");
    EXPECT_EQ(ngui.outsideRefs("Gui.Device.List"), 0);
    EXPECT_TRUE(module.unload());
}

} // namespace
