// Text form and creation of GUIDs.
#include "platform/com/com.h"

#include <cctype>
#include <cstdio>
#include <random>

std::string GuidToString(REFGUID g)
{
    // 38 characters of text form plus the terminator.
    char text[39];
    // The first two bytes of Data4 form the fourth group and the other six form the fifth.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

bool hexField(const std::string &text, size_t at, size_t digits, std::uint64_t *value)
{
    std::uint64_t result = 0;
    for (size_t i = at; i < at + digits; ++i) {
        // Lowering the case parses A-F and a-f alike. The cast keeps characters above 127 out of
        // the negative range.
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        if (!std::isxdigit(c))
            return false;
        // For example "e3" gives 14 * 16 + 3 = 227.
        result = result * 16 + std::uint64_t(std::isdigit(c) ? c - '0' : c - 'a' + 10);
    }
    *value = result;
    return true;
}

} // namespace

bool GuidFromString(const std::string &text, GUID *guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-'
        || text[19] != '-' || text[24] != '-')
        return false;
    // Every field is built here first, so *guid is written only after all of them parse.
    GUID result{};
    std::uint64_t v = 0;
    if (!hexField(text, 1, 8, &v))
        return false;
    result.Data1 = DWORD(v);
    if (!hexField(text, 10, 4, &v))
        return false;
    result.Data2 = WORD(v);
    if (!hexField(text, 15, 4, &v))
        return false;
    result.Data3 = WORD(v);
    // Each byte takes two digits, and the hyphen at 24 is skipped: 20 and 22, then 25 on.
    const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hexField(text, bytePos[i], 2, &v))
            return false;
        result.Data4[i] = BYTE(v);
    }
    *guid = result;
    return true;
}

GUID NewGuid()
{
    // One engine per thread, seeded once, so no lock is needed.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    const std::uint64_t a = engine(), b = engine();
    GUID g{};
    g.Data1 = DWORD(a >> 32);
    g.Data2 = WORD(a >> 16);
    // Keeps 12 random bits and puts 4 in the top nibble.
    g.Data3 = WORD((a & 0x0FFF) | 0x4000); // version 4
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = BYTE(b >> (8 * i));
    // Forces the top two bits to binary 10.
    g.Data4[0] = BYTE((g.Data4[0] & 0x3F) | 0x80); // variant 1
    return g;
}
