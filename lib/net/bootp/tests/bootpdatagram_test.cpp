// BOOTP datagrams and the boot-loader vendor area, well-formed and damaged.
#include "lib/net/bootp/bootpdatagram.h"

#include <gtest/gtest.h>

namespace {

CBootpVendorArea::BootLoaderFields fields()
{
    // Each field gets a value that differs from its default, so the round trip shows that it was
    // read from its own place.
    CBootpVendorArea::BootLoaderFields f;
    f.subOption5 = 0x1234;
    f.version[0] = 2;
    f.version[1] = 7;
    f.version[2] = 1;
    f.flags = 0x06;
    f.identification = QStringLiteral("CP0123ABCD");
    f.seaVersion = 0x0102;
    const quint8 build[8] = {4, 2, 0, 17, 3, 0, 0, 0};
    // The first five build bytes are what buildText() prints, as "4.2.0.17.3".
    std::copy(build, build + 8, f.build);
    return f;
}

CBootpDatagram request()
{
    CBootpDatagram d;
    d.setOp(CBootpDatagram::Request);
    d.setXid(0xCAFEF00D);
    d.setChaddr(QByteArray("\x00\x11\x22\x33\x44\x55", 6));
    d.setFile(QStringLiteral("KR240board"));
    d.vendorArea().setBootLoaderFields(fields());
    return d;
}

// A vendor area with the given option 43 data after the cookie.
CBootpVendorArea areaWith(const QByteArray &option43)
{
    // The area is written with the writers and then parsed from its raw 64 bytes, so check() sees
    // only what parse() reads back.
    CBootpVendorArea area;
    area.clear();
    area.addOption(43, option43);
    area.addEnd();
    const QByteArray raw = area.raw();
    CBootpVendorArea parsed;
    parsed.parse(reinterpret_cast<const unsigned char *>(raw.constData()), 64);
    return parsed;
}

QByteArray subOptions(bool withUnknown, bool dropSea)
{
    // Each sub-option is a code followed by fixed-size data without a length byte. The offsets are
    // marker 0-1, code 7 at 9 with its flags byte at 10, and code 11 at 44 with its data at 45-52.
    // The sequence ends with code 12 and 0xff, 55 bytes in all.
    QByteArray o("KR");
    o += QByteArray("\x05\x12\x34", 3);
    o += QByteArray("\x06\x02\x07\x01", 4);
    o += QByteArray("\x07\x06", 2);
    o += char(8) + QByteArray("CP0123ABCD").leftJustified(16, '\0');
    if (!dropSea)
        o += QByteArray("\x09\x01\x02", 3);
    o += char(10) + QByteArray(12, '\0');
    if (withUnknown)
        o += QByteArray("\x0d\x00", 2);
    o += char(11) + QByteArray("\x04\x02\x00\x11\x03\x00\x00\x00", 8);
    o += QByteArray("\x0c\xff", 2);
    return o;
}

} // namespace

TEST(BootpDatagram, RequestOfABootLoaderRoundTripsAndChecksOut)
{
    const QByteArray bytes = request().toByteArray();
    ASSERT_EQ(bytes.size(), 300);
    const CBootpDatagram d(bytes);
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.op(), CBootpDatagram::Request);
    EXPECT_EQ(d.xid(), 0xCAFEF00Du);
    EXPECT_EQ(d.file(), QStringLiteral("KR240board"));
    EXPECT_EQ(d.chaddr().left(6), QByteArray("\x00\x11\x22\x33\x44\x55", 6));
    const CBootpVendorArea &v = d.vendorArea();
    EXPECT_TRUE(v.check());
    EXPECT_EQ(v.identification(), QStringLiteral("CP0123ABCD"));
    EXPECT_EQ(v.subOption5(), 0x1234);
    EXPECT_EQ(v.bootLoaderVersion(), QByteArray("\x02\x07\x01", 3));
    EXPECT_EQ(v.flags(), 0x06);
    EXPECT_EQ(v.seaVersion(), 0x0102);
    EXPECT_EQ(v.buildText(), QStringLiteral("4.2.0.17.3"));
}

TEST(BootpDatagram, DamagedDatagramsAreRefused)
{
    QByteArray bytes = request().toByteArray();
    // One byte too many and one byte too few are both refused.
    EXPECT_FALSE(CBootpDatagram(bytes + '\0').isValid()) << "301 bytes";
    EXPECT_FALSE(CBootpDatagram(bytes.left(299)).isValid());
    QByteArray htype = bytes;
    htype[1] = 6;
    EXPECT_FALSE(CBootpDatagram(htype).isValid()) << "not Ethernet";
    QByteArray op = bytes;
    op[0] = 3;
    EXPECT_FALSE(CBootpDatagram(op).isValid());
    EXPECT_FALSE(CBootpDatagram(QByteArray()).isValid());
}

TEST(BootpDatagram, VendorAreaChecks)
{
    struct Case {
        const char *what;
        QByteArray option43;
        bool ok;
    } cases[] = {
        {"all eight", subOptions(false, false), true},
        {"other marker", QByteArray("XX") + subOptions(false, false).mid(2), false},
        {"seven of eight", subOptions(false, true), false},
        {"unknown code", subOptions(true, false), false},
        {"cut inside a sub-option", subOptions(false, false).left(20), false},
        {"marker only", QByteArray("KR"), false},
    };
    // Cutting at 20 bytes ends the data inside sub-option 8, and "marker only" has none of the
    // eight.
    for (const Case &c : cases)
        EXPECT_EQ(areaWith(c.option43).check(), c.ok) << c.what;

    QByteArray zeroFlags = subOptions(false, false);
    zeroFlags[10] = 0; // "KR", sub-options 5 and 6, code 7
    EXPECT_FALSE(areaWith(zeroFlags).check()) << "flags 0";

    // An option whose length runs past the area is not believed.
    CBootpVendorArea bogus;
    // After the four leading bytes, option 43 claims 200 bytes, but only two follow within the
    // eight bytes parsed.
    const unsigned char raw[8] = {99, 130, 83, 99, 43, 200, 'K', 'R'};
    bogus.parse(raw, 8);
    EXPECT_FALSE(bogus.findOption(43, nullptr));
    EXPECT_FALSE(bogus.check());

    QByteArray unknownBuild = subOptions(false, false);
    unknownBuild[45] = char(0xFF); // first byte of sub-option 11
    EXPECT_EQ(areaWith(unknownBuild).buildText(), QStringLiteral("?"));
}

TEST(BootpDatagram, OptionsThatDoNotFitAreRefused)
{
    CBootpVendorArea area;
    area.clear();
    // The cookie uses 4 bytes, and this option adds 2 + 4, so usedLength becomes 10. Another 60
    // data bytes would need 62 more, giving 72 > 64.
    EXPECT_TRUE(area.addOption(1, QByteArray(4, 'x')));
    EXPECT_FALSE(area.addOption(43, QByteArray(60, 'x')));
    EXPECT_EQ(area.usedLength(), 10);
    // 10 + 2 + 52 fills the area exactly, so the one-byte end code no longer fits.
    EXPECT_TRUE(area.addOption(43, QByteArray(52, 'x')));
    EXPECT_FALSE(area.addEnd());
}
