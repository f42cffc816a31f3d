// The About and Properties windows: version file and PHP banner, the
// licence link through a stand-in handler, and the properties' keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "gui/common/tests/fake_ngui.h"
#include "gui/common/tuvoguiwidgets.h"
#include "gui/systray/tuvoaboutdialog.h"

using gui_test::FakeNgui;

namespace {

// Runs the current folder and PATH of a test, and restores both.
class FolderAndPath
{
public:
    // m_Dir is declared first, so the temporary folder exists before it becomes current. A null
    // path, as from QByteArray{}, sets PATH to that folder alone, so only programs written there
    // can be found.
    explicit FolderAndPath(const QByteArray &path) : m_OldDir(QDir::currentPath()), m_OldPath(qgetenv("PATH"))
    {
        QDir::setCurrent(m_Dir.path());
        qputenv("PATH", path.isNull() ? QFile::encodeName(m_Dir.path()) : path);
    }
    // The body runs before the members are destroyed, so the old folder and PATH are back before
    // the temporary folder is removed.
    ~FolderAndPath()
    {
        QDir::setCurrent(m_OldDir);
        qputenv("PATH", m_OldPath);
    }
    QString filePath(const QString &rsName) const { return m_Dir.filePath(rsName); }
    // mkpath of the name's parent allows nested names such as "plugin/tuvo_version.txt". A failed
    // ASSERT here leaves write only, not the calling test.
    void write(const QString &rsName, const QByteArray &content, bool bExecutable = false) const
    {
        QDir(m_Dir.path()).mkpath(QFileInfo(rsName).path());
        QFile file(filePath(rsName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (bExecutable)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private:
    QTemporaryDir m_Dir;
    QString m_OldDir;
    QByteArray m_OldPath;
};

// Waits on the first QProcess child of the dialog for at most 30 s. It handles events in 20 ms
// slices so the dialog's own handlers run. The last processEvents delivers signals queued by the
// finish. Returns false when there is no process or it is still running.
bool waitProcess(QObject *pDialog)
{
    auto *pProcess = pDialog->findChild<QProcess *>();
    if (!pProcess)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (pProcess->state() != QProcess::NotRunning && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return pProcess->state() == QProcess::NotRunning;
}

TEST(AboutVersions, PluginVersionFile)
{
    // Cases: outer whitespace is trimmed. A second line or 60 characters give "-". An empty file
    // gives an empty string.
    const std::vector<std::pair<QByteArray, QString>> cases = {{"4.2.0\n", "4.2.0"},
                                                               {"  4.2.0 \n", "4.2.0"},
                                                               {"4.2.0", "4.2.0"},
                                                               {"4.2.0\nsecond\n", "-"},
                                                               {QByteArray(60, '9'), "-"},
                                                               {"", ""}};
    // An explicit PATH, since only the working folder matters here.
    FolderAndPath folder(QByteArray("/usr/bin:/bin"));
    for (const auto &[content, sVersion] : cases) {
        folder.write("v.txt", content);
        EXPECT_EQ(readPluginVersion(folder.filePath("v.txt")), sVersion) << content.toStdString();
    }
    EXPECT_EQ(readPluginVersion(folder.filePath("missing.txt")), "-");
}

TEST(AboutVersions, PhpBanner)
{
    // The version is the text after "PHP " up to and including the next space, so "4.3.2 " keeps
    // its trailing space. When no space follows, the rest of the line is taken, as with "7.4.3".
    const std::vector<std::pair<QString, QString>> cases = {
        {"PHP 4.3.2 (cli) (built: Jun  2 2003 12:00:00)", "4.3.2 "},
        {"PHP 8.2.36 (cli) (built: Nov 18 2026 20:02:04) (NTS)", "8.2.36 "},
        {"PHP 7.4.3", "7.4.3"},
        {"", ""}};
    for (const auto &[sLine, sVersion] : cases)
        EXPECT_EQ(phpVersionFromBanner(sLine), sVersion) << sLine.toStdString();
}

TEST(AboutDialog, ShowsTheVersions)
{
    FolderAndPath folder(QByteArray("/usr/bin:/bin"));
    folder.write("plugin/tuvo_version.txt", "4.2.0\n");
    FakeNgui ngui;
    ngui.set("Ngui.Version.Application", "4.2.0.17");
    CTuvoAboutDialog dialog("3", &ngui);
    EXPECT_EQ(dialog.size(), QSize(302, 290));
    EXPECT_EQ(dialog.applicationVersion()->text(), "4.2.0.17");
    EXPECT_EQ(dialog.pluginVersion()->text(), "4.2.0");
    // The process must finish before the skip, so the dialog is not destroyed while it runs.
    ASSERT_TRUE(waitProcess(&dialog));
    if (QStandardPaths::findExecutable("php").isEmpty())
        GTEST_SKIP() << "no php-cli here";
    QProcess php;
    php.start("php", {"-v"});
    ASSERT_TRUE(php.waitForFinished(30000));
    // The expected text passes the real first line through the same parser, so this checks the
    // wiring rather than the parsing.
    const QString sExpected = phpVersionFromBanner(QString::fromLocal8Bit(php.readLine()).remove('\n'));
    EXPECT_EQ(dialog.phpVersion()->text(), sExpected);
    EXPECT_TRUE(dialog.phpVersion()->text().at(0).isDigit());
}

TEST(AboutDialog, StandInPhpAndNoPhp)
{
    {
        // PATH is only the temporary folder, so the script named php written there is what runs.
        // It prints two lines, and only the first is parsed. No plugin/tuvo_version.txt exists
        // here, hence "-".
        FolderAndPath folder(QByteArray{});
        folder.write("php", "#!/bin/sh\necho 'PHP 4.3.2 (cli) (built: today)'\necho 'Copyright'\n", true);
        FakeNgui ngui;
        CTuvoAboutDialog dialog("3", &ngui);
        ASSERT_TRUE(waitProcess(&dialog));
        EXPECT_EQ(dialog.phpVersion()->text(), "4.3.2 ");
        EXPECT_EQ(dialog.pluginVersion()->text(), "-") << "no version file";
    }
    {
        // With nothing on PATH the start fails and the field shows "-".
        FolderAndPath folder(QByteArray{}); // a PATH without php
        FakeNgui ngui;
        CTuvoAboutDialog dialog("3", &ngui);
        ASSERT_TRUE(waitProcess(&dialog));
        EXPECT_EQ(dialog.phpVersion()->text(), "-");
    }
}

TEST(AboutDialog, LicenceLinkReportsAMissingBrowser)
{
    std::vector<QString> messages;
    // Records critical messages instead of showing them. reset at the end puts the hook back.
    CTuvoAboutMessages::current().critical = [&](QWidget *, const QString &rsText) { messages.push_back(rsText); };
    {
        FolderAndPath folder(QByteArray{});
        // The script's exit status is that of its test, so it succeeds only when the first
        // argument is exactly the licence address. No message therefore means the dialog passed
        // that argument.
        folder.write("xdg-open", "#!/bin/sh\n[ \"$1\" = 'https://www.php.net/license/3_01.txt' ]\n", true);
        FakeNgui ngui;
        CTuvoAboutDialog dialog("3", &ngui);
        emit dialog.licenceLink()->doAction();
        EXPECT_TRUE(messages.empty());
        // A nonzero exit must give exactly one critical message.
        folder.write("xdg-open", "#!/bin/sh\nexit 4\n", true);
        emit dialog.licenceLink()->doAction();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Unable to display a web browser. Ensure that you have a web browser installed.");
        // Over both clicks the lock is written just twice, TRUE and then FALSE.
        EXPECT_EQ(ngui.writesTo("Gui.Lock"), (std::vector<QString>{"TRUE", "FALSE"}));
        // Lets the version process end before the dialog and the folder go away.
        waitProcess(&dialog);
    }
    CTuvoAboutMessages::reset();
}

TEST(AboutDialog, Keys)
{
    // Escape, Return and Enter close the dialog, each making one Destroy write. A and F1 do not
    // close it, and F1 writes the help context.
    const std::vector<std::pair<int, bool>> cases = {
        {Qt::Key_Escape, true}, {Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_A, false}, {Qt::Key_F1, false}};
    FolderAndPath folder(QByteArray{});
    for (const auto &[iKey, bCloses] : cases) {
        FakeNgui ngui;
        CTuvoAboutDialog dialog("3", &ngui);
        QKeyEvent event(QEvent::KeyPress, iKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &event);
        EXPECT_EQ(ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), bCloses ? 1u : 0u) << iKey;
        if (iKey == Qt::Key_F1) {
            EXPECT_EQ(ngui.value("Gui.Help.DisplayContext"), "<help><topic>aboutdlg</topic></help>");
        }
        waitProcess(&dialog);
    }
}

// ---- Properties ----

class PropertiesTest : public ::testing::Test
{
protected:
    // Each Settings.Delete element is written "" up front, so writesTo already holds one entry.
    // The tests read a size of 1 as no write by the dialog.
    PropertiesTest() : m_Folder(QByteArray("/usr/bin:/bin"))
    {
        m_Ngui.set("Settings.Run", "");
        m_Ngui.set("Ngui.Dir.Application", "/opt/app");
        m_Ngui.set("Arg.0", "/opt/some where/tuvo");
        m_Ngui.set("Settings.Delete.Run", "");
        m_Ngui.set("Settings.Delete.PasswordList", "");
        // Records information messages until the destructor resets the hook.
        CTuvoAboutMessages::current().information = [this](QWidget *, const QString &rsText) {
            m_Messages.push_back(rsText);
        };
    }
    ~PropertiesTest() override { CTuvoAboutMessages::reset(); }
    void key(CTuvoPropertiesDialog &rDialog, int iKey)
    {
        QKeyEvent event(QEvent::KeyPress, iKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&rDialog, &event);
    }

    FolderAndPath m_Folder;
    FakeNgui m_Ngui;
    std::vector<QString> m_Messages;
};

TEST_F(PropertiesTest, StartWithTheSessionWritesTheQuotedProgram)
{
    CTuvoPropertiesDialog dialog("4", &m_Ngui);
    EXPECT_EQ(dialog.size(), QSize(370, 373));
    EXPECT_FALSE(dialog.startBox()->isChecked());
    dialog.startBox()->setChecked(true);
    key(dialog, Qt::Key_Return);
    // The expected program path comes from the current (temporary) folder, not from the folder in
    // Arg.0. It is quoted so that a path with spaces stays one argument, and " -b" follows.
    EXPECT_EQ(m_Ngui.value("Settings.Run"), "\"" + QDir::current().absoluteFilePath("tuvo") + "\" -b");
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 1u);
    // Checking the box writes Settings.Run but never Settings.Delete.Run.
    EXPECT_EQ(m_Ngui.writesTo("Settings.Delete.Run").size(), 1u) << "only the fixture's own write";
}

TEST_F(PropertiesTest, UncheckingClearsTheStartEntry)
{
    m_Ngui.set("Settings.Run", "\"/x/tuvo\" -b");
    CTuvoPropertiesDialog dialog("4", &m_Ngui);
    EXPECT_TRUE(dialog.startBox()->isChecked());
    dialog.startBox()->setChecked(false);
    dialog.findChild<QPushButton *>("m_pOkButton")->click();
    // Unchecking writes "clear" after the fixture's "".
    EXPECT_EQ(m_Ngui.writesTo("Settings.Delete.Run"), (std::vector<QString>{"", "clear"}));
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 1u);
}

TEST_F(PropertiesTest, MissingElementsSkipTheWrite)
{
    // With Arg.0 missing, updateProperties leaves Settings.Run untouched.
    m_Ngui.setMissing("Arg.0");
    CTuvoPropertiesDialog dialog("4", &m_Ngui);
    dialog.startBox()->setChecked(true);
    dialog.updateProperties();
    EXPECT_EQ(m_Ngui.writesTo("Settings.Run").size(), 1u) << "only the fixture's own write";
}

TEST_F(PropertiesTest, KeysAndPosition)
{
    CTuvoPropertiesDialog dialog("4", &m_Ngui);
    // Expected position: the dialog centred on the primary screen's available area, then 30 px
    // right and 30 px down.
    const QPoint centred =
        QGuiApplication::primaryScreen()->availableGeometry().center() - dialog.rect().center();
    EXPECT_EQ(dialog.pos(), centred + QPoint(30, 30));
    key(dialog, Qt::Key_A);
    key(dialog, Qt::Key_F1);
    EXPECT_TRUE(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").empty());
    EXPECT_EQ(m_Ngui.value("Gui.Help.DisplayContext"), "<help><topic>propertydlg</topic></help>");
    key(dialog, Qt::Key_Escape);
    EXPECT_EQ(m_Ngui.writesTo("Ngui.Gui.Widget.Destroy").size(), 1u);
    // Escape closes but saves nothing, so both counts stay at the fixture's one write.
    EXPECT_EQ(m_Ngui.writesTo("Settings.Delete.Run").size(), 1u) << "Escape saves nothing";
    EXPECT_EQ(m_Ngui.writesTo("Settings.Run").size(), 1u);
}

TEST_F(PropertiesTest, ClearPasswords)
{
    {
        CTuvoPropertiesDialog dialog("4", &m_Ngui);
        dialog.findChild<QPushButton *>("m_pClearButton")->click();
        // back() is the dialog's own write, after the fixture's "".
        EXPECT_EQ(m_Ngui.writesTo("Settings.Delete.PasswordList").back(), "clear");
        ASSERT_EQ(m_Messages.size(), 1u);
        EXPECT_TRUE(m_Messages[0].startsWith("Your saved passwords have been removed."));
    }
    FakeNgui ngui;
    // The fixture's hook is still installed, so the count stays at the single message from the
    // first block.
    ngui.setMissing("Settings.Delete.PasswordList");
    CTuvoPropertiesDialog dialog("4", &ngui);
    dialog.clearPasswordList();
    EXPECT_EQ(m_Messages.size(), 1u) << "no element, no message";
}

} // namespace
