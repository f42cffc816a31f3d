/*
 * Tests CRegistryKey against a registry store set up for testing under a temporary root. SetUp
 * fills a Tcpip Parameters key with values of every type the tests read, plus three subkeys, and
 * TearDown closes the store. The tests cover typed reads with defaults, root and access codes,
 * copies that share one handle closed by the last holder (also across threads), and creating,
 * writing and attaching keys.
 */
#include "lib/kernel/winkernel/registrykey.h"
#include "message_capture.h"
#include "platform/registry/registry_testing.h"
#include "tests/support/temp_root.h"

#include <string>
#include <thread>
#include <vector>

namespace {

class CRegistryKeyTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        setString(key, "HostName", REG_SZ, "router-pc");
        // "Long" is 301 bytes with its zero, over the 255 bytes readString accepts; "Fits" is 254
        // characters plus the zero, exactly 255.
        setString(key, "Long", REG_SZ, std::string(300, 'x'));
        setString(key, "Fits", REG_SZ, std::string(254, 'y'));
        setString(key, "Path", REG_EXPAND_SZ, "%SystemRoot%\\x");
        set(key, "NameServer", REG_MULTI_SZ, std::string("192.0.2.1\0" "192.0.2.2\0\0" "ignored\0\0", 30));
        set(key, "BigList", REG_MULTI_SZ, std::string(1100, 'z') + std::string(2, '\0'));
        const DWORD one = 1, zero = 0;
        set(key, "EnableDHCP", REG_DWORD, std::string(reinterpret_cast<const char *>(&one), 4));
        set(key, "Off", REG_DWORD, std::string(reinterpret_cast<const char *>(&zero), 4));
        set(key, "HardwareAddress", REG_BINARY, std::string("\x00\x20\xda\x01\x02\x03", 6));
        // Created out of order; enumSubKey is expected to return them sorted by name.
        for (const char *sub : {"0003", "0001", "0002"}) {
            HKEY child = nullptr;
            ASSERT_EQ(RegCreateKeyEx(key, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(child);
        }
        RegCloseKey(key);
    }
    void TearDown() override { RegCloseStoreForTesting(); }

    static void set(HKEY key, const char *name, DWORD type, const std::string &data)
    {
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE *>(data.data()), DWORD(data.size())),
                  ERROR_SUCCESS);
    }
    // String types are stored with their terminating zero, so one is appended.
    static void setString(HKEY key, const char *name, DWORD type, const std::string &text)
    {
        set(key, name, type, text + '\0');
    }

    static constexpr const char *kPath = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
};

TEST_F(CRegistryKeyTest, ReadsTypedValuesWithDefaults)
{
    // Root code 5 and access code 2; the next test expects code 2 to report KEY_ALL_ACCESS.
    const CRegistryKey key = CRegistryKey::open(5, kPath, 2);
    ASSERT_TRUE(key.isOpen());
    EXPECT_EQ(key.readString("HostName", "none"), "router-pc");
    // Value names match regardless of case.
    EXPECT_EQ(key.readString("hostname", "none"), "router-pc");
    EXPECT_EQ(key.readString("Long", "default"), "default"); // does not fit 255 bytes
    EXPECT_EQ(key.readString("Fits", "default"), QString(254, 'y'));
    EXPECT_EQ(key.readString("Path", ""), "%SystemRoot%\\x"); // not expanded
    EXPECT_EQ(key.readString("EnableDHCP", "default"), "default"); // another type
    EXPECT_EQ(key.readString("Missing", "default"), "default");

    // The list ends at the first empty string, so "ignored" after the double zero is not returned.
    EXPECT_EQ(key.readMultiString("NameServer", ""), (QStringList{"192.0.2.1", "192.0.2.2"}));
    EXPECT_EQ(key.readMultiString("BigList", ""), QStringList());
    // For a value of another type the default itself is split at its zeros.
    EXPECT_EQ(key.readMultiString("HostName", QString::fromLatin1("a\0b\0", 4)), (QStringList{"a", "b"}));

    EXPECT_EQ(key.readDword("EnableDHCP", 7), 1u);
    EXPECT_EQ(key.readDword("HostName", 7), 7u);
    EXPECT_TRUE(key.readBool("EnableDHCP", false));
    EXPECT_FALSE(key.readBool("Off", true));
    EXPECT_TRUE(key.readBool("Missing", true));

    EXPECT_EQ(key.valueType("HardwareAddress"), DWORD(REG_BINARY));
    EXPECT_EQ(key.valueType("Missing"), 0u);
    EXPECT_TRUE(key.hasValue("Path"));
    EXPECT_FALSE(key.hasValue("Missing"));

    unsigned char mac[6] = {};
    ASSERT_TRUE(key.readBinary("HardwareAddress", mac, sizeof mac));
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(mac), 6), QByteArray("\x00\x20\xda\x01\x02\x03", 6));
    EXPECT_FALSE(key.readBinary("HostName", mac, sizeof mac));
    MessageCapture capture;
    // A 4-byte buffer for the 6-byte value fails and logs the message below.
    EXPECT_FALSE(key.readBinary("HardwareAddress", mac, 4));
    EXPECT_EQ(capture.messages(), QStringList{"Buffer to small to RegQueryValue!"});

    QString name;
    // Index 0 gives "0001" although "0003" was created first.
    ASSERT_TRUE(key.enumSubKey(0, name));
    EXPECT_EQ(name, "0001");
    ASSERT_TRUE(key.enumSubKey(2, name));
    EXPECT_EQ(name, "0003");
    EXPECT_FALSE(key.enumSubKey(3, name));
}

TEST_F(CRegistryKeyTest, FullAccessIsAskedForReadingOnly)
{
    const CRegistryKey key = CRegistryKey::open(5, kPath, 2);
    ASSERT_TRUE(key.isOpen());
    // The key reports full access, yet the handle is expected to refuse a write.
    EXPECT_EQ(key.access(), KEY_ALL_ACCESS);
    const DWORD value = 5;
    EXPECT_EQ(RegSetValueEx(key.handle(), "EnableDHCP", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4),
              ERROR_ACCESS_DENIED);
    // Write access stays write access (and cannot read).
    const CRegistryKey writer = CRegistryKey::open(5, kPath, 1);
    // Opened with write access (code 1), reads fail and give the default.
    EXPECT_EQ(writer.readDword("EnableDHCP", 9), 9u);
}

TEST_F(CRegistryKeyTest, RootCodesSelectTheirKeys)
{
    struct Case
    {
        int code;
        HKEY root;
    };
    // Codes 0 and 5 both select LOCAL_MACHINE, 7 and 8 DYN_DATA, and 1, 6 and any other code, such
    // as -1, CURRENT_USER.
    const Case cases[] = {{0, HKEY_LOCAL_MACHINE}, {5, HKEY_LOCAL_MACHINE}, {2, HKEY_CURRENT_CONFIG},
                          {3, HKEY_CLASSES_ROOT},   {4, HKEY_USERS},         {7, HKEY_DYN_DATA},
                          {8, HKEY_DYN_DATA},       {1, HKEY_CURRENT_USER},  {6, HKEY_CURRENT_USER},
                          {-1, HKEY_CURRENT_USER}};
    for (const Case &c : cases) {
        EXPECT_EQ(CRegistryKey::rootKey(c.code), c.root) << c.code;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(c.root, "Software\\Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD code = DWORD(c.code);
        ASSERT_EQ(RegSetValueEx(key, "Code", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&code), 4), ERROR_SUCCESS);
        RegCloseKey(key);
        // A distinct Code value under each root, read back through open, checks that the code
        // reaches the right store and not only that rootKey maps it.
        EXPECT_EQ(CRegistryKey::open(c.code, "Software\\Probe", 0).readDword("Code", 99), code) << c.code;
    }
    // Access codes: 0 is read, 1 is write, 3 is all.
    EXPECT_EQ(CRegistryKey::accessMask(0), KEY_READ);
    EXPECT_EQ(CRegistryKey::accessMask(1), KEY_WRITE);
    EXPECT_EQ(CRegistryKey::accessMask(3), KEY_ALL_ACCESS);
}

TEST_F(CRegistryKeyTest, CopiesShareTheKeyAndTheLastClosesIt)
{
    HKEY handle = nullptr;
    {
        CRegistryKey first = CRegistryKey::open(0, kPath, 0);
        handle = first.handle();
        CRegistryKey second;
        {
            const CRegistryKey copy = first;
            second = copy;
        }
        // Releasing first leaves second as the only holder, still using the same handle.
        first = CRegistryKey();
        EXPECT_EQ(second.handle(), handle);
        EXPECT_EQ(second.readString("HostName", ""), "router-pc");
    }
    // Closing again fails, which shows the last copy already closed the handle.
    EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE); // already closed

    // A failed open keeps its path, and every read gives the default.
    const CRegistryKey missing = CRegistryKey::open(0, "SYSTEM\\Nowhere", 0);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.path(), "SYSTEM\\Nowhere");
    EXPECT_EQ(missing.readString("HostName", "d"), "d");
    EXPECT_EQ(missing.readDword("EnableDHCP", 3), 3u);
    QString name;
    EXPECT_FALSE(missing.enumSubKey(0, name));
    EXPECT_FALSE(CRegistryKey().isOpen());
}

TEST_F(CRegistryKeyTest, CopiesReleasedFromManyThreadsCloseTheKeyOnce)
{
    HKEY handle = nullptr;
    {
        CRegistryKey first = CRegistryKey::open(0, kPath, 0);
        ASSERT_TRUE(first.isOpen());
        handle = first.handle();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Each thread gets its own copy of first; eight threads each run 2000 rounds of
            // copying and releasing, racing on the shared count, after which first must still work
            // and the handle must close exactly once.
            threads.emplace_back([first] {
                for (int i = 0; i < 2000; ++i) {
                    CRegistryKey a = first;
                    CRegistryKey b(a);
                    a = CRegistryKey();
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(first.handle(), handle);
        EXPECT_EQ(first.readString("HostName", ""), "router-pc");
    }
    EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
}

TEST_F(CRegistryKeyTest, CreateOrOpenWritesAndAttachTakesOverAHandle)
{
    // Root 6 selects CURRENT_USER; the leading backslash is accepted, and the path without it
    // opens the same key.
    CRegistryKey made = CRegistryKey::createOrOpen(6, "\\Software\\Kestrel\\PortWiz", 2);
    ASSERT_TRUE(made.isOpen());
    EXPECT_TRUE(made.setString("Licence", "4.2.0.0"));
    EXPECT_EQ(CRegistryKey::open(6, "Software\\Kestrel\\PortWiz", 0).readString("Licence", ""), "4.2.0.0");
    EXPECT_FALSE(CRegistryKey().setString("x", "y")) << "no key, no write";

    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kestrel\\PortWiz", 0, KEY_READ, &raw), ERROR_SUCCESS);
    CRegistryKey held = made;
    // attach replaces the key of this copy only; made keeps the original and held now owns raw.
    held.attach(raw, "Software\\Kestrel\\PortWiz", KEY_READ);
    EXPECT_EQ(held.handle(), raw);
    EXPECT_NE(made.handle(), raw) << "the other copy keeps its own key";
    EXPECT_EQ(held.readString("Licence", ""), "4.2.0.0");
    // Dropping the last holder of raw closes it.
    held = CRegistryKey();
    EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE) << "the last copy closed the attached handle";
}

} // namespace
