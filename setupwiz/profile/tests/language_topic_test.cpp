/*
 * Tests the language.ini topic: how t lines become CLocalizer entries keyed by language and
 * numeric id, and how SetLanguage, GetString and Translate pick texts. It also covers how the
 * template and plain forms are written and how a default config language is applied. Translate
 * takes the language explicitly, while GetString uses the language set on the profile.
 * LanguageText renders the topic for the string comparisons.
 */
#include <gtest/gtest.h>

#include <string>

#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/tests/profile_fixture.h"

using namespace setupwiz;
using profile_test::Archive;
using profile_test::ProfileTest;

namespace {

// GetLanguageTopic is dereferenced without a check, so it is called here only on profiles loaded
// with a language.ini topic.
std::string LanguageText(const CProfile &profile, bool withIds)
{
    std::string out;
    profile.GetLanguageTopic()->Write(out, withIds);
    return out;
}

TEST_F(ProfileTest, TranslationsByLanguage)
{
    CProfile profile;
    // The lines use upper- and lower-case keys, a repeated id, an entry without a comma, a blank
    // before an id, and a langdef line with two language keys.
    Load(profile, Archive("", "[ language.ini ]\r\n"
                              "t r=\"1,no language\"\r\n"
                              "langdef lang=de\r\n"
                              "t r=\"2,  Zwei  \" r=\"3,Drei\" r=nocomma\r\n"
                              "t r=\"2,Zwei neu\"\r\n"
                              "t r=\" 4,blank id\"\r\n"
                              "langdef LANG=en lang=fr\r\n"
                              "t R=\"2,Two\"\r\n"
                              "config language=de\r\n"
                              "\r\n"));
    const CLocalizer &table = profile.GetLocalizer();
    // Texts before any "langdef" are found only under the empty language.
    EXPECT_EQ(table.Translate(1, ""), "no language");
    profile.SetLanguage("de");
    // GetString searches only the selected language, so id 1, stored under the empty language,
    // gives nothing once de is set.
    EXPECT_EQ(profile.GetString(1), "");
    EXPECT_EQ(profile.GetString(3), "Drei");
    // The second t line for id 2 replaced the padded first text.
    EXPECT_EQ(table.Translate(2, "de"), "Zwei neu");
    EXPECT_EQ(table.Translate(3, "de"), "Drei");
    // A blank before the id keeps that entry from being found under id 4.
    EXPECT_EQ(table.Translate(4, "de"), "");
    // Of LANG=en and lang=fr on one langdef line, only en receives the texts that follow.
    EXPECT_EQ(table.Translate(2, "en"), "Two");
    EXPECT_EQ(table.Translate(2, "fr"), "");
    // A tr(id,default) string whose id has no entry returns its default text.
    EXPECT_EQ(table.Translate(CPLString("tr(9,Nine)"), "de"), "Nine");
    EXPECT_EQ(profile.GetConfigLanguage(), "de");
}

TEST_F(ProfileTest, TemplateFormSortsKeysAndWritesEachLanguageOnce)
{
    CProfile profile;
    Load(profile, Archive("", "[ language.ini ]\r\n"
                              "other line stays\r\n"
                              "langdef lang=de\r\n"
                              "t r=\"2,Zwei\"\r\n"
                              "t r=\"10,Zehn\"\r\n"
                              "config language=de\r\n"
                              "\r\n"));
    // The template form keeps the other line, writes langdef once for de and orders the t lines by
    // key as text, so 10 comes before 2. It drops the config line.
    EXPECT_EQ(LanguageText(profile, true), "[ language.ini ]\r\n"
                                           "other line stays\r\n"
                                           "langdef lang=de\r\n"
                                           "t r=\"10,Zehn\"\r\n"
                                           "t r=\"2,Zwei\"\r\n"
                                           "\r\n");
    // The plain form keeps the other line and the config language but writes no translations.
    EXPECT_EQ(LanguageText(profile, false), "[ language.ini ]\r\nother line stays\r\nconfig language=de\r\n\r\n");
}

// Whatever language and id forms a profile uses, its template form reads
// back into the same table and is written again unchanged.
TEST_F(ProfileTest, TemplateFormIsStableForEveryKeyForm)
{
    CProfile profile;
    Load(profile, Archive("", "[ language.ini ]\r\n"
                              "t r=\"1,before any langdef\"\r\n"
                              "langdef lang=english\r\n"
                              "t r=\"2,long code\"\r\n"
                              "langdef lang=en_US\r\n"
                              "t r=\"3,underscore\"\r\n"
                              "langdef lang=\"pt br\"\r\n"
                              "t r=\"4,blank in code\"\r\n"
                              "langdef lang=de\r\n"
                              "t r=\" 5,blank before id\"\r\n"
                              "t r=\"x,not a number\"\r\n"
                              "t r=\",empty id\"\r\n"
                              "t r=\"6,say \\\"hi\\\"\"\r\n"
                              "\r\n"));
    const std::string first = LanguageText(profile, true);
    CProfile reread;
    Load(reread, profile.GetTemplateText(), "reread.ini");
    EXPECT_EQ(LanguageText(reread, true), first);
    const auto &a = profile.GetLocalizer().GetTable();
    const auto &b = reread.GetLocalizer().GetTable();
    // Eight entries: one under the empty language, one each for english, en_US and pt br, and four
    // under de, including those whose ids could not be read as numbers.
    ASSERT_EQ(a.size(), 8u);
    ASSERT_EQ(a.size(), b.size());
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        EXPECT_EQ(i->first, j->first);
        EXPECT_EQ(i->second.language, j->second.language);
        EXPECT_EQ(i->second.id, j->second.id);
        EXPECT_EQ(i->second.text, j->second.text);
    }
    EXPECT_EQ(reread.GetLocalizer().Translate(2, "english"), "long code");
    EXPECT_EQ(reread.GetLocalizer().Translate(3, "en_US"), "underscore");
    EXPECT_EQ(reread.GetLocalizer().Translate(4, "pt br"), "blank in code");
    EXPECT_EQ(reread.GetLocalizer().Translate(1, ""), "before any langdef");
}

TEST_F(ProfileTest, DefaultConfigLanguageFillsOnlyAnEmptyOne)
{
    CProfile profile;
    Load(profile, Archive("", "[ language.ini ]\r\n\r\n"));
    EXPECT_EQ(LanguageText(profile, false), "[ language.ini ]\r\n\r\n");
    // SetDefaultConfigLanguage fills the config language only while it is empty, so the later de
    // default leaves en in place.
    profile.SetDefaultConfigLanguage("en");
    EXPECT_EQ(profile.GetConfigLanguage(), "en");
    profile.SetDefaultConfigLanguage("de");
    EXPECT_EQ(profile.GetConfigLanguage(), "en");

    CProfile copy;
    // Assignment carries the config language over, so the copy ignores its own default as well.
    copy = profile;
    copy.SetDefaultConfigLanguage("fr");
    EXPECT_EQ(copy.GetConfigLanguage(), "en");

    CProfile none;
    // With no language topic the default is not kept, and string lookups return empty text.
    none.SetDefaultConfigLanguage("en");
    EXPECT_EQ(none.GetConfigLanguage(), "");
    EXPECT_EQ(none.GetString(1), "");
}

} // namespace
