/*
 * Tests COsVersionInfo by injecting a system version through setSystemVersion before each
 * construction and reading the predicates back as a string of letters. The fixture's TearDown
 * calls resetSystemVersion, so each test starts from the default, which the second test expects to
 * be XP build 2600.
 */
#include "lib/kernel/winkernel/osversioninfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OsVersionInfoTest : ::testing::Test
{
    void TearDown() override { resetSystemVersion(); }
};

// Which predicates hold, as a string of letters in the order
// 95 98 Me 9x NT3 NT4 2000 XP NT 2000-or-later.
std::string predicates(const COsVersionInfo &v)
{
    // The order must match the letter positions of the expected strings in the table below.
    const bool all[] = {v.isWin95(), v.isWin98(),   v.isWinMe(), v.isWin9x(), v.isWinNT3(),
                        v.isWinNT4(), v.isWin2000(), v.isWinXP(), v.isWinNT(), v.isWin2000OrLater()};
    std::string result;
    for (bool b : all)
        result += b ? '1' : '.';
    return result;
}

TEST_F(OsVersionInfoTest, PredicatesFollowPlatformAndVersion)
{
    struct Case
    {
        const char *system;
        DWORD platform, major, minor;
        const char *expected;
    };
    // For example, Me is platform 1 with version 4.90, giving "..11......": only isWinMe and
    // isWin9x hold.
    const Case cases[] = {
        {"95", 1, 4, 0, "1..1......"},    {"98", 1, 4, 10, ".1.1......"},  {"Me", 1, 4, 90, "..11......"},
        {"NT 3.51", 2, 3, 51, "....1...1."}, {"NT 4", 2, 4, 0, ".....1..1."}, {"2000", 2, 5, 0, "......1.11"},
        {"XP", 2, 5, 1, ".......111"},    {"2003", 2, 5, 2, "........11"}, {"Vista", 2, 6, 0, "........11"},
    };
    for (const Case &c : cases) {
        SystemVersion version;
        version.platformId = c.platform;
        version.major = c.major;
        version.minor = c.minor;
        setSystemVersion(version);
        const COsVersionInfo info;
        ASSERT_TRUE(info.isValid()) << c.system;
        EXPECT_EQ(predicates(info), c.expected) << c.system;
        EXPECT_EQ(info.majorVersion(), c.major);
        EXPECT_EQ(info.minorVersion(), c.minor);
    }
}

TEST_F(OsVersionInfoTest, DefaultIsWindowsXp)
{
    const COsVersionInfo info;
    EXPECT_TRUE(info.isWinXP());
    EXPECT_EQ(info.buildNumber(), 2600u);
    EXPECT_EQ(info.record().wProductType, VER_NT_WORKSTATION);
}

TEST_F(OsVersionInfoTest, OldSystemsGiveTheShortRecordAndA16BitBuild)
{
    SystemVersion me;
    me.platformId = VER_PLATFORM_WIN32_WINDOWS;
    me.major = 4;
    me.minor = 90;
    // On this platform only the low 16 bits are expected as the build, 0x0BB8 being 3000; on NT
    // the whole value is kept, as the last check shows.
    me.build = 0x045A0BB8; // 4.90.3000
    // With the short record the server product type is not carried, so wProductType reads 0.
    me.extendedRecord = false;
    me.productType = VER_NT_SERVER;
    setSystemVersion(me);
    const COsVersionInfo info;
    ASSERT_TRUE(info.isValid());
    EXPECT_TRUE(info.isWinMe());
    EXPECT_EQ(info.buildNumber(), 3000u);
    EXPECT_EQ(info.record().wProductType, 0); // not in the short record

    SystemVersion nt = me;
    nt.platformId = VER_PLATFORM_WIN32_NT;
    setSystemVersion(nt);
    EXPECT_EQ(COsVersionInfo().buildNumber(), 0x045A0BB8u);
}

} // namespace
