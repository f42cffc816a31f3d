// The device configuration's bytes, and the event message table.
#include "pppoe/notify/event_messages.h"
#include "pppoe/notify/tapi_device_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// A default block is 168 bytes: the fields below sit at their offsets, and bytes 36 to 167 are all
// zero. Each expected vector's length sets how many bytes are compared, so the offset 6 entry
// checks the six zero bytes before the first field at 12.
TEST(TapiDeviceConfig, DefaultsLieAtTheirOffsets)
{
    const auto bytes = TapiDeviceConfig().toBytes();
    struct Field
    {
        size_t offset;
        std::vector<BYTE> expected;
    };
    const Field fields[] = {
        {0, {'N', 'X', 'P', 'E'}},
        {4, {0, 98}},
        {6, {0, 0, 0, 0, 0, 0}},
        {12, {7, 0, 0, 0}},  // event logging
        {16, {1, 0, 0, 0}},  // TCP MSS limiting
        {20, {0, 0, 0, 0}},  // current link speed
        {24, {0, 0, 0, 0}},  // link speed
        {28, {0, 0, 0, 0}},  // MTU in effect
        {32, {1, 0, 0, 0}},  // WAN endpoints in effect
    };
    for (const Field &f : fields)
        EXPECT_EQ(std::vector<BYTE>(bytes.begin() + f.offset, bytes.begin() + f.offset + f.expected.size()), f.expected)
            << "offset " << f.offset;
    // ASSERT rather than EXPECT stops at the first stray byte instead of reporting up to 132 of
    // them.
    for (size_t i = 36; i < 168; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(TapiDeviceConfig, FieldsAreLittleEndianAndSpareBytesTravelUnchanged)
{
    TapiDeviceConfig c;
    c.eventLogging = 0x01020304;
    c.limitTcpMss = 0;
    c.currentLinkSpeed = 0x000F4240;
    c.linkSpeed = 20480;
    c.mtu = 1400;
    c.wanEndPoints = 10;
    // spare2 covers bytes 36 to 167, so its index 0 lands at byte 36 and index 131 at byte 167,
    // the block's last byte.
    c.spare2[0] = 0xAA;
    c.spare2[131] = 0x55;
    const auto b = c.toBytes();
    // Worked: 0x01020304 is laid out as 4,3,2,1; 0x000F4240 as 40 42 0F 00; 20480 (0x5000) as 00
    // 50 00 00; 1400 (0x578) as 78 05 00 00.
    EXPECT_EQ(std::vector<BYTE>(b.begin() + 12, b.begin() + 36),
              (std::vector<BYTE>{4, 3, 2, 1, 0, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 0x00, 0x50, 0, 0, 0x78, 0x05, 0, 0, 10, 0, 0, 0}));
    EXPECT_EQ(b[36], 0xAA);
    EXPECT_EQ(b[167], 0x55);

    TapiDeviceConfig back;
    // Reading the bytes back and writing them again must give the same 168 bytes, spare ones
    // included.
    ASSERT_TRUE(back.fromBytes(b.data(), 168));
    EXPECT_EQ(back.toBytes(), b);
}

TEST(TapiDeviceConfig, OnlyASignedBlockOfFullLengthIsTaken)
{
    auto good = TapiDeviceConfig().toBytes();
    TapiDeviceConfig c;
    c.linkSpeed = 42;
    EXPECT_FALSE(c.fromBytes(good.data(), 167)) << "short";
    auto unsigned_ = good;
    unsigned_[0] = 'X';
    EXPECT_FALSE(c.fromBytes(unsigned_.data(), 168)) << "no signature";
    // A refused block leaves every field as it was, so linkSpeed keeps 42.
    EXPECT_EQ(c.linkSpeed, 42u) << "nothing taken";
    auto otherVersion = good;
    // Changing byte 5 keeps the signature but fails the check that also demands the version.
    otherVersion[5] = 97;
    EXPECT_TRUE(TapiDeviceConfig::hasSignature(otherVersion.data(), 168));
    EXPECT_FALSE(TapiDeviceConfig::hasSignatureAndVersion(otherVersion.data(), 168));
    std::vector<BYTE> longer(good.begin(), good.end());
    longer.resize(320, 0xEE);
    // Only the first 168 of the 320 bytes are read: the 0xEE tail is ignored, and linkSpeed comes
    // back as the default 0.
    EXPECT_TRUE(c.fromBytes(longer.data(), DWORD(longer.size()))) << "the first 168 bytes of a longer answer";
    EXPECT_EQ(c.linkSpeed, 0u);
}

// An id carries the severity in its top byte, kEventFacility in the next byte and the code in its
// low 16 bits. Sixty-five distinct codes between 1 and 0x41 mean that each code from 1 to 65
// appears exactly once.
TEST(EventMessages, SixtyFiveMessagesWithTheirSeverities)
{
    size_t count = 0;
    const EventMessage *table = EthlinkdEventMessages(&count);
    ASSERT_EQ(count, 65u);
    const std::set<DWORD> warnings = {0x3, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0x16, 0x17,
                                      0x18, 0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F, 0x22, 0x23, 0x24, 0x25, 0x27,
                                      0x29, 0x2D, 0x2F, 0x31, 0x34, 0x38, 0x3A, 0x3C, 0x3D, 0x3F, 0x41};
    std::set<DWORD> codes;
    for (size_t i = 0; i < count; ++i) {
        const DWORD id = table[i].id;
        const DWORD code = id & 0xFFFF;
        codes.insert(code);
        EXPECT_EQ(id & 0x00FF0000u, kEventFacility) << std::hex << id;
        const DWORD severity = id & 0xFF000000u;
        if (code == 0x32)
            EXPECT_EQ(severity, kEventSeverityInformational);
        else if (warnings.count(code))
            EXPECT_EQ(severity, kEventSeverityWarning) << std::hex << id;
        else
            EXPECT_EQ(severity, kEventSeverityError) << std::hex << id;
        const std::string text = table[i].text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << std::hex << id;
        const auto lines = std::count(text.begin(), text.end(), '\n');
        EXPECT_TRUE(lines == 1 || lines == 2) << std::hex << id;
        EXPECT_EQ(EthlinkdEventMessageText(id), table[i].text);
    }
    EXPECT_EQ(*codes.begin(), 1u);
    EXPECT_EQ(*codes.rbegin(), 0x41u);
    EXPECT_EQ(codes.size(), 65u);
    EXPECT_STREQ(EthlinkdEventMessageText(0x80FF0005u),
                 "Received a PPPoE Active Discovery packet with an unknown packet code.\nIgnoring this packet.\n");
    EXPECT_STREQ(EthlinkdEventMessageText(0xC0FF0001u),
                 "FATAL ERROR: Ran out of send buffers in MiniportWanSend().\nPlease contact the author about this.\n");
    // Code 5 is listed with warning severity as 0x80FF0005. Pairing it with another severity finds
    // nothing, so the lookup matches the whole id and not the code alone.
    EXPECT_EQ(EthlinkdEventMessageText(0xC0FF0005u), nullptr);
}

} // namespace
