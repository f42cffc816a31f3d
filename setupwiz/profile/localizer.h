#pragma once
// Translation table of a profile: texts by language and translation id.
#include <map>
#include <string>

#include "setupwiz/profile/pl_string.h"

namespace setupwiz {

class CLocalizer
{
public:
    // One entry as it was defined; the language and the id are kept apart
    // from the key so the table is written back exactly as it was read,
    // whatever form the language or the id had.
    struct Entry
    {
        std::string language;
        std::string id;
        std::string text;
    };
    // Key: language + "_" + id, ordered byte-wise.
    using Table = std::map<std::string, Entry>;

    CLocalizer() = default;
    CLocalizer(const CLocalizer &) = default;
    CLocalizer &operator=(const CLocalizer &) = default;
    virtual ~CLocalizer() = default;

    // A later entry of the same key replaces the earlier one.
    void AddTranslation(const std::string &language, const std::string &id, const std::string &text);
    // The text in the language (the current one when ""), else the
    // translatable text's own text.
    std::string Translate(const CPLString &text, const std::string &language = std::string()) const;
    // The text of a bare id, "" when there is none.
    std::string Translate(int id, const std::string &language = std::string()) const;

    void SetCurrentLanguage(const std::string &language) { m_currentLanguage = language; }
    const std::string &GetCurrentLanguage() const { return m_currentLanguage; }
    const Table &GetTable() const { return m_table; }

    // The one table that stays empty for the whole run.
    static const CLocalizer &Empty();

private:
    const Entry *Find(int id, const std::string &language) const;

    Table m_table;
    std::string m_currentLanguage;
};

} // namespace setupwiz
