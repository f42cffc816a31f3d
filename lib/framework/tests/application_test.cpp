// The application object: its command line, flags, configuration and
// language choice, translation files, message boxes, pre-release caption and
// single instance. The test's own main makes the one application object.
#include "lib/framework/application.h"
#include "lib/framework/language.h"
#include "lib/widgets/comwidgets/messagebox.h"
#include "lib/widgets/comwidgets/widget.h"
#include "platform/win32/win32.h"
#include "tests/support/temp_root.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// All tests share the one application made in main, so what one test sets is seen by the next
// unless it is put back, as TearDown and the tests' last lines do.
CApplication *app() { return CApplication::instance(); }

class ApplicationTest : public kestrel_test::TempRootTest
{
protected:
    // While this flag is set a configuration cannot choose the language, as the first test shows;
    // removing it frees the later tests.
    void TearDown() override { app()->removeFlag(QStringLiteral("commandLineForcedLanguage")); }

    // A configuration file of this test, loaded as the application's.
    void useConfiguration(const QString &body)
    {
        // The file goes in the test's temporary root, with the body wrapped in a Configuration
        // element.
        const QString file = m_root.filePath(QStringLiteral("portwiz.config"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<Configuration>%1</Configuration>").arg(body).toUtf8());
        f.close();
        ASSERT_TRUE(app()->configuration().load(file, QString()));
    }
};

TEST_F(ApplicationTest, TheLastLanguageOptionWinsAndOnlyLettersCount)
{
    EXPECT_EQ(app()->programName(), QStringLiteral("framework_application_test"));
    // Both option letters count: "-l:de" is overtaken by "-L:fr", and neither the path nor "-lx"
    // replaces it.
    const char *arguments[] = {"portwiz", "-l:de", "-L:fr", "-l:../../etc/x", "-lx"};
    app()->parseCommandLine(5, const_cast<char **>(arguments));
    EXPECT_EQ(app()->language(), QStringLiteral("fr"));
    // The flag was set under another spelling; the lookup ignores letter case.
    EXPECT_EQ(app()->flag(QStringLiteral("COMMANDLINEFORCEDLANGUAGE")), QStringLiteral("true"));
    useConfiguration(QStringLiteral("<language>de</language>"));
    // With the command line's choice in force, init leaves the configuration's language unused.
    ASSERT_TRUE(app()->init(true));
    EXPECT_EQ(app()->language(), QStringLiteral("fr")) << "the configuration is not read";
}

TEST_F(ApplicationTest, FlagNamesIgnoreLetterCase)
{
    app()->setFlag(QStringLiteral("GuiTest"), QStringLiteral("1"));
    EXPECT_TRUE(app()->hasFlag(QStringLiteral("guitest")));
    EXPECT_EQ(app()->flag(QStringLiteral("guitest")), QStringLiteral("1"));
    app()->setFlag(QStringLiteral("finished"), 1);
    EXPECT_EQ(app()->flag(QStringLiteral("FINISHED")), QStringLiteral("1"));
    EXPECT_TRUE(app()->flag(QStringLiteral("absent")).isEmpty());
}

TEST_F(ApplicationTest, ConfigurationChoosesLanguageTitleAndIcon)
{
    useConfiguration(QStringLiteral("<language>locale</language><apptitle>Port Helper</apptitle>"
                                    "<appicon>myicon</appicon>"));
    const QString savedTitle = app()->title();
    ASSERT_TRUE(app()->init(true));
    // "locale" stands for the user's language, not for a code.
    EXPECT_EQ(app()->language(), userLanguage());
    EXPECT_EQ(app()->title(), QStringLiteral("Port Helper"));
    // A plain icon name is taken from the application's directory.
    EXPECT_EQ(app()->iconName(), app()->applicationDir() + QStringLiteral("/myicon"));
    EXPECT_TRUE(app()->isInitialized());
    app()->setTitle(savedTitle);

    useConfiguration(QStringLiteral("<language>../x</language>"));
    // Setting "en" first shows that the rejected configuration value leaves the previous language
    // alone.
    app()->setLanguage(QStringLiteral("en"));
    ASSERT_TRUE(app()->init(true));
    EXPECT_EQ(app()->language(), QStringLiteral("en")) << "a value that is no code is ignored";
}

TEST_F(ApplicationTest, SeveralLanguagesAskAndCancellingEnds)
{
    // The list mixes ", " and ";" and still yields three choices.
    useConfiguration(QStringLiteral("<language>de, fr;en</language>"));
    int listed = -1;
    QTimer poll;
    // init blocks in the language dialog, so a 20 ms timer finds the modal dialog, counts its
    // entries and cancels it; the cancel makes init return false.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            listed = dialog->findChild<QComboBox *>(QStringLiteral("langList"))->count();
            EXPECT_EQ(app()->proxyWidget()->target(), dialog) << "a second start raises the dialog";
            dialog->reject();
        }
    });
    poll.start(20);
    EXPECT_FALSE(app()->init(true));
    EXPECT_EQ(listed, 3);
}

TEST_F(ApplicationTest, TranslatorsLoadInOrderAndTheLastAnswersFirst)
{
    app()->setLanguage(QStringLiteral("de"));
    app()->installTranslators();
    // The expected texts name the file that answered: the comwidgets one for "Order", the
    // program's own and Qt's for their own contexts.
    ASSERT_EQ(app()->translators().size(), 3u);
    EXPECT_EQ(QCoreApplication::translate("Order", "word"), QStringLiteral("comwidgets"));
    EXPECT_EQ(QCoreApplication::translate("framework_application_test", "own"),
              QStringLiteral("framework_application_test own"));
    EXPECT_EQ(QCoreApplication::translate("qt", "own"), QStringLiteral("qt own"));
}

TEST_F(ApplicationTest, MessageBoxesCarryTheTitleAndAPrereleaseShowsInTheCaption)
{
    app()->setTitle(QStringLiteral("NAT Manager"));
    QString caption, name;
    // The handler replaces showing the box: it records the caption and object name and answers Ok
    // at once, so the test never blocks.
    CMessageBox::setHandler([&](CMessageBox &box) {
        caption = box.windowTitle();
        name = box.objectName();
        return int(QMessageBox::Ok);
    });
    EXPECT_EQ(CApplication::messageBox(nullptr, QStringLiteral("x"), QMessageBox::Warning, QMessageBox::Ok),
              int(QMessageBox::Ok));
    // Clearing the handler keeps later boxes from reaching this lambda, whose captured locals end
    // with the test.
    CMessageBox::setHandler({});
    EXPECT_EQ(caption, QStringLiteral("NAT Manager"));
    EXPECT_EQ(name, QStringLiteral("msgbox"));

    CWidget plain;
    plain.setWindowTitle(QStringLiteral("NAT Manager"));
    app()->setMainWidget(&plain);
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("NAT Manager")) << "a release build keeps its caption";

    VS_FIXEDFILEINFO fixed{};
    fixed.dwFileVersionMS = (4u << 16) | 2u;
    fixed.dwFileVersionLS = 1u;
    fixed.dwFileFlags = VS_FF_PRERELEASE;
    app()->versionInfo().setFixedFileInfo(fixed);
    CWidget pre;
    app()->setMainWidget(&pre);
    EXPECT_EQ(pre.windowTitle(), QStringLiteral("NAT Manager - Prerelease: 4.2.0.1"));
    // Rereading the program's own file drops these made-up pre-release values for later tests.
    app()->versionInfo().load();
    app()->registerProxyWidget(nullptr);
}

TEST_F(ApplicationTest, OneInstancePerTitleAndTheProxyRaisesItsTarget)
{
    app()->setTitle(QStringLiteral("NAT Manager"));
    app()->setSingleInstance(true);
    EXPECT_FALSE(app()->isAlreadyRunning());
    // A second lock on the same title must fail while the application holds it.
    SingleInstance second(QStringLiteral("NAT Manager"));
    EXPECT_FALSE(second.tryLock()) << "the name is taken";

    CWidget window;
    window.show();
    window.showMinimized();
    app()->registerProxyWidget(&window);
    CProxyWidget *proxy = app()->proxyWidget();
    ASSERT_NE(proxy, nullptr);
    // The proxy's title is "ProxyWidget:" plus the executable's file name; a command naming
    // another executable is refused.
    EXPECT_EQ(proxy->windowTitle(), QStringLiteral("ProxyWidget:framework_application_test.exe"));
    EXPECT_FALSE(proxy->isVisible());
    EXPECT_FALSE(proxy->handleCommandMessage(CProxyWidget::commandMessage(QStringLiteral("ProxyWidget:other.exe"))));
    EXPECT_TRUE(proxy->handleCommandMessage(CProxyWidget::commandMessage(proxy->windowTitle())));
    EXPECT_FALSE(window.isMinimized());
    // Only lParam 0 carries a command, so this message is refused.
    EXPECT_FALSE(proxy->handleMessage(CProxyWidget::kWmCommand, 0, 1)) << "only lParam 0";
    app()->registerProxyWidget(nullptr);
    app()->setSingleInstance(false);
}

} // namespace

int main(int argc, char **argv)
{
    // Tests run without a display unless the environment names a platform; InitGoogleTest runs
    // first so the application gets the arguments without the gtest options.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Leaked on purpose, as the offscreen platform is (see the GUI test main).
    auto *application = new CApplication(argc, argv);
    (void)application;
    return RUN_ALL_TESTS();
}
