/*
 * Stores translations in one map keyed by language, "_" and id, and looks them up by a numeric id
 * in a given language or the current one.
 */
#include "setupwiz/profile/localizer.h"

namespace setupwiz {

void CLocalizer::AddTranslation(const std::string &language, const std::string &id,
                                const std::string &text)
{
    m_table[language + "_" + id] = Entry{language, id, text};
}

const CLocalizer::Entry *CLocalizer::Find(int id, const std::string &language) const
{
    const std::string &lang = language.empty() ? m_currentLanguage : language;
    // The numeric id is turned back into text for the key, so an entry defined with id "007" is
    // not found for id 7.
    const auto it = m_table.find(lang + "_" + std::to_string(id));
    return it == m_table.end() ? nullptr : &it->second;
}

std::string CLocalizer::Translate(const CPLString &text, const std::string &language) const
{
    const Entry *entry = Find(text.GetId(), language);
    return entry ? entry->text : text.GetPlainText();
}

std::string CLocalizer::Translate(int id, const std::string &language) const
{
    const Entry *entry = Find(id, language);
    return entry ? entry->text : std::string();
}

const CLocalizer &CLocalizer::Empty()
{
    static const CLocalizer empty;
    return empty;
}

} // namespace setupwiz
