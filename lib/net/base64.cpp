/*
 * Encodes and decodes standard Base64 on caller buffers. Encoding packs each three bytes into 24
 * bits, emits four alphabet characters and pads the last group with "=". Decoding first validates
 * and counts characters to size the result, then shifts six bits at a time into an accumulator and
 * writes each whole byte.
 */
#include "lib/net/base64.h"

#include <cstdint>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for anything else.
int sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

} // namespace

std::size_t Base64EncodedSize(std::size_t n)
{
    // For example, n = 4 gives 2 groups, so 8 characters plus the zero: 9 bytes.
    const std::size_t groups = n / 3 + (n % 3 ? 1 : 0);
    // Keeps groups * 4 + 1 from overflowing.
    if (groups > (SIZE_MAX - 1) / 4)
        return 0;
    return groups * 4 + 1;
}

bool Base64Encode(const unsigned char *data, std::size_t n, char *output, std::size_t outputSize)
{
    if (!output)
        return false;
    // Cleared before any check, so every failing call leaves zeros.
    std::memset(output, 0, outputSize);
    const std::size_t needed = Base64EncodedSize(n);
    if (!data || needed == 0 || outputSize < needed)
        return false;

    char *out = output;
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    const std::size_t rest = n - i;
    if (rest) {
        // One leftover byte gives two characters and "==", two give three and "="; for example "M"
        // encodes as "TQ==".
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(data[i + 1]) << 8;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
    return true;
}

bool Base64Decode(const char *text, unsigned char *output, std::size_t *size)
{
    if (!size)
        return false;
    const std::size_t capacity = *size;
    if (output)
        std::memset(output, 0, capacity);
    if (!text || !*text || !output)
        return false;

    // First pass: validate and count the alphabet characters up to "=".
    std::size_t count = 0;
    for (const char *p = text; *p; ++p) {
        if (isLineBreak(*p))
            continue;
        if (*p == '=') {
            // "=" is valid only after two or three characters of a group.
            const std::size_t r = count % 4;
            if (r != 2 && r != 3)
                return false;
            break;
        }
        if (sextet(static_cast<unsigned char>(*p)) < 0)
            return false;
        ++count;
    }
    // A trailing group of two or three characters carries one or two bytes,
    // padded or not; a lone sixth of a byte carries nothing.
    const std::size_t r = count % 4;
    // For example, 6 characters give 3 + 1 = 4 bytes; 5 characters give 3, since the lone fifth
    // adds nothing.
    const std::size_t length = count / 4 * 3 + (r > 1 ? r - 1 : 0);
    if (length > capacity)
        return false;

    // Second pass: decode.
    std::uint32_t bits = 0;
    int nbits = 0;
    std::size_t written = 0;
    for (const char *p = text; *p && *p != '='; ++p) {
        if (isLineBreak(*p))
            continue;
        // The first pass has validated every character before "=", so sextet is never -1 here.
        bits = (bits << 6) | std::uint32_t(sextet(static_cast<unsigned char>(*p)));
        nbits += 6;
        if (nbits >= 8) {
            nbits -= 8;
            // Keeps writes within the length computed and checked against the capacity in the
            // first pass.
            if (written < length)
                output[written++] = static_cast<unsigned char>((bits >> nbits) & 0xFF);
        }
    }
    *size = written;
    return true;
}
