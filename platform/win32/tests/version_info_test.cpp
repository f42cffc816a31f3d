/*
 * Checks the version-resource emulation. Each listed module name, whether a Windows path, a bare
 * name, a Linux path or empty, must yield a block whose fixed record and translated strings carry
 * PROJECT_VERSION_TEXT. Other files must have no block, and short buffers and junk blocks must be
 * refused.
 */
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<char> versionBlock(const char *file)
{
    // handle starts at 1, so the check below proves the call writes 0.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(file, &handle);
    EXPECT_EQ(handle, 0u);
    // A zero size leaves the block empty, which the callers then reject.
    std::vector<char> block(size);
    if (size) {
        EXPECT_TRUE(GetFileVersionInfoA(file, handle, size, block.data()));
    }
    return block;
}

std::string text(const std::vector<char> &block, const char *path)
{
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path, &value, &length))
        return "<none>";
    // length counts the terminating zero, so it is left out of the string.
    return std::string(static_cast<const char *>(value), length - 1);
}

TEST(VersionInfoTest, ThePackagesModulesCarryTheBuildsVersion)
{
    for (const char *file : {"C:\\WINDOWS\\system32\\drivers\\corvudsl.sys", "TUVODC.DLL", "/opt/kestrel/libtuvodckrUSB.so",
                             "setupwiz.exe", ""}) {
        const std::vector<char> block = versionBlock(file);
        ASSERT_FALSE(block.empty()) << file;

        void *value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
        ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        const std::string version = PROJECT_VERSION_TEXT;
        char built[32];
        std::snprintf(built, sizeof built, "%u.%u.%u.%u", fixed->dwFileVersionMS >> 16,
                      fixed->dwFileVersionMS & 0xffff, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xffff);
        EXPECT_EQ(built, version);

        ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
        // The translation is two WORDs, language then code page, and they form the string-table
        // key below.
        ASSERT_EQ(length, 4u);
        const auto *translation = static_cast<const WORD *>(value);
        char path[64];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
        EXPECT_EQ(text(block, path), version) << file;
        // Uppercase hex with a lowercase key name, after the lowercase form above, shows that
        // these lookups ignore case.
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\productversion", translation[0], translation[1]);
        EXPECT_EQ(text(block, path), version) << file;
    }
    const std::vector<char> block = versionBlock("corvudsl.sys");
    EXPECT_EQ(text(block, "\\StringFileInfo\\040904b0\\OriginalFilename"), "corvudsl");
    EXPECT_EQ(text(block, "\\StringFileInfo\\040904b0\\NoSuchString"), "<none>");
    EXPECT_EQ(text(block, "\\StringFileInfo\\04070000\\FileVersion"), "<none>");
}

TEST(VersionInfoTest, OtherFilesHaveNoneAndShortBuffersAreRefused)
{
    // A file outside the package has no version block and reports ERROR_RESOURCE_TYPE_NOT_FOUND.
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\WINDOWS\\notepad.exe", nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
    const DWORD size = GetFileVersionInfoSizeA("tuvo.exe", nullptr);
    std::vector<char> block(size);
    // A buffer one byte shorter than the reported size is refused.
    EXPECT_FALSE(GetFileVersionInfoA("tuvo.exe", 0, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<char> junk(256, 'x');
    void *value = nullptr;
    UINT length = 0;
    // A block of junk bytes does not parse, so even the root query fails.
    EXPECT_FALSE(VerQueryValueA(junk.data(), "\\", &value, &length));
}

} // namespace
