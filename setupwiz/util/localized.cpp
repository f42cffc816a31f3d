/*
 * Keeps the process-wide UI language, the tables of localized strings and texts, and the message
 * box service. The tables are built on first use from the built-in resources and can be added to
 * at run time, and every lookup and addition holds their mutex. A lookup walks the languages given
 * by LocalLookupChain and stops at the first one that holds the string's block or the text's id.
 * Formatting and message boxes sit on top of the string lookup, and the Qt box is created lazily
 * unless another service was set.
 */
#include "setupwiz/util/localized.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "setupwiz/util/localized_p.h"
#include "setupwiz/util/version.h"

namespace setupwiz {

namespace {

// 0 until a language is chosen; atomic, so setting and reading need no lock.
std::atomic<LANGID> g_currentLanguage{0};

struct LanguageEntry
{
    const char *code;
    LANGID id;
    const char *name; // null: the code is its own name
};
// GetLanguageCode compares only primary languages, so the first entry with a matching primary
// language wins.
const LanguageEntry kLanguages[] = {
    {"da", 1030, nullptr},      {"de", 1031, "Deutsch"},   {"el", 1032, nullptr},
    {"en", 1033, "English"},    {"es", 1034, "Español"},   {"fi", 1035, nullptr},
    {"fr", 1036, "Français"},   {"it", 1040, "Italiano"},  {"nl", 1043, "Nederlands"},
    {"no", 1044, nullptr},      {"pl", 1045, nullptr},     {"pt", 1046, "Português"},
    {"sv", 1053, "Svenska"},
};

using StringBlock = std::array<std::string, 16>;

struct Tables
{
    std::mutex lock;
    // Strings are grouped in blocks of 16 ids. For example, id 35 sits in block 35 / 16 + 1 = 3,
    // slot 35 % 16 = 3.
    std::map<LANGID, std::map<UINT, StringBlock>> strings; // by language, then block number
    std::map<LANGID, std::map<UINT, std::string>> texts;
};

Tables &tables()
{
    // The table is built only on the first call, from the built-in strings and texts;
    // function-local static initialization runs this lambda once even when the first calls come
    // from several threads at the same time.
    static Tables *t = [] {
        auto *created = new Tables;
        for (const auto &table : BuiltInStringTables())
            for (const auto &entry : table.strings)
                created->strings[table.lang][entry.first / 16 + 1][entry.first % 16] = entry.second;
        for (const auto &text : BuiltInTexts())
            created->texts[text.lang][text.id] = text.text;
        return created;
    }();
    return *t;
}

// Windows 95 and 98 knew no sublanguage resources; ME did.
LANGID ReduceForOldSystems(LANGID lang)
{
    const COsVersion os;
    if (os.IsWin95() || os.IsWin98())
        return MAKELANGID(PRIMARYLANGID(lang), SUBLANG_DEFAULT);
    return lang;
}

// At most 1023 characters, and no more than 1024 bytes, never cutting a
// character in two.
std::string CutString(const std::string &text)
{
    const QString wide = QString::fromUtf8(text.data(), int(text.size())).left(1023);
    QByteArray bytes = wide.toUtf8();
    // left(1023) counts UTF-16 units. If the UTF-8 form is still over 1024 bytes, the cut point
    // steps back over continuation bytes (10xxxxxx) until it sits on the first byte of a
    // character. A character that would straddle byte 1024 is therefore dropped whole.
    if (bytes.size() > 1024) {
        int end = 1024;
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xc0) == 0x80)
            --end;
        bytes.truncate(end);
    }
    return bytes.toStdString();
}

class CQtMessageBoxService : public CMessageBoxService
{
public:
    // The low four bits of style choose the buttons and the next four choose the icon. MB_YESNO |
    // MB_ICONQUESTION (0x24) shows a question icon with Yes and No. Any other button value gets a
    // single OK button, and the help id is not used.
    int Show(const std::string &text, UINT style, UINT) override
    {
        QMessageBox box;
        box.setWindowTitle(QApplication::applicationName());
        box.setTextFormat(Qt::PlainText);
        box.setText(QString::fromStdString(text));
        switch (style & 0xf0) {
        case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        switch (style & 0xf) {
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            box.exec();
            return IDOK;
        }
    }
};

std::mutex g_serviceLock;
std::shared_ptr<CMessageBoxService> g_service;

} // namespace

void SetCurrentLanguage(LANGID lang) { g_currentLanguage = lang; }

LANGID GetCurrentLanguage() { return g_currentLanguage; }

LANGID SetCurrentLanguageCode(const std::string &code)
{
    const LANGID lang = LanguageCodeToLangId(code);
    SetCurrentLanguage(lang);
    return lang;
}

std::string GetLanguageCode()
{
    const LANGID primary = PRIMARYLANGID(GetCurrentLanguage());
    for (const auto &entry : kLanguages)
        if (primary != 0 && PRIMARYLANGID(entry.id) == primary)
            return entry.code;
    return "??";
}

LANGID LanguageCodeToLangId(const std::string &code)
{
    std::string lower = code;
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto &entry : kLanguages)
        if (lower == entry.code)
            return entry.id;
    return 0;
}

std::string GetLanguageName(const std::string &code)
{
    for (const auto &entry : kLanguages)
        if (code == entry.code)
            return entry.name ? entry.name : code;
    return code;
}

LANGID GetSystemLanguage()
{
    // The first of the locale variables that is set decides, as gettext does.
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (!value || !*value)
            continue;
        const std::string locale(value);
        // The C locale and its variants ("C.UTF-8") mean English. Otherwise only the first two
        // letters count: LANG=de_AT.UTF-8 gives "de" and so 1031, and LANGUAGE=fr:en gives "fr".
        if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
            return LANGID_ENGLISH;
        const LANGID lang = LanguageCodeToLangId(locale.substr(0, 2));
        return lang ? lang : LANGID_ENGLISH;
    }
    return LANGID_ENGLISH;
}

LANGID GetUserDefaultLanguage() { return GetSystemLanguage(); }

void AddLocalStrings(LANGID lang, std::initializer_list<std::pair<UINT, const char *>> strings)
{
    Tables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // Uses the same block layout as tables(), and an id already present is overwritten.
    for (const auto &entry : strings)
        t.strings[lang][entry.first / 16 + 1][entry.first % 16] = entry.second;
}

void AddLocalText(LANGID lang, UINT id, const std::string &text)
{
    Tables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.texts[lang][id] = text;
}

// For example, 2055 (primary 7, sublanguage 2) gives 2055, then MAKELANGID(7, 1) = 1031, then 1033
// and 1024. With lang 0 and fallback 1031, the second step repeats 1031 and is dropped. With
// forText it is built from the given 0, which makes 1024, so the chain is 1031, 1024, 1033.
std::vector<LANGID> LocalLookupChain(LANGID lang, LANGID fallbackFor0, bool forText)
{
    // given keeps the caller's language from before the fallback and the old-system reduction
    // replace it.
    const LANGID given = lang;
    if (lang == 0)
        lang = fallbackFor0;
    lang = ReduceForOldSystems(lang);
    const LANGID second = MAKELANGID(PRIMARYLANGID(forText ? given : lang), SUBLANG_DEFAULT);
    std::vector<LANGID> chain;
    for (LANGID candidate : {lang, second, LANGID_ENGLISH, LANGID_NEUTRAL})
        if (std::find(chain.begin(), chain.end(), candidate) == chain.end())
            chain.push_back(candidate);
    return chain;
}

std::string LoadLocalString(UINT id) { return LoadLocalStringEx(id, nullptr, GetCurrentLanguage()); }

std::string LoadLocalStringEx(UINT id, bool *found, LANGID lang)
{
    if (found)
        *found = false;
    Tables &t = tables();
    std::string text;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        // Language 0 falls back to the system language. The first language that has the id's block
        // ends the search even when that slot is empty, so the slot is not filled from English.
        for (LANGID candidate : LocalLookupChain(lang, GetSystemLanguage())) {
            const auto language = t.strings.find(candidate);
            if (language == t.strings.end())
                continue;
            const auto block = language->second.find(id / 16 + 1);
            if (block == language->second.end())
                continue;
            text = block->second[id % 16];
            break;
        }
    }
    // The cut comes after the lookup, and found then reports whether anything is left, so an empty
    // slot counts as missing.
    text = CutString(text);
    if (found)
        *found = !text.empty();
    return text;
}

std::string LoadLocalText(UINT id) { return LoadLocalTextEx(id, GetCurrentLanguage()); }

std::string LoadLocalTextEx(UINT id, LANGID lang)
{
    Tables &t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    // Unlike strings, texts are found per id: a language without this id passes the search on to
    // the next language.
    for (LANGID candidate : LocalLookupChain(lang, GetSystemLanguage(), true)) {
        const auto language = t.texts.find(candidate);
        if (language == t.texts.end())
            continue;
        const auto text = language->second.find(id);
        if (text != language->second.end()) {
            // The resource's bytes up to the first zero.
            return std::string(text->second.c_str());
        }
    }
    return std::string();
}

std::string FormatInserts(const std::string &format, const std::vector<std::string> &inserts)
{
    std::string out;
    // For example, "Copy %1 to %2 (100%%)" with {"a", "b"} gives "Copy a to b (100%)". A number
    // with no insert, such as "%3" here, vanishes. "%0", "%x" and a trailing '%' are copied as
    // they stand.
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char next = format[i + 1];
            if (next >= '1' && next <= '9') {
                const size_t index = size_t(next - '1');
                if (index < inserts.size())
                    out += inserts[index];
                ++i;
                continue;
            }
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

bool FormatLocalStringEx(std::string &out, UINT id, LANGID lang, const std::vector<std::string> &inserts)
{
    bool found = false;
    const std::string format = LoadLocalStringEx(id, &found, lang);
    // out is left untouched when the string is missing or empty.
    if (!found)
        return false;
    out = FormatInserts(format, inserts);
    return true;
}

bool FormatLocalString(std::string &out, UINT id, const std::string &insert)
{
    return FormatLocalStringEx(out, id, GetCurrentLanguage(), {insert});
}

bool FormatLocalString2(std::string &out, UINT id, const std::string &insert1, const std::string &insert2)
{
    return FormatLocalStringEx(out, id, GetCurrentLanguage(), {insert1, insert2});
}

void SetMessageBoxService(std::shared_ptr<CMessageBoxService> service)
{
    std::lock_guard<std::mutex> guard(g_serviceLock);
    g_service = std::move(service);
}

std::shared_ptr<CMessageBoxService> GetMessageBoxService()
{
    std::lock_guard<std::mutex> guard(g_serviceLock);
    // The default is created lazily under the lock, so a null set through SetMessageBoxService
    // brings back the Qt box on the next call. Each caller gets its own shared_ptr, which keeps
    // the service alive if it is replaced while a box is shown.
    if (!g_service)
        g_service = std::make_shared<CQtMessageBoxService>();
    return g_service;
}

int LocalMessageBox(UINT id, UINT style, UINT helpId)
{
    return LocalMessageBoxEx(id, GetCurrentLanguage(), style, helpId);
}

int LocalMessageBoxEx(UINT id, LANGID lang, UINT style, UINT helpId)
{
    const std::string text = LoadLocalStringEx(id, nullptr, lang);
    // The text is shown even when it is empty, and the default help id is the string id itself.
    return GetMessageBoxService()->Show(text, style, helpId == UINT(-1) ? id : helpId);
}

int MessageBoxText(const std::string &text, UINT style, UINT helpId)
{
    return GetMessageBoxService()->Show(text, style, helpId);
}

} // namespace setupwiz
