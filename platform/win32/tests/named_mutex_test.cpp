// Named mutexes: one object per name, alive while a handle to it is open.
#include <gtest/gtest.h>

#include "platform/win32/win32.h"

TEST(NamedMutex, HandlesOfOneNameShareOneObject)
{
    const char *name = "Kestrel_test_mutex";
    HANDLE first = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE second = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second) << "two handles";
    EXPECT_EQ(namedMutexHandleCount(name), 2);

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(namedMutexHandleCount(name), 1);
    EXPECT_FALSE(CloseHandle(first)) << "a handle closes once";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(namedMutexHandleCount(name), 0) << "gone with its last handle";

    // A new mutex of the name is a new object.
    HANDLE again = CreateMutexA(nullptr, FALSE, name);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(again);

    for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(CreateMutexA(nullptr, FALSE, bad), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}
