/*
 * Maps between two-letter language codes, numeric language identifiers and display names through
 * small fixed tables. kPrimaries links each primary identifier (an identifier's low byte) to a
 * code and a QLocale language. The locale queries turn a QLocale into an identifier and then into
 * a code through that table. languageId keeps its own table of full identifiers, and languageName
 * tries a table of native names before falling back to the English name of the identifier.
 */
#include "lib/framework/language.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

struct Primary {
    int id; // primary language (low byte of the identifier)
    const char *code;
    QLocale::Language language;
};

const Primary kPrimaries[] = {
    {4, "zh", QLocale::Chinese},   {6, "da", QLocale::Danish},          {7, "de", QLocale::German},
    {8, "el", QLocale::Greek},     {9, "en", QLocale::English},         {10, "es", QLocale::Spanish},
    {11, "fi", QLocale::Finnish},  {12, "fr", QLocale::French},         {16, "it", QLocale::Italian},
    {19, "nl", QLocale::Dutch},    {20, "no", QLocale::NorwegianBokmal}, {21, "pl", QLocale::Polish},
    {22, "pt", QLocale::Portuguese}, {29, "sv", QLocale::Swedish},
};

int identifierOf(const QLocale &locale)
{
    QLocale::Language language = locale.language();
    // Nynorsk and Bokmål share the single Norwegian entry, so both locales give 20 and the code
    // "no".
    if (language == QLocale::NorwegianNynorsk)
        language = QLocale::NorwegianBokmal;
    for (const Primary &p : kPrimaries)
        if (p.language == language)
            return p.id;
    return 0;
}

} // namespace

QString systemLanguage()
{
    return languageCode(identifierOf(QLocale::system()));
}

QString userLanguage()
{
    return languageCode(identifierOf(QLocale()));
}

QString languageCode(int languageIdentifier)
{
    const int primary = languageIdentifier & 0xff;
    for (const Primary &p : kPrimaries)
        if (p.id == primary)
            return QLatin1String(p.code);
    return QStringLiteral("??");
}

int languageId(const QString &code)
{
    // Each id's low byte is the kPrimaries id of its own code (1046 & 0xff = 22 for "pt"), so
    // languageCode turns every id here back into its code.
    static const struct {
        const char *code;
        int id;
    } kIds[] = {{"de", 7},     {"es", 10},    {"en", 9},     {"fr", 1036},  {"it", 16},
                {"nl", 19},    {"pt", 1046},  {"sv", 29},    {"zh", 1028},  {"da", 1030},
                {"el", 1032},  {"fi", 1035},  {"no", 1044},  {"pl", 1045}};
    // Codes are compared in lower case, so "FR" gives 1036.
    const QString lower = code.toLower();
    for (const auto &e : kIds)
        if (lower == QLatin1String(e.code))
            return e.id;
    return 0;
}

QString languageName(const QString &code)
{
    static const struct {
        const char *code;
        const char *name; // UTF-8
    } kNames[] = {{"de", "Deutsch"},   {"es", "Español"},    {"en", "English"},
                  {"fr", "Français"},  {"it", "Italiano"},   {"nl", "Nederlands"},
                  {"pt", "Português"}, {"sv", "Svenska"},
                  {"zh", "简体中文 ( Simplified Chinese )"}};
    // This comparison keeps letter case: "DE" misses here and comes out through its identifier as
    // the English name.
    for (const auto &e : kNames)
        if (code == QLatin1String(e.code))
            return QString::fromUtf8(e.name);
    const int id = languageId(code);
    return id == 0 ? code : englishLanguageName(id);
}

QString englishLanguageName(int languageIdentifier)
{
    const int primary = languageIdentifier & 0xff;
    for (const Primary &p : kPrimaries)
        if (p.id == primary)
            return QLocale::languageToString(p.language);
    return QStringLiteral("Unknown");
}

bool isLanguageCode(const QString &code)
{
    // anchoredPattern makes the match cover the whole string, so a trailing newline or a slash
    // fails.
    static const QRegularExpression kCode(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z]{2,3}")));
    return kCode.match(code).hasMatch();
}
