// Language codes, identifiers and names.
#include "lib/framework/language.h"
#include "lib/framework/modversioninfo.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(Language, CodesIdentifiersAndNames)
{
    // Only the low byte decides: 0x0407 and 0x0809 give 7 and 9, that is "de" and "en"; 5 has no
    // entry.
    EXPECT_EQ(languageCode(0x0407), QStringLiteral("de"));
    EXPECT_EQ(languageCode(0x0809), QStringLiteral("en"));
    EXPECT_EQ(languageCode(5), QStringLiteral("??"));
    // The identifier lookup ignores case and returns the full value 1036 for "fr".
    EXPECT_EQ(languageId(QStringLiteral("FR")), 1036);
    EXPECT_EQ(languageId(QStringLiteral("xx")), 0);
    EXPECT_EQ(languageName(QStringLiteral("de")), QStringLiteral("Deutsch"));
    // "DE" misses the case-sensitive native-name table, goes to identifier 7 and shows as Qt's
    // English name.
    EXPECT_EQ(languageName(QStringLiteral("DE")), QStringLiteral("German"))
        << "own names compare with case; other codes go by identifier";
    EXPECT_EQ(languageName(QStringLiteral("pl")), QStringLiteral("Polish"));
    EXPECT_EQ(languageName(QStringLiteral("xx")), QStringLiteral("xx"));
    // 0x63 is 99, a low byte no entry has.
    EXPECT_EQ(englishLanguageName(0x63), QStringLiteral("Unknown"));
}

TEST(Language, UserLanguageFollowsTheDefaultLocale)
{
    // The default locale is shared by the whole process; saving it first lets the test put it
    // back.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
    EXPECT_EQ(userLanguage(), QStringLiteral("nl"));
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(userLanguage(), QStringLiteral("??"));
    QLocale::setDefault(saved);
}

TEST(Language, OnlyLettersNameFiles)
{
    for (const char *good : {"de", "DE", "deu"})
        EXPECT_TRUE(isLanguageCode(QLatin1String(good))) << good;
    // The whole string must match: empty, one letter, four letters, path characters, a space and a
    // trailing newline all fail.
    for (const char *bad : {"", "d", "dddd", "../x", "d/", "d e", "de\n"})
        EXPECT_FALSE(isLanguageCode(QLatin1String(bad))) << bad;
}

TEST(VersionInfo, PartsShowWholeAndPrereleaseComesFromTheFlags)
{
    CModVersionInfo info;
    ASSERT_TRUE(info.isLoaded()) << "the build gives every program a version";
    EXPECT_NE(info.versionText(), QStringLiteral("Unknown"));
    VS_FIXEDFILEINFO fixed{};
    // 300 does not fit in a byte; versionPart takes 16-bit halves, so it shows whole.
    fixed.dwFileVersionMS = (4u << 16) | 300u;
    fixed.dwFileVersionLS = (0u << 16) | 7u;
    fixed.dwFileFlags = VS_FF_PRERELEASE;
    info.setFixedFileInfo(fixed);
    EXPECT_EQ(info.versionText(), QStringLiteral("4.300.0.7")) << "a part of 300 shows as 300";
    EXPECT_TRUE(info.isPrerelease());

    CModVersionInfo other;
    EXPECT_FALSE(other.load(QStringLiteral("/usr/lib/somebody-elses.dll")));
    // The name equals the one whose load failed, so versionText does not read again and answers
    // "Unknown".
    EXPECT_EQ(other.versionText(QStringLiteral("/usr/lib/somebody-elses.dll")), QStringLiteral("Unknown"));
    EXPECT_FALSE(other.isPrerelease());
    EXPECT_EQ(other.versionPart(0), 0);
}

} // namespace
