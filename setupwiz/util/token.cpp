/*
 * Splits a text into words by cutting them off the front of m_rest: each NextToken() call removes
 * one word and the delimiter after it. m_lastTokenPending marks a remainder that has no delimiter
 * left as the final word. m_firstCall lets HasMoreTokens() answer true for a text without any
 * delimiter until the first NextToken() call.
 */
#include "setupwiz/util/token.h"

namespace setupwiz {

CToken::CToken(const std::string &text, const std::string &delimiters, char quote)
    : m_text(text), m_rest(text), m_delimiters(delimiters), m_quote(quote)
{
}

bool CToken::IsDelimiter(char c) const
{
    return m_delimiters.find(c) != std::string::npos;
}

std::string::size_type CToken::FindDelimiter(const std::string &s) const
{
    return m_delimiters.empty() ? std::string::npos : s.find_first_of(m_delimiters);
}

bool CToken::HasMoreTokens() const
{
    if (m_rest.empty())
        return false;
    // Example with delimiters ",": for "abc" this is true before the first call; NextToken()
    // answers "abc" and leaves m_rest unchanged, and then neither flag nor a delimiter keeps it
    // true.
    return FindDelimiter(m_rest) != std::string::npos || m_lastTokenPending || m_firstCall;
}

std::string CToken::NextToken()
{
    m_firstCall = false;
    for (;;) {
        if (m_lastTokenPending) {
            m_lastTokenPending = false;
            return m_rest;
        }
        const auto delimiter = FindDelimiter(m_rest);
        if (delimiter == std::string::npos)
            return m_rest; // the rest stays; HasMoreTokens() now answers false

        std::string token = m_rest.substr(0, delimiter);
        std::string::size_type end = delimiter;
        // Example with quote '"' and delimiters ",": for the text "a,b",c the closing quote is at
        // 4, every leading and trailing quote character is stripped to give a,b, end becomes 5,
        // and m_rest becomes c, which is then pending.
        if (m_quote != 0 && !token.empty() && token[0] == m_quote) {
            const auto closing = m_rest.find(m_quote, 1);
            if (closing != std::string::npos) {
                token = m_rest.substr(0, closing + 1);
                const auto first = token.find_first_not_of(m_quote);
                token = first == std::string::npos
                            ? std::string()
                            : token.substr(first, token.find_last_not_of(m_quote) - first + 1);
                end = closing + 1;
            }
            // Without a closing quote the word is cut at the delimiter and
            // reading goes on after it.
        }
        // Skips exactly one character at end: the delimiter after the word, or the character after
        // its closing quote.
        m_rest = end + 1 < m_rest.size() ? m_rest.substr(end + 1) : std::string();
        if (!m_rest.empty() && FindDelimiter(m_rest) == std::string::npos)
            m_lastTokenPending = true;
        // Consecutive delimiters give empty words, which the loop skips; an empty word is answered
        // only when nothing is left.
        if (!token.empty())
            return token;
        if (m_rest.empty())
            return token;
    }
}

} // namespace setupwiz
