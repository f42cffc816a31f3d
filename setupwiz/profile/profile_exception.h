#pragma once
// The two error types of the profile library. A CInvalidProfileException
// leaves the library only out of CProfile::Load and out of the setters that
// refuse a value (CProfile::SetVariable); CInvalidTagException never leaves it.
#include <string>

namespace setupwiz {

class CInvalidProfileException
{
public:
    enum Kind {
        KindNone = 0,
        KindGeneric = 1,
        KindInvalidLine = 2,
        KindInvalidEnvCommand = 3,
        KindInvalidCommand = 4,
    };

    CInvalidProfileException(int line, const std::string &text, const std::string &message, int kind);
    CInvalidProfileException(const CInvalidProfileException &) = default;
    CInvalidProfileException &operator=(const CInvalidProfileException &) = default;
    virtual ~CInvalidProfileException() = default;

    int GetLine() const { return m_line; }
    void SetLine(int line) { m_line = line; }
    const std::string &GetText() const { return m_text; }
    void SetText(const std::string &text) { m_text = text; }
    const std::string &GetMessage() const { return m_message; }
    int GetKind() const { return m_kind; }

    std::string GetKindText() const;
    // The report shown to the user.
    std::string GetErrorText() const;

private:
    int m_line;
    std::string m_text;
    std::string m_message;
    int m_kind;
};

// A quoted tag value without its closing quote.
class CInvalidTagException
{
public:
    virtual ~CInvalidTagException() = default;
};

} // namespace setupwiz
