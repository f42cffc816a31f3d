// Table tests of the core's pure parts: device names, instance numbers,
// configuration descriptors, pipe file names and isochronous start frames.
#include "driver/usbcore/tvexusb.h"
#include "platform/kernel/host.h"
#include "sim/modem/sim_modem.h"

#include <gtest/gtest.h>

namespace {

// One expected row: a null published name means the descriptor templates are used; the DOS name
// carries the instance plus one, so instance 0 gives corvudsl0 and CORVUDSL1.
struct NameCase {
    const char *published;
    ULONG instance;
    const char *device;
    const char *dos;
};

// A published name can follow a different rule from the templates: "XY###" with instance 4 gives
// XY4 and XY5, while "ABC" and "A" get three digits appended, as ABC000 and A003.
TEST(DeviceNames, FollowTheTemplatesOrThePublishedName)
{
    const NameCase cases[] = {
        {nullptr, 0, "\\Device\\corvudsl0", "\\DosDevices\\CORVUDSL1"},
        {nullptr, 1, "\\Device\\corvudsl1", "\\DosDevices\\CORVUDSL2"},
        {nullptr, 99, "\\Device\\corvudsl99", "\\DosDevices\\CORVUDSL100"},
        // Three digits at most: above 999 only the last three stay.
        {nullptr, 1023, "\\Device\\corvudsl023", "\\DosDevices\\CORVUDSL024"},
        {"ABC#", 0, "\\Device\\ABC0", "\\DosDevices\\ABC1"},
        {"ABC", 0, "\\Device\\ABC000", "\\DosDevices\\ABC001"},
        {"AB##", 0, "\\Device\\AB##000", "\\DosDevices\\AB##001"},
        {"XY###", 4, "\\Device\\XY4", "\\DosDevices\\XY5"},
        {"###", 0, "\\Device\\###000", "\\DosDevices\\###001"},
        {"A", 2, "\\Device\\A002", "\\DosDevices\\A003"},
    };
    for (const NameCase &c : cases) {
        // The template arguments match the descriptor's DosNameTemplate and DeviceNameTemplate
        // strings.
        TVEXUSB_Names n = TVEXUSB_BuildNames(c.published, "\\DosDevices\\CORVUDSL###",
                                             "\\Device\\corvudsl###", c.instance);
        // The published name, or "(template)", and the instance are streamed so that a failing row
        // can be identified.
        EXPECT_EQ(n.device, c.device) << (c.published ? c.published : "(template)") << " " << c.instance;
        EXPECT_EQ(n.dos, c.dos) << (c.published ? c.published : "(template)") << " " << c.instance;
    }
}

// saved is passed as LONGLONG so that -1 and 5000 fit. chosen is only meaningful when ok is true.
struct InstanceCase {
    LONGLONG saved; // -1: absent
    std::vector<ULONG> inUse;
    bool ok;
    ULONG chosen;
};

// A saved number is kept only when it is free. {2, {0,1,2,4}} finds 2 taken and gives the lowest
// free number, 3. A saved number above TVEXUSB_MAX_INSTANCE, or an in-use list holding one, is
// handled as the rows below show.
TEST(InstanceNumbers, SavedNumberWinsUnlessTaken)
{
    // Holds every number from 0 to 1023, so no instance is free and the choice must fail.
    std::vector<ULONG> all(TVEXUSB_MAX_INSTANCE + 1);
    for (ULONG i = 0; i < all.size(); ++i)
        all[i] = i;
    const InstanceCase cases[] = {
        {-1, {}, true, 0},
        {-1, {0}, true, 1},
        {1, {0}, true, 1},
        {0, {0}, true, 1},
        {5, {}, true, 5},
        {5, {5, 0}, true, 1},
        {3, {0, 1, 2, 4}, true, 3},
        {2, {0, 1, 2, 4}, true, 3},
        // A saved number above 1023 is no number: the lowest free one is used
        // and later devices are not blocked.
        {5000, {}, true, 0},
        {5000, {0, 1}, true, 2},
        {-1, all, false, 0},
        {-1, {2000}, false, 0},
    };
    for (const InstanceCase &c : cases) {
        // 9999 is a value no row expects, so a result that is never written shows up as a
        // mismatch.
        ULONG chosen = 9999;
        bool ok = TVEXUSB_ChooseInstance(c.saved, c.inUse, &chosen);
        EXPECT_EQ(ok, c.ok) << "saved " << c.saved;
        // The chosen number is only compared when both the call and the row report success.
        if (ok && c.ok) {
            EXPECT_EQ(chosen, c.chosen) << "saved " << c.saved;
        }
    }
}

// Builds a configuration header with bConfigurationValue 1. Bytes 2 and 3 (wTotalLength) stay zero
// until finish fills them in.
std::vector<UCHAR> header(UCHAR interfaces)
{
    return {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, interfaces, 1, 0, 0x80, 50};
}
// An interface descriptor with vendor class 0xFF. eps is the announced endpoint count, which the
// parser checks against the endpoints that follow.
void iface(std::vector<UCHAR> &v, UCHAR n, UCHAR alt, UCHAR eps)
{
    v.insert(v.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, n, alt, eps, 0xFF, 0, 0, 0});
}
// An endpoint descriptor with wMaxPacketSize 64. type goes into bmAttributes.
void ep(std::vector<UCHAR> &v, UCHAR addr, UCHAR type, UCHAR interval = 0)
{
    v.insert(v.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, addr, type, 64, 0, interval});
}
// Writes the real size as little-endian wTotalLength. For example, a header, one interface and one
// endpoint give 9+9+7 = 25, stored as 25 and 0.
std::vector<UCHAR> finish(std::vector<UCHAR> v)
{
    v[2] = UCHAR(v.size());
    v[3] = UCHAR(v.size() >> 8);
    return v;
}

// TearDown requires the kernel pool to be empty. Every successful parse must therefore be freed,
// and a refused parse must leave nothing allocated.
class ConfigurationParsing : public ::testing::Test
{
protected:
    void SetUp() override { kernel::startup(std::make_unique<kernel::ManualClock>()); }
    void TearDown() override
    {
        EXPECT_TRUE(kernel::outstandingPool().empty());
        kernel::shutdown();
    }
};

TEST_F(ConfigurationParsing, TheModemsDescriptorMakesItsTree)
{
    std::vector<UCHAR> d = sim::SimModem().configurationDescriptor();
    TVEXUSB_Configuration c;
    ASSERT_EQ(TVEXUSB_ParseConfiguration(d.data(), ULONG(d.size()), FALSE, &c), STATUS_SUCCESS);
    EXPECT_EQ(c.Value, 1);
    ASSERT_EQ(c.InterfaceCount, 3u);
    EXPECT_EQ(c.Interfaces[1].Number, 1);
    ASSERT_EQ(c.Interfaces[1].SettingCount, 4u);
    EXPECT_EQ(c.Interfaces[1].Settings[0].EndpointCount, 0u);
    // In setting 2 of interface 1, the third pipe is the modem's isochronous receive endpoint.
    EXPECT_EQ(c.Interfaces[1].Settings[2].Pipes[2].Descriptor.bEndpointAddress, sim::kEpRxIso);
    EXPECT_EQ(c.Interfaces[1].Settings[2].Pipes[2].Info.PipeType, UsbdPipeTypeIsochronous);
    EXPECT_EQ(c.Interfaces[2].Settings[0].Pipes[0].Info.MaximumTransferSize, 4096u);
    // Each pipe points back to the interface that holds it.
    EXPECT_EQ(c.Interfaces[2].Settings[0].Pipes[1].Interface, &c.Interfaces[2]);
    TVEXUSB_FreeConfiguration(&c);
}

// Every case must be refused with STATUS_UNSUCCESSFUL, and the fixture also checks that none of
// them leaves pool behind.
TEST_F(ConfigurationParsing, MalformedDescriptorsAreRefused)
{
    struct Case {
        const char *what;
        std::vector<UCHAR> bytes;
    };
    std::vector<Case> cases;
    {
        auto v = header(1);
        iface(v, 0, 0, 2);
        ep(v, 0x81, 2);
        cases.push_back({"fewer endpoints than announced", finish(v)});
    }
    {
        auto v = header(1);
        iface(v, 0, 0, 0);
        iface(v, 0, 0, 0);
        cases.push_back({"duplicate alternate setting", finish(v)});
    }
    {
        auto v = header(1);
        iface(v, 0, 1, 0);
        cases.push_back({"settings not starting at 0", finish(v)});
    }
    {
        auto v = header(1);
        iface(v, 0, 0, 1);
        // A truncated endpoint: the three bytes stop after bEndpointAddress.
        v.insert(v.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x81});
        v[2] = UCHAR(v.size() + 4); // claims more than there is
        cases.push_back({"total length beyond the data", v});
    }
    {
        auto v = header(1);
        iface(v, 0, 0, 0);
        // A descriptor whose bLength is 0 follows a complete interface.
        v.insert(v.end(), {0, 5, 0, 0});
        cases.push_back({"descriptor of length 0", finish(v)});
    }
    // Three bytes, shorter than the 9-byte header the length field describes.
    cases.push_back({"too short", {9, 2, 9}});
    for (auto &c : cases) {
        TVEXUSB_Configuration cfg;
        EXPECT_EQ(TVEXUSB_ParseConfiguration(c.bytes.data(), ULONG(c.bytes.size()), FALSE, &cfg),
                  STATUS_UNSUCCESSFUL)
            << c.what;
    }
}

// Normalisation gives each empty setting a bulk IN endpoint 0x8F with packet size 16. It also
// raises an interrupt interval of 1 to 2.
TEST_F(ConfigurationParsing, NormalisationGivesEmptyInterfacesAnEndpointAndSlowsFastInterrupts)
{
    auto v = header(2);
    iface(v, 0, 0, 1);
    ep(v, 0x81, USB_ENDPOINT_TYPE_INTERRUPT, 1);
    iface(v, 1, 0, 0);
    iface(v, 1, 1, 0);
    v = finish(v);
    TVEXUSB_Configuration c;
    ASSERT_EQ(TVEXUSB_ParseConfiguration(v.data(), ULONG(v.size()), TRUE, &c), STATUS_SUCCESS);
    // Interface 1 has two empty settings, and each gains a 7-byte endpoint. So 43 bytes become 43
    // + 14 = 57.
    EXPECT_EQ(c.Descriptor->wTotalLength, v.size() + 14);
    EXPECT_EQ(c.Interfaces[0].Settings[0].Pipes[0].Descriptor.bInterval, 2);
    for (ULONG k = 0; k < 2; ++k) {
        TVEXUSB_AltSetting &s = c.Interfaces[1].Settings[k];
        ASSERT_EQ(s.EndpointCount, 1u);
        EXPECT_EQ(s.Descriptor.bNumEndpoints, 1);
        EXPECT_EQ(s.Pipes[0].Descriptor.bEndpointAddress, 0x8F);
        EXPECT_EQ(s.Pipes[0].Descriptor.bmAttributes, USB_ENDPOINT_TYPE_BULK);
        EXPECT_EQ(s.Pipes[0].Descriptor.wMaxPacketSize, 16);
    }
    TVEXUSB_FreeConfiguration(&c);
    // Without normalisation the same descriptor is taken as it stands.
    ASSERT_EQ(TVEXUSB_ParseConfiguration(v.data(), ULONG(v.size()), FALSE, &c), STATUS_SUCCESS);
    EXPECT_EQ(c.Interfaces[1].Settings[0].EndpointCount, 0u);
    EXPECT_EQ(c.Interfaces[0].Settings[0].Pipes[0].Descriptor.bInterval, 1);
    TVEXUSB_FreeConfiguration(&c);
}

// A name must have exactly four backslash-led decimal fields. Rows are refused for a missing
// field, a trailing backslash, no leading backslash, a letter, an empty field or 99999.
TEST(PipeNames, FourDecimalNumbersEachAfterABackslash)
{
    struct Case {
        const char *name;
        bool ok;
        ULONG n[4];
    } cases[] = {
        {"\\1\\1\\2\\0", true, {1, 1, 2, 0}},
        {"\\0\\12\\3\\45", true, {0, 12, 3, 45}},
        {"\\1\\1\\2", false, {}},
        {"\\1\\1\\2\\0\\", false, {}},
        {"1\\1\\2\\0", false, {}},
        {"\\1\\x\\2\\0", false, {}},
        {"\\1\\\\2\\0", false, {}},
        {"\\1\\1\\2\\99999", false, {}},
    };
    for (auto &c : cases) {
        // Zeroed so that the stored numbers are only compared for rows that must parse.
        ULONG n[4] = {};
        EXPECT_EQ(TVEXUSB_ParsePipeName(c.name, n), c.ok) << c.name;
        for (int i = 0; c.ok && i < 4; ++i) {
            EXPECT_EQ(n[i], c.n[i]) << c.name;
        }
    }
}

TEST(IsoStartFrame, BehindTheStoredFrameOrFallenBehind)
{
    // Behind the stored start frame: N frames after it.
    EXPECT_EQ(TVEXUSB_IsoStartFrame(1000, 990, 8, 3), 1008u);
    // Fallen behind: N x transfers in flight after the current frame.
    EXPECT_EQ(TVEXUSB_IsoStartFrame(1000, 1010, 8, 3), 1034u);
    // Stored frame 0 is behind current frame 50, so the start is 50 + 8 × 1 = 58.
    EXPECT_EQ(TVEXUSB_IsoStartFrame(0, 50, 8, 1), 58u);
}

// Time-outs are in 100-ns units, and 500000 is the 50 ms floor.
TEST(Timeouts, ShortTimeOutsAreRaisedTo50Ms)
{
    // Zero means no time-out, so it is not raised.
    EXPECT_EQ(TVEXUSB_EffectiveTimeout(0), 0);
    EXPECT_EQ(TVEXUSB_EffectiveTimeout(10000), 500000); // 1 ms -> 50 ms
    EXPECT_EQ(TVEXUSB_EffectiveTimeout(499999), 500000);
    EXPECT_EQ(TVEXUSB_EffectiveTimeout(600000), 600000);
}

} // namespace
