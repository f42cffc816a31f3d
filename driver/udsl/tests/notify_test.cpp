// The pieces of the modem's notifications put together, and the values each
// type carries; nothing in a piece is trusted.
#include "driver/udsl/udsl.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Piece = std::vector<UCHAR>;

// Builds an 8-byte header: byte 0 is 7, byte 1 the type, byte 3 0x5A (the byte types 0x11 and 0x12
// store) and bytes 6-7 the payload length, low byte first. For example, header(1, 100) ends in
// 100, 0.
std::vector<UCHAR> header(UCHAR type, USHORT payload)
{
    return {7, type, 0, 0x5A, 0, 0, UCHAR(payload & 0xFF), UCHAR(payload >> 8)};
}

// Keeps one assembly and one record across calls, so pieces fed in order are joined and values
// build up. complete counts the notifications reported whole, and each one is dispatched at once.
struct Feed {
    TVEXUDSL_NotifyAssembly a{};
    TVEXUDSL_Notifications n{};
    int complete = 0;
    void operator()(const Piece &p)
    {
        if (TVEXUDSL_NotifyPiece(&a, p.data(), ULONG(p.size()), &n.Dropped)) {
            ++complete;
            TVEXUDSL_NotifyDispatch(a.Buffer, a.Total, &n);
        }
    }
};

TEST(Notifications, TypesStoreTheirFieldsAndTypeOneCountsAddUp)
{
    Feed f;
    Piece p = header(0, 1);
    p.push_back(0x33);
    f(p);
    EXPECT_EQ(f.n.LineState, 0x33);
    for (int i = 0; i < 2; ++i) {
        p = header(1, 8);
        p.insert(p.end(), {1, 2, 0x34, 0x12, 10, 0, 0, 1});
        f(p);
    }
    EXPECT_EQ(f.n.Type1Bytes[0], 1);
    EXPECT_EQ(f.n.Type1Bytes[1], 2);
    EXPECT_EQ(f.n.Type1Word, 0x1234);
    // The words at 12 and 14 are summed over both notifications: 10 + 10 = 20 and 0x0100 + 0x0100
    // = 512. Bytes 8-9 and the word at 10 are only stored.
    EXPECT_EQ(f.n.Type1Counts[0], 20u);
    EXPECT_EQ(f.n.Type1Counts[1], 512u);
    f(header(0x11, 0));
    f(header(0x12, 0));
    EXPECT_EQ(f.n.Type11, 0x5A);
    EXPECT_EQ(f.n.Type12, 0x5A);
    f(header(0x42, 0)); // another type: ignored, not dropped
    // Six in all: one of type 0, two of type 1, then 0x11, 0x12 and 0x42.
    EXPECT_EQ(f.complete, 6);
    EXPECT_EQ(f.n.Dropped, 0u);
}

TEST(Notifications, PiecesAreJoinedInSequenceAndBadOnesDropTheNotification)
{
    // 8 + 100 bytes: 64, then 63 + 1... as continuation pieces 0 and 1.
    std::vector<UCHAR> whole = header(1, 100);
    for (int i = 0; i < 100; ++i)
        whole.push_back(UCHAR(i));
    Piece first(whole.begin(), whole.begin() + 64);
    // A continuation piece starts with its sequence number, 0 for the first, followed by bytes 64
    // to 107 of the whole notification: 45 bytes.
    Piece second{0};
    second.insert(second.end(), whole.begin() + 64, whole.end());
    Feed f;
    f(first);
    EXPECT_EQ(f.complete, 0);
    f(second);
    EXPECT_EQ(f.complete, 1);
    // Payload byte i holds i, so byte 8 is 0 and the word at 10 is made of bytes 2 and 3, giving
    // 0x0302.
    EXPECT_EQ(f.n.Type1Bytes[0], 0);
    EXPECT_EQ(f.n.Type1Word, 0x0302);

    struct Case {
        const char *what;
        std::vector<Piece> pieces;
        ULONG dropped;
    } cases[] = {
        {"wrong sequence", {first, Piece{1, 1, 2}}, 1},
        {"more data than announced", {first, [&] { Piece p = second; p.push_back(9); return p; }()}, 1},
        {"first piece longer than the notification", {[&] { Piece p = header(0, 1); p.insert(p.end(), {1, 2}); return p; }()}, 1},
        {"announced beyond the buffer", {header(1, 0xFFFF)}, 1},
        {"too short for type 0", {header(0, 0)}, 1},
        {"too short for type 1", {[&] { Piece p = header(1, 4); p.insert(p.end(), {1, 2, 3, 4}); return p; }()}, 1},
        {"shorter than a header", {Piece{1, 2, 3}}, 0},
    };
    // Each case runs on a fresh Feed. A piece shorter than a header is expected to be ignored
    // without counting as dropped; every other case drops exactly one.
    for (const Case &c : cases) {
        Feed g;
        for (const Piece &p : c.pieces)
            g(p);
        EXPECT_EQ(g.n.Dropped, c.dropped) << c.what;
        EXPECT_EQ(g.n.Type1Counts[0], 0u) << c.what;
        EXPECT_EQ(g.n.LineState, 0) << c.what;
        // The next notification is read as usual.
        Piece p = header(0, 1);
        p.push_back(0x44);
        // After a drop the assembly starts over, so a single-piece notification completes.
        g(p);
        EXPECT_EQ(g.n.LineState, 0x44) << c.what;
    }
}

} // namespace
