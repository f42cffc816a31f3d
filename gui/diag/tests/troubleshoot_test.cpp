// The troubleshooter with the real php-cli and fixture scripts in a program
// folder of the test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "gui/common/tests/fake_ngui.h"
#include "gui/diag/tuvopersonalinfodialog.h"
#include "gui/diag/tuvotroubleshootdialog.h"

#include <QLineEdit>
#include <sys/stat.h>
#include "tests/support/temp_root.h"

using gui_test::FakeNgui;

namespace {

// Each fixture script writes its name and its arguments, then its links.
const char *const s_pszEcho = "<?php echo basename($argv[0]), '|', implode('|', array_slice($argv, 1)), \"\\n\"; ?>";

// Each test gets its own program folder from a QTemporaryDir member: a plugin subfolder of echo
// scripts, an empty php.ini, and a fake ngui whose application folder is that folder and whose
// language is English.
class TroubleshootTest : public ::testing::Test
{
protected:
    TroubleshootTest()
    {
        // The plugin folder must exist before script() writes into it; the four names are the
        // start page, two link targets and the mail sender.
        QDir(m_Program.path()).mkpath("plugin");
        for (const char *pszName : {"TuvoTroubleshooter.php4", "Next.php4", "Other.php4", "TuvoSendMail.php4"})
            script(pszName, s_pszEcho);
        // php.ini is left empty; the fixture only requires that it can be created.
        QFile ini(m_Program.filePath("php.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        // These two values are what a page shows as its folder and as the trailing language=en
        // argument.
        m_Ngui.set("Ngui.Dir.Application", m_Program.path());
        m_Ngui.set("Ngui.Language", "en");
    }
    // Overwrites one plugin script; a test that replaces a fixture has to call this before it
    // constructs the dialog, because the first script starts at construction.
    void script(const char *pszName, const char *pszText)
    {
        QFile file(m_Program.filePath(QStringLiteral("plugin/") + pszName));
        // An ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pszText);
    }
    // The page once the script has ended.
    QString page(CTuvoTroubleshootDialog &rDialog)
    {
        // Waits up to 20 s for the script to end and the dialog to be enabled again; on timeout
        // the failure is recorded but the current page is still returned.
        EXPECT_TRUE(kestrel_test::waitFor([&]() { return !rDialog.isRunning() && rDialog.isEnabled(); }, 20000));
        return rDialog.rawPage().trimmed();
    }

    QTemporaryDir m_Program;
    FakeNgui m_Ngui;
};

TEST_F(TroubleshootTest, TheFirstPageIsTheErrorIdsPage)
{
    // While the first script runs, the dialog is disabled and Gui.Lock is TRUE.
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    EXPECT_FALSE(dialog.isEnabled());
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "TRUE");
    // Error id 12 reaches the script as the single argument "arguments&errorId=12&language=en",
    // while the request kept for history is just the script name with its query.
    EXPECT_EQ(page(dialog), "TuvoTroubleshooter.php4|arguments&errorId=12&language=en");
    EXPECT_EQ(dialog.currentRequest(), "TuvoTroubleshooter.php4?errorId=12");
    // Screenshots go to the folder in the environment variable, or else to a folder under the
    // system temp folder.
    const QString sDir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR", QDir::tempPath() + "/diag_screenshots");
    QDir().mkpath(sDir);
    EXPECT_TRUE(dialog.grab().save(QDir(sDir).filePath("troubleshooter.png")));
    // Once the page has ended, the lock is released.
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
}

TEST_F(TroubleshootTest, LinksRunOnlyScriptsOfThePluginFolder)
{
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    page(dialog);
    // A null page means the link must be refused.
    struct
    {
        const char *pszLink;
        const char *pszPage; // null: refused
    } const cases[] = {
        {"Next.php4?step=2", "Next.php4|arguments&step=2&language=en"},
        {"plugin/Other.php4", "Other.php4|&language=en"},
        {"../plugin/Next.php4", nullptr},
        {"plugin/../plugin/Next.php4", nullptr},
        {"/etc/passwd", nullptr},
        {"file:///etc/passwd", nullptr},
        {"Missing.php4", nullptr},
        {"plugin/sub/Next.php4", nullptr},
    };
    // A refused link must show the fixed refusal page and leave history exactly as it was; an
    // allowed one runs the script. A link with a query yields "arguments&step=2&language=en", one
    // without yields "&language=en". Parent steps, absolute paths, the file scheme, a missing
    // script and a subfolder are all refused.
    for (const auto &rCase : cases) {
        const QStringList before = dialog.history();
        dialog.followLink(rCase.pszLink);
        if (rCase.pszPage) {
            EXPECT_EQ(page(dialog), rCase.pszPage) << rCase.pszLink;
        } else {
            EXPECT_EQ(dialog.rawPage(), "<HTML><P>This link cannot be followed.</P></HTML>") << rCase.pszLink;
            EXPECT_EQ(dialog.history(), before) << rCase.pszLink;
        }
    }
}

// The current page is never in history: after visiting first, Next, first, Next, the history holds
// first, Next, first. Going back loads the last entry and drops every entry equal to it, which
// leaves only Next; going back once more empties the history.
TEST_F(TroubleshootTest, BackReturnsAndDropsEveryRepeat)
{
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    page(dialog);
    const QString sFirst = dialog.currentRequest();
    dialog.followLink("Next.php4");
    page(dialog);
    dialog.followLink(sFirst);
    page(dialog);
    dialog.followLink("Next.php4");
    page(dialog);
    EXPECT_EQ(dialog.history(), (QStringList{sFirst, "Next.php4", sFirst}));
    dialog.goBack();
    EXPECT_EQ(page(dialog), "TuvoTroubleshooter.php4|arguments&errorId=12&language=en");
    EXPECT_EQ(dialog.history(), QStringList{"Next.php4"});
    dialog.goBack();
    EXPECT_EQ(page(dialog), "Next.php4|&language=en");
    EXPECT_TRUE(dialog.history().isEmpty());
}

TEST_F(TroubleshootTest, NoPhpShowsTheFixedPage)
{
    // PATH is cleared only while the dialog is constructed, and the test still expects the fixed
    // page, so php is looked up during construction.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(empty.path()));
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    qputenv("PATH", path);
    EXPECT_TRUE(page(dialog).startsWith("<HTML><B><FONT SIZE=5><P>PHP problem detected.</P>"));
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
}

TEST_F(TroubleshootTest, AScriptThatHangsIsKilled)
{
    // The replacement script prints part of a page and then sleeps, so only the timeout can end
    // it.
    script("TuvoTroubleshooter.php4", "<?php echo 'partial'; flush(); sleep(60); ?>");
    // The timeout is read from Settings.TroubleshootTimeoutMs at construction; here a 300 ms
    // timeout means the page must report that the troubleshooter did not answer, and the lock must
    // be released.
    m_Ngui.set("Settings.TroubleshootTimeoutMs", "300");
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    EXPECT_EQ(dialog.scriptTimeoutMs(), 300);
    EXPECT_TRUE(page(dialog).contains("The troubleshooter did not answer."));
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
}

TEST_F(TroubleshootTest, WebLinksGoToTheBrowserInAnyCase)
{
    // A fake xdg-open placed first on PATH appends its first argument to a file named "opened",
    // which records each link handed to the browser.
    QTemporaryDir bin;
    QFile handler(bin.filePath("xdg-open"));
    ASSERT_TRUE(handler.open(QIODevice::WriteOnly));
    handler.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + QFile::encodeName(bin.filePath("opened")) + "\"\n");
    handler.close();
    // Without the owner-execute bit, the PATH lookup would not run the fake handler.
    handler.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    const QString sPage = page(dialog);
    // A web link goes to the handler whatever the case of its scheme, and it does not change the
    // page or the history.
    dialog.followLink("HTTPS://example.org/a?b=1");
    dialog.followLink("http://192.0.2.1/");
    qputenv("PATH", path);
    QFile opened(bin.filePath("opened"));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), "HTTPS://example.org/a?b=1\nhttp://192.0.2.1/\n");
    EXPECT_EQ(dialog.rawPage().trimmed(), sPage);
    EXPECT_TRUE(dialog.history().isEmpty());
}

} // namespace

// The form works on personal.xml in the working folder.
class FormTest : public TroubleshootTest
{
protected:
    // The form writes personal.xml into the current folder, so each test switches to the program
    // folder, and the destructor switches back.
    FormTest() : m_sOldFolder(QDir::currentPath()) { QDir::setCurrent(m_Program.path()); }
    ~FormTest() override { QDir::setCurrent(m_sOldFolder); }
    // The values contain '&', '<' and '>' to test XML escaping, and '+' and '@' to test URL
    // encoding; field index i gets values[i].
    void fillAll(CTuvoPersonalInfoDialog &rForm)
    {
        const char *const values[] = {"Ann & <Bo>", "Smith", "1 Road", "12345", "Town", "Land", "0123",
                                      "ann+x@example.org"};
        for (int i = 0; i < rForm.fieldCount(); ++i)
            rForm.field(i)->setText(QString::fromUtf8(values[i]));
    }
    QString m_sOldFolder;
};

TEST_F(FormTest, ACompleteFormWritesTheFileAndTheReportThenSendsTheMail)
{
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    page(dialog);
    // An FRM_ link opens the form instead of running a script, and it keeps the part after '?' as
    // the remainder.
    dialog.followLink("FRM_TuvoPersonalForm?id=7");
    EXPECT_EQ(dialog.formRemainder(), "id=7");
    ASSERT_FALSE(dialog.form()->isHidden());
    fillAll(*dialog.form());
    const QString sDir = qEnvironmentVariable("KESTREL_SCREENSHOT_DIR", QDir::tempPath() + "/diag_screenshots");
    QDir().mkpath(sDir);
    EXPECT_TRUE(dialog.grab().save(QDir(sDir).filePath("personal_form.png")));
    dialog.form()->submitForm();

    QFile personal(m_Program.filePath("personal.xml"));
    ASSERT_TRUE(personal.open(QIODevice::ReadOnly));
    const QString sElements = "<Firstname>Ann &amp; &lt;Bo&gt;</Firstname><Surname>Smith</Surname>"
                              "<Address>1 Road</Address><Zipcode>12345</Zipcode><City>Town</City>"
                              "<Country>Land</Country><Telephone>0123</Telephone><E-mail>ann+x@example.org</E-mail>";
    // The file holds the eight escaped elements inside the root element.
    EXPECT_EQ(QString::fromUtf8(personal.readAll()), "<TUVO_PERSONAL>" + sElements + "</TUVO_PERSONAL>");
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(personal.fileName()).constData(), &info), 0);
    // Only the owner may read and write personal.xml.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The same elements, without the root element, go to Gui.Log.UserInfo; exactly one write names
    // the mail report file. The GUI then stays locked and disabled until the report ends.
    EXPECT_EQ(m_Ngui.value("Gui.Log.UserInfo"), sElements);
    EXPECT_EQ(m_Ngui.writesTo("Gui.Log.FileName"), std::vector<QString>{"plugin/tuvo_mail.xml"});
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "TRUE");
    EXPECT_FALSE(dialog.isEnabled());

    // The report is started and then ended with TRUE followed by FALSE, and only that ending runs
    // the mail script. In the script's argument, '+' becomes %2B, '@' becomes %40 and spaces
    // become %20, and the remainder is appended as &id=7.
    m_Ngui.set("Gui.Log.Logging", "TRUE");
    m_Ngui.set("Gui.Log.Logging", "FALSE");
    EXPECT_EQ(page(dialog),
              "TuvoSendMail.php4|arguments&mail=ann%2Bx%40example.org&text=This%20mail%20is%20automatically%20"
              "generated%20by%20TUVO%20on%20helpdesk%20request%20of%20the%20user.%20Included%20is%20an%20attachment"
              "%20with%20the%20last%20selftest%20and%20user%20information.&id=7&language=en");
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");

    // The next form is filled from the file.
    CTuvoTroubleshootDialog second(nullptr, "12", &m_Ngui);
    page(second);
    second.followLink("FRM_TuvoPersonalForm?id=8");
    EXPECT_EQ(second.form()->field(0)->text(), "Ann & <Bo>");
    EXPECT_EQ(second.form()->field(7)->text(), "ann+x@example.org");
}

TEST_F(FormTest, AFailedReportSendsNoMail)
{
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    const QString sPage = page(dialog);
    dialog.followLink("FRM_TuvoPersonalForm?id=7");
    fillAll(*dialog.form());
    dialog.form()->submitForm();
    // A FAILED report runs no script: the old page stays, the dialog is enabled and unlocked, and
    // exactly one message is shown.
    m_Ngui.set("Gui.Log.Logging", "FAILED");
    EXPECT_FALSE(dialog.isRunning());
    EXPECT_EQ(dialog.rawPage().trimmed(), sPage);
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_EQ(m_Ngui.value("Gui.Lock"), "FALSE");
    EXPECT_EQ(m_Ngui.m_Messages, QStringList{"The report could not be written. No mail was sent."});
}

TEST_F(FormTest, AnEmptyFieldShowsItsMessageAndWritesNothing)
{
    CTuvoTroubleshootDialog dialog(nullptr, "12", &m_Ngui);
    page(dialog);
    dialog.followLink("FRM_TuvoPersonalForm?id=7");
    fillAll(*dialog.form());
    // A single empty field is enough to block the submission: one message is shown, nothing is
    // written, no log file name is sent, and the dialog stays usable.
    dialog.form()->field(4)->clear(); // City
    dialog.form()->submitForm();
    EXPECT_EQ(m_Ngui.m_Messages, QStringList{"Every field must be filled"});
    EXPECT_FALSE(QFile::exists(m_Program.filePath("personal.xml")));
    EXPECT_TRUE(m_Ngui.writesTo("Gui.Log.FileName").empty());
    EXPECT_TRUE(dialog.isEnabled());
}

TEST(TroubleshootScripts, TheInstalledPagesLeadThroughTheProblem)
{
    FakeNgui ngui;
    // This test uses the installed scripts in the build's bin folder rather than fixtures, and it
    // follows one link to a second step.
    ngui.set("Ngui.Dir.Application", kestrel_test::binDir());
    ngui.set("Ngui.Language", "en");
    CTuvoTroubleshootDialog dialog(nullptr, "12", &ngui);
    ASSERT_TRUE(kestrel_test::waitFor([&]() { return !dialog.isRunning() && dialog.isEnabled(); }, 20000));
    EXPECT_TRUE(dialog.rawPage().contains("The Kestrel has no line")) << dialog.rawPage().toStdString();
    dialog.followLink("TuvoTroubleshooter.php4?errorId=12&step=2");
    ASSERT_TRUE(kestrel_test::waitFor([&]() { return !dialog.isRunning() && dialog.isEnabled(); }, 20000));
    EXPECT_TRUE(dialog.rawPage().contains("Please call your provider")) << dialog.rawPage().toStdString();
}
