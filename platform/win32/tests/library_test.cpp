/*
 * Checks the LoadLibraryA, GetProcAddress and FreeLibrary emulation against a test module: loading
 * by absolute path, the error for a missing entry point, and which bare names are accepted or
 * refused, with their error codes.
 */
#include "platform/win32/win32.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using Answer = int (*)();

TEST(LibraryTest, LoadsByAbsolutePathAndResolvesEntryPoints)
{
    // TEST_MODULE is an absolute path, so no search rule applies.
    HMODULE module = LoadLibraryA(TEST_MODULE);
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "kestrel_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "no_such_entry"), nullptr);
    // A failed lookup leaves ERROR_PROC_NOT_FOUND as the last error.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(LibraryTest, BareNamesComeOnlyFromTheProgramsFolder)
{
    // The bare-name checks below rely on the test module sitting in the program's own folder.
    ASSERT_EQ(programFolder(), QFileInfo(TEST_MODULE).absolutePath());
    // The Windows name of a module finds the Linux file beside the program.
    HMODULE module = LoadLibraryA("win32_test_module.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "kestrel_test_answer"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));

    struct Case
    {
        const char *name;
        LONG error;
    };
    // Names found only on the system search path and missing absolute paths report the module as
    // not found; names with a folder part, or an empty name, are invalid parameters.
    const Case refused[] = {
        {"libm.so.6", ERROR_MOD_NOT_FOUND}, // on the search path, not beside the program
        {"IPHLPAPI.DLL", ERROR_MOD_NOT_FOUND},
        {"../tests/libwin32_test_module.so", ERROR_INVALID_PARAMETER},
        {"sub\\module.dll", ERROR_INVALID_PARAMETER},
        {"", ERROR_INVALID_PARAMETER},
        {"/nonexistent/module.so", ERROR_MOD_NOT_FOUND},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(LoadLibraryA(c.name), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), DWORD(c.error)) << c.name;
    }
    // Freeing a null module fails.
    EXPECT_FALSE(FreeLibrary(nullptr));
}

} // namespace
