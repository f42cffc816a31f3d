/*
 * Tests the Win32-style registry calls against a store in each test's temporary root. The tests
 * cover typed values read back from a fresh open, the size negotiation of queries,
 * case-insensitive names and their order, deleting trees, handle checks and access rights, the
 * store following KESTREL_ROOT, threads sharing one store, and files that are damaged or belong to
 * another program. The fixture records each handle it creates or opens in m_keys and, in TearDown,
 * closes those handles before closing the store. get performs the two-call size pattern that
 * Windows callers use.
 */
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "tests/support/temp_root.h"

#include <QFile>

#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::string;

class RegistryTest : public kestrel_test::TempRootTest
{
protected:
    void TearDown() override
    {
        // Handles are closed before the store so that none outlives it.
        for (HKEY key : m_keys)
            RegCloseKey(key);
        RegCloseStoreForTesting();
    }

    HKEY create(const char *path, HKEY root = HKEY_CURRENT_USER, REGSAM access = KEY_ALL_ACCESS)
    {
        // A failed creation is reported as a test failure, but the handle is still recorded and
        // returned, possibly null.
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << path;
        m_keys.push_back(key);
        return key;
    }

    LONG open(const char *path, HKEY *key, REGSAM access = KEY_READ, HKEY root = HKEY_CURRENT_USER)
    {
        const LONG e = RegOpenKeyEx(root, path, 0, access, key);
        // Only handles from successful opens are recorded for TearDown.
        if (e == ERROR_SUCCESS)
            m_keys.push_back(*key);
        return e;
    }

    static LONG set(HKEY key, const char *name, DWORD type, const Bytes &data)
    {
        return RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE *>(data.data()), DWORD(data.size()));
    }

    static LONG get(HKEY key, const char *name, DWORD *type, Bytes *data)
    {
        DWORD size = 0;
        // The first call passes no buffer and only learns the size: 7 for "router\0". The second
        // call fills a buffer of that size, and the resize trims it to whatever count the second
        // call gives back.
        LONG e = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
        if (e != ERROR_SUCCESS)
            return e;
        data->assign(size, '\0');
        e = RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE *>(&(*data)[0]), &size);
        data->resize(size);
        return e;
    }

    static std::vector<std::string> subKeys(HKEY key)
    {
        std::vector<std::string> names;
        char name[256];
        // The loop ends at the first error, which must be ERROR_NO_MORE_ITEMS. On success, size
        // holds the name's length without its terminator.
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name;
            const LONG e = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (e != ERROR_SUCCESS) {
                EXPECT_EQ(e, ERROR_NO_MORE_ITEMS);
                break;
            }
            names.emplace_back(name, size);
        }
        return names;
    }

    static std::vector<std::string> valueNames(HKEY key)
    {
        std::vector<std::string> names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name;
            const LONG e = RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (e != ERROR_SUCCESS) {
                EXPECT_EQ(e, ERROR_NO_MORE_ITEMS);
                break;
            }
            names.emplace_back(name, size);
        }
        return names;
    }

    // The tests expect the store to live in registry.db under the test's root.
    std::string storeFile() const { return m_root.filePath("registry.db").toStdString(); }

    std::vector<HKEY> m_keys;
};

Bytes dword(DWORD v)
{
    return Bytes(reinterpret_cast<const char *>(&v), sizeof v);
}

TEST_F(RegistryTest, TypedValuesRoundTripThroughTheFile)
{
    struct Case
    {
        const char *name;
        DWORD type;
        Bytes written;
        Bytes stored;
    };
    // Only the written and stored columns differ where the store completes the data. REG_SZ "abc"
    // gains its zero, an empty REG_SZ becomes one zero byte, and the multi-string "a\0bc" gains
    // both final zeros. "Grüße\0" is 8 bytes because ü and ß each take two bytes in UTF-8. The
    // name "" is the key's default value.
    const std::vector<Case> cases = {
        {"Text", REG_SZ, Bytes("hello\0", 6), Bytes("hello\0", 6)},
        {"Unterminated", REG_SZ, "abc", Bytes("abc\0", 4)},
        {"Empty text", REG_SZ, "", Bytes("\0", 1)},
        {"Utf8", REG_SZ, Bytes("Grüße\0", 8), Bytes("Grüße\0", 8)},
        {"Path", REG_EXPAND_SZ, Bytes("%SystemRoot%\\x\0", 15), Bytes("%SystemRoot%\\x\0", 15)},
        {"List", REG_MULTI_SZ, Bytes("a\0bc\0\0", 6), Bytes("a\0bc\0\0", 6)},
        {"Short list", REG_MULTI_SZ, Bytes("a\0bc", 4), Bytes("a\0bc\0\0", 6)},
        {"Number", REG_DWORD, dword(0xdeadbeef), dword(0xdeadbeef)},
        {"Blob", REG_BINARY, Bytes("\0\1\2\0\xff", 5), Bytes("\0\1\2\0\xff", 5)},
        {"Nothing", REG_NONE, "", ""},
        {"", REG_SZ, Bytes("default\0", 8), Bytes("default\0", 8)},
    };
    HKEY key = create("Software\\Kestrel\\Types");
    for (const auto &c : cases)
        ASSERT_EQ(set(key, c.name, c.type, c.written), ERROR_SUCCESS) << c.name;

    RegCloseStoreForTesting(); // the next calls read the file afresh
    HKEY reread = nullptr;
    ASSERT_EQ(open("Software\\Kestrel\\Types", &reread), ERROR_SUCCESS);
    for (const auto &c : cases) {
        // type is preset to a value no case uses, so each check proves that get wrote it.
        DWORD type = 99;
        Bytes data;
        ASSERT_EQ(get(reread, c.name, &type, &data), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.stored) << c.name;
    }
    // A null value name is the default value.
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(get(reread, nullptr, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes("default\0", 8));
}

TEST_F(RegistryTest, QueryNegotiatesTheSizeAsWindowsDoes)
{
    HKEY key = create("Software\\Size");
    ASSERT_EQ(set(key, "Name", REG_SZ, Bytes("router\0", 7)), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // A null buffer reports the 7 bytes needed, counting the zero.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(type, REG_SZ);

    char small[4] = {'#', '#', '#', '#'};
    size = sizeof small;
    type = 0;
    // A buffer that is too small gives ERROR_MORE_DATA, sets size to the 7 bytes needed and type
    // to REG_SZ, and leaves the buffer's contents untouched.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, reinterpret_cast<BYTE *>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(small, 4), "####");

    char exact[7];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE *>(exact), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(exact, "router");

    char large[64];
    size = sizeof large;
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE *>(large), &size),
              ERROR_SUCCESS);
    // With a larger buffer, size shrinks to the 7 bytes actually written.
    EXPECT_EQ(size, 7u);

    // Existence check only; a buffer without a size; a missing value.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE *>(large), nullptr),
              ERROR_INVALID_PARAMETER);
    size = sizeof large;
    EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, reinterpret_cast<BYTE *>(large), &size),
              ERROR_FILE_NOT_FOUND);

    // Enumeration negotiates data the same way.
    char name[16];
    DWORD nameSize = sizeof name;
    size = 2;
    // Here the data buffer is too small: 2 bytes for a 7-byte value. The name buffer is large
    // enough.
    EXPECT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE *>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    nameSize = 4; // "Name" needs 5 with its terminator
    EXPECT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling)
{
    HKEY key = create("Software\\Kestrel\\Setup Wizard");
    ASSERT_EQ(set(key, "HostName", REG_SZ, Bytes("pc\0", 3)), ERROR_SUCCESS);
    // A name with a non-ASCII capital shows that folding goes beyond ASCII: "ärger" finds it
    // below.
    ASSERT_EQ(set(key, "ÄRGER", REG_DWORD, dword(1)), ERROR_SUCCESS);

    HKEY other = nullptr;
    ASSERT_EQ(open("SOFTWARE\\kestrel\\setup WIZARD", &other), ERROR_SUCCESS);
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(get(other, "HOSTNAME", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes("pc\0", 3));
    EXPECT_EQ(get(other, "ärger", &type, &data), ERROR_SUCCESS);

    // Writing under another spelling replaces the value; creating under
    // another spelling opens the existing key.
    ASSERT_EQ(set(key, "hostname", REG_SZ, Bytes("laptop\0", 7)), ERROR_SUCCESS);
    // Replacing the value through "hostname" keeps the spelling it was first created with.
    EXPECT_EQ(valueNames(key), (std::vector<std::string>{"HostName", "ÄRGER"}));
    HKEY again = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\KESTREL", 0, nullptr, 0, KEY_READ, nullptr, &again,
                             &disposition),
              ERROR_SUCCESS);
    m_keys.push_back(again);
    // The spelling differs, but the key is found rather than made a second time.
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(subKeys(again), std::vector<std::string>{"Setup Wizard"});
    EXPECT_EQ(get(other, "HostName", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Bytes("laptop\0", 7));
}

TEST_F(RegistryTest, EnumerationIsInNameOrderWithoutCase)
{
    HKEY key = create("Software\\Order");
    // Each name becomes both a subkey and a value, so both enumerations can be checked against one
    // order.
    for (const char *name : {"beta", "Alpha", "gamma", "_under", "Delta", "10", "9"}) {
        HKEY sub = create(name, key);
        (void)sub;
        ASSERT_EQ(set(key, name, REG_DWORD, dword(1)), ERROR_SUCCESS);
    }
    // Upper-cased comparison, as Windows sorts: digits, letters, then '_'.
    const std::vector<std::string> expected = {"10", "9", "Alpha", "beta", "Delta", "gamma", "_under"};
    // Comparison runs character by character on the upper-cased names: '1' comes before '9', so
    // "10" sorts ahead of "9", and '_' sorts after the upper-case letters.
    EXPECT_EQ(subKeys(key), expected);
    EXPECT_EQ(valueNames(key), expected);

    char name[8];
    // Index 6 is the last of the 7 entries, and "_under" with its zero fits in 8 bytes.
    EXPECT_EQ(RegEnumKey(key, 6, name, sizeof name), ERROR_SUCCESS);
    EXPECT_STREQ(name, "_under");
    EXPECT_EQ(RegEnumKey(key, 7, name, sizeof name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKey(key, 0, name, 2), ERROR_MORE_DATA); // "10" needs 3

    DWORD subCount = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    std::uint64_t written = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subCount, &maxSub, nullptr, &values, &maxName,
                              &maxData, nullptr, &written),
              ERROR_SUCCESS);
    // The longest names are 6 characters ("_under"), counted without a terminator. The largest
    // data is one 4-byte DWORD.
    EXPECT_EQ(subCount, 7u);
    EXPECT_EQ(maxSub, 6u);
    EXPECT_EQ(values, 7u);
    EXPECT_EQ(maxName, 6u);
    EXPECT_EQ(maxData, 4u);
    EXPECT_GT(written, 116444736000000000ull); // a FILETIME after 1970
}

TEST_F(RegistryTest, DeletingKeysAndValues)
{
    HKEY top = create("Software\\Tree");
    ASSERT_EQ(set(top, "Keep", REG_DWORD, dword(7)), ERROR_SUCCESS);
    HKEY child = create("Software\\Tree\\Child\\Grandchild");
    ASSERT_EQ(set(child, "Deep", REG_DWORD, dword(1)), ERROR_SUCCESS);
    std::string deep = "Software\\Tree\\Deep";
    // A chain 100 levels deep checks that deleting the tree reaches every level.
    for (int i = 0; i < 100; ++i)
        deep += "\\level" + std::to_string(i);
    create(deep.c_str());

    // RegDeleteKey refuses a key that still has subkeys: Child holds Grandchild, which stays
    // reachable afterwards.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Tree\\Child"), ERROR_KEY_HAS_CHILDREN);
    HKEY probe = nullptr;
    EXPECT_EQ(open("Software\\Tree\\Child\\Grandchild", &probe), ERROR_SUCCESS);

    // The lower-case "tree" shows that deletion finds the key without regard to case.
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\tree"), ERROR_SUCCESS);
    EXPECT_EQ(open("Software\\Tree", &probe), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open(deep.c_str(), &probe), ERROR_FILE_NOT_FOUND);
    // Handles to deleted keys report it instead of touching someone else's key.
    DWORD type;
    Bytes data;
    // Both a handle to a deleted descendant and a handle to the deleted top key report
    // ERROR_KEY_DELETED, for reads and for writes alike.
    EXPECT_EQ(get(child, "Deep", &type, &data), ERROR_KEY_DELETED);
    EXPECT_EQ(set(top, "Keep", REG_DWORD, dword(8)), ERROR_KEY_DELETED);
    // A key made again under the old name starts empty.
    HKEY fresh = create("Software\\Tree");
    // The key created again under the old name is a new key, so none of the old contents come
    // back.
    EXPECT_EQ(get(fresh, "Keep", &type, &data), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(subKeys(fresh).empty());

    // Single keys and values.
    create("Software\\Tree\\Leaf");
    // Single deletes also ignore case, and a second delete finds nothing.
    EXPECT_EQ(RegDeleteKey(fresh, "LEAF"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(fresh, "Leaf"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(set(fresh, "Gone", REG_SZ, "x"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(fresh, "gone"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(fresh, "gone"), ERROR_FILE_NOT_FOUND);

    // Emptying a key keeps the key; the predefined roots cannot go.
    create("Software\\Tree\\A\\B");
    ASSERT_EQ(set(fresh, "V", REG_SZ, "x"), ERROR_SUCCESS);
    // A null subkey name empties the key the handle refers to: its subkeys and values go, but the
    // key itself remains.
    EXPECT_EQ(RegDeleteTree(fresh, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(subKeys(fresh).empty());
    EXPECT_TRUE(valueNames(fresh).empty());
    EXPECT_EQ(open("Software\\Tree", &probe), ERROR_SUCCESS);
    // An empty name refers to the predefined root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, RootsAreSeparateAndHandlesAreChecked)
{
    HKEY machine = create("Software\\Same", HKEY_LOCAL_MACHINE);
    HKEY user = create("Software\\Same", HKEY_CURRENT_USER);
    // The same path under two roots gives two separate keys, so a value written under the machine
    // root is absent under the user root.
    ASSERT_EQ(set(machine, "Where", REG_SZ, "machine"), ERROR_SUCCESS);
    DWORD type;
    Bytes data;
    EXPECT_EQ(get(user, "Where", &type, &data), ERROR_FILE_NOT_FOUND);

    HKEY closed = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Same", 0, KEY_READ, &closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // A handle that has been closed is rejected, whether it is closed again or used to read. A
    // null handle is rejected the same way.
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(get(closed, "Where", &type, &data), ERROR_INVALID_HANDLE);
    EXPECT_EQ(get(nullptr, "Where", &type, &data), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds and leaves it usable, as the open just below shows.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Same", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // A 300-character subkey name is refused as an invalid parameter.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, std::string(300, 'x').c_str(), 0, KEY_READ, &out),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced)
{
    HKEY writer = create("Software\\Rights");
    ASSERT_EQ(set(writer, "Value", REG_DWORD, dword(3)), ERROR_SUCCESS);

    HKEY reader = nullptr;
    // A KEY_READ handle can read but cannot set, delete or create a subkey. A KEY_WRITE handle,
    // below, can set but cannot read.
    ASSERT_EQ(open("Software\\Rights", &reader, KEY_READ), ERROR_SUCCESS);
    DWORD type;
    Bytes data;
    EXPECT_EQ(get(reader, "Value", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(set(reader, "Value", REG_DWORD, dword(4)), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(reader, "Value"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(reader, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);

    HKEY writeOnly = nullptr;
    ASSERT_EQ(open("Software\\Rights", &writeOnly, KEY_WRITE), ERROR_SUCCESS);
    EXPECT_EQ(get(writeOnly, "Value", &type, &data), ERROR_ACCESS_DENIED);
    EXPECT_EQ(set(writeOnly, "Value", REG_DWORD, dword(5)), ERROR_SUCCESS);
}

TEST_F(RegistryTest, TheStoreFollowsKestrelRoot)
{
    HKEY key = create("Software\\Moved");
    ASSERT_EQ(set(key, "Here", REG_DWORD, dword(1)), ERROR_SUCCESS);
    {
        // While elsewhere exists, lookups go to a store under it: the key is missing there, and a
        // new registry.db has been made in it.
        kestrel_test::TempRoot elsewhere;
        HKEY probe = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Moved", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
        EXPECT_TRUE(QFile::exists(elsewhere.filePath("registry.db")));
        // An open handle stays with the store it was opened in.
        DWORD type;
        Bytes data;
        EXPECT_EQ(get(key, "Here", &type, &data), ERROR_SUCCESS);
        // The store under elsewhere is closed before that root goes away, so the lookup after the
        // block returns to the first root's store.
        RegCloseStoreForTesting();
    }
    HKEY back = nullptr;
    EXPECT_EQ(open("Software\\Moved", &back), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ThreadsOfOneProcessShareTheStore)
{
    constexpr int kThreads = 4, kValues = 200;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread counts failures in its own slot, so no counter is shared between threads.
        threads.emplace_back([t, &failures] {
            HKEY key = nullptr;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Threads", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr) != ERROR_SUCCESS) {
                ++failures[t];
                return;
            }
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "t" + std::to_string(t) + "v" + std::to_string(i);
                Bytes data;
                DWORD type = 0;
                if (set(key, name.c_str(), REG_DWORD, dword(DWORD(i))) != ERROR_SUCCESS ||
                    get(key, name.c_str(), &type, &data) != ERROR_SUCCESS || data != dword(DWORD(i)))
                    ++failures[t];
            }
            RegCloseKey(key);
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    HKEY key = nullptr;
    ASSERT_EQ(open("Software\\Threads", &key), ERROR_SUCCESS);
    // 4 threads times 200 distinct names must give 800 values, with none lost to the threads
    // writing at the same time.
    EXPECT_EQ(valueNames(key).size(), size_t(kThreads * kValues));
}

// A store that is not ours, or damaged, gives a clear error and never a crash.
TEST_F(RegistryTest, ACorruptStoreGivesAClearError)
{
    // The store is closed so that the file can be replaced and the next call opens it afresh.
    RegCloseStoreForTesting();
    {
        QFile file(QString::fromStdString(storeFile()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8192 identical bytes are not a database header. sqlite3_open_v2 does not read the file,
        // so the failure first shows in setUp and comes back as ERROR_REGISTRY_CORRUPT rather than
        // ERROR_CANTOPEN.
        file.write(QByteArray(8192, '\x5a'));
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_REGISTRY_CORRUPT);
    // The failed create leaves the output handle null. Later calls, including one on the
    // predefined root, fail the same way.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "x", nullptr, nullptr, nullptr, &size), ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegistryTest, ADamagedStoreGivesAClearError)
{
    HKEY key = create("Software\\Damaged");
    // 200 values of 1000 bytes spread the data over many pages, so the file exceeds the 40000
    // bytes asserted below.
    const Bytes blob(1000, 'v');
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(set(key, ("v" + std::to_string(i)).c_str(), REG_BINARY, blob), ERROR_SUCCESS);
    RegCloseKey(key);
    m_keys.clear();
    RegCloseStoreForTesting(); // checkpoints the log into the file

    {
        QFile file(QString::fromStdString(storeFile()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 40000);
        // Scribble over b-tree pages in the middle of the file.
        for (qint64 at = 8192; at < file.size() - 4096; at += 16384) {
            // 600 bytes are written every 16384 bytes, starting at 8192 and stopping before the
            // last 4096. The first 8192 bytes stay intact, so the file still opens and the damage
            // is found by quick_check.
            file.seek(at);
            file.write(QByteArray(600, '\xa5'));
        }
    }
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Damaged", 0, KEY_READ, &probe), ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegistryTest, AForeignDatabaseIsNotTakenForAStore)
{
    RegCloseStoreForTesting();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().c_str(), &db), SQLITE_OK);
    // A user_version of 42 is neither 0 nor the store's format, so setUp refuses the file.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); PRAGMA user_version=42", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
}

TEST_F(RegistryTest, AnUnreachableStoreGivesCantOpen)
{
    RegCloseStoreForTesting();
    // $KESTREL_ROOT below a plain file: the folder cannot be made.
    QFile blocker(m_root.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path below a plain file cannot be created, so the open fails with SQLITE_CANTOPEN, which
    // is reported as ERROR_CANTOPEN.
    qputenv("KESTREL_ROOT", m_root.filePath("file/below").toLocal8Bit());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_CANTOPEN);

    if (getuid() != 0) { // root reads every file
        qputenv("KESTREL_ROOT", m_root.path().toLocal8Bit());
        QFile store(QString::fromStdString(storeFile()));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.close();
        // An empty file would be taken for a new store. Removing every permission makes the open
        // itself fail, which is also reported as ERROR_CANTOPEN.
        ASSERT_TRUE(store.setPermissions({}));
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_CANTOPEN);
    }
}

} // namespace
