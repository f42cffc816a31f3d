/*
 * Provides string helpers: locale-free trimming and lower-casing, prefix checks, clamped integer
 * parsing, extraction of a delimited value after a key, IP and port formatting, system error text,
 * folder extraction, and an escape format that EscapeText and UnescapeText reverse. All functions
 * are stateless; only GetSystemErrorText reads errno, and only when called with code 0.
 */
#include "setupwiz/util/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace setupwiz {

// Only these six ASCII characters count, whatever the locale.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string TrimLeft(const std::string &text)
{
    std::string::size_type i = 0;
    while (i < text.size() && IsWhiteSpace(text[i]))
        ++i;
    return text.substr(i);
}

std::string TrimRight(const std::string &text)
{
    auto n = text.size();
    while (n > 0 && IsWhiteSpace(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string Trim(const std::string &text)
{
    return TrimRight(TrimLeft(text));
}

std::string ToLower(const std::string &text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A prefix longer than the text never matches, and an empty prefix always does.
bool StartsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Skips leading white space, takes one optional sign, then reads digits up to the first non-digit.
// No digits gives 0.
int ReadNumber(const std::string &text)
{
    std::string::size_type i = 0;
    while (i < text.size() && IsWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at INT_MAX + 1 keeps the long long from overflowing. It also lets a
        // negative result reach exactly INT_MIN: "-99999999999999999999" stops at 2147483648 and
        // returns -2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    // A positive value at the held bound clamps down to INT_MAX.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Finds the first key, then the first opening and first closing delimiter after it. A missing
// close means the end of the text. "name=<value" gives "value"; in "name=> <v>" the close at 5
// comes before the open at 7, so the result is empty.
std::string ExtractValue(const std::string &text, const std::string &key, const std::string &open,
                         const std::string &close)
{
    const auto keyAt = text.find(key);
    if (keyAt == std::string::npos)
        return std::string();
    const auto from = keyAt + key.size();
    const auto openAt = text.find(open, from);
    auto closeAt = text.find(close, from);
    if (closeAt == std::string::npos)
        closeAt = text.size();
    if (openAt == std::string::npos || openAt >= closeAt)
        return std::string();
    const auto begin = openAt + open.size();
    // The closing delimiter is looked for from the key on; when it sits
    // inside the opening one there is nothing between them.
    if (begin > closeAt)
        return std::string();
    return text.substr(begin, closeAt - begin);
}

std::string FormatIpPort(std::uint32_t address, std::uint16_t port)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u:%u", address & 0xFFu, (address >> 8) & 0xFFu,
                  (address >> 16) & 0xFFu, (address >> 24) & 0xFFu, static_cast<unsigned>(port));
    return buffer;
}

std::string GetSystemErrorText(int code, int /*language*/)
{
    // Code 0 means the current errno is described instead. The language argument is ignored.
    if (code == 0)
        code = errno;
    char buffer[256];
    buffer[0] = '\0';
    // The GNU strerror_r answers a pointer that may or may not be buffer.
    const char *message = strerror_r(code, buffer, sizeof buffer);
    if (message == nullptr || *message == '\0') {
        std::snprintf(buffer, sizeof buffer, "unknown: %X\n", static_cast<unsigned>(code));
        return buffer;
    }
    std::string text(message);
    // Trailing line breaks are removed before the hex code is appended, giving for example
    // "Permission denied (0xD)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (0x%X)", static_cast<unsigned>(code));
    return text + suffix;
}

// The trailing slash is kept, so "/x" gives "/". A path without a slash gives an empty string.
std::string ExtractFolder(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only backslash, line feed, carriage return and double quote change; every other byte passes
// through unchanged.
std::string EscapeText(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UnescapeText(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // A backslash followed by a known letter becomes one character, and ++i skips the consumed
    // letter. An unknown pair keeps both characters, and a backslash at the very end is copied as
    // is. So "two\\\\" in source gives two\.
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char next = text[i + 1];
        switch (next) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        default:
            out += c;
            out += next;
            break;
        }
        ++i;
    }
    return out;
}

} // namespace setupwiz
