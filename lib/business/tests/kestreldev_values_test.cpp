// Router device values without a network: version gates, timings from the
// host interface, boot-loader facts and the finder's list keeping.
#include "lib/business/kestreldev.h"
#include "lib/business/kestreldevfinder.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

class KestrelDevValues : public kestrel_test::TempRootTest
{
};

// The third constructor argument picks the kind of device: true gives an operational router, false
// a boot loader, as the other tests here use it.
TEST_F(KestrelDevValues, VersionGatesRefuseWithoutChangingAnything)
{
    CKestrelDev dev(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
    QSignalSpy states(&dev, &CKestrelDev::stateChanged);
    // Before any INFO value is set, an operational device reports TP version 1.0.0, and both list
    // requests are refused at that version.
    EXPECT_EQ(dev.tpVersion(), QStringLiteral("1.0.0"));
    EXPECT_FALSE(dev.listConfigs()) << "no TP version: 1.0.0";
    EXPECT_FALSE(dev.listLanguages());
    // A version made only of a major part, "4", is refused as well.
    dev.setInfoValue(QStringLiteral("_tpversion"), QStringLiteral("4"));
    EXPECT_FALSE(dev.listConfigs()) << "no second part";
    // A refused request leaves the device idle and emits no stateChanged signal.
    EXPECT_EQ(dev.state(), CKestrelDev::StateIdle);
    EXPECT_EQ(states.count(), 0);
    CKestrelDev bootLoader(QStringLiteral("Kestrel"), QStringLiteral("CP2"), false);
    // A boot loader has no TP version and reports "?" instead.
    EXPECT_EQ(bootLoader.tpVersion(), QStringLiteral("?"));
    EXPECT_TRUE(bootLoader.isAuthenticated()) << "a boot loader asks for no password";
    EXPECT_FALSE(dev.isAuthenticated());
}

TEST_F(KestrelDevValues, TimingsFollowTheHostInterface)
{
    CKestrelDev dev(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
    CIpInterface dhcp(7);
    dhcp.setDhcp(true, CIpAddress(QStringLiteral("192.0.2.254")));
    dev.setInterface(dhcp);
    // With a DHCP host interface the allowance is 90000, and the minimum wait equals it. The
    // upgrade total of 240000 is the fixed-address total of 150000 plus that 90000.
    EXPECT_EQ(dev.dhcpAllowance(), 90000);
    EXPECT_EQ(dev.minimumWait(), 90000);
    EXPECT_EQ(dev.upgradeTotal(), 240000);
    CIpInterface fixed(8);
    fixed.addAddress(CIpAddress(QStringLiteral("192.0.2.1/24")));
    dev.setInterface(fixed);
    // A fixed address needs no DHCP allowance, which drops the minimum wait to 20000 and the
    // upgrade total to 150000.
    EXPECT_EQ(dev.dhcpAllowance(), 0);
    EXPECT_EQ(dev.minimumWait(), 20000);
    EXPECT_EQ(dev.upgradeTotal(), 150000);
    // setInterface replaces the earlier interface, so the device now holds the one with index 8.
    EXPECT_EQ(dev.hostInterface().index(), 8u);
}

TEST_F(KestrelDevValues, CopiesCarryIdentityButNoRunningState)
{
    CKestrelDev dev(QStringLiteral("Kestrel KR240"), QStringLiteral("CP0123ABCD"), true);
    dev.setMdapVersion(12);
    dev.setInfoValue(QStringLiteral("serial"), QStringLiteral("42"));
    // The copy keeps the id, the name, the info values and the MDAP version checked below.
    CKestrelDev copy(dev);
    EXPECT_EQ(copy.id(), QStringLiteral("CP0123ABCD"));
    // The id also becomes the Qt object name.
    EXPECT_EQ(copy.objectName(), QStringLiteral("CP0123ABCD"));
    EXPECT_EQ(copy.deviceName(), QStringLiteral("Kestrel KR240"));
    // Info keys ignore letter case: the value stored under "serial" is read back under "SERIAL".
    EXPECT_EQ(copy.infoValue(QStringLiteral("SERIAL")), QStringLiteral("42"));
    EXPECT_EQ(copy.mdapVersion(), 12);
    EXPECT_TRUE(copy.infoValue(QStringLiteral("missing")).isEmpty());
    // Reading a missing key gives empty text but leaves the key present, so hasInfoValue turns
    // true afterwards.
    EXPECT_TRUE(copy.hasInfoValue(QStringLiteral("missing"))) << "reading a key stores it";
}

TEST_F(KestrelDevValues, BootLoaderFactsBecomeInfoKeys)
{
    CBootLoaderDevice b;
    b.boardName = QStringLiteral("KR240");
    b.build = QStringLiteral("4.2.0.17.3");
    b.seaVersion = 0x1a2;
    b.version[0] = 2;
    b.version[1] = 7;
    b.version[2] = 1;
    b.flags = 0x45;
    CKestrelDev dev(QStringLiteral("Kestrel"), QStringLiteral("CP1"), false);
    // Each fact becomes an info key. The SEA version is written in hex with "0x". The three
    // version parts are joined with dots as 2.7.1. The flags are written in decimal, so 0x45
    // becomes 69.
    dev.setBootLoaderInfo(b);
    EXPECT_EQ(dev.infoValue(QStringLiteral("_BOARD_NAME")), QStringLiteral("KR240"));
    EXPECT_EQ(dev.infoValue(QStringLiteral("_VERSION_SEA")), QStringLiteral("0x1a2"));
    EXPECT_EQ(dev.infoValue(QStringLiteral("_VERSION_BOOTLOADER")), QStringLiteral("2.7.1"));
    EXPECT_EQ(dev.infoValue(QStringLiteral("_BOOTL_FLAGS")), QStringLiteral("69"));
    // For these flags three single-flag keys read "1". The flashing-failed key is never written,
    // so it is absent rather than "0".
    EXPECT_EQ(dev.infoValue(QStringLiteral("_BOOTL_REQUEST_CLI")), QStringLiteral("1"));
    EXPECT_EQ(dev.infoValue(QStringLiteral("_BOOTL_NO_OPER_SOFTWARE")), QStringLiteral("1"));
    EXPECT_EQ(dev.infoValue(QStringLiteral("_BOOTL_REQUEST_BUTTON")), QStringLiteral("1"));
    EXPECT_FALSE(dev.hasInfoValue(QStringLiteral("_BOOTL_FLASHING_FAILED")));
}

TEST_F(KestrelDevValues, FinderKeepsOneEntryPerDeviceAndReportsChanges)
{
    CKestrelDevFinder finder;
    QSignalSpy found(&finder, &CKestrelDevFinder::deviceFound);
    QSignalSpy died(&finder, &CKestrelDevFinder::deviceDied);
    CKestrelDev dev(QStringLiteral("Kestrel"), QStringLiteral("CP1"), true);
    // The same device reported twice within one window gives a single deviceFound.
    finder.updateDevice(dev);
    finder.updateDevice(dev);
    EXPECT_EQ(found.count(), 1) << "two answers in one window: one device";
    CKestrelDev loggedIn(QStringLiteral("Kestrel"), QStringLiteral("CP1"), false); // authenticated, not operational
    // Same id but a different kind counts as a change: the old entry is reported as died, the new
    // one as found, and only one entry per id remains.
    EXPECT_TRUE(finder.isChanged(loggedIn));
    finder.updateDevice(loggedIn);
    EXPECT_EQ(died.count(), 1);
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(finder.devices().size(), 1);

    CBootLoaderDevice anonymous;
    // Even a default-made boot loader record becomes a listed device, under the id the loop below
    // looks for.
    finder.slotBootLoaderFoundDevice(anonymous);
    ASSERT_EQ(found.count(), 3);
    EXPECT_EQ(finder.devices().size(), 2);
    bool listed = false;
    for (const CKestrelDev *d : finder.devices())
        listed |= d->id() == QStringLiteral("<?????}");
    EXPECT_TRUE(listed);

    // Once an id filter is set, a device whose id does not pass it is neither listed nor
    // announced.
    finder.setAntIdFilter(QStringLiteral("CP9"));
    finder.updateDevice(CKestrelDev(QStringLiteral("Kestrel"), QStringLiteral("XX7"), true));
    EXPECT_EQ(found.count(), 3) << "filtered out";
}
