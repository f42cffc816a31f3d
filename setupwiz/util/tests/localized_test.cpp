/*
 * Tests the localized lookup chain, which runs from a requested language through its base language
 * and English to neutral. It covers string blocks, long texts, placeholder formatting, message
 * boxes and dialogs built from registered templates. AddTestResources registers resources once for
 * the whole run. TearDown resets the current language and the faked system version so that no case
 * leaks into the next.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <cstdlib>

#include "platform/win32/win32.h"
#include "setupwiz/util/dialog_local.h"
#include "setupwiz/util/localized.h"
#include "setupwiz/util/tests/message_boxes.h"

using namespace setupwiz;

namespace {

// Its base language, which old systems fall back to, is kGerman.
constexpr LANGID kSwissGerman = MAKELANGID(7, 2); // 0x0807
constexpr LANGID kGerman = 1031;
constexpr LANGID kDanish = 1030;

// German resources for the tests: one string block and a text; English has
// them too. String 5000 is left empty in German, inside a German block.
void AddTestResources()
{
    // The static is initialized by a lambda, so the registrations run only on the first call and
    // repeated SetUp calls add nothing.
    static const bool added = [] {
        AddLocalStrings(LANGID_ENGLISH, {{5000, "Missing in German"}, {5001, "Hello"}, {5020, "Only English"},
                                         {5002, "Set %1 to %2, %1 again, 100%%"}});
        AddLocalStrings(kGerman, {{5001, "Hallo"}, {5002, "Setze %1 auf %2"}});
        // The length 17 keeps the zero byte and the tail inside the stored text, so loading can be
        // seen to stop at the first zero.
        AddLocalText(LANGID_ENGLISH, 7000, std::string("English text\0tail", 17));
        AddLocalText(kGerman, 7000, "Deutscher Text");
        // Template 7100 exists only as neutral, while 7101 exists in English and German. Every
        // lookup therefore reaches 7100 through its final neutral step.
        RegisterDialogTemplate(7100, LANGID_NEUTRAL, [](QDialog &d) {
            auto *label = new QLabel(QStringLiteral("neutral"), &d);
            label->setObjectName(ControlName(1001));
        });
        RegisterDialogTemplate(7101, LANGID_ENGLISH, [](QDialog &d) {
            (new QLabel(QStringLiteral("english"), &d))->setObjectName(ControlName(1001));
        });
        RegisterDialogTemplate(7101, kGerman, [](QDialog &d) {
            (new QLabel(QStringLiteral("deutsch"), &d))->setObjectName(ControlName(1001));
        });
        return true;
    }();
    (void)added;
}

class LocalizedTest : public ::testing::Test
{
protected:
    void SetUp() override { AddTestResources(); }
    void TearDown() override
    {
        SetCurrentLanguage(0);
        resetSystemVersion();
    }

    static void SetWindows98()
    {
        // Version 4.10 on the 9x platform without the extended record. The lookup treats this as a
        // system without sublanguages.
        SystemVersion version;
        version.platformId = VER_PLATFORM_WIN32_WINDOWS;
        version.major = 4;
        version.minor = 10;
        version.extendedRecord = false;
        setSystemVersion(version);
    }
};

struct LookupCase
{
    const char *name;
    LANGID language;
    bool windows98;
    const char *code;       // GetLanguageCode
    const char *string5001; // found through the chain
    const char *text7000;
    const char *dialog7101;
    const char *dialog7100;
};

TEST_F(LocalizedTest, LookupFollowsTheChain)
{
    const LookupCase cases[] = {
        {"Swiss German", kSwissGerman, false, "de", "Hallo", "Deutscher Text", "deutsch", "neutral"},
        {"Swiss German on 98", kSwissGerman, true, "de", "Hallo", "Deutscher Text", "deutsch", "neutral"},
        {"German", kGerman, false, "de", "Hallo", "Deutscher Text", "deutsch", "neutral"},
        {"Danish has no resources", kDanish, false, "da", "Hello", "English text", "english", "neutral"},
        {"English", LANGID_ENGLISH, false, "en", "Hello", "English text", "english", "neutral"},
        {"Japanese is outside the table", 1041, false, "??", "Hello", "English text", "english", "neutral"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets its own system version, since an earlier Windows 98 case would otherwise
        // stay in force.
        if (c.windows98)
            SetWindows98();
        else
            resetSystemVersion();
        SetCurrentLanguage(c.language);
        EXPECT_EQ(GetLanguageCode(), c.code);
        EXPECT_EQ(LoadLocalString(5001), c.string5001);
        EXPECT_EQ(LoadLocalText(7000), c.text7000);
        // FindLocalResource answers a callable that builds the template into a given dialog. An
        // empty answer ends the case through ASSERT.
        const auto dialog = CDialogLocal::FindLocalResource(7101, c.language);
        ASSERT_TRUE(dialog);
        QDialog built;
        (*dialog)(built);
        EXPECT_EQ(built.findChild<QLabel *>(ControlName(1001))->text().toStdString(), c.dialog7101);
        const auto neutral = CDialogLocal::FindLocalResource(7100, c.language);
        ASSERT_TRUE(neutral);
        QDialog onlyNeutral;
        (*neutral)(onlyNeutral);
        EXPECT_EQ(onlyNeutral.findChild<QLabel *>(ControlName(1001))->text().toStdString(), c.dialog7100);
    }
}

TEST_F(LocalizedTest, OldSystemsDropTheSublanguageFirst)
{
    // Swiss German strings exist only on systems that know sublanguages.
    AddLocalStrings(kSwissGerman, {{5040, "Grüezi"}});
    AddLocalStrings(kGerman, {{5040, "Guten Tag"}});
    EXPECT_EQ(LocalLookupChain(kSwissGerman, LANGID_ENGLISH),
              (std::vector<LANGID>{kSwissGerman, kGerman, LANGID_ENGLISH, LANGID_NEUTRAL}));
    EXPECT_EQ(LoadLocalStringEx(5040, nullptr, kSwissGerman), "Grüezi");
    SetWindows98();
    // On Windows 98 the chain starts at the base language, so the registered Swiss German string
    // is never reached.
    EXPECT_EQ(LocalLookupChain(kSwissGerman, LANGID_ENGLISH),
              (std::vector<LANGID>{kGerman, LANGID_ENGLISH, LANGID_NEUTRAL}));
    EXPECT_EQ(LoadLocalStringEx(5040, nullptr, kSwissGerman), "Guten Tag");
    // Windows ME knew them.
    SystemVersion me;
    me.platformId = VER_PLATFORM_WIN32_WINDOWS;
    me.major = 4;
    me.minor = 90;
    setSystemVersion(me);
    // Windows ME, version 4.90, finds the Swiss German string again.
    EXPECT_EQ(LoadLocalStringEx(5040, nullptr, kSwissGerman), "Grüezi");
}

TEST_F(LocalizedTest, ABlockAnswersForAllItsStrings)
{
    // found starts as true so that the false answers below can only come from the lookup.
    bool found = true;
    // 5000 shares German's block with 5001 but is empty there: missing.
    EXPECT_EQ(LoadLocalStringEx(5000, &found, kGerman), "");
    EXPECT_FALSE(found);
    // 5020 lies in a block German does not have: English answers.
    EXPECT_EQ(LoadLocalStringEx(5020, &found, kGerman), "Only English");
    EXPECT_TRUE(found);
    EXPECT_EQ(LoadLocalStringEx(59999, &found, LANGID_ENGLISH), "");
    EXPECT_FALSE(found);
}

TEST_F(LocalizedTest, LongStringsAreCutAtWholeCharacters)
{
    std::string longText;
    for (int i = 0; i < 1100; ++i)
        longText += "é"; // two bytes each
    // keep is static so the pointer passed with c_str() stays valid after this test body returns.
    static std::string keep;
    keep = longText;
    AddLocalStrings(LANGID_ENGLISH, {{5050, keep.c_str()}});
    const std::string cut = LoadLocalStringEx(5050, nullptr, LANGID_ENGLISH);
    // The 1100 two-byte characters are cut to 1024 bytes, which is 512 whole characters, so no
    // character is split.
    EXPECT_EQ(cut.size(), 1024u);
    EXPECT_EQ(QString::fromStdString(cut).size(), 512);
}

TEST_F(LocalizedTest, LanguageCodes)
{
    struct Case
    {
        const char *code;
        LANGID id;
        const char *name;
    };
    const Case cases[] = {
        {"de", 1031, "Deutsch"}, {"DE", 1031, "DE"},   {"Fr", 1036, "Fr"},       {"fr", 1036, "Français"},
        {"da", 1030, "da"},      {"sv", 1053, "Svenska"}, {"xx", 0, "xx"},        {"", 0, ""},
        {"pt", 1046, "Português"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(LanguageCodeToLangId(c.code), c.id);
        EXPECT_EQ(GetLanguageName(c.code), c.name);
    }
    EXPECT_EQ(SetCurrentLanguageCode("NL"), 1043);
    EXPECT_EQ(GetCurrentLanguage(), 1043);
    EXPECT_EQ(SetCurrentLanguageCode("zz"), 0);
    EXPECT_EQ(GetLanguageCode(), "??");
}

TEST_F(LocalizedTest, SystemLanguageComesFromTheLocale)
{
    const char *saved[] = {std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                           std::getenv("LANG")};
    // Copies are taken because the setenv calls below may overwrite the storage that getenv's
    // pointers refer to.
    const std::string copies[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : "",
                                  saved[3] ? saved[3] : ""};
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "de_CH.UTF-8", 1);
    // de_CH maps to plain German, not to the Swiss German id. Language 0 in the loaders means this
    // system language.
    EXPECT_EQ(GetSystemLanguage(), kGerman);
    EXPECT_EQ(LoadLocalStringEx(5001, nullptr, 0), "Hallo");
    EXPECT_EQ(LoadLocalTextEx(7000, 0), "Deutscher Text");
    setenv("LANG", "ja_JP.UTF-8", 1);
    // A language without resources, and the C locale, both give English.
    EXPECT_EQ(GetSystemLanguage(), LANGID_ENGLISH);
    setenv("LANG", "C", 1);
    EXPECT_EQ(GetSystemLanguage(), LANGID_ENGLISH);
    const char *names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Restores each variable, unsetting those that were absent, so later tests see the original
    // locale.
    for (int i = 0; i < 4; ++i) {
        if (saved[i])
            setenv(names[i], copies[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST_F(LocalizedTest, TextsStopAtTheFirstZeroAndMissingOnesAreEmpty)
{
    EXPECT_EQ(LoadLocalTextEx(7000, LANGID_ENGLISH), "English text");
    // A missing text answers an empty string.
    EXPECT_EQ(LoadLocalTextEx(7999, LANGID_ENGLISH), "");
    // The licence agreement ships in English.
    EXPECT_NE(LoadLocalTextEx(196, kDanish).find("LICENCE AGREEMENT"), std::string::npos);
}

TEST_F(LocalizedTest, FormatReplacesInsertsAndLeavesMissingStringsAlone)
{
    SetCurrentLanguage(LANGID_ENGLISH);
    std::string out = "unchanged";
    // A missing string returns false and leaves out untouched.
    EXPECT_FALSE(FormatLocalString(out, 59998, "x"));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(FormatLocalString2(out, 5002, "a", "b"));
    // Every %1 is replaced, not only the first, and %% becomes one percent sign.
    EXPECT_EQ(out, "Set a to b, a again, 100%");
    // The Ex form takes the language explicitly and its inserts as a list.
    EXPECT_TRUE(FormatLocalStringEx(out, 5002, kGerman, {"x", "y"}));
    EXPECT_EQ(out, "Setze x auf y");
    EXPECT_TRUE(FormatLocalString2(out, 108, "/p/a.ini", "bad line"));
    EXPECT_EQ(out, "ERROR: Invalid profile: '/p/a.ini'\r\n\r\nThis profile will not be applied.\r\n\r\nSystem "
                   "error:\r\nbad line");
}

TEST_F(LocalizedTest, MessageBoxesShowAlsoMissingStrings)
{
    auto boxes = std::make_shared<setupwiz_test::RecordingMessageBoxes>();
    boxes->answer = IDNO;
    SetMessageBoxService(boxes);
    SetCurrentLanguage(LANGID_ENGLISH);
    EXPECT_EQ(LocalMessageBox(106, MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(LocalMessageBoxEx(59997, kGerman, MB_OK, 42), IDNO);
    // The service is reset before the ASSERT so that a failure there cannot leave the recorder
    // installed for later tests.
    SetMessageBoxService(nullptr);
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_EQ(boxes->shown[0].text.rfind("The Wizard has not finished", 0), 0u);
    EXPECT_EQ(boxes->shown[0].style, MB_YESNO | MB_ICONQUESTION);
    // Without an explicit help id, the string id serves as the help id.
    EXPECT_EQ(boxes->shown[0].helpId, 106u);
    // A missing string still shows a box, with an empty text.
    EXPECT_EQ(boxes->shown[1].text, "");
    EXPECT_EQ(boxes->shown[1].helpId, 42u);
}

class ProbeDialog : public CDialogLocal
{
public:
    using CDialogLocal::CDialogLocal;
    int initCount = 0;

protected:
    // Counts initializations so the test can show that a second Create does not build the page
    // again.
    bool OnInitDialog() override
    {
        ++initCount;
        return true;
    }
};

TEST_F(LocalizedTest, DialogsAreBuiltFromTheTemplateOfTheirLanguage)
{
    QWidget parent;
    ProbeDialog page(kDanish);
    // With a parent, the page is built as a child widget rather than a window. Danish has no
    // template of its own and gets the English one.
    ASSERT_TRUE(page.Create(7101, &parent));
    EXPECT_EQ(page.parentWidget(), &parent);
    EXPECT_FALSE(page.isWindow());
    EXPECT_EQ(static_cast<QLabel *>(page.GetDlgItem(1001))->text(), QStringLiteral("english"));
    EXPECT_TRUE(page.Create(7101, &parent)); // built once
    EXPECT_EQ(page.initCount, 1);

    ProbeDialog german(kGerman);
    ASSERT_TRUE(german.Create(7101, &parent));
    EXPECT_EQ(static_cast<QLabel *>(german.GetDlgItem(1001))->text(), QStringLiteral("deutsch"));

    ProbeDialog none(LANGID_ENGLISH);
    EXPECT_FALSE(none.Create(7999, &parent));
    ProbeDialog modal(7999, nullptr, LANGID_ENGLISH);
    // A missing template makes Create return false and DoModal return -1.
    EXPECT_EQ(modal.DoModal(), -1);

    // Templates can also be registered and created by name instead of by number.
    RegisterDialogTemplate("NAMED", LANGID_NEUTRAL, [](QDialog &d) {
        (new QLabel(QStringLiteral("by name"), &d))->setObjectName(ControlName(5));
    });
    ProbeDialog named(kSwissGerman);
    ASSERT_TRUE(named.Create(std::string("NAMED"), &parent));
    EXPECT_EQ(static_cast<QLabel *>(named.GetDlgItem(5))->text(), QStringLiteral("by name"));
}

} // namespace
