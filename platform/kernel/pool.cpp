// Pool blocks counted per tag, the 32-bit handle table and string helpers.
#include "platform/kernel/system.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Written into each header on allocation and zeroed just before the block is released; freeBlock
// refuses any pointer whose header does not carry it.
constexpr ULONG kMagic = 0x4C4F4F50; // "POOL"

// Sits right before the caller's bytes. The pointer handed out is data, and freeing steps back by
// offsetof(BlockHeader, data) to reach the header. data is aligned to max_align_t, so the caller's
// block suits any type.
struct BlockHeader {
    ULONG magic;
    ULONG tag;
    SIZE_T size;
    alignas(std::max_align_t) unsigned char data[1];
};

// Live totals for one tag. failAfter counts the allocations still allowed before every later one
// fails; -1 means never fail.
struct TagCount {
    LONGLONG blocks = 0;
    LONGLONG bytes = 0;
    int failAfter = -1;
};

std::mutex g_poolLock;
std::map<ULONG, TagCount> g_tags;

std::mutex g_handleLock;
std::map<ULONG, PVOID> g_handles;
ULONG g_nextHandle = 1;

} // namespace

// The block is counted under its tag before memory is taken, so an injected failure leaves the
// counts alone. If calloc then fails, the counts are taken back. A request for zero bytes gives
// null without touching any count.
PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag)
{
    if (bytes == 0)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_poolLock);
        TagCount &c = g_tags[tag];
        // With failAfter at 1, one allocation goes through (dropping it to 0) and the next one
        // fails.
        if (c.failAfter == 0)
            return nullptr;
        if (c.failAfter > 0)
            --c.failAfter;
        ++c.blocks;
        c.bytes += LONGLONG(bytes);
    }
    // calloc zero-fills, so every block starts as zero bytes. The size covers the header up to
    // data plus the caller's bytes: a 100-byte request asks for offsetof(BlockHeader, data) + 100.
    auto *h = static_cast<BlockHeader *>(std::calloc(1, offsetof(BlockHeader, data) + bytes));
    if (!h) {
        std::lock_guard<std::mutex> lock(g_poolLock);
        --g_tags[tag].blocks;
        g_tags[tag].bytes -= LONGLONG(bytes);
        return nullptr;
    }
    h->magic = kMagic;
    h->tag = tag;
    h->size = bytes;
    return h->data;
}

// Shared by both free calls; expectedTag is null for ExFreePool, which skips the tag check. A
// wrong tag is reported, but the block is still freed and taken off the tag recorded in its
// header.
static void freeBlock(PVOID block, const ULONG *expectedTag)
{
    if (!block)
        return;
    auto *h = reinterpret_cast<BlockHeader *>(static_cast<unsigned char *>(block) -
                                              offsetof(BlockHeader, data));
    if (h->magic != kMagic) {
        KeReportViolation("free of a block that is not from the pool", __FILE__, __LINE__);
        return;
    }
    if (expectedTag && *expectedTag != h->tag)
        KeReportViolation("pool block freed with another tag", __FILE__, __LINE__);
    {
        std::lock_guard<std::mutex> lock(g_poolLock);
        TagCount &c = g_tags[h->tag];
        --c.blocks;
        c.bytes -= LONGLONG(h->size);
    }
    h->magic = 0;
    std::free(h);
}

void ExFreePoolWithTag(PVOID block, ULONG tag) { freeBlock(block, &tag); }
void ExFreePool(PVOID block) { freeBlock(block, nullptr); }

namespace kernel {

// Lists only tags with live blocks. A tag whose blocks were all freed stays in the map with zero
// counts.
std::vector<PoolTagCount> outstandingPool()
{
    std::vector<PoolTagCount> out;
    std::lock_guard<std::mutex> lock(g_poolLock);
    for (auto &[tag, c] : g_tags)
        if (c.blocks != 0)
            out.push_back({tag, c.blocks, c.bytes});
    return out;
}

LONGLONG outstandingBlocks(ULONG tag)
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    auto it = g_tags.find(tag);
    return it == g_tags.end() ? 0 : it->second.blocks;
}

// Low byte first, so the first character comes from bits 0 to 7; the test expects
// KeMakeTag("Ktst") to read back as "Ktst".
std::string tagText(ULONG tag)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char((tag >> (8 * i)) & 0xFF);
    return s;
}

// afterCount is how many more allocations under tag succeed: 0 fails the next one, and -1 stops
// failing.
void failPoolAllocations(ULONG tag, int afterCount)
{
    std::lock_guard<std::mutex> lock(g_poolLock);
    g_tags[tag].failAfter = afterCount;
}

} // namespace kernel

// ---------------------------------------------------------------- handle table
ULONG KeHandleInsert(PVOID object)
{
    std::lock_guard<std::mutex> lock(g_handleLock);
    // Handles count up from 1. When the counter wraps to 0 it restarts at 1, so 0 is never handed
    // out. Removed handles come round again only when the counter does.
    ULONG h = g_nextHandle++;
    if (g_nextHandle == 0)
        g_nextHandle = 1;
    g_handles[h] = object;
    return h;
}

PVOID KeHandleLookup(ULONG handle)
{
    std::lock_guard<std::mutex> lock(g_handleLock);
    auto it = g_handles.find(handle);
    return it == g_handles.end() ? nullptr : it->second;
}

void KeHandleRemove(ULONG handle)
{
    std::lock_guard<std::mutex> lock(g_handleLock);
    g_handles.erase(handle);
}

namespace kernel::detail {
// Empties the table but leaves g_nextHandle where it was, so later handles keep counting on.
void resetHandles()
{
    std::lock_guard<std::mutex> lock(g_handleLock);
    g_handles.clear();
}
} // namespace kernel::detail

// ---------------------------------------------------------------- strings
void RtlInitUnicodeString(PUNICODE_STRING s, PCWSTR text)
{
    // Length counts bytes without the terminator and MaximumLength counts them with it: "abc"
    // gives 6 and 8. A null text gives a null Buffer and both lengths 0. Both lengths are cut to
    // USHORT.
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    s->Buffer = const_cast<PWSTR>(text);
    s->Length = USHORT(n * sizeof(WCHAR));
    s->MaximumLength = text ? USHORT((n + 1) * sizeof(WCHAR)) : 0;
}

// A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x1F600 and four
// bytes. Any other unit is encoded from its own value. A null string or buffer gives an empty
// result.
std::string KeUnicodeToUtf8(PCUNICODE_STRING s)
{
    std::string out;
    if (!s || !s->Buffer)
        return out;
    size_t n = s->Length / sizeof(WCHAR);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s->Buffer[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            char32_t lo = s->Buffer[i + 1];
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes cover U+0080 to U+07FF: ü (0xFC) becomes C3 BC.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lead byte decides how many continuation bytes follow, and each one adds its low six bits. A
// sequence cut short by the end of text keeps what was read. Code points from 0x10000 are split
// into a pair: 0x1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
std::u16string KeUtf8ToUtf16(const std::string &text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = text[i];
        char32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else {
            c = b & 0x07;
            extra = 3;
        }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (text[i] & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}
