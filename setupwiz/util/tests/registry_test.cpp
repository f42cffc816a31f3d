/*
 * Tests CRegistry: root-key choice and reset, typed values read with defaults on a type mismatch,
 * size limits on strings and multi-strings, enumeration of subkeys and raw values, and the free
 * helpers ReadRegistryString and ParseMultiString. Each fixture runs in its own temporary root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setupwiz/util/registry.h"
#include "tests/support/temp_root.h"

using setupwiz::CRegistry;

namespace {

class RegistryTest : public kestrel_test::TempRootTest
{
};

TEST_F(RegistryTest, RootKeys)
{
    // An unsupported root in the constructor falls back to HKEY_CURRENT_USER. SetRootKey instead
    // refuses an unsupported root and keeps the current one.
    CRegistry bad(HKEY_CURRENT_CONFIG);
    EXPECT_EQ(bad.GetRootKey(), HKEY_CURRENT_USER);
    CRegistry registry(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry.GetRootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(registry.SetRootKey(HKEY_DYN_DATA));
    EXPECT_EQ(registry.GetRootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(registry.SetRootKey(HKEY_USERS));
    registry.OpenKey("Software\\X", true);
    // Reset goes back to HKEY_CURRENT_USER with an empty path, even after a key was opened.
    registry.Reset();
    EXPECT_EQ(registry.GetRootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(registry.GetPath(), "");
}

TEST_F(RegistryTest, TypedValuesRoundTrip)
{
    CRegistry registry(HKEY_LOCAL_MACHINE);
    // Opening a missing key without the create flag fails and leaves a non-zero error in
    // GetLastError.
    EXPECT_FALSE(registry.OpenKey("Software\\Kestrel\\Wizard"));
    EXPECT_NE(registry.GetLastError(), ERROR_SUCCESS);
    ASSERT_TRUE(registry.OpenKey("Software\\Kestrel\\Wizard", true));

    EXPECT_TRUE(registry.SetString("Name", "Kestrel"));
    EXPECT_TRUE(registry.SetDword("Count", 0x01020304));
    EXPECT_TRUE(registry.SetMultiString("List", {"one", "two", "three"}));

    EXPECT_EQ(registry.GetString("Name"), "Kestrel");
    EXPECT_EQ(registry.GetDword("Count"), 0x01020304u);
    // GetBool reads the DWORD, and a non-zero value such as 0x01020304 counts as true.
    EXPECT_TRUE(registry.GetBool("Count"));
    EXPECT_EQ(registry.GetMultiString("List"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(registry.GetValueType("Name"), REG_SZ);
    EXPECT_EQ(registry.GetValueType("Count"), REG_DWORD);
    EXPECT_EQ(registry.GetValueType("List"), REG_MULTI_SZ);
    // A missing value reports type 0 rather than any REG_ type.
    EXPECT_EQ(registry.GetValueType("Missing"), 0u);

    // A value of another type answers the default.
    EXPECT_EQ(registry.GetString("Count", "dflt"), "dflt");
    EXPECT_EQ(registry.GetDword("Name", 7), 7u);
    // The multi-string default is a raw zero-separated block and is parsed like stored data:
    // "a\0b\0\0" gives {"a", "b"}.
    EXPECT_EQ(registry.GetMultiString("Name", std::string("a\0b\0\0", 5)), (std::vector<std::string>{"a", "b"}));

    EXPECT_TRUE(registry.ValueExists("Name"));
    EXPECT_TRUE(registry.DeleteValue("Name"));
    EXPECT_FALSE(registry.ValueExists("Name"));
    EXPECT_FALSE(registry.DeleteValue("Name"));

    // ReadRegistryString opens the key itself. A missing value or a missing key both yield the
    // given default.
    EXPECT_EQ(setupwiz::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Kestrel\\Wizard", "Missing", "d"), "d");
    registry.SetString("Name", "again");
    EXPECT_EQ(setupwiz::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Kestrel\\Wizard", "Name"), "again");
    EXPECT_EQ(setupwiz::ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Nothing", "Name", "d"), "d");
}

TEST_F(RegistryTest, SizeLimits)
{
    CRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Limits", true));
    // 254 characters is the longest string the wrapper writes; at 255 SetString fails.
    EXPECT_TRUE(registry.SetString("S", std::string(254, 's')));
    EXPECT_EQ(registry.GetString("S"), std::string(254, 's'));
    EXPECT_FALSE(registry.SetString("S", std::string(255, 's')));

    // Longer strings written by others are not read.
    HKEY key = nullptr;
    // The raw API writes a 300-character value that the wrapper itself would refuse, to show that
    // reading enforces the limit too.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Limits", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const std::string longText(300, 'x');
    RegSetValueEx(key, "Long", 0, REG_SZ, reinterpret_cast<const BYTE *>(longText.c_str()),
                  DWORD(longText.size() + 1));
    RegCloseKey(key);
    EXPECT_EQ(registry.GetString("Long", "dflt"), "dflt");

    // 1024 characters with the separating zeros fit; one more does not.
    EXPECT_TRUE(registry.SetMultiString("M", {std::string(511, 'a'), std::string(511, 'b')}));
    EXPECT_EQ(registry.GetMultiString("M").size(), 2u);
    // Raising the first string to 512 characters pushes the block one past the limit.
    EXPECT_FALSE(registry.SetMultiString("M", {std::string(512, 'a'), std::string(511, 'b')}));
}

TEST_F(RegistryTest, EnumerationWalksSubKeysOfTheParent)
{
    CRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Enum\\A", true));
    registry.SetString("v", "a");
    ASSERT_TRUE(registry.OpenKey("Software\\Enum\\B", true));
    registry.SetString("v", "b");
    registry.SetDword("n", 2);
    ASSERT_TRUE(registry.OpenKey("Software\\Enum"));

    std::string name;
    std::vector<std::string> values;
    // Each successful EnumKey moves the object onto the i-th subkey of the open key, so GetPath
    // and GetString then refer to that child. The loop ends at the first index EnumKey rejects.
    for (DWORD i = 0; registry.EnumKey(i, name); ++i) {
        EXPECT_EQ(registry.GetPath(), "Software\\Enum\\" + name);
        values.push_back(registry.GetString("v"));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));

    ASSERT_TRUE(registry.OpenKey("Software\\Enum\\B"));
    std::string data;
    // EnumValue hands back raw bytes. A DWORD of 2 comes back as four little-endian bytes, and n
    // is listed before v.
    ASSERT_TRUE(registry.EnumValue(0, name, data));
    EXPECT_EQ(name, "n");
    EXPECT_EQ(data, std::string("\x02\0\0\0", 4));
    ASSERT_TRUE(registry.EnumValue(1, name, data));
    EXPECT_EQ(name, "v");
    EXPECT_EQ(data, "b");
    EXPECT_FALSE(registry.EnumValue(2, name, data));
}

TEST(ParseMultiString, StopsAtTheEmptyText)
{
    // Parsing stops at the first empty string, so "ignored" is dropped. The explicit length of 14
    // keeps the embedded zeros, and text without any zero becomes one entry.
    EXPECT_EQ(setupwiz::ParseMultiString(std::string("a\0bc\0\0ignored\0", 14)),
              (std::vector<std::string>{"a", "bc"}));
    EXPECT_TRUE(setupwiz::ParseMultiString(std::string()).empty());
    EXPECT_EQ(setupwiz::ParseMultiString("single"), (std::vector<std::string>{"single"}));
}

} // namespace
