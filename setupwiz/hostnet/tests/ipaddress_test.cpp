// The PC's network model: address texts with and without validation, masks,
// address arithmetic, address lists and adapters.
#include <gtest/gtest.h>

#include "setupwiz/hostnet/adapterinfo.h"
#include "setupwiz/hostnet/ipaddress.h"

using namespace setupwiz;

namespace {

// Which step of Parse rejected the input, told apart by the type of exception caught.
enum Outcome { Ok, BadAddress, BadMask, NetworkAddress };

struct AddressCase
{
    const char *name;
    std::string address;
    std::string mask; // "-": no SetMask
    bool validate;
    bool allowZero;
    Outcome outcome;
    std::string formatted; // Format(true) after success
};

// SetMask runs only after SetAddress succeeds, so a bad address is reported as BadAddress even
// when its mask is bad too. Any other exception type propagates and fails the test.
Outcome Parse(const AddressCase &c, CIpAddress &address)
{
    try {
        address.SetAddress(c.address, c.validate, c.allowZero);
        if (c.mask != "-")
            address.SetMask(c.mask, c.validate);
    } catch (const CInvalidIPAddressException &) {
        return BadAddress;
    } catch (const CInvalidSubnetMaskException &) {
        return BadMask;
    } catch (const CInvalidIPAddressSubnetMaskException &) {
        return NetworkAddress;
    }
    return Ok;
}

class AddressTable : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressTable, ParsesAndValidates)
{
    const AddressCase &c = GetParam();
    CIpAddress address;
    EXPECT_EQ(Parse(c, address), c.outcome);
    // After a mask failure the address was already set, so IsValid is checked only for address
    // failures.
    if (c.outcome == Ok) {
        EXPECT_TRUE(address.IsValid());
        EXPECT_EQ(address.Format(true), c.formatted);
    } else if (c.outcome == BadAddress) {
        EXPECT_FALSE(address.IsValid()) << "a new address that failed stays not valid";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AddressTable,
    ::testing::Values(
        AddressCase{"WithPrefix", "192.0.2.1/24", "-", false, false, Ok, "192.0.2.1/24"},
        AddressCase{"ClassDefault", "192.0.2.1", "-", false, false, Ok, "192.0.2.1/24"},
        AddressCase{"OneNumberIsLastOctet", "10", "-", false, false, Ok, "0.0.0.10/32"},
        AddressCase{"TwoNumbers", "10.1", "-", false, false, Ok, "10.0.0.1/8"},
        AddressCase{"LeadingDot", ".1.2.3", "-", false, false, BadAddress, ""},
        AddressCase{"OctetAbove255", "198.51.300.7", "-", false, false, BadAddress, ""},
        AddressCase{"LastOctetAbove255", "198.51.100.256", "-", false, false, BadAddress, ""},
        AddressCase{"Loopback", "127.0.0.1", "-", true, false, BadAddress, ""},
        AddressCase{"Multicast", "224.0.0.1", "-", true, false, BadAddress, ""},
        AddressCase{"HostZero", "192.0.2.0", "-", true, false, BadAddress, ""},
        AddressCase{"HostBroadcast", "192.0.2.255", "-", true, false, BadAddress, ""},
        AddressCase{"ZeroWithoutAllow", "0.0.0.0", "-", true, false, BadAddress, ""},
        AddressCase{"ZeroAllowed", "0.0.0.0", "-", true, true, Ok, "0.0.0.0/32"},
        AddressCase{"NonContiguousValidated", "10.0.0.1", "255.0.255.0", true, false, BadMask, ""},
        AddressCase{"NonContiguousPlain", "10.0.0.1", "255.0.255.0", false, false, Ok, "10.0.0.1/32"},
        AddressCase{"Prefix30", "203.0.113.1", "255.255.255.252", true, false, Ok, "203.0.113.1/30"},
        AddressCase{"Prefix31", "203.0.113.1", "255.255.255.254", true, false, BadMask, ""},
        AddressCase{"EmptyMaskIsClass", "172.16.0.1", "", true, false, Ok, "172.16.0.1/16"},
        AddressCase{"NetworkOfItsMask", "192.0.2.0", "255.255.255.0", false, false, Ok, "192.0.2.0/24"},
        AddressCase{"NetworkOfItsMaskValidated", "198.51.100.128", "255.255.255.128", true, false,
                    NetworkAddress, ""}),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

// A rejected SetAddress still stores the parsed value but leaves IsValid as it was, and an empty
// text is ignored entirely.
TEST(IpAddress, FailedValidationKeepsTheValueButNotTheFlag)
{
    CIpAddress address("198.51.100.7");
    ASSERT_TRUE(address.IsValid());
    EXPECT_THROW(address.SetAddress("127.0.0.1", true), CInvalidIPAddressException);
    EXPECT_EQ(address.GetAddress(), CIpAddress::ParseAddress("127.0.0.1"));
    EXPECT_TRUE(address.IsValid()) << "the flag keeps its earlier value";
    address.SetAddress("", true);
    EXPECT_EQ(address.GetAddressString(), "127.0.0.1") << "an empty text changes nothing";
}

TEST(IpAddress, NetworkOrderAndArithmetic)
{
    const CIpAddress address("198.51.100.77/26");
    EXPECT_EQ(address.GetAddress() & 0xffu, 198u) << "the first octet is the lowest byte";
    EXPECT_EQ(address.GetMaskString(), "255.255.255.192");
    EXPECT_EQ(address.GetNetworkAddress().Format(false), "198.51.100.64");
    EXPECT_EQ(address.GetFirstHostAddress().Format(false), "198.51.100.65");
    EXPECT_EQ(address.GetLastHostAddress().Format(false), "198.51.100.126");

    // The mask string falls back to the class mask, but the network address uses the stored prefix
    // of 0.
    const CIpAddress classDefault("198.51.100.77");
    EXPECT_EQ(classDefault.GetMaskString(), "255.255.255.0");
    EXPECT_EQ(classDefault.GetNetworkAddress().Format(false), "0.0.0.0") << "stored prefix 0 masks everything";

    EXPECT_EQ(CIpAddress::MaskToPrefixLength(""), 0);
    EXPECT_EQ(CIpAddress::MaskToPrefixLength("0.0.0.0"), 0);
    EXPECT_EQ(CIpAddress::MaskToPrefixLength("255.255.255.255"), 32);
    EXPECT_THROW(CIpAddress::MaskToPrefixLength("255.255.0.255"), CInvalidSubnetMaskException);
    EXPECT_EQ(CIpAddress::PrefixLengthToMask(0), "0.0.0.0");
    // 20 bits are 8 + 8 + 4, and the third octet's 11110000 is 240. Lengths above 32 saturate to
    // all ones.
    EXPECT_EQ(CIpAddress::PrefixLengthToMask(20), "255.255.240.0");
    EXPECT_EQ(CIpAddress::PrefixLengthToMask(99), "255.255.255.255");

    struct ClassCase { const char *text; int prefix; };
    // These rows are class boundaries: a first octet of 0, 127 or 224 gives 32, 126 gives 8, 191
    // gives 16 and 223 gives 24.
    for (const ClassCase &c : {ClassCase{"0.1.2.3", 32}, ClassCase{"126.0.0.1", 8}, ClassCase{"127.0.0.1", 32},
                               ClassCase{"191.0.0.1", 16}, ClassCase{"223.0.0.1", 24}, ClassCase{"224.0.0.1", 32}})
        EXPECT_EQ(CIpAddress(c.text).GetClassPrefixLength(), c.prefix) << c.text;

    // IsEqual with true treats /24 and /25 as equal, while operator== tells them apart. An address
    // built from text equals one built from its parsed number.
    EXPECT_TRUE(CIpAddress("192.0.2.1/24").IsEqual(CIpAddress("192.0.2.1/25"), true));
    EXPECT_NE(CIpAddress("192.0.2.1/24"), CIpAddress("192.0.2.1/25"));
    EXPECT_EQ(CIpAddress("192.0.2.1"), CIpAddress(CIpAddress::ParseAddress("192.0.2.1")));
}

TEST(IpAddressList, SplitsFormatsAndRemoves)
{
    // Comma, semicolon and blank all separate pieces, and the empty piece between ";;" is skipped.
    // ToString drops prefixes, while Format(sep, true) shows them, using the class prefix where
    // none was given.
    CIpAddressList list("192.0.2.1, 198.51.100.2;;203.0.113.3/25");
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.ToString(), "192.0.2.1; 198.51.100.2; 203.0.113.3");
    EXPECT_EQ(list.Format(",", true), "192.0.2.1/24,198.51.100.2/24,203.0.113.3/25");
    EXPECT_EQ(list.FormatMasks(" "), "255.255.255.0 255.255.255.0 255.255.255.128");
    EXPECT_EQ(list.MasksToStrings().back(), "255.255.255.128");
    EXPECT_EQ(CIpAddressList("").GetCount(), 0);
    EXPECT_EQ(CIpAddressList("192.0.2.1").GetCount(), 1);
    EXPECT_EQ(CIpAddressList("192.0.2.1 192.0.2.900").GetCount(), 1) << "a bad piece is left out";

    // An index out of range gives an invalid address instead of throwing.
    EXPECT_FALSE(list.GetAt(3).IsValid()) << "past the end";
    EXPECT_FALSE(list.GetAt(-1).IsValid());

    list.Add(CIpAddress("192.0.2.1"));
    EXPECT_EQ(list.Remove(CIpAddress("192.0.2.1")), 3);
    EXPECT_EQ(list.ToString(), "198.51.100.2; 203.0.113.3");
    EXPECT_EQ(list.Remove(CIpAddress("192.0.2.9")), -1);

    CIpAddressList front(std::vector<std::string>{"192.0.2.5", "192.0.2.6"});
    // The added items end up ahead of the old ones in reverse order: 5, 6 becomes 6, 5.
    list.AddFirst(front);
    EXPECT_EQ(list.ToString(), "192.0.2.6; 192.0.2.5; 198.51.100.2; 203.0.113.3");
    EXPECT_EQ(CIpAddressList(CIpAddress()).GetCount(), 0);
}

TEST(AdapterInfo, EditsDumpsAndCompares)
{
    const unsigned char mac[6] = {0x00, 0x0a, 0xbc, 0x12, 0x34, 0xef};
    CAdapterInfo adapter(7, "eth1", "Test adapter", CMacAddress(mac));
    adapter.SetDhcp(true, CIpAddress("192.0.2.254"));
    // Position 5 is past the end and appends at index 0. Position 1 then equals the count and
    // appends, and position 0 replaces .10 with .12/25.
    adapter.SetAddress(CIpAddress("192.0.2.10/24"), 5);
    EXPECT_FALSE(adapter.IsDhcpEnabled()) << "an address makes the adapter static";
    EXPECT_EQ(adapter.GetAddresses().GetCount(), 1) << "a position past the end appends";
    adapter.SetAddress(CIpAddress("192.0.2.11/24"), 1);
    adapter.SetAddress(CIpAddress("192.0.2.12/25"), 0);
    EXPECT_EQ(adapter.GetAddresses().Format("; ", true), "192.0.2.12/25; 192.0.2.11/24");
    EXPECT_FALSE(adapter.GetAddress(2).IsValid());
    adapter.AddGateway(CIpAddress("192.0.2.1"));
    adapter.AddDnsServers(CIpAddressList("198.51.100.53 203.0.113.53"));

    CAdapterList list;
    // Add writes the ordinal back into the adapter passed in, which is why Dump shows Index 1. The
    // DHCP server is still dumped after DHCP was turned off.
    list.Add(adapter);
    EXPECT_EQ(adapter.GetOrdinal(), 1);
    EXPECT_EQ(adapter.Dump(),
              "Name:\t\teth1\r\nDesc:\t\tTest adapter\r\nId:\t\t7\r\nIndex:\t\t1\r\n"
              "MAC:\t\t00-0A-BC-12-34-EF\r\nCable:\t\tConnected\r\nDhcp:\t\tDisabled\r\n"
              "Dhcp Server:\t192.0.2.254\r\nAddresses:\t192.0.2.12/25; 192.0.2.11/24\r\n"
              "Gateways:\t192.0.2.1\r\nName Servers:\t198.51.100.53; 203.0.113.53\r\n\r\n");

    CAdapterInfo copy = adapter;
    EXPECT_EQ(copy, adapter);
    // Enabling DHCP clears the addresses and gateways, so the copy no longer equals the original.
    copy.SetDhcpEnabled(true);
    EXPECT_TRUE(copy.GetAddresses().IsEmpty());
    EXPECT_TRUE(copy.GetGateways().IsEmpty());
    EXPECT_NE(copy, adapter);

    CAdapterInfo empty(9, "eth2", "", CMacAddress());
    list.Add(empty);
    // FindByAddress matches the prefix as well and returns the same pointer as FindById.
    // RemoveUnaddressed then drops eth2, which has no address.
    EXPECT_EQ(list.FindByAddress(CIpAddress("192.0.2.11/24")), list.FindById(7));
    EXPECT_EQ(list.FindByAddress(CIpAddress("192.0.2.11/25")), nullptr) << "the prefix counts";
    list.RemoveUnaddressed();
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetFirst()->GetName(), "eth1");
    EXPECT_EQ(list.GetNext(), nullptr);
}

} // namespace
