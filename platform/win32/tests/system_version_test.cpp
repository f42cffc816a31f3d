/*
 * Checks GetVersionExA with the default SystemVersion and with injected ones, including refused
 * record sizes and truncation of the service-pack text; TearDown restores the default after each
 * test.
 */
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SystemVersionTest : ::testing::Test
{
    void TearDown() override { resetSystemVersion(); }
};

TEST_F(SystemVersionTest, DefaultsToTheNewestWindowsTheSystemKnows)
{
    // The extended record is asked for, and the default version accepts it.
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&info)));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 2600u);
    EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);
    EXPECT_STREQ(info.szCSDVersion, "Service Pack 3");
}

TEST_F(SystemVersionTest, RecordSizesAreCheckedAndTheInjectedSystemIsReported)
{
    SystemVersion me;
    me.platformId = VER_PLATFORM_WIN32_WINDOWS;
    me.major = 4;
    me.minor = 90;
    // The build number is copied as given, high bits included.
    me.build = 0x04005A0B;
    me.servicePack = " ";
    me.extendedRecord = false; // old systems refuse the extended record
    setSystemVersion(me);

    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    // With extendedRecord false, only the plain record size is accepted.
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&ex)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMinorVersion, 90u);
    EXPECT_EQ(info.dwBuildNumber, 0x04005A0Bu);

    // A size matching neither record is refused.
    info.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_FALSE(GetVersionExA(nullptr));

    // A service-pack text longer than the record's field is cut, not overrun.
    SystemVersion longText;
    // The default-constructed version allows the extended record, so this call takes the extended
    // path and copies the text.
    longText.servicePack = QByteArray(300, 'x');
    setSystemVersion(longText);
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&ex)));
    // 127 is the field size less its terminating zero.
    EXPECT_EQ(std::strlen(ex.szCSDVersion), 127u);
}

} // namespace
