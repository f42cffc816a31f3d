#pragma once
// The wizard's UI language and its own localized resources.
//
// Every string, long text and dialog template is looked up explicitly in a
// language, never in whatever the desktop prefers, through one chain: the
// language; its primary language with the default sublanguage; English
// (1033); neutral (1024). On Windows 95 and 98 (the injected system version)
// the language is first reduced to its primary language.
//
// Strings live in blocks of sixteen ids, as the resource format keeps them:
// a block that exists in a language answers for all of its ids, so a string
// left empty there is missing rather than taken from English.
//
// Texts are UTF-8, the code page programs use on Linux.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/windef.h"

namespace setupwiz {

using LANGID = WORD;

constexpr LANGID PRIMARYLANGID(LANGID lang) { return LANGID(lang & 0x3ff); }
constexpr LANGID SUBLANGID(LANGID lang) { return LANGID(lang >> 10); }
constexpr LANGID MAKELANGID(LANGID primary, LANGID sub) { return LANGID((sub << 10) | primary); }
constexpr LANGID SUBLANG_DEFAULT = 1;
constexpr LANGID LANGID_NEUTRAL = 1024;
constexpr LANGID LANGID_ENGLISH = 1033;

// ---- The current UI language (process-wide; 0 = not chosen) ----
void SetCurrentLanguage(LANGID lang);
LANGID GetCurrentLanguage();
// Sets LanguageCodeToLangId(code) (0 for an unknown code) and answers it.
LANGID SetCurrentLanguageCode(const std::string &code);
// The two-letter code of the current language's primary language; "??" for
// a language outside the table and for 0.
std::string GetLanguageCode();
// Lower-cases the code first; 0 for a code outside the table.
LANGID LanguageCodeToLangId(const std::string &code);
// The language's own name ("Deutsch"); exact comparison; a code without a
// name is answered unchanged.
std::string GetLanguageName(const std::string &code);
// The desktop's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), as the id of
// its primary language; English for a language the table does not know.
LANGID GetSystemLanguage();
// The user's default language: the same on Linux.
LANGID GetUserDefaultLanguage();

// ---- Resource tables ----
// Adds strings of one language; later additions replace earlier ones.
void AddLocalStrings(LANGID lang, std::initializer_list<std::pair<UINT, const char *>> strings);
// Adds a "TEXT" resource.
void AddLocalText(LANGID lang, UINT id, const std::string &text);
// The languages tried for a lookup, in order (duplicates removed).
// forText: the second step uses the given language (neutral for 0).
std::vector<LANGID> LocalLookupChain(LANGID lang, LANGID fallbackFor0, bool forText = false);

// ---- Strings and texts ----
// "" when missing.
std::string LoadLocalString(UINT id);
// found (may be null) is false for a missing or empty string. Language 0
// means the system language.
std::string LoadLocalStringEx(UINT id, bool *found, LANGID lang);
std::string LoadLocalText(UINT id);
std::string LoadLocalTextEx(UINT id, LANGID lang);

// "%1", "%2" ... replaced by the inserts; when the string is missing, out
// stays as it was. False then.
bool FormatLocalString(std::string &out, UINT id, const std::string &insert);
bool FormatLocalString2(std::string &out, UINT id, const std::string &insert1, const std::string &insert2);
bool FormatLocalStringEx(std::string &out, UINT id, LANGID lang, const std::vector<std::string> &inserts);
// The insert formatting on its own: "%1".."%9" by number, "%%" a percent sign.
std::string FormatInserts(const std::string &format, const std::vector<std::string> &inserts);

// ---- Message boxes ----
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows message boxes. The default one is a QMessageBox with the
// application's name as title; tests put their own in its place.
class CMessageBoxService
{
public:
    virtual ~CMessageBoxService() = default;
    // Answers IDOK, IDCANCEL, IDYES or IDNO.
    virtual int Show(const std::string &text, UINT style, UINT helpId) = 0;
};
// Null restores the default. The service is used from the GUI thread only.
void SetMessageBoxService(std::shared_ptr<CMessageBoxService> service);
std::shared_ptr<CMessageBoxService> GetMessageBoxService();

// Shows the string (also when it is missing); helpId -1 means the string id.
int LocalMessageBox(UINT id, UINT style = MB_OK, UINT helpId = UINT(-1));
int LocalMessageBoxEx(UINT id, LANGID lang, UINT style = MB_OK, UINT helpId = UINT(-1));
// A text of the program's own making in the same kind of box.
int MessageBoxText(const std::string &text, UINT style = MB_OK, UINT helpId = 0);

} // namespace setupwiz
