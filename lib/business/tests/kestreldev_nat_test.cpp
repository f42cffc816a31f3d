// What the NAT manager reads of a router: credentials, equality, the build
// and board texts, newer sightings, and the address to reach it by from this PC.
#include "lib/business/kestreldev.h"
#include "lib/business/kestreldevfinder.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

// Checks CKestrelDev and CKestrelDevFinder without a network. addresses() turns texts into a
// CIpAddressList and hostOn() builds a host interface with one address; the tests pass these to
// setAddresses and setInterface to drive localAddressText. The tests cover which device address is
// chosen and cached, how updateFrom treats a sighting that still needs information, equality and
// needsInfo, how buildText shows a variant, and the finder's id filter.
class KestrelDevNat : public kestrel_test::TempRootTest
{
protected:
    static CIpAddressList addresses(const QStringList &texts)
    {
        CIpAddressList list;
        for (const QString &t : texts)
            list.append(CIpAddress(t));
        return list;
    }
    static CIpInterface hostOn(const QString &address)
    {
        CIpInterface host(3);
        host.addAddress(CIpAddress(address));
        return host;
    }
};

TEST_F(KestrelDevNat, LocalAddressIsTheOneOnTheHostsNetworkAndStaysCached)
{
    CKestrelDev dev(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
    dev.setAddresses(addresses({QStringLiteral("192.168.1.254/24"), QStringLiteral("10.0.0.138/8")}));
    dev.setInterface(hostOn(QStringLiteral("10.0.0.1/8")));
    EXPECT_EQ(dev.localAddressText(), QStringLiteral("10.0.0.138"));
    dev.setInterface(hostOn(QStringLiteral("192.168.1.1/24")));
    EXPECT_EQ(dev.localAddressText(), QStringLiteral("10.0.0.138")) << "cached";

    CKestrelDev elsewhere(QStringLiteral("Kestrel"), QStringLiteral("CP2"), true);
    elsewhere.setAddresses(addresses({QStringLiteral("198.51.100.1/24"), QStringLiteral("203.0.113.1/24")}));
    elsewhere.setInterface(hostOn(QStringLiteral("192.0.2.1/24")));
    EXPECT_EQ(elsewhere.localAddressText(), QStringLiteral("198.51.100.1")) << "no shared network: the first";

    CKestrelDev none(QStringLiteral("Kestrel"), QStringLiteral("CP3"), true);
    EXPECT_TRUE(none.localAddressText().isEmpty());
    none.setAddresses(addresses({QStringLiteral("192.0.2.9/24")}));
    EXPECT_EQ(none.localAddressText(), QStringLiteral("192.0.2.9")) << "an empty answer is not cached";
}

TEST_F(KestrelDevNat, UpdateFromANewerSightingForgetsTheOldAddress)
{
    CKestrelDev dev(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
    dev.setAddresses(addresses({QStringLiteral("192.0.2.10/24")}));
    dev.setInterface(hostOn(QStringLiteral("192.0.2.1/24")));
    ASSERT_EQ(dev.localAddressText(), QStringLiteral("192.0.2.10"));

    // The copy starts from dev, which was constructed as needing information; only its address and
    // build value change.
    CKestrelDev moved(dev);
    moved.setAddresses(addresses({QStringLiteral("192.0.2.20/24")}));
    moved.setInfoValue(QStringLiteral("_BUILD"), QStringLiteral("4.2.1.7"));
    EXPECT_TRUE(moved.needsInfo()) << "no INFO reply parsed yet";
    // A sighting whose needsInfo is true is skipped as a whole, so dev keeps both its cached
    // address and its empty build value.
    dev.updateFrom(moved);
    EXPECT_EQ(dev.localAddressText(), QStringLiteral("192.0.2.10")) << "a sighting that needs info gives nothing";
    EXPECT_TRUE(dev.buildText(false).isEmpty());

    // A sighting with its information (here a boot loader's, which never
    // needs more): the device is reached at its new address.
    CKestrelDev seen(QStringLiteral("Kestrel"), QStringLiteral("CP1"), false);
    seen.setAddresses(addresses({QStringLiteral("192.0.2.30/24")}));
    seen.setInfoValue(QStringLiteral("_BUILD"), QStringLiteral("4.2.1.8"));
    dev.updateFrom(seen);
    EXPECT_EQ(dev.localAddressText(), QStringLiteral("192.0.2.30"));
    EXPECT_EQ(dev.buildText(false), QStringLiteral("4.2.1.8"));
}

TEST_F(KestrelDevNat, EqualityNeedsNameAndIdAndABootLoaderNeverNeedsInfo)
{
    const CKestrelDev a(QStringLiteral("Kestrel A"), QStringLiteral("CP1"), true);
    const CKestrelDev b(QStringLiteral("Kestrel B"), QStringLiteral("CP1"), true);
    const CKestrelDev a2(QStringLiteral("Kestrel A"), QStringLiteral("CP1"), false);
    // Equality compares name and id and ignores the third constructor argument: different names
    // are unequal, while a different flag still compares equal.
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a2);
    EXPECT_FALSE(a2.needsInfo());
    EXPECT_TRUE(a.needsInfo());
    EXPECT_TRUE(a.userId().isEmpty());
    EXPECT_TRUE(a.password().isEmpty());
    // Index 0 with no addresses and index -1 both give an invalid address.
    EXPECT_FALSE(a.ipAddress(0).isValid());
    EXPECT_FALSE(a.ipAddress(-1).isValid());
}

TEST_F(KestrelDevNat, BuildTextShowsOnlyARealVariant)
{
    struct Case {
        const char *variant;
        bool withVariant;
        const char *expected;
    };
    // Variants AA, -- and the empty text count as no variant. B1 is appended in parentheses, but
    // only when buildText is asked for the variant.
    const Case cases[] = {
        {"AA", true, "4.2.1.7"},     {"--", true, "4.2.1.7"}, {"", true, "4.2.1.7"},
        {"B1", true, "4.2.1.7 (B1)"}, {"B1", false, "4.2.1.7"},
    };
    for (const Case &c : cases) {
        CKestrelDev dev(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
        dev.setInfoValue(QStringLiteral("_BUILD"), QStringLiteral("4.2.1.7"));
        dev.setInfoValue(QStringLiteral("_BUILDVARIANT"), QLatin1String(c.variant));
        dev.setInfoValue(QStringLiteral("_board_name"), QStringLiteral("KR240"));
        EXPECT_EQ(dev.buildText(c.withVariant), QLatin1String(c.expected)) << c.variant;
        EXPECT_EQ(dev.boardName(), QStringLiteral("KR240"));
    }
}

TEST_F(KestrelDevNat, FinderFilterKeepsOnlyMatchingIds)
{
    CKestrelDevFinder finder;
    finder.setFilter(QStringLiteral("ABC"));
    QStringList found;
    QObject::connect(&finder, &CKestrelDevFinder::deviceFound,
                     [&](const CKestrelDev &d) { found << d.id(); });
    // Only the id containing ABC in upper case passes. CP0abc2 is rejected, so the lower-case form
    // does not match, and CP0XYZ3 lacks the text.
    finder.updateDevice(CKestrelDev(QStringLiteral("K"), QStringLiteral("CP0ABC1"), true));
    finder.updateDevice(CKestrelDev(QStringLiteral("K"), QStringLiteral("CP0abc2"), true));
    finder.updateDevice(CKestrelDev(QStringLiteral("K"), QStringLiteral("CP0XYZ3"), true));
    EXPECT_EQ(found, QStringList{QStringLiteral("CP0ABC1")});
}

} // namespace
