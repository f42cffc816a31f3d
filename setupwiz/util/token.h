#pragma once
// Word tokenizer over one text: words end at any of a set of delimiter
// characters; a word that opens with the quote character runs to the next
// quote character, delimiters included, and is answered without its quotes.
#include <string>

namespace setupwiz {

class CToken
{
public:
    CToken(const std::string &text, const std::string &delimiters, char quote = 0);
    virtual ~CToken() = default;

    // The next non-empty word. Call only while HasMoreTokens() is true; a
    // call past the end answers what is left of the text (possibly "").
    virtual std::string NextToken();
    virtual bool HasMoreTokens() const;

    const std::string &GetText() const { return m_text; }

private:
    bool IsDelimiter(char c) const;
    std::string::size_type FindDelimiter(const std::string &s) const;

    std::string m_text;
    std::string m_rest;
    std::string m_delimiters;
    char m_quote;
    bool m_lastTokenPending = false;
    bool m_firstCall = true;
};

} // namespace setupwiz
