// Every device-control code through the device's files, on simulated modems:
// the generic codes as one table, control transfers, the isochronous
// request's bounds, the OID codes through a bound upper driver, and the
// alternate-setting code.
#include "driver/unic/tests/modem_host.h"

#include <cstring>

namespace {

using unic_test::ModemHost;
using unic_test::word;
using Bytes = std::vector<UCHAR>;

class ControlTest : public ModemHost
{
protected:
    struct Answer {
        NTSTATUS status;
        ULONG info;
        Bytes out;
    };
    // Allocates at least one byte so data() is a real pointer even when outLength is 0, but passes
    // outLength itself. An empty input goes in as a null pointer, not a pointer to nothing. After
    // the call the buffer is cut back to outLength, so a call with 0 returns an empty out.
    static Answer call(kernel::File *f, ULONG code, Bytes in, ULONG outLength)
    {
        // status and info start at 0, so a code that never sets info reads as 0 in the
        // expectations.
        Answer a{0, 0, Bytes(std::max<size_t>(outLength, 1), 0)};
        a.status = f->deviceControl(code, in.empty() ? nullptr : in.data(), ULONG(in.size()), a.out.data(),
                                    outLength, &a.info);
        // Drops the spare byte that max added for a zero length. A nonzero length is left as it
        // was.
        a.out.resize(outLength);
        return a;
    }
};

// Two modems are plugged, so the device count and the present bitmap see two instances. Every case
// in the table runs on the first modem's device handle.
TEST_F(ControlTest, GenericCodesAsOneTable)
{
    // The two serials differ only in their last digit, so each plug adds a separate instance.
    auto first = plug("0030A1B2C3D4");
    auto second = plug("0030A1B2C3D5");
    NTSTATUS s;
    auto dev = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(dev) << std::hex << s;
    const Bytes none;
    Bytes eight(8, 0);
    // Each case gives the input bytes, the output length offered, the expected status and the
    // expected info. Cut cases offer less than the full record and still succeed with info equal
    // to the length offered. The bitmap cases offer 4 bytes but expect info 1. The time-out read
    // and set need exactly 8 bytes, and 4 is refused with info 0.
    struct Case {
        const char *name;
        ULONG code;
        Bytes in;
        ULONG out;
        NTSTATUS status;
        ULONG info;
    } cases[] = {
        {"device count", 0x222000, none, 4, STATUS_SUCCESS, 4},
        {"device descriptor", 0x222008, none, 18, STATUS_SUCCESS, 18},
        {"device descriptor cut", 0x222008, none, 8, STATUS_SUCCESS, 8},
        {"configuration head", 0x22200C, none, 9, STATUS_SUCCESS, 9},
        {"bus interface version", 0x222010, none, 8, STATUS_SUCCESS, 8},
        {"device state", 0x22202C, none, 16, STATUS_SUCCESS, 16},
        {"maker text cut", 0x222030, none, 5, STATUS_SUCCESS, 5},
        {"present bitmap", 0x22204C, none, 4, STATUS_SUCCESS, 1},
        {"removed bitmap", 0x222048, none, 4, STATUS_SUCCESS, 1},
        {"time-out read", 0x222040, none, 8, STATUS_SUCCESS, 8},
        {"time-out read, wrong length", 0x222040, none, 4, STATUS_INVALID_PARAMETER, 0},
        {"time-out set", 0x222044, eight, 0, STATUS_SUCCESS, 0},
        {"time-out set, wrong length", 0x222044, Bytes(4, 0), 0, STATUS_INVALID_PARAMETER, 0},
        {"iso on a device handle", 0x222038, Bytes(64, 0), 64, STATUS_INVALID_DEVICE_REQUEST, 0},
        {"0x222004", 0x222004, none, 4, STATUS_INVALID_PARAMETER, 0},
        {"0x222018", 0x222018, none, 4, STATUS_INVALID_PARAMETER, 0},
        {"0x22201C", 0x22201C, none, 4, STATUS_INVALID_PARAMETER, 0},
        {"0x222020", 0x222020, none, 4, STATUS_INVALID_PARAMETER, 0},
        {"0x22205C", 0x22205C, none, 4, STATUS_INVALID_PARAMETER, 0},
        {"0x222400", 0x222400, none, 44, STATUS_INVALID_PARAMETER, 0},
        {"0x222404", 0x222404, Bytes(8, 0), 8, STATUS_INVALID_PARAMETER, 0},
        {"OID query without an upper driver", 0x172000, Bytes(4, 0), 16, STATUS_UNSUCCESSFUL, 0},
        {"OID query, output too short", 0x172000, Bytes(4, 0), 15, STATUS_BUFFER_TOO_SMALL, 0},
        {"OID set, input too short", 0x172004, Bytes(3, 0), 16, STATUS_BUFFER_TOO_SMALL, 0},
    };
    // Each case runs on the same handle with a fresh Answer. A failing case is named in the
    // message through c.name.
    for (const Case &c : cases) {
        Answer a = call(dev.get(), c.code, c.in, c.out);
        EXPECT_EQ(a.status, c.status) << c.name;
        EXPECT_EQ(a.info, c.info) << c.name;
        // Word 0 of the device count is 2, one for each plugged modem.
        if (c.code == 0x222000) {
            EXPECT_EQ(word(a.out, 0), 2u);
        }
        // Only the full 18-byte read is checked. Byte 0 is the descriptor's own length, and bytes
        // 8 and 9 form the little-endian idVendor field of a standard USB device descriptor.
        if (c.code == 0x222008 && c.out == 18) {
            EXPECT_EQ(a.out[0], 18);
            EXPECT_EQ(a.out[8] | a.out[9] << 8, 0x06B9);
        }
        // Byte 1 of a configuration descriptor is its type, which is 2 in the USB standard.
        if (c.code == 0x22200C) {
            EXPECT_EQ(a.out[1], 2);
        }
        // The state record's first word holds its own length, 16, the same as the output asked
        // for.
        if (c.code == 0x22202C) {
            EXPECT_EQ(word(a.out, 0), 16u);
        }
        // One bit per instance: bits 0 and 1 give 3.
        if (c.code == 0x22204C) {
            EXPECT_EQ(a.out[0], 3); // instances 0 and 1
        }
        // No modem has been unplugged, so no bit is set.
        if (c.code == 0x222048) {
            EXPECT_EQ(a.out[0], 0);
        }
    }
    // The time-out set is the one read back.
    LONGLONG t = 20000000;
    // The 8-byte LONGLONG is copied byte for byte, so the read-back can be compared with memcmp
    // regardless of the value's meaning.
    Bytes in(8);
    std::memcpy(in.data(), &t, 8);
    ASSERT_EQ(call(dev.get(), 0x222044, in, 0).status, STATUS_SUCCESS);
    // The read passes no input, only an 8-byte output.
    Answer back = call(dev.get(), 0x222040, {}, 8);
    EXPECT_EQ(std::memcmp(back.out.data(), &t, 8), 0);
}

// The interface table is a run of records, each a 16-byte head followed by 20 bytes per endpoint.
// The record's length is in its first two bytes and its endpoint count in the word at offset 12.
// The loop walks the records by their own lengths. For example, a record with two endpoints is 16
// + 40 = 56 bytes.
TEST_F(ControlTest, InterfaceTableHasARecordPerSettingWithItsEndpoints)
{
    auto m = plug();
    NTSTATUS s;
    auto dev = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(dev);
    Answer a = call(dev.get(), 0x22203C, {}, 4096);
    ASSERT_EQ(a.status, STATUS_SUCCESS);
    ULONG records = 0, at = 0;
    int dataSettings = 0;
    // Reads a record only when its whole 16-byte head lies within the bytes reported.
    while (at + 16 <= a.info) {
        USHORT length = USHORT(a.out[at] | a.out[at + 1] << 8);
        ULONG endpoints = word(a.out, at + 12);
        // The assertion also guarantees progress: a length is at least 16, so at always grows and
        // the loop cannot spin on a zero length.
        ASSERT_EQ(length, 16 + 20 * endpoints) << "record " << records;
        // Counts records whose byte 2 is 1; four of them are expected below.
        if (a.out[at + 2] == 1)
            ++dataSettings;
        at += length;
        ++records;
    }
    // The records must tile the reported bytes exactly, with no tail left over.
    EXPECT_EQ(at, a.info);
    EXPECT_EQ(dataSettings, 4); // setting 0 and the three of the modem
    // Cut at the output length without error.
    Answer cut = call(dev.get(), 0x22203C, {}, 10);
    EXPECT_EQ(cut.status, STATUS_SUCCESS);
    EXPECT_EQ(cut.info, 10u);
    EXPECT_EQ(Bytes(cut.out.begin(), cut.out.end()), Bytes(a.out.begin(), a.out.begin() + 10));
}

TEST_F(ControlTest, ControlTransfersCheckLengthsDirectionAndRequest)
{
    auto m = plug();
    // The simulated modem answers only bRequest 0x12, with 7 bytes A0 to A6. Any other request
    // fails with a USBD status of -1.
    m->setControlHandler([](const usb::Setup &s, UCHAR *data, ULONG *actual) {
        if (s.bRequest != 0x12)
            return USBD_STATUS(-1);
        for (ULONG i = 0; i < 7; ++i)
            data[i] = UCHAR(0xA0 + i);
        *actual = 7;
        return USBD_STATUS_SUCCESS;
    });
    NTSTATUS s;
    auto dev = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(dev);
    // Setup packet: bmRequestType 0xC0 (device to host, vendor, device), bRequest 0x12, wValue 9,
    // wIndex 0, wLength 11.
    Bytes setup = {0xC0, 0x12, 9, 0, 0, 0, 11, 0};
    Bytes in = setup;
    // 19 bytes = 8 for the setup packet plus wLength 11 for the data that follows it.
    in.resize(19, 0);
    // 0x222028 carries device-to-host transfers; the bad cases use 0x222024 for host to device.
    Answer a = call(dev.get(), 0x222028, in, 19);
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.info, 19u);
    // The modem returned 7 of the 11 bytes asked for, and wLength in the answer is rewritten to 7.
    EXPECT_EQ(a.out[6], 7); // wLength now says what moved
    // The data follows the 8-byte setup packet, so the first returned byte is at offset 8.
    EXPECT_EQ(a.out[8], 0xA0);

    // Each bad setup is zero-padded to its length, and each breaks one rule. A wLength of 12
    // exceeds the 19 - 8 = 11 data bytes. A host-to-device length of 10 is not 8 + 4. In 0xE0 the
    // type bits 5 and 6 are 3, which USB reserves. In 0xC4 the recipient bits hold 4.
    struct Case {
        const char *name;
        ULONG code;
        Bytes setup;
        ULONG length;
    } bad[] = {
        {"wLength beyond the buffer", 0x222028, {0xC0, 0x12, 0, 0, 0, 0, 12, 0}, 19},
        {"direction bit clear on device to host", 0x222028, {0x40, 0x12, 0, 0, 0, 0, 0, 0}, 8},
        {"direction bit set on host to device", 0x222024, {0xC0, 0x12, 0, 0, 0, 0, 0, 0}, 8},
        {"host to device length not 8 + wLength", 0x222024, {0x40, 0x12, 0, 0, 0, 0, 4, 0}, 10},
        {"shorter than a setup packet", 0x222028, {0xC0, 0x12, 0, 0, 0, 0}, 6},
        {"standard SET_ADDRESS", 0x222024, {0x00, 0x05, 1, 0, 0, 0, 0, 0}, 8},
        {"descriptor to an interface", 0x222028, {0x81, 0x06, 0, 1, 0, 0, 0, 0}, 8},
        {"reserved type", 0x222028, {0xE0, 0x01, 0, 0, 0, 0, 0, 0}, 8},
        {"recipient above 3", 0x222028, {0xC4, 0x12, 0, 0, 0, 0, 0, 0}, 8},
    };
    // Every case must be refused with STATUS_INVALID_PARAMETER, whichever of the two codes it
    // uses.
    for (const Case &c : bad) {
        Bytes b = c.setup;
        b.resize(c.length, 0);
        EXPECT_EQ(call(dev.get(), c.code, b, c.length).status, STATUS_INVALID_PARAMETER) << c.name;
    }
}

// Header, descriptors and data must lie within the request's buffer.
TEST_F(ControlTest, IsochronousRequestsOutsideTheirBufferAreRefused)
{
    auto m = plug();
    NTSTATUS s;
    auto iso = kernel::File::open("\\DosDevices\\CORVUDSL1\\0\\1\\2\\2", &s);
    ASSERT_TRUE(iso) << std::hex << s;
    // Builds an isochronous request of six 32-bit words: word 2 is the packet count, word 4 the
    // data offset and word 5 the data length. The rest of the buffer is zero. The copy stops at
    // size, so a 20-byte buffer gets a truncated header.
    auto request = [](ULONG packets, ULONG offset, ULONG length, ULONG size) {
        Bytes b(size, 0);
        ULONG words[6] = {1, 0, packets, 0, offset, length};
        std::memcpy(b.data(), words, std::min<size_t>(sizeof(words), size));
        return b;
    };
    struct Case {
        const char *name;
        Bytes in;
    } bad[] = {
        {"shorter than the header", request(1, 36, 256, 20)},
        {"descriptors past the end", request(100, 36, 256, 300)},
        {"packet count that wraps", request(0x40000000, 36, 256, 300)},
        {"data past the end", request(1, 36, 512, 300)},
        {"offset that wraps", request(1, 0xFFFFFFF0, 256, 300)},
        {"data over the descriptors", request(2, 24, 256, 600)},
    };
    // The output length equals the input length for each case.
    for (const Case &c : bad)
        EXPECT_EQ(call(iso.get(), 0x222038, c.in, ULONG(c.in.size())).status, STATUS_INVALID_PARAMETER) << c.name;
    // No transfer is queued on the isochronous endpoint, so each request is refused before
    // anything is submitted.
    EXPECT_EQ(m->pending(sim::kEpRxIso), 0);
}

// The upper driver's side of the OID codes.
struct OidUpper {
    // 99 is a marker: an expectation of 0 then shows that query really ran and was given a zero
    // length.
    ULONG lastLength = 99;
    ULONG written = 0;
    ULONG needed = 0;
    NTSTATUS status = STATUS_SUCCESS;
    Bytes setValue;
    static NTSTATUS query(PVOID upper, ULONG, PVOID buffer, ULONG length, PULONG done, PULONG needed,
                          TVEXUNIC_OidCompletion completion, PVOID context)
    {
        auto *u = static_cast<OidUpper *>(upper);
        u->lastLength = length;
        // Writes at most 8 marker bytes and none when the length is 0, so a zero-length buffer is
        // never touched.
        std::memset(buffer, 0x5C, std::min<ULONG>(length, 8));
        *done = u->written;
        *needed = u->needed;
        completion(context, u->status);
        return STATUS_PENDING;
    }
    static NTSTATUS set(PVOID upper, ULONG, PVOID buffer, ULONG length, PULONG done, PULONG needed,
                        TVEXUNIC_OidCompletion completion, PVOID context)
    {
        auto *u = static_cast<OidUpper *>(upper);
        // Keeps the value bytes the core passed on, so the test can check that the OID word was
        // stripped off.
        u->setValue.assign(static_cast<PUCHAR>(buffer), static_cast<PUCHAR>(buffer) + length);
        *done = length;
        *needed = 0;
        completion(context, u->status);
        return STATUS_PENDING;
    }
};

// The upper table is built with no send, receive or line-state callbacks, only the query and set
// handles in slots 5 and 6. The answer is a 16-byte head: word 0 the OID, word 4 the upper
// driver's status, word 8 the bytes needed or read, word 12 a count. After the head come the data.
TEST_F(ControlTest, OidCodesReachTheBoundUpperAndAnswerWithTheHeader)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    OidUpper upper;
    ULONG q = KeHandleInsert(reinterpret_cast<PVOID>(&OidUpper::query));
    ULONG st = KeHandleInsert(reinterpret_cast<PVOID>(&OidUpper::set));
    TVEXUNIC_UpperTable table{TVEXUNIC_UPPER_TAG, TVEXUNIC_UPPER_SIZE, 0, 0, 0, q, st, TVEXUNIC_UPPER_END};
    // A successful, not-removed bind makes this table the one in force for the first device.
    TVEXUNIC_BindComplete(nullptr, state(d), STATUS_SUCCESS, FALSE, nullptr, &upper, &table);
    NTSTATUS s;
    auto dev = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(dev);
    // Read as a little-endian word these bytes give 0xFF06B901, the value echoed in word 0 of the
    // answer.
    Bytes oid = {0x01, 0xB9, 0x06, 0xFF};
    // Bound but not open: refused.
    EXPECT_EQ(call(dev.get(), 0x172000, oid, 64).status, STATUS_UNSUCCESSFUL);
    // Opening the interface is the second condition, after the binding, for the OID codes to reach
    // the upper driver.
    state(d)->InterfaceOpen = TRUE;

    upper.needed = 292;
    upper.status = STATUS_BUFFER_TOO_SMALL;
    // The call itself succeeds. The upper driver's STATUS_BUFFER_TOO_SMALL and its 292 needed
    // bytes travel in the head instead.
    Answer a = call(dev.get(), 0x172000, oid, 16);
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.info, 16u);
    // A 16-byte output is all head, so the upper driver is given 16 - 16 = 0 bytes.
    EXPECT_EQ(upper.lastLength, 0u);
    EXPECT_EQ(word(a.out, 0), 0xFF06B901u);
    EXPECT_EQ(NTSTATUS(word(a.out, 4)), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(word(a.out, 8), 292u);
    EXPECT_EQ(word(a.out, 12), 0u);

    // An upper driver that claims more than it was given: the information stays within the output.
    upper.status = STATUS_SUCCESS;
    // The driver claims 5000 bytes written, but the 64-byte output gives it 64 - 16 = 48 bytes.
    // The information is kept at 64.
    upper.written = 5000;
    a = call(dev.get(), 0x172000, oid, 64);
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.info, 64u);
    EXPECT_EQ(upper.lastLength, 48u);
    // Offset 16 is the first data byte after the head, holding one of the driver's 0x5C markers.
    EXPECT_EQ(a.out[16], 0x5C);

    // The set input is the 4-byte OID followed by the value, so only 'abc' reaches the handler.
    Bytes set = {0x04, 0xB9, 0x06, 0xFF, 'a', 'b', 'c'};
    a = call(dev.get(), 0x172004, set, 16);
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.info, 16u);
    EXPECT_EQ(upper.setValue, Bytes({'a', 'b', 'c'}));
    // set reports done = length, so word 8 holds 3.
    EXPECT_EQ(word(a.out, 8), 3u); // bytes read

    // After an unbind the kept table no longer counts.
    TVEXUNIC_BindComplete(nullptr, state(d), 266, TRUE, nullptr, nullptr, nullptr);
    EXPECT_EQ(call(dev.get(), 0x172000, oid, 64).status, STATUS_UNSUCCESSFUL);
    // Resets the open flag and drops both handles so later tests start from the same state.
    state(d)->InterfaceOpen = FALSE;
    KeHandleRemove(q);
    KeHandleRemove(st);
}

// The alternate-setting code takes one 4-byte value. The test checks the interface the modem is
// on, whether the receive engine runs, and the stored forced selection.
TEST_F(ControlTest, AlternateSettingChecksBeforeStoppingAndRestartsTheEngine)
{
    auto m = plug();
    PDEVICE_OBJECT d = fdo(1);
    NTSTATUS s;
    auto dev = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(dev);
    // Packs a ULONG into the 4-byte input the code expects.
    auto value = [](ULONG v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // Value 1 puts interface 1 on setting 1 and keeps receive running.
    EXPECT_EQ(call(dev.get(), 0x222434, value(1), 0).status, STATUS_SUCCESS);
    EXPECT_EQ(m->alternateSetting(1), 1);
    EXPECT_TRUE(state(d)->Unic->RxRunning);
    EXPECT_EQ(state(d)->Settings.ForcedSelection, 1u);
    // The modem's engine holds the data interface: no pipe file takes or switches it.
    for (const char *pipe : {"\\0\\1\\1\\0", "\\0\\1\\2\\2"}) {
        // Both pipe files are refused with STATUS_DEVICE_BUSY and leave interface 1 on its
        // setting.
        EXPECT_FALSE(kernel::File::open(std::string("\\DosDevices\\CORVUDSL1") + pipe, &s)) << pipe;
        EXPECT_EQ(s, STATUS_DEVICE_BUSY) << pipe;
    }
    EXPECT_EQ(m->alternateSetting(1), 1);

    // Refused before anything stops: the engine keeps running on setting 1.
    EXPECT_EQ(call(dev.get(), 0x222434, Bytes(3, 0), 0).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(call(dev.get(), 0x222434, value(9), 0).status, STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(state(d)->Unic->RxRunning);
    EXPECT_EQ(m->alternateSetting(1), 1);

    // Setting 2 moves receiving to the isochronous endpoint, and the engine is restarted on it.
    EXPECT_EQ(call(dev.get(), 0x222434, value(2), 0).status, STATUS_SUCCESS);
    EXPECT_EQ(m->alternateSetting(1), 2);
    EXPECT_TRUE(state(d)->Unic->RxRunning);
    EXPECT_EQ(state(d)->RxPipe->Descriptor.bEndpointAddress, sim::kEpRxIso);

    // Back to the bandwidth choice: the engine that was stopped runs again.
    EXPECT_EQ(call(dev.get(), 0x222434, value(0), 0).status, STATUS_SUCCESS);
    // Value 0 clears the forced selection.
    EXPECT_EQ(state(d)->Settings.ForcedSelection, 0u);
    EXPECT_TRUE(state(d)->Unic->RxRunning);
    // Stops receive before the fixture tears the driver down.
    TVEXUNIC_StopRx(d);
}

} // namespace
