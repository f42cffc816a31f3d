#pragma once
// Language codes of the programs: two-letter codes, the Windows language
// identifiers the configuration and older settings use, and the names shown
// in the language choice. The locales come from QLocale: the system's
// (QLocale::system) and the user's (the default QLocale, which a program or
// a test may set).
#include <QString>

// The language of the system's or the user's locale as a two-letter code
// ("??" when the locale's language has no identifier here).
QString systemLanguage();
QString userLanguage();
// The code of a language identifier, by its primary language (low byte).
QString languageCode(int languageIdentifier);
// The identifier of a code (letter case ignored); 0 for an unknown code.
int languageId(const QString &code);
// The name a user recognises: the language's own name for the languages the
// programs are translated to, else the English name, else the code itself.
QString languageName(const QString &code);
// The English name of the identifier's language; "Unknown" when none.
QString englishLanguageName(int languageIdentifier);
// Whether a code may name files (licence texts, translations): two or three
// letters a to z, either case.
bool isLanguageCode(const QString &code);
