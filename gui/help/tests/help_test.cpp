// The help widget against the real xdg-open: a stand-in browser behind a
// temporary XDG mimeapps.list records what it is asked to open.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include "gui/common/tests/fake_ngui.h"
#include "gui/help/tuvoguihelpimp.h"
#include "ngui/tuvoguiitfc.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "tests/support/temp_root.h"

using gui_test::FakeNgui;

namespace {

// Drives the help widget end to end through the real xdg-open. Each test points the XDG config and
// data folders at a temporary directory and may register a shell script as the text/html handler.
// It then sets the display-context element on a FakeNgui and checks what the script recorded and
// which messages the widget showed. The fixture saves every environment variable it changes and
// restores it on destruction. BrowserGate repeats one open against several recorded browser
// versions, and the last test loads the built module to check that it allows only one help widget
// at a time.
const char *const s_apszEnvironment[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
                                         "DISPLAY",         "WAYLAND_DISPLAY", "BROWSER"};

// Both texts are compared exactly with what the widget passes to showMessage; the first is
// followed by the help folder path, which is empty when no language is set.
const QString s_sUnable = QStringLiteral("Unable to load Help pages: ");
const QString s_sOldBrowser = QStringLiteral("The online help system for Tuvo Assistant requires Internet Explorer "
                                             "version 5 or higher.  Please upgrade your browser to use this feature.");

class HelpTest : public ::testing::Test
{
protected:
    HelpTest()
    {
        // The registry store is closed on entry and on exit so that a version written by
        // setBrowserVersion does not reach another test.
        RegCloseStoreForTesting();
        // Each variable is recorded before anything changes, with a flag for whether it was set,
        // so the destructor can unset a variable that did not exist rather than leave it set to an
        // empty value.
        for (const char *pszName : s_apszEnvironment)
            m_Saved.emplace_back(pszName, qEnvironmentVariableIsSet(pszName), qgetenv(pszName));
        QDir(m_Xdg.path()).mkpath(QStringLiteral("config"));
        QDir(m_Xdg.path()).mkpath(QStringLiteral("data/applications"));
        QDir(m_Xdg.path()).mkpath(QStringLiteral("empty"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_Xdg.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_Xdg.filePath("data")));
        // XDG_DATA_DIRS names an empty folder so that no system-wide desktop entry or default can
        // answer for text/html; only what installBrowser writes under the temporary data and
        // config folders counts.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_Xdg.filePath("empty")));
        // A display name is set while DISPLAY and the desktop name are cleared, so a run does not
        // depend on the session that starts it. BROWSER names a program that does not exist, so
        // without installBrowser every open fails.
        qputenv("WAYLAND_DISPLAY", "standin");
        qputenv("BROWSER", "/nonexistent-browser");
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DISPLAY");

        // Language "en" and the build folder make the help folder <binDir>/help/KRHelp_en, which
        // is where the installed pages are expected.
        m_Ngui.set(QStringLiteral("Ngui.Language"), QStringLiteral("en"));
        m_Ngui.set(QStringLiteral("Ngui.Dir.Application"), kestrel_test::binDir());
    }
    ~HelpTest() override
    {
        for (const auto &rSaved : m_Saved) {
            if (std::get<1>(rSaved))
                qputenv(std::get<0>(rSaved), std::get<2>(rSaved));
            else
                qunsetenv(std::get<0>(rSaved));
        }
        RegCloseStoreForTesting();
    }

    // The stand-in browser for HTML pages: it records its arguments.
    void installBrowser()
    {
        // The script appends each argument it receives, one per line, to the file "opened"; it is
        // made executable for the owner only.
        QFile script(m_Xdg.filePath("browser.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + QFile::encodeName(m_Xdg.filePath("opened")) + "\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The desktop entry runs the script with the URL (%u) and declares text/html, and
        // mimeapps.list in the config folder makes it the default for that type.
        QFile entry(m_Xdg.filePath("data/applications/standin.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Standin\nExec=" +
                    QFile::encodeName(m_Xdg.filePath("browser.sh")) + " %u\nMimeType=text/html;\n");
        entry.close();
        QFile apps(m_Xdg.filePath("config/mimeapps.list"));
        ASSERT_TRUE(apps.open(QIODevice::WriteOnly));
        apps.write("[Default Applications]\ntext/html=standin.desktop\n");
    }
    QStringList opened() const
    {
        // A missing record means nothing was opened and gives an empty list; SkipEmptyParts drops
        // the empty piece after the final newline.
        QFile file(m_Xdg.filePath("opened"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString page(const QString &rsTopic) const
    {
        // The tests expect this plain path in the record, not the file URL that openTopic passes;
        // for example, "diagndlg" gives <binDir>/help/KRHelp_en/diagndlg.htm.
        return QDir(kestrel_test::binDir()).filePath(QStringLiteral("help/KRHelp_en/") + rsTopic + QStringLiteral(".htm"));
    }
    void setBrowserVersion(const QByteArray &rVersion)
    {
        HKEY key = nullptr;
        // Creates or opens the key that the widget's gate reads and stores the text as REG_SZ; the
        // size counts the terminating NUL that constData provides.
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueEx(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE *>(rVersion.constData()),
                                DWORD(rVersion.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The tests check results right after this call, so FakeNgui must deliver the new value to the
    // widget's slot before set returns.
    void request(const QString &rsRequest) { m_Ngui.set(QStringLiteral("Gui.Help.DisplayContext"), rsRequest); }

    kestrel_test::TempRoot m_Root;
    QTemporaryDir m_Xdg;
    // One entry per name in s_apszEnvironment: the name, whether it was set, and its old value.
    std::vector<std::tuple<const char *, bool, QByteArray>> m_Saved;
    FakeNgui m_Ngui;
};

TEST_F(HelpTest, ATopicOpensItsPageInTheBrowser)
{
    installBrowser();
    CTuvoGuiHelpImp help(QStringLiteral("9"), &m_Ngui);
    // helpFileName is the folder itself, with no page name.
    EXPECT_EQ(help.helpFileName(), QDir(kestrel_test::binDir()).filePath(QStringLiteral("help/KRHelp_en")));
    request(QStringLiteral("<help><topic>diagndlg</topic></help>"));
    EXPECT_EQ(opened(), QStringList{page(QStringLiteral("diagndlg"))});
    EXPECT_TRUE(m_Ngui.m_Messages.isEmpty()) << m_Ngui.m_Messages.join('|').toStdString();
    // hasOpened turns true only once openTopic has handed a page to the shell.
    EXPECT_TRUE(help.hasOpened());
}

TEST_F(HelpTest, AContextNumberOpensItsPage)
{
    installBrowser();
    CTuvoGuiHelpImp help(QStringLiteral("9"), &m_Ngui);
    // contexts.txt in the installed help folder maps 42 to the page kestrel.
    request(QStringLiteral("<help><context>42</context></help>"));
    EXPECT_EQ(opened(), QStringList{page(QStringLiteral("kestrel"))});
    EXPECT_TRUE(m_Ngui.m_Messages.isEmpty());
}

TEST_F(HelpTest, EveryTopicOfTheToolHasAnInstalledPageAndContext)
{
    // Checks the installed help rather than the widget: each listed topic needs its .htm page and
    // a line in contexts.txt.
    QFile map(QDir(kestrel_test::binDir()).filePath(QStringLiteral("help/KRHelp_en/contexts.txt")));
    ASSERT_TRUE(map.open(QIODevice::ReadOnly));
    const QString sMap = QString::fromUtf8(map.readAll());
    for (const char *pszTopic : {"aboutdlg", "propertydlg", "statusdlg", "statusperfdlg", "kestrel", "diagndlg",
                                 "troubdlg", "selectdevdlg", "index"}) {
        EXPECT_TRUE(QFile::exists(page(QString::fromLatin1(pszTopic)))) << pszTopic;
        // The leading space and trailing newline make this match only a whole second column, so
        // "index" is not satisfied by a line ending in "myindex", and the last line needs its
        // newline.
        EXPECT_TRUE(sMap.contains(QLatin1Char(' ') + QString::fromLatin1(pszTopic) + QLatin1Char('\n'))) << pszTopic;
    }
}

TEST_F(HelpTest, RequestsThatOpenNothingAreReportedOnlyBeforeAnyOpen)
{
    installBrowser();
    CTuvoGuiHelpImp help(QStringLiteral("9"), &m_Ngui);
    // Every request in the loop ends without a page being tried, so while nothing has opened, each
    // one shows the message exactly once; the message ends with the help folder path.
    const QString sUnable = s_sUnable + help.helpFileName();
    // An empty topic falls back to the context, finds none and opens nothing.
    for (const char *pszRequest : {"<help><topic></topic></help>", "not xml", "<help><context>x</context></help>",
                                   "<help><topic>../x</topic></help>", "<help><topic>a/b</topic></help>"}) {
        m_Ngui.m_Messages.clear();
        request(QString::fromLatin1(pszRequest));
        EXPECT_EQ(m_Ngui.m_Messages, QStringList{sUnable}) << pszRequest;
    }
    EXPECT_TRUE(opened().isEmpty());
    // Once this open succeeds, the same kinds of request no longer show anything.
    request(QStringLiteral("<help><topic>index</topic></help>"));
    m_Ngui.m_Messages.clear();
    request(QStringLiteral("<help><topic></topic></help>"));
    request(QStringLiteral("<help><topic>../x</topic></help>"));
    EXPECT_TRUE(m_Ngui.m_Messages.isEmpty());
    EXPECT_EQ(opened(), QStringList{page(QStringLiteral("index"))});
}

TEST_F(HelpTest, EveryFailedOpenIsReported)
{
    CTuvoGuiHelpImp help(QStringLiteral("9"), &m_Ngui);
    const QString sUnable = s_sUnable + help.helpFileName();
    // No handler for HTML pages.
    request(QStringLiteral("<help><topic>diagndlg</topic></help>"));
    // A repeated failure is reported again: a tried open that fails reports no matter what
    // happened before.
    request(QStringLiteral("<help><topic>diagndlg</topic></help>"));
    EXPECT_EQ(m_Ngui.m_Messages, (QStringList{sUnable, sUnable}));
    // With a browser, a page or context that does not exist still fails, after a success too.
    installBrowser();
    request(QStringLiteral("<help><topic>kestrel</topic></help>"));
    // The page is missing, so openTopic fails before the shell is called, and this is reported
    // even though kestrel opened.
    request(QStringLiteral("<help><topic>nosuchpage</topic></help>"));
    // Context 7 leads to no page that opens, so it is the fourth failure; the record still holds
    // only the kestrel page.
    request(QStringLiteral("<help><context>7</context></help>"));
    EXPECT_EQ(m_Ngui.m_Messages, (QStringList{sUnable, sUnable, sUnable, sUnable}));
    EXPECT_EQ(opened(), QStringList{page(QStringLiteral("kestrel"))});
}

TEST_F(HelpTest, WithoutALanguageNothingOpens)
{
    installBrowser();
    // With no language the widget keeps an empty help folder, so every open fails and the message
    // has nothing after its colon.
    m_Ngui.setMissing(QStringLiteral("Ngui.Language"));
    CTuvoGuiHelpImp help(QStringLiteral("9"), &m_Ngui);
    EXPECT_TRUE(help.helpFileName().isEmpty());
    request(QStringLiteral("<help><topic>diagndlg</topic></help>"));
    EXPECT_EQ(m_Ngui.m_Messages, QStringList{s_sUnable});
    EXPECT_TRUE(opened().isEmpty());
}

// One gate case: the registry text and whether the page should open.
struct VersionCase
{
    const char *pszVersion;
    bool bOpens;
};

class BrowserGate : public HelpTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(BrowserGate, ARecordedVersionBelow5IsRefused)
{
    installBrowser();
    setBrowserVersion(GetParam().pszVersion);
    CTuvoGuiHelpImp help(QStringLiteral("9"), &m_Ngui);
    request(QStringLiteral("<help><topic>diagndlg</topic></help>"));
    if (GetParam().bOpens) {
        EXPECT_EQ(opened(), QStringList{page(QStringLiteral("diagndlg"))});
        EXPECT_TRUE(m_Ngui.m_Messages.isEmpty());
    } else {
        EXPECT_TRUE(opened().isEmpty());
        EXPECT_EQ(m_Ngui.m_Messages, QStringList{s_sOldBrowser});
    }
}

// "6.0.2800.1106" parses to 6 and "5" to 5, and both open; "4.72.3110.0" gives 4, and "abc" and
// ".5" give 0, so all three are refused.
INSTANTIATE_TEST_SUITE_P(Versions, BrowserGate,
                         ::testing::Values(VersionCase{"6.0.2800.1106", true}, VersionCase{"5", true},
                                           VersionCase{"4.72.3110.0", false}, VersionCase{"abc", false},
                                           VersionCase{".5", false}));

TEST(BrowserVersion, Parsing)
{
    EXPECT_EQ(CTuvoGuiHelpImp::parseBrowserVersion(QStringLiteral("6.0.2800.1106")), 6);
    EXPECT_EQ(CTuvoGuiHelpImp::parseBrowserVersion(QStringLiteral("5")), 5);
    EXPECT_EQ(CTuvoGuiHelpImp::parseBrowserVersion(QStringLiteral("11.0")), 11);
    // A dot in the first place is not taken as a separator, so the whole ".5" fails as a number
    // and gives 0.
    EXPECT_EQ(CTuvoGuiHelpImp::parseBrowserVersion(QStringLiteral(".5")), 0);
}

TEST_F(HelpTest, TheModuleMakesOneHelpWidget)
{
    // HELP_MODULE names the built module; it is loaded by path and driven only through its two
    // exported entry points.
    QLibrary module(HELP_MODULE);
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    auto getInstance = reinterpret_cast<TuvoGetGuiInstanceFn>(module.resolve("getGuiInstance"));
    auto destroyInstance = reinterpret_cast<TuvoDestroyGuiInstanceFn>(module.resolve("destroyGuiInstance"));
    ASSERT_TRUE(getInstance && destroyInstance);
    CTuvoGuiItfc *pItfc = getInstance();
    pItfc->setNgui(&m_Ngui);
    // Only the name "Help" makes a widget.
    EXPECT_FALSE(pItfc->createWidget("1", "Other", ""));
    EXPECT_TRUE(pItfc->createWidget("2", "Help", ""));
    // One outside reference means the new widget follows the display-context element.
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Help.DisplayContext"), 1);
    // A second help widget is refused while one exists, whatever its id.
    EXPECT_FALSE(pItfc->createWidget("3", "Help", ""));
    EXPECT_TRUE(pItfc->destroyWidget("2"));
    // Destroying the widget releases the element and frees the single slot, so id 3 can now be
    // created.
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Help.DisplayContext"), 0);
    EXPECT_TRUE(pItfc->createWidget("3", "Help", ""));
    // destroyInstance also takes down the widget still alive, leaving no reference on the element.
    destroyInstance();
    EXPECT_EQ(m_Ngui.outsideRefs("Gui.Help.DisplayContext"), 0);
    module.unload();
}

} // namespace
