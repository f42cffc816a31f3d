/*
 * Formats one printf-style line into a scratch buffer that grows until the text fits, then appends
 * it to the dump text.
 */
#include "ngui/tuvonguitextbuffer.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// The scratch buffer starts at 128 bytes and doubles while the text does not fit.
std::vector<char> format(const char *pszFormat, va_list args)
{
    constexpr std::size_t kFirst = 128;
    constexpr std::size_t kLimit = 16384;
    // Sizes tried are 128, 256, … 16384, seven tries in all; text needing 16384 bytes or more
    // leaves the loop.
    for (std::size_t size = kFirst; size <= kLimit; size *= 2) {
        std::vector<char> buffer(size);
        va_list copy;
        // vsnprintf consumes the va_list, so each try formats from a fresh copy.
        va_copy(copy, args);
        const int needed = std::vsnprintf(buffer.data(), size, pszFormat, copy);
        va_end(copy);
        if (needed < 0)
            break;
        // The returned count excludes the terminating zero, so the text fits only when the count
        // is below size; 200 characters fail at 128 and fit at 256.
        if (std::size_t(needed) < size)
            return buffer;
    }
    // A one-byte empty string for a formatting error or an overlong line.
    return std::vector<char>(1, '\0');
}

} // namespace

void CTuvoNguiTextBuffer::append(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const std::vector<char> text = format(pszFormat, args);
    va_end(args);
    if (!m_Text.IsEmpty())
        m_Text.Append("\n    ");
    m_Text.Append(text.data());
}
