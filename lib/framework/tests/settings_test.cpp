// The settings store and the registry writes beneath it, on a fresh registry.
#include <gtest/gtest.h>

#include "lib/framework/settings.h"
#include "lib/kernel/winkernel/registrykey.h"
#include "tests/support/temp_root.h"

namespace {

class SettingsTest : public kestrel_test::TempRootTest
{
};

TEST(SettingsPathTest, KeysMapToRegistryPathsAndValueNames)
{
    struct Case
    {
        const char *key, *path, *entry;
    } cases[] = {
        {"/Kestrel/PortWiz/passwords/192.0.2.1", "Software\\Kestrel\\PortWiz\\passwords", "192.0.2.1"},
        {"/Ferrand/Kestrel/ZuroVur/pollInterval", "Software\\Ferrand\\Kestrel\\ZuroVur", "pollInterval"},
        {"//Ferrand///Kestrel//x", "Software\\Ferrand\\Kestrel", "x"},
        {"/top", "Software", "top"},
    };
    // Doubled slashes collapse, and a key with a single leading slash has only a value name, which
    // leaves plain "Software".
    for (const Case &c : cases) {
        EXPECT_EQ(CSettingsPrivate::registryPath(c.key), c.path) << c.key;
        EXPECT_EQ(CSettingsPrivate::entryName(c.key), c.entry) << c.key;
    }
}

TEST_F(SettingsTest, NumbersGoUnderTheMachineOrTheUserAsTheFlagSays)
{
    CSettings settings;
    // true writes under the machine root and false under the user root; each value is then checked
    // to be only under its own.
    ASSERT_TRUE(settings.writeEntry(true, "/Ferrand/Kestrel/ZuroVur/userLevel", 2));
    ASSERT_TRUE(settings.writeEntry(false, "/Ferrand/Kestrel/ZuroVur/pollInterval", 1000));
    const CRegistryKey machine = CRegistryKey::open(0, "Software\\Ferrand\\Kestrel\\ZuroVur", 0);
    const CRegistryKey user = CRegistryKey::open(1, "Software\\Ferrand\\Kestrel\\ZuroVur", 0);
    EXPECT_EQ(machine.readDword("userLevel", 99), 2u);
    EXPECT_FALSE(machine.hasValue("pollInterval"));
    EXPECT_EQ(user.readDword("pollInterval", 99), 1000u);
    EXPECT_FALSE(user.hasValue("userLevel"));
    // The user has no userLevel, so the read falls through to the machine's value.
    EXPECT_EQ(settings.readNumEntry("/Ferrand/Kestrel/ZuroVur/userLevel", -1), 2);
}

TEST_F(SettingsTest, ReadsPreferTheUsersValueOverTheMachines)
{
    CSettings settings;
    // With only the machine's value present the read returns it; once the user writes its own, the
    // user's wins.
    ASSERT_TRUE(settings.writeEntry(true, "/K/Z/language", "de"));
    EXPECT_EQ(settings.readEntry("/K/Z/language", "none"), "de");
    ASSERT_TRUE(settings.writeEntry(false, "/K/Z/language", "nl"));
    EXPECT_EQ(settings.readEntry("/K/Z/language", "none"), "nl");
    bool ok = true;
    EXPECT_EQ(settings.readEntry("/K/Z/missing", "none", &ok), "none");
    EXPECT_FALSE(ok);
    // A number is no text.
    ASSERT_TRUE(settings.writeEntry(false, "/K/Z/n", 5));
    // A REG_DWORD under this name fails the text type check, so the default comes back and ok
    // turns false.
    EXPECT_EQ(settings.readEntry("/K/Z/n", "none", &ok), "none");
    EXPECT_FALSE(ok);
}

TEST_F(SettingsTest, MultiTextPastTheLimitIsRefusedAndThePreviousValueStays)
{
    CSettings settings;
    ASSERT_TRUE(settings.writeEntry(false, "/K/Z/list", QStringList{"a", "", "b"}));
    // 511 + 1 + 511 + 1 = 1024 bytes with their zeros: one past the limit.
    const QStringList tooLong{QString(511, 'x'), QString(511, 'y')};
    // The refused write must leave the earlier list in place, which the read two lines on checks.
    EXPECT_FALSE(settings.writeEntry(false, "/K/Z/list", tooLong));
    // 511 + 1 + 510 + 1 = 1023 bytes, just within the limit.
    const QStringList fits{QString(511, 'x'), QString(510, 'y')};
    EXPECT_EQ(settings.readListEntry("/K/Z/list"), QStringList{"a"}); // up to the first empty text
    EXPECT_TRUE(settings.writeEntry(false, "/K/Z/list", fits));
    EXPECT_EQ(settings.readListEntry("/K/Z/list"), fits);
}

TEST_F(SettingsTest, KeysAreCreatedListedAndDeleted)
{
    CSettings settings;
    // The trailing slash makes an empty value name, so the whole key becomes the registry path.
    EXPECT_TRUE(settings.createKey(false, 0, "/K/Z/PasswordList/"));
    EXPECT_TRUE(CRegistryKey::open(1, "Software\\K\\Z\\PasswordList", 0).isOpen());
    ASSERT_TRUE(settings.writeEntry(false, "/K/Z/PasswordList/a", "1"));
    ASSERT_TRUE(settings.writeBinaryEntry(false, "/K/Z/PasswordList/b", QByteArray("\0\1\2", 3)));
    // The string value and the binary value are listed together.
    EXPECT_EQ(settings.entryList(false, "/K/Z/PasswordList"), (QStringList{"a", "b"}));
    EXPECT_EQ(settings.readBinaryEntry("/K/Z/PasswordList/b"), QByteArray("\0\1\2", 3));
    EXPECT_TRUE(settings.removeEntry(false, "/K/Z/PasswordList/a"));
    EXPECT_EQ(settings.entryList(false, "/K/Z/PasswordList"), QStringList{"b"});

    // A key that does not exist counts as deleted; an existing leaf key goes.
    EXPECT_TRUE(CRegistryKey::deleteKey(1, "\\Software\\K\\Nothing"));
    EXPECT_FALSE(CRegistryKey::open(1, "Software\\K\\Nothing", 0).isOpen());
    EXPECT_TRUE(CRegistryKey::deleteKey(1, "\\Software\\K\\Z\\PasswordList"));
    EXPECT_FALSE(CRegistryKey::open(1, "Software\\K\\Z\\PasswordList", 0).isOpen());
    // One with subkeys stays.
    EXPECT_FALSE(CRegistryKey::deleteKey(1, "Software\\K"));
    // Deleting Software\K is refused because it still has the subkey Z, which stays openable.
    EXPECT_TRUE(CRegistryKey::open(1, "Software\\K\\Z", 0).isOpen());
}

TEST_F(SettingsTest, AReadOnlyKeyRefusesWrites)
{
    // The key is made first so that opening it again with access 0 finds it; the object opened
    // that way refuses writes.
    ASSERT_TRUE(CRegistryKey::create(1, "Software\\K\\R", 2).isOpen());
    CRegistryKey readOnly = CRegistryKey::create(1, "Software\\K\\R", 0);
    ASSERT_TRUE(readOnly.isOpen());
    EXPECT_FALSE(readOnly.setString("x", "y"));
    // A default-constructed key has nothing open and refuses both writes and deletes.
    EXPECT_FALSE(CRegistryKey().setDword("x", 1));
    EXPECT_FALSE(CRegistryKey().deleteValue("x"));
}

} // namespace
