// "Settings.": registry rows, sealed passwords, device ids that must stay one
// value name, and the start-with-the-session entry.
#include <QDir>
#include <QFile>

#include "lib/framework/settings.h"
#include "lib/kernel/winkernel/registrykey.h"
#include "ngui/tests/ngui_fixture.h"
#include "ngui/tuvonguirepsettings.h"
#include "platform/protect/protect.h"

namespace {

using ngui_test::NguiTest;

// kUser and kMachine are the root numbers that parseRegistryPath gives for the current-user and
// local-machine roots.
const char *const kRootKey = "Software\\Ferrand\\Kestrel\\ZuroVur";
const char *const kPasswordKey = "Software\\Ferrand\\Kestrel\\ZuroVur\\PasswordList";
constexpr int kUser = 1;
constexpr int kMachine = 0;

TEST_F(NguiTest, MissingNumbersReadTheirDefaultAndWriteItBack)
{
    // A missing number reads as its default and stores it: PollInterval lands in the user key,
    // while UserLevel lands in the machine key and not in the user key.
    EXPECT_EQ(value("Settings.PollInterval"), "1000");
    EXPECT_EQ(CRegistryKey::open(kUser, kRootKey, 0).readDword("pollInterval", 0), 1000u);
    EXPECT_EQ(value("Settings.UserLevel"), "0");
    EXPECT_TRUE(CRegistryKey::open(kMachine, kRootKey, 0).hasValue("userLevel"));
    EXPECT_FALSE(CRegistryKey::open(kUser, kRootKey, 0).hasValue("userLevel"));

    write("Settings.BackgroundPollInterval", "2500");
    EXPECT_EQ(CRegistryKey::open(kUser, kRootKey, 0).readDword("backgroundPollInterval", 0), 2500u);
    // Language defaults to an empty string, and a write stores the text under "language".
    EXPECT_EQ(value("Settings.Language"), "");
    write("Settings.Language", "nl");
    EXPECT_EQ(CRegistryKey::open(kUser, kRootKey, 0).readString("language", "none"), "nl");
    // Names that are no row give no element.
    EXPECT_EQ(ngui()->findDataElement("Settings.Nothing"), nullptr);
    // The list itself is not a row; only names below it are.
    EXPECT_EQ(ngui()->findDataElement("Settings.PasswordList"), nullptr);
}

TEST_F(NguiTest, SavedPasswordsAreSealedAndReadBack)
{
    // The value is a user and a password separated by a TAB.
    write("Settings.PasswordList.word", "admin\tsecret password");
    const CRegistryKey key = CRegistryKey::open(kUser, kPasswordKey, 0);
    // The password is stored as binary, sealed so that the plain text does not appear, and reading
    // unseals it again.
    ASSERT_EQ(key.valueType("word"), REG_BINARY);
    CSettings settings;
    const QByteArray stored = settings.readBinaryEntry("/Ferrand/Kestrel/ZuroVur/PasswordList/word");
    EXPECT_TRUE(isProtected(stored));
    EXPECT_FALSE(stored.contains("secret"));
    EXPECT_EQ(value("Settings.PasswordList.word"), "admin\tsecret password");

    // A plain value saved before is read, and sealed at the next write.
    ASSERT_TRUE(settings.writeEntry(false, "/Ferrand/Kestrel/ZuroVur/PasswordList/old", "user\told"));
    EXPECT_EQ(value("Settings.PasswordList.old"), "user\told");
    write("Settings.PasswordList.old", "user\tnew");
    // The key opened earlier now sees the old value stored as binary.
    EXPECT_EQ(key.valueType("old"), REG_BINARY);
    EXPECT_EQ(value("Settings.PasswordList.old"), "user\tnew");
    // Nothing saved: the default, a TAB.
    EXPECT_EQ(value("Settings.PasswordList.none"), "\t");
}

TEST_F(NguiTest, ADeviceIdIsOneValueNameWhateverItHolds)
{
    // Backslashes, slashes and dots in the id have to end up inside one escaped value name, never
    // as a path into other keys.
    const QString sId = "..\\..\\Run/KRManager.x";
    write("Settings.PasswordList." + sId, "u\tp");
    const CRegistryKey key = CRegistryKey::open(kUser, kPasswordKey, 0);
    QString sName;
    // The key holds exactly one value, named escapeComponent(sId), with no separator left in it.
    ASSERT_TRUE(key.enumValue(0, sName));
    EXPECT_FALSE(key.enumValue(1, sName));
    EXPECT_EQ(sName, CTuvoNguiRepSettings::escapeComponent(sId));
    EXPECT_FALSE(sName.contains('\\') || sName.contains('/') || sName.contains('.'));
    EXPECT_EQ(value("Settings.PasswordList." + sId), "u\tp");
    // The "..\\..\\Run" in the id did not reach the Run key.
    EXPECT_FALSE(CRegistryKey::open(kUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0).hasValue("KRManager"));
}

TEST_F(NguiTest, DeletingThePasswordListRemovesEverySavedPassword)
{
    write("Settings.PasswordList.a", "u\t1");
    write("Settings.PasswordList.b", "u\t2");
    // Writing to "Delete.PasswordList" empties the whole list, so an earlier name then reads as
    // the TAB default.
    write("Settings.Delete.PasswordList", "clear");
    QString sName;
    EXPECT_FALSE(CRegistryKey::open(kUser, kPasswordKey, 0).enumValue(0, sName));
    EXPECT_EQ(value("Settings.PasswordList.a"), "\t");
}

TEST_F(NguiTest, TheRunValueIsAnAutostartEntryWithTheProgramQuoted)
{
    const QString sEntry = m_sConfig + "/autostart/KRManager.desktop";
    EXPECT_EQ(value("Settings.Run"), "");
    // The command goes into the registry value unchanged and also into a desktop entry in the
    // autostart folder.
    write("Settings.Run", "/opt/kestrel tools/tuvo -b");
    EXPECT_EQ(CRegistryKey::open(kUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0)
                  .readString("KRManager", "none"),
              "/opt/kestrel tools/tuvo -b");
    QFile file(sEntry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString sText = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(sText.startsWith("[Desktop Entry]\n"));
    // The program part, which holds a space, is quoted as one word in the Exec line, and the
    // switch follows unquoted.
    EXPECT_TRUE(sText.contains("\nExec=\"/opt/kestrel tools/tuvo\" -b\n")) << sText.toStdString();
    file.close();

    // Deleting Run removes both the desktop entry and the registry value.
    write("Settings.Delete.Run", "clear");
    EXPECT_FALSE(QFile::exists(sEntry));
    EXPECT_FALSE(CRegistryKey::open(kUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0).hasValue("KRManager"));
}

// A plain command is unchanged and an already quoted program is kept. A "%" is doubled, "$" and
// "`" get an escaped backslash, and each such word is quoted. A quote or newline in the program
// quotes it, escaping the quote and writing the newline as \n.
TEST(NguiAutostartTest, StoredCommandsCannotInjectIntoTheExecLine)
{
    const struct
    {
        const char *command, *exec;
    } cases[] = {
        {"/usr/bin/tuvo -b", R"x(/usr/bin/tuvo -b)x"},
        {R"x("/opt/my tuvo" -b)x", R"x("/opt/my tuvo" -b)x"},
        {"/x/tuvo -b %u $(rm) `id`", R"x(/x/tuvo -b "%%u" "\\$(rm)" "\\`id\\`")x"},
        {"/x/tu\"vo\n -b", R"x("/x/tu\\"vo\n" -b)x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TuvoAutostart::execLine(c.command), c.exec) << c.command;
}

// The first part must be HKEY_CURRENT_USER (1) or HKEY_LOCAL_MACHINE (0). The empty part from "//"
// is dropped, the middle parts are joined with backslashes as the key, and the last part is the
// value name. Other roots and paths with no root are refused.
TEST(NguiSettingPathTest, FullPathsNeedAKnownRoot)
{
    int iRoot = -1;
    QString sKey, sValue;
    ASSERT_TRUE(CTuvoNguiDataElementSetting::parseRegistryPath(
        "HKEY_CURRENT_USER/Software//Microsoft/Run/KRManager", &iRoot, &sKey, &sValue));
    EXPECT_EQ(iRoot, 1);
    EXPECT_EQ(sKey, "Software\\Microsoft\\Run");
    EXPECT_EQ(sValue, "KRManager");
    ASSERT_TRUE(CTuvoNguiDataElementSetting::parseRegistryPath("HKEY_LOCAL_MACHINE/Software/v", &iRoot, &sKey, &sValue));
    EXPECT_EQ(iRoot, 0);
    EXPECT_FALSE(CTuvoNguiDataElementSetting::parseRegistryPath("HKEY_USERS/x/v", &iRoot, &sKey, &sValue));
    EXPECT_FALSE(CTuvoNguiDataElementSetting::parseRegistryPath("nothing", &iRoot, &sKey, &sValue));
}

} // namespace

namespace {

using ngui_test::NguiTest;

TEST_F(NguiTest, HiddenKeysDefaultToTheBuiltInTableAndAreNeverWrittenBack)
{
    // The default comes from the built-in table, and unlike UserLevel, reading it does not store
    // it in the machine key.
    EXPECT_EQ(value("Settings.HiddenKeys"), "Control K R M B Control K L N W Control K Escape Control K J G F Z H");
    EXPECT_FALSE(CRegistryKey::open(kMachine, kRootKey, 0).hasValue("hiddenKeys"));
    write("Settings.HiddenKeys", "Control A A A A");
    // An explicit write does go to the machine key.
    EXPECT_EQ(CRegistryKey::open(kMachine, kRootKey, 0).readString("hiddenKeys", "none"), "Control A A A A");
    EXPECT_EQ(value("Settings.HiddenKeys"), "Control A A A A");
}

} // namespace
