// The helpers every GUI module uses to read the data collector's answers and
// the repositories.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tests/fake_ngui.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/common/tuvoguiplugin.h"
#include "gui/common/tuvoosversion.h"
#include "platform/win32/win32.h"
#include "tests/support/mutate.h"

using gui_test::FakeNgui;

namespace {

// One row of the getResponseValue table: pszName names the generated test, sPath is the dotted
// path looked up in sAnswer, and sExpected is the result the lookup must give.
struct ResponseCase
{
    const char *pszName;
    QString sPath;
    QString sAnswer;
    QString sExpected;
};

// Answers as the core writes them: the requested node outermost.
const QString s_sAccessNode = QStringLiteral(
    "<GetDataElementResponse><DataNode><DataElementID>Authentication</DataElementID>"
    "<DataNode><DataElementID>UserInfo</DataElementID>"
    "<Parameter><DataElementID>UserName</DataElementID><DataValue>admin</DataValue></Parameter></DataNode>"
    "<Parameter><DataElementID>Access</DataElementID><DataValue>TRUE</DataValue></Parameter>"
    "</DataNode></GetDataElementResponse>");

// Runs one test for each ResponseCase row below.
class ResponseTable : public ::testing::TestWithParam<ResponseCase>
{
};

TEST_P(ResponseTable, FindsTheValueOrAnswersUnknown)
{
    EXPECT_EQ(getResponseValue(GetParam().sPath, GetParam().sAnswer), GetParam().sExpected);
}

// The final lambda turns each row's pszName into the test name. The rows show the lookup going
// from the outermost DataNode inward: for example, "Authentication.UserInfo.UserName" goes down
// two DataNodes to the UserName parameter and gives "admin". Empty components from doubled or
// trailing dots are ignored. A path that ends at a node, a missing node, an empty or absent
// DataValue, a fault, a wrong root element, broken XML or an empty answer all give "<unknown/>".
INSTANTIATE_TEST_SUITE_P(
    Answers, ResponseTable,
    ::testing::Values(
        ResponseCase{"Leaf", "Access", gui_test::answer("Access", "TRUE"), "TRUE"},
        ResponseCase{"NodePath", "Authentication.Access", s_sAccessNode, "TRUE"},
        ResponseCase{"NestedPath", "Authentication.UserInfo.UserName", s_sAccessNode, "admin"},
        ResponseCase{"DoubledDotsDropped", "Authentication..Access.", s_sAccessNode, "TRUE"},
        ResponseCase{"NodeIsNoValue", "Authentication.UserInfo", s_sAccessNode, "<unknown/>"},
        ResponseCase{"MissingNode", "Authentication.Nothing.Access", s_sAccessNode, "<unknown/>"},
        ResponseCase{"EmptyValue", "Access",
                     "<GetDataElementResponse><Parameter><DataElementID>Access</DataElementID><DataValue/>"
                     "</Parameter></GetDataElementResponse>",
                     "<unknown/>"},
        ResponseCase{"NoValueElement", "Access",
                     "<GetDataElementResponse><Parameter><DataElementID>Access</DataElementID></Parameter>"
                     "</GetDataElementResponse>",
                     "<unknown/>"},
        ResponseCase{"ClientFault", "Access", CTuvoDcXMLInterfaceDefinitions::s_sFaultClient, "<unknown/>"},
        ResponseCase{"ServerFault", "Access", CTuvoDcXMLInterfaceDefinitions::s_sFaultServer, "<unknown/>"},
        ResponseCase{"WrongRoot", "Access",
                     "<SetDataElementResponse><Parameter><DataElementID>Access</DataElementID>"
                     "<DataValue>TRUE</DataValue></Parameter></SetDataElementResponse>",
                     "<unknown/>"},
        ResponseCase{"NotXml", "Access", "<GetDataElementResponse><Parameter>", "<unknown/>"},
        ResponseCase{"Empty", "Access", "", "<unknown/>"}),
    [](const auto &rInfo) { return std::string(rInfo.param.pszName); });

// Feeds 20000 mutated copies of the access answer into the lookup. The mutator has a fixed seed of
// 17 and a list of XML fragments, so every run tries the same inputs. The only check is that no
// answer yields an empty value.
TEST(GuiHelpers, MutatedAnswersGiveAValueOrUnknown)
{
    const QByteArray seed = s_sAccessNode.toUtf8();
    kestrel_test::Mutator mutate(17, kestrel_test::Mutator::tokens("<", ">", "</DataValue>", "<DataValue>",
                                                                  "<DataElementID>Access</DataElementID>", "&amp;"));
    for (int round = 0; round < 20000; ++round) {
        const QString sValue = getResponseValue("Authentication.Access", QString::fromUtf8(mutate(seed)));
        // A found value is never empty: an empty one reads as missing.
        ASSERT_FALSE(sValue.isEmpty()) << round;
    }
}

// The model picks the family in the path: KR380, KR240 and KR260 map to KR240, KRUSB and KRUSB260
// map to KR120, and any other model is kept as given. The serial follows, then the suffix, which
// brings its own leading dot. For example, "KRUSB", "0123" and ".Access" give
// "Dc.KR120.0123.Access".
TEST(GuiHelpers, MakeDcPathMapsTheModelFamilies)
{
    const struct
    {
        const char *pszModel;
        const char *pszPath;
    } cases[] = {{"KR380", "Dc.KR240.0123.Access"}, {"KR240", "Dc.KR240.0123.Access"},
                 {"KR260", "Dc.KR240.0123.Access"}, {"KRUSB", "Dc.KR120.0123.Access"},
                 {"KRUSB260", "Dc.KR120.0123.Access"}, {"XY100", "Dc.XY100.0123.Access"},
                 {"KR", "Dc.KR.0123.Access"}};
    for (const auto &rCase : cases)
        EXPECT_EQ(makeDcPath(rCase.pszModel, "0123", ".Access"), rCase.pszPath) << rCase.pszModel;
}

// The lock count is shared by the whole process, so the test checks that it starts at zero and
// that it ends there. In between, two locks and one unlock write only the first "TRUE", and the
// second unlock writes "FALSE", so the record holds exactly those two values.
TEST(GuiHelpers, OnlyTheFirstLockAndTheLastUnlockWriteTheLock)
{
    FakeNgui ngui;
    ASSERT_EQ(guiLockCount(), 0);
    lockGui(&ngui);
    lockGui(&ngui);
    unlockGui(&ngui);
    EXPECT_EQ(ngui.value("Gui.Lock"), "TRUE");
    unlockGui(&ngui);
    EXPECT_EQ(ngui.writesTo("Gui.Lock"), (std::vector<QString>{"TRUE", "FALSE"}));
    // A stray unlock keeps the count at zero, so the next lock still locks.
    unlockGui(&ngui);
    // After the stray unlock this lock counts as the first one again, so it writes "TRUE".
    lockGui(&ngui);
    EXPECT_EQ(ngui.value("Gui.Lock"), "TRUE");
    unlockGui(&ngui);
    EXPECT_EQ(guiLockCount(), 0);
}

// The names are tried left to right under "Arg.". An element that was never set reads "<unknown/>"
// and is passed over, but an empty string that was set counts as a value and is returned. So
// "b,background" gives "" until Arg.b is set to "x".
TEST(GuiHelpers, ArgumentValuesComeFromTheFirstNameGiven)
{
    FakeNgui ngui;
    ngui.set("Arg.background", "");
    EXPECT_EQ(getArgValue("b,background", &ngui), "");
    ngui.set("Arg.b", "x");
    EXPECT_EQ(getArgValue("b,background", &ngui), "x");
    // When none of the listed names holds a value, the answer is "<unknown/>".
    EXPECT_EQ(getArgValue("o,,open", &ngui), "<unknown/>");
    // A missing element is skipped as well, so "o,open" falls through to Arg.open.
    ngui.setMissing("Arg.o");
    ngui.set("Arg.open", "Diagnostics");
    EXPECT_EQ(getArgValue("o,open", &ngui), "Diagnostics");
}

TEST(GuiHelpers, SmallHelpers)
{
    // Returns the text after the last dot; a name made only of dots gives an empty string.
    EXPECT_EQ(lastNameComponent("Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries"), "NumberOfEntries");
    EXPECT_EQ(lastNameComponent("..."), "");
    // The content is escaped: "<" becomes "&lt;" and "&" becomes "&amp;".
    EXPECT_EQ(xmlElement("device", "a<b&c"), "<device>a&lt;b&amp;c</device>");
    FakeNgui ngui;
    EXPECT_FALSE(isLanDevice("1", &ngui));
    // Once Gui.Device.1.Itfc holds "LAN", device "1" counts as a LAN device.
    ngui.set("Gui.Device.1.Itfc", "LAN");
    EXPECT_TRUE(isLanDevice("1", &ngui));
    // requestExit writes its text to Ngui.Exit and reports true; when that element is missing, it
    // reports false.
    EXPECT_TRUE(requestExit("bye", &ngui));
    EXPECT_EQ(ngui.value("Ngui.Exit"), "bye");
    ngui.setMissing("Ngui.Exit");
    EXPECT_FALSE(requestExit("bye", &ngui));
}

// Each constant is compared with its full literal, so a wrong piece or separator in how it is put
// together shows up here.
TEST(GuiHelpers, TheComposedWordsEqualTheirTexts)
{
    EXPECT_EQ(TuvoGui::s_sGuiLogFileName, "Gui.Log.FileName");
    EXPECT_EQ(TuvoGui::s_sSettingsPasswordList + "0123", "Settings.PasswordList.0123");
    EXPECT_EQ(TuvoGui::s_sDcInterfaceCount, "Dc.HostDevice.Layer3InterfaceDevice.NumberOfEntries");
    EXPECT_EQ(TuvoGui::s_sDcFirstAddress, "Dc.HostDevice.Layer3InterfaceDevice.0.IPAddress.0.IPAddress");
    EXPECT_EQ(TuvoGui::s_sSettingsDeleteRun, "Settings.Delete.Run");
}

TEST(GuiHelpers, MakePathCreatesMissingParentsAndStopsAtTheRoot)
{
    QTemporaryDir dir;
    const QString sDeep = dir.filePath("a/b/c");
    EXPECT_TRUE(makePath(sDeep));
    EXPECT_TRUE(QDir(sDeep).exists());
    // Calling it again on a folder that already exists still reports true.
    EXPECT_TRUE(makePath(sDeep));
    // Below a file nothing can be made; the recursion still ends.
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Nothing can be created below a regular file, so makePath reports false.
    EXPECT_FALSE(makePath(dir.filePath("file/x/y")));
}

TEST(GuiHelpers, PrepareLogFileMakesTheFolderOfARelativePath)
{
    QTemporaryDir dir;
    // The working directory belongs to the whole process, so it is saved here and restored at the
    // end of the test.
    const QString sOld = QDir::currentPath();
    QDir::setCurrent(dir.path());
    FakeNgui ngui;
    ngui.setMissing("Arg.0");
    // Without Arg.0 the log file cannot be prepared, and the call reports false.
    EXPECT_FALSE(prepareLogFile("logs/x.xml", &ngui));
    FakeNgui ngui2;
    ngui2.set("Arg.0", "/usr/bin/tuvo");
    // The folder of the relative path, with every missing level, is made below the current
    // directory, not next to the path given in Arg.0.
    EXPECT_TRUE(prepareLogFile("logs/deep/x.xml", &ngui2));
    EXPECT_TRUE(QDir(dir.filePath("logs/deep")).exists());
    QDir::setCurrent(sOld);
}

TEST(GuiHelpers, OsVersionFollowsTheInjectedSystem)
{
    // Before any version is injected, these two checks expect an NT 5 or later system.
    SystemVersion version;
    EXPECT_TRUE(CTuvoOsVersion().isNT5OrLater());
    EXPECT_FALSE(CTuvoOsVersion().isWin9x());
    version.platformId = VER_PLATFORM_WIN32_WINDOWS;
    version.major = 4;
    version.minor = 10;
    version.extendedRecord = false; // falls back to the basic record
    // The injected values affect every CTuvoOsVersion made afterwards, which is why each check
    // builds a new one.
    setSystemVersion(version);
    EXPECT_TRUE(CTuvoOsVersion().ok());
    EXPECT_TRUE(CTuvoOsVersion().isWin9x());
    EXPECT_FALSE(CTuvoOsVersion().isNT5OrLater());
    version.platformId = VER_PLATFORM_WIN32_NT;
    // Major version 4 on the NT platform is below 5, so isNT5OrLater stays false.
    setSystemVersion(version); // NT 4
    EXPECT_FALSE(CTuvoOsVersion().isNT5OrLater());
    // Restores the default, so later tests do not see the injected version.
    resetSystemVersion();
}

} // namespace
