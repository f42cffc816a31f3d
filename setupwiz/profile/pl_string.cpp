/*
 * Parses a translatable text from its textual form and writes it back, with or without its id.
 */
#include "setupwiz/profile/pl_string.h"

#include "setupwiz/util/text.h"

namespace setupwiz {

CPLString::CPLString(const std::string &textualForm)
{
    const std::string &s = textualForm;
    if (s.size() >= 4 && StartsWith(s, "tr(") && s.back() == ')') {
        const std::string inner = s.substr(3, s.size() - 4);
        const auto comma = inner.find(',');
        // The text starts after the first comma, so "tr(3,a,b)" gives the text "a,b". Without a
        // comma the id stays -1.
        if (comma != std::string::npos) {
            m_id = ReadNumber(inner);
            m_text = Trim(inner.substr(comma + 1));
        } else {
            m_text = Trim(inner);
        }
        return;
    }
    m_text = s;
}

std::string CPLString::GetText(bool withIds) const
{
    if (withIds && m_id != -1)
        return "tr(" + std::to_string(m_id) + "," + m_text + ")";
    return m_text;
}

} // namespace setupwiz
