#pragma once
// Text helpers of the setup wizard: trimming, numbers, escaping of values
// that travel inside double quotes, and small formatters.
#include <cstdint>
#include <string>

namespace setupwiz {

// White space as the C library knows it (blank, tab, CR, LF, VT, FF).
bool IsWhiteSpace(char c);
std::string TrimLeft(const std::string &text);
std::string TrimRight(const std::string &text);
std::string Trim(const std::string &text);
std::string ToLower(const std::string &text);
bool StartsWith(const std::string &text, const std::string &prefix);

// The decimal number at the start of the text (after white space and an
// optional sign), 0 when there is none; clamped to the range of int.
int ReadNumber(const std::string &text);

// The text between the first opening and the first closing delimiter after
// the key (a missing closing delimiter means the end of the text); "" when
// the key or the opening delimiter is missing or comes after the closing one.
std::string ExtractValue(const std::string &text, const std::string &key, const std::string &open,
                         const std::string &close);

// "a.b.c.d:port" of an address in network byte order (first octet in the
// low byte).
std::string FormatIpPort(std::uint32_t address, std::uint16_t port);

// The system's message for an error number, "%s (0x%X)"; 0 means errno.
std::string GetSystemErrorText(int code, int language = 0);

// The folder part of a path, up to and including the last '/'; "" without one.
std::string ExtractFolder(const std::string &path);

// Backslash, LF, CR and double quote become "\\", "\n", "\r" and "\"", so
// the result can stand inside double quotes on one line.
std::string EscapeText(const std::string &text);
// Exactly undoes EscapeText: "\\", "\n", "\r" and "\"" become one character
// again; every other backslash pair is copied unchanged.
std::string UnescapeText(const std::string &text);

} // namespace setupwiz
