#pragma once
// Base of the setup wizard's error types: a code, a text and the lower-level
// error behind it (0 when none). Each error type says itself how it is
// described to the user.
#include <string>

namespace setupwiz {

class CExceptionBase
{
public:
    CExceptionBase(int code, const std::string &text, int cause = 0)
        : m_code(code), m_text(text), m_cause(cause)
    {
    }
    CExceptionBase(const CExceptionBase &) = default;
    CExceptionBase &operator=(const CExceptionBase &) = default;

    int GetCode() const { return m_code; }
    const std::string &GetText() const { return m_text; }
    int GetCause() const { return m_cause; }
    virtual std::string GetDescription() const = 0;

protected:
    // Error objects are thrown and copied by value, never deleted through
    // this base.
    ~CExceptionBase() = default;

private:
    int m_code;
    std::string m_text;
    int m_cause;
};

} // namespace setupwiz
