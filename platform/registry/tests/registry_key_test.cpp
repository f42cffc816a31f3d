// The key holder and the typed readers: every reader against every kind of
// stored value, at and past its byte limit.
#include "platform/registry/registry_key.h"
#include "platform/registry/registry_testing.h"
#include "tests/support/temp_root.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::string;
using Strings = std::vector<std::string>;

// The four bytes of v in host order, which is the layout REG_DWORD data has when read back.
Bytes dword(DWORD v)
{
    return Bytes(reinterpret_cast<const char *>(&v), sizeof v);
}

class RegistryKeyTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        // put() hands over the holder's slot, so the holder owns the new handle.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Kestrel\\Readers", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, m_key.put(), nullptr),
                  ERROR_SUCCESS);
        // The values cover each shape a reader must cut or refuse: "Inner zero" has a zero inside
        // its text, "Gap list" has empty text after its first entry, "Short number" is a REG_DWORD
        // only two bytes long, and "Four bytes" is the size of a DWORD but typed REG_BINARY.
        const struct
        {
            const char *name;
            DWORD type;
            Bytes data;
        } values[] = {
            {"Text", REG_SZ, Bytes("hello\0", 6)},
            {"Expand", REG_EXPAND_SZ, Bytes("%HOME%\0", 7)},
            {"Inner zero", REG_SZ, Bytes("ab\0cd\0", 6)},
            {"List", REG_MULTI_SZ, Bytes("a\0bc\0\0", 6)},
            {"Gap list", REG_MULTI_SZ, Bytes("a\0\0b\0\0", 6)},
            {"Number", REG_DWORD, dword(0x01020304)},
            {"Short number", REG_DWORD, Bytes("\1\2", 2)},
            {"Four bytes", REG_BINARY, Bytes("\4\3\2\1", 4)},
            {"Blob", REG_BINARY, Bytes("\0\1\2", 3)},
        };
        for (const auto &v : values)
            ASSERT_EQ(RegSetValueEx(m_key.get(), v.name, 0, v.type, reinterpret_cast<const BYTE *>(v.data.data()),
                                    DWORD(v.data.size())),
                      ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // The handle is closed before the store, and the store is closed so that the next test
        // opens the file under its own temporary root.
        m_key.reset();
        RegCloseStoreForTesting();
    }

    registry::KeyHolder m_key;
};

TEST_F(RegistryKeyTest, StringsAreCutAtTheirFirstZeroAndBoundByTheLimit)
{
    // "Text" is 6 bytes, "hello" plus its zero. A limit of 6 fits and succeeds, while 5 gives
    // ERROR_MORE_DATA, so the limit counts the terminator. "Inner zero" reads as "ab", cut at its
    // first zero. A DWORD or a multi-string is refused as a string.
    const struct
    {
        const char *name;
        DWORD limit;
        LONG rc;
        const char *value;
    } cases[] = {
        {"Text", 255, ERROR_SUCCESS, "hello"},
        {"Text", 6, ERROR_SUCCESS, "hello"},
        {"Text", 5, ERROR_MORE_DATA, "untouched"},
        {"Expand", 255, ERROR_SUCCESS, "%HOME%"},
        {"Inner zero", 255, ERROR_SUCCESS, "ab"},
        {"Number", 255, ERROR_INVALID_DATA, "untouched"},
        {"List", 255, ERROR_INVALID_DATA, "untouched"},
        {"Missing", 255, ERROR_FILE_NOT_FOUND, "untouched"},
    };
    for (const auto &c : cases) {
        // Preset so that every failing case can show that the reader leaves its output alone.
        std::string value = "untouched";
        EXPECT_EQ(registry::readString(m_key.get(), c.name, c.limit, &value), c.rc) << c.name << " " << c.limit;
        EXPECT_EQ(value, c.value) << c.name << " " << c.limit;
    }
}

TEST_F(RegistryKeyTest, ListsStopAtTheirFirstEmptyText)
{
    Strings list{"untouched"};
    EXPECT_EQ(registry::readMultiString(m_key.get(), "List", 1024, &list), ERROR_SUCCESS);
    EXPECT_EQ(list, (Strings{"a", "bc"}));
    EXPECT_EQ(registry::readMultiString(m_key.get(), "Gap list", 1024, &list), ERROR_SUCCESS);
    // "a\0\0b\0\0" ends at the empty text after "a", so "b" is never reached.
    EXPECT_EQ(list, (Strings{"a"}));
    // Reset because the successful reads replaced it. The two failing reads after this, too small
    // a limit and the wrong type, must leave it as it is.
    list = {"untouched"};
    EXPECT_EQ(registry::readMultiString(m_key.get(), "List", 5, &list), ERROR_MORE_DATA);
    EXPECT_EQ(registry::readMultiString(m_key.get(), "Text", 1024, &list), ERROR_INVALID_DATA);
    EXPECT_EQ(list, (Strings{"untouched"}));

    // splitMultiString works on the raw bytes: the final terminator is optional, empty input gives
    // no entries, and a leading empty text ends the list at once.
    EXPECT_EQ(registry::splitMultiString(Bytes("x\0yz", 4)), (Strings{"x", "yz"}));
    EXPECT_EQ(registry::splitMultiString(""), Strings{});
    EXPECT_EQ(registry::splitMultiString(Bytes("\0x\0", 3)), Strings{});
}

TEST_F(RegistryKeyTest, ADwordIsFourBytesOfItsOwnType)
{
    const struct
    {
        const char *name;
        LONG rc;
        DWORD value;
    } cases[] = {
        {"Number", ERROR_SUCCESS, 0x01020304},
        {"Short number", ERROR_INVALID_DATA, 7},
        {"Four bytes", ERROR_INVALID_DATA, 7},
        {"Text", ERROR_MORE_DATA, 7},
        {"Missing", ERROR_FILE_NOT_FOUND, 7},
    };
    for (const auto &c : cases) {
        DWORD value = 7;
        EXPECT_EQ(registry::readDword(m_key.get(), c.name, &value), c.rc) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(RegistryKeyTest, RawValuesAndBinariesKeepTheirBytes)
{
    DWORD type = 0;
    Bytes bytes;
    // With a limit of 4, readValue takes the four-byte binary whole but gives ERROR_MORE_DATA for
    // the 6 bytes of "Text".
    ASSERT_EQ(registry::readValue(m_key.get(), "Four bytes", 4, &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(bytes, "\4\3\2\1");
    EXPECT_EQ(registry::readValue(m_key.get(), "Text", 4, &type, &bytes), ERROR_MORE_DATA);

    unsigned char buffer[8] = {};
    DWORD size = sizeof buffer;
    // size is in and out: it holds the buffer size going in and the byte count coming back, 3 for
    // "Blob".
    ASSERT_EQ(registry::readBinary(m_key.get(), "Blob", buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(buffer), size), Bytes("\0\1\2", 3));
    size = 2;
    // 2 bytes are too small for the 3-byte blob.
    EXPECT_EQ(registry::readBinary(m_key.get(), "Blob", buffer, &size), ERROR_MORE_DATA);
    size = sizeof buffer;
    // The 4-byte "Number" fits the buffer but is refused, so the type is checked as well as the
    // size.
    EXPECT_EQ(registry::readBinary(m_key.get(), "Number", buffer, &size), ERROR_INVALID_DATA);

    EXPECT_EQ(registry::valueType(m_key.get(), "List"), REG_MULTI_SZ);
    EXPECT_EQ(registry::valueType(m_key.get(), "Missing"), REG_NONE);
    // A missing value and a null handle both give REG_NONE instead of an error code.
    EXPECT_EQ(registry::valueType(nullptr, "List"), REG_NONE);
}

TEST_F(RegistryKeyTest, SubKeyNamesAreBoundByTheirBuffer)
{
    registry::KeyHolder child;
    ASSERT_EQ(RegCreateKeyEx(m_key.get(), "Twelve chars", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, child.put(), nullptr),
              ERROR_SUCCESS);
    std::string name;
    EXPECT_EQ(registry::enumSubKey(m_key.get(), 0, 256, &name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Twelve chars");
    // "Twelve chars" is 12 characters long, so a limit of 12 leaves no room for the terminator.
    // Index 1 is past the only subkey.
    EXPECT_EQ(registry::enumSubKey(m_key.get(), 0, 12, &name), ERROR_MORE_DATA);
    EXPECT_EQ(registry::enumSubKey(m_key.get(), 1, 256, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryKeyTest, TheHolderClosesWhatItHolds)
{
    HKEY first = nullptr;
    {
        registry::KeyHolder holder;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kestrel\\Readers", 0, KEY_READ, holder.put()),
                  ERROR_SUCCESS);
        first = holder.get();
        // Opening again into the same holder closes the first handle.
        HKEY *slot = holder.put();
        // put() on a holder that already holds a handle closes that handle right away, before
        // anything is written to the slot. The flush on the old handle shows this.
        EXPECT_EQ(RegFlushKey(first), ERROR_INVALID_HANDLE);
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, slot), ERROR_SUCCESS);
        registry::KeyHolder moved(std::move(holder));
        // Moving empties the source, so only moved closes the handle when the block ends, which
        // the flush after the block confirms.
        EXPECT_FALSE(holder.isOpen());
        first = moved.get();
        EXPECT_EQ(RegFlushKey(first), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegFlushKey(first), ERROR_INVALID_HANDLE);

    registry::KeyHolder kept;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, kept.put()), ERROR_SUCCESS);
    // release hands the handle out without closing it, so the caller must close it with
    // RegCloseKey.
    HKEY released = kept.release();
    EXPECT_FALSE(kept.isOpen());
    EXPECT_EQ(RegCloseKey(released), ERROR_SUCCESS);
}

} // namespace

namespace {

TEST(RegistryStoreFolder, MissingFoldersAreMadePrivate)
{
    kestrel_test::TempRoot base;
    // The old root is kept so that it can be restored. Pointing KESTREL_ROOT at a/b, where neither
    // folder exists yet, makes the first call create both.
    const QByteArray previous = qgetenv("KESTREL_ROOT");
    const QString root = base.filePath("a/b");
    qputenv("KESTREL_ROOT", root.toUtf8());
    registry::KeyHolder key;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    // The handle and the store are closed before KESTREL_ROOT is restored, so no open store stays
    // tied to the folders under test.
    key.reset();
    RegCloseStoreForTesting();
    qputenv("KESTREL_ROOT", previous);
    for (const QString &folder : {base.filePath("a"), root}) {
        struct stat info{};
        ASSERT_EQ(::stat(folder.toUtf8().constData(), &info), 0) << folder.toStdString();
        // Both the store's folder and the parent made for it must carry only owner permissions,
        // 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.toStdString();
    }
}

} // namespace
