#pragma once
// Values that the profile writes inside double quotes must read back as the
// same value and must not end the line: no line break, no double quote that
// a backslash does not escape, and no backslash that would escape the
// closing quote.
#include <string>

namespace setupwiz {

bool IsQuotable(const std::string &value);

// Throws CInvalidProfileException (no line number, the given text, kind 3)
// when the value cannot be written inside double quotes.
void CheckQuotable(const std::string &value, const std::string &text);

extern const char *const kUnquotableValueMessage;

// A value written after "name=": bare when it reads back as itself that way,
// else in double quotes.
std::string TagValue(const std::string &value);
bool NeedsQuotes(const std::string &value);

} // namespace setupwiz
