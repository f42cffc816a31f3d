/*
 * Carries where and why a profile failed to load and builds the text shown to the user from it. A
 * numbered line gets a three-line report with kind, message and text, while line -1 marks a
 * whole-file error whose text alone is shown.
 */
#include "setupwiz/profile/profile_exception.h"

namespace setupwiz {

CInvalidProfileException::CInvalidProfileException(int line, const std::string &text,
                                                   const std::string &message, int kind)
    : m_line(line), m_text(text), m_message(message), m_kind(kind)
{
}

std::string CInvalidProfileException::GetKindText() const
{
    switch (m_kind) {
    case KindNone: return "none";
    case KindGeneric: return "generic";
    case KindInvalidLine: return "invalid line";
    case KindInvalidEnvCommand: return "invalid 'env' command";
    case KindInvalidCommand: return "invalid command";
    // A kind outside 0-4 gives an empty name, so the report still reads "Invalid line: : message".
    default: return std::string();
    }
}

std::string CInvalidProfileException::GetErrorText() const
{
    if (m_line == -1)
        return "\t" + m_text;
    return "\tInvalid line: " + GetKindText() + ": " + m_message + "\r\n\tline: " +
           std::to_string(m_line) + "\r\n\ttext: " + m_text;
}

} // namespace setupwiz
