/*
 * Tests CShortcut, which writes freedesktop .desktop files. A URL target becomes a Link entry and
 * a program becomes an Application entry with a quoted Exec line. Line breaks in values are
 * escaped, and an injected system version of 4.0 turns every target into a Link. The file ends
 * with the mapping of shell-folder ids to paths.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/win32.h"
#include "setupwiz/util/shortcut.h"
#include "tests/support/temp_root.h"

using namespace setupwiz;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, so comparisons fail instead
// of throwing.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShortcutTest : public kestrel_test::TempRootTest
{
protected:
    // Undoes any injected system version so later tests see the real one.
    ~ShortcutTest() override { resetSystemVersion(); }
    std::string Path(const char *name) const { return m_root.filePath(name).toStdString(); }
};

TEST_F(ShortcutTest, UrlTargetMakesALinkEntry)
{
    CShortcut shortcut("http://192.0.2.1");
    shortcut.SetIconLocation("network-wired", 9);
    // Create adds ".desktop" to the path and takes Name from the base name. The icon index 9 does
    // not appear in the file.
    ASSERT_TRUE(shortcut.Create(Path("Kestrel 1234")));
    EXPECT_EQ(ReadFile(Path("Kestrel 1234.desktop")), "[Desktop Entry]\n"
                                                      "Version=1.0\n"
                                                      "Type=Link\n"
                                                      "Name=Kestrel 1234\n"
                                                      "URL=http://192.0.2.1\n"
                                                      "Icon=network-wired\n");
}

TEST_F(ShortcutTest, ProgramTargetStartsWithQuotedArguments)
{
    CShortcut shortcut("/opt/kestrel/setupwiz");
    // Under the Exec rules, % is doubled, $ gets an escaped backslash, and each such argument is
    // quoted. Arguments already quoted keep their quotes.
    shortcut.SetArguments("-l:de \"two words\" 100% $HOME");
    shortcut.SetDescription("Setup wizard");
    shortcut.SetWorkingFolder("/opt/kestrel");
    ASSERT_TRUE(shortcut.Create(Path("wizard")));
    EXPECT_EQ(ReadFile(Path("wizard.desktop")), "[Desktop Entry]\n"
                                                "Version=1.0\n"
                                                "Type=Application\n"
                                                "Name=wizard\n"
                                                "Comment=Setup wizard\n"
                                                "Exec=/opt/kestrel/setupwiz -l:de \"two words\" \"100%%\" \"\\\\$HOME\"\n"
                                                "Path=/opt/kestrel\n"
                                                "Terminal=false\n");
}

TEST_F(ShortcutTest, LineBreaksCannotAddKeys)
{
    // The newline in the target is written as backslash-n, so it cannot start a new Exec key line.
    CShortcut shortcut("http://192.0.2.1\nExec=evil");
    ASSERT_TRUE(shortcut.Create(Path("router")));
    const std::string text = ReadFile(Path("router.desktop"));
    EXPECT_EQ(text.find("\nExec="), std::string::npos);
    EXPECT_NE(text.find("URL=http://192.0.2.1\\nExec=evil\n"), std::string::npos);
}

TEST_F(ShortcutTest, OlderSystemsGetInternetShortcuts)
{
    SystemVersion nt4;
    nt4.major = 4;
    nt4.minor = 0;
    // At version 4.0 even a program target is written as a Link with its path in URL.
    setSystemVersion(nt4);
    CShortcut shortcut("/opt/kestrel/setupwiz");
    ASSERT_TRUE(shortcut.Create(Path("old")));
    EXPECT_NE(ReadFile(Path("old.desktop")).find("Type=Link\nName=old\nURL=/opt/kestrel/setupwiz\n"),
              std::string::npos);
}

TEST_F(ShortcutTest, CreateFailsWithoutAFolderOrTarget)
{
    // Create fails when the parent folder is missing or the target is empty.
    EXPECT_FALSE(CShortcut("http://192.0.2.1").Create(Path("missing/folder/name")));
    EXPECT_FALSE(CShortcut("").Create(Path("empty")));
}

TEST(ShellFolder, DesktopAndMissingFolders)
{
    // The user desktop maps to a path, while the common desktop and an unknown id both map to an
    // empty string.
    EXPECT_FALSE(GetShellFolderPath(CSIDL_DESKTOPDIRECTORY).empty());
    EXPECT_EQ(GetShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY), "");
    EXPECT_EQ(GetShellFolderPath(0x7777), "");
    const std::string startup = GetShellFolderPath(CSIDL_STARTUP);
    EXPECT_EQ(startup.substr(startup.size() - 10), "/autostart");
}

} // namespace
