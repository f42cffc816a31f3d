/*
 * Splits a command line into tags from left to right. The constructor trims the line, and each
 * NextTag takes one name, an optional =value and the blanks after it off the front of the rest.
 * HasMoreTags turns false once nothing is left. Quoted values keep their backslashes, and a quoted
 * value with no closing quote throws CInvalidTagException.
 */
#include "setupwiz/profile/tag_token.h"

#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/util/text.h"

namespace setupwiz {

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

bool CTag::IsName(const std::string &name) const
{
    return ToLower(m_name) == ToLower(name);
}

std::string CTag::ToString() const
{
    return m_value.empty() ? m_name : m_name + "=" + m_value;
}

CTagToken::CTagToken(const std::string &line) : m_line(line), m_rest(Trim(line))
{
}

bool CTagToken::HasMoreTags() const
{
    return !m_rest.empty();
}

CTag CTagToken::NextTag()
{
    const std::string &s = m_rest;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n && IsBlank(s[i]))
        ++i;

    const std::size_t nameStart = i;
    while (i < n && !IsBlank(s[i]) && s[i] != '=')
        ++i;
    const std::string name = s.substr(nameStart, i - nameStart);

    std::size_t j = i;
    while (j < n && IsBlank(s[j]))
        ++j;
    // With no '=' after the name the tag has no value, and the rest starts at the next non-blank:
    // "req yes" gives tag req and leaves "yes".
    if (j >= n || s[j] != '=') {
        m_rest = s.substr(j);
        return CTag(name, std::string());
    }
    ++j;
    while (j < n && IsBlank(s[j]))
        ++j;

    std::string value;
    if (j < n && s[j] == '"') {
        std::size_t k = j + 1;
        bool closed = false;
        for (; k < n; ++k) {
            // The backslash and the character after it both go into the value, so an escaped quote
            // does not close it. A backslash in the last position falls through and is kept like
            // any other character.
            if (s[k] == '\\' && k + 1 < n) {
                value += s[k];
                ++k;
            } else if (s[k] == '"') {
                closed = true;
                break;
            }
            value += s[k];
        }
        if (!closed)
            throw CInvalidTagException();
        // The rest may start with blanks, which the next call skips.
        m_rest = s.substr(k + 1);
        return CTag(name, value);
    }

    const std::size_t valueStart = j;
    // An unquoted value ends only at a space, so a tab stays part of it.
    while (j < n && s[j] != ' ')
        ++j;
    value = s.substr(valueStart, j - valueStart);
    if (j < n && s[j] == ' ')
        ++j; // the blank that ended the value
    m_rest = s.substr(j);
    return CTag(name, value);
}

} // namespace setupwiz
