/*
 * Tests file version data and operating-system version checks. CFileVersionInfo reads the running
 * module by default or a named file, and answers "Unknown" and zeros for files without version
 * data. COsVersion answers its Is tests from an injected system version, which the fixture
 * restores afterwards.
 */
#include <gtest/gtest.h>

#include "setupwiz/util/version.h"

using namespace setupwiz;

namespace {

TEST(FileVersionInfo, OwnModulesCarryTheBuildVersion)
{
    // A default-constructed object describes the running module, which is expected to carry the
    // build version.
    CFileVersionInfo self;
    ASSERT_TRUE(self.IsValid());
    EXPECT_EQ(self.GetFileVersion(), PROJECT_VERSION_TEXT);
    EXPECT_EQ(self.GetStringValue("FileVersion"), PROJECT_VERSION_TEXT);
    EXPECT_EQ(self.GetStringValue("ProductName"), "Kestrel");
    EXPECT_EQ(self.GetStringValue("NoSuchValue"), "");
    // A language and code-page pair other than the stored one finds no string.
    EXPECT_EQ(self.GetStringValue("FileVersion", 0x0407, 0x04e4), "");

    CFileVersionInfo info;
    // GetFileVersion with a path reads another file, here the installed program.
    EXPECT_EQ(info.GetFileVersion("/opt/kestrel/setupwiz"), PROJECT_VERSION_TEXT);
    // At most the prerelease and debug flags may be set.
    EXPECT_EQ(info.GetFileFlags() & ~DWORD(VS_FF_PRERELEASE | VS_FF_DEBUG), 0u);
}

TEST(FileVersionInfo, OtherFilesHaveNone)
{
    CFileVersionInfo info;
    // A file without version data answers "Unknown" and leaves the object invalid with zero
    // numbers.
    EXPECT_EQ(info.GetFileVersion("/etc/hostname"), "Unknown");
    EXPECT_FALSE(info.IsValid());
    EXPECT_EQ(info.GetMajorVersion(), 0);
    EXPECT_EQ(info.GetRevision(), 0);
    EXPECT_EQ(info.GetStringValue("FileVersion"), "");
}

class OsVersionTest : public ::testing::Test
{
protected:
    ~OsVersionTest() override { resetSystemVersion(); }
};

TEST_F(OsVersionTest, TestsFollowTheSystemVersion)
{
    struct Case
    {
        DWORD platform, major, minor;
        bool extended;
        const char *expected; // the tests that answer true, in table order
    };
    // The minor number separates XP from 2000 and 95, 98 and ME from each other. Version 6.0 is
    // only 2000-or-later, and NT4 and NT3 are told apart by major.
    const Case cases[] = {
        {VER_PLATFORM_WIN32_NT, 5, 1, true, "NT 2000+ XP"},
        {VER_PLATFORM_WIN32_NT, 5, 0, true, "NT 2000+ 2000"},
        {VER_PLATFORM_WIN32_NT, 4, 0, false, "NT NT4"},
        {VER_PLATFORM_WIN32_NT, 3, 51, false, "NT NT3"},
        {VER_PLATFORM_WIN32_NT, 6, 0, true, "NT 2000+"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, false, "9x 95"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, false, "9x 98"},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, true, "9x ME"},
    };
    for (const Case &c : cases) {
        SystemVersion version;
        version.platformId = c.platform;
        version.major = c.major;
        version.minor = c.minor;
        version.extendedRecord = c.extended;
        setSystemVersion(version);
        const COsVersion os;
        std::string answered;
        // Joins the names of true tests with single spaces, in the order of the calls below.
        auto add = [&](bool on, const char *name) {
            if (on)
                answered += answered.empty() ? name : std::string(" ") + name;
        };
        add(os.IsWinNT(), "NT");
        add(os.IsWinNT3(), "NT3");
        add(os.IsWinNT4(), "NT4");
        add(os.IsWin2000OrLater(), "2000+");
        add(os.IsWin2000(), "2000");
        add(os.IsWinXP(), "XP");
        add(os.IsWin9x(), "9x");
        add(os.IsWin95(), "95");
        add(os.IsWin98(), "98");
        add(os.IsWinME(), "ME");
        EXPECT_EQ(answered, c.expected) << c.major << "." << c.minor;
        // GetInfo reports the injected major version.
        EXPECT_EQ(os.GetInfo().dwMajorVersion, c.major);
    }
}

} // namespace
