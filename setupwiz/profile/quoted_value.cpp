/*
 * Checks and formats values the profile writes after name=. IsQuotable walks the value once,
 * stepping over each escaped character, and CheckQuotable turns a refusal into a kind-3 profile
 * error with no line number. TagValue adds quotes only when blanks or a leading quote would
 * otherwise split or misread the value.
 */
#include "setupwiz/profile/quoted_value.h"

#include "setupwiz/profile/profile_exception.h"

namespace setupwiz {

const char *const kUnquotableValueMessage =
    "value holds a line break or a double quote that is not escaped";

bool IsQuotable(const std::string &value)
{
    for (std::string::size_type i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n' || c == '"')
            return false;
        if (c == '\\') {
            // A backslash as the last character would escape the closing quote, so "ends\" is
            // refused.
            if (i + 1 >= value.size())
                return false;
            ++i;
            // An escaped line break would still end the line once written, so it is refused as
            // well.
            if (value[i] == '\r' || value[i] == '\n')
                return false;
        }
    }
    return true;
}

bool NeedsQuotes(const std::string &value)
{
    // An empty value has no blank and no leading quote, so it stays bare.
    return value.find_first_of(" \t\r\n") != std::string::npos || (!value.empty() && value[0] == '"');
}

std::string TagValue(const std::string &value)
{
    return NeedsQuotes(value) ? "\"" + value + "\"" : value;
}

void CheckQuotable(const std::string &value, const std::string &text)
{
    if (!IsQuotable(value))
        throw CInvalidProfileException(-1, text, kUnquotableValueMessage,
                                       CInvalidProfileException::KindInvalidEnvCommand);
}

} // namespace setupwiz
