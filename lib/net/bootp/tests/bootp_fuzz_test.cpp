// Mutations of a boot loader's BOOTP request, above all of its vendor area:
// the reader never reads past the 300 bytes, and a damaged area does not
// check out unless it still holds all eight sub-options.
#include "lib/net/bootp/bootpdatagram.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

TEST(BootpFuzz, DamagedRequestsParseSafely)
{
    CBootpDatagram seed;
    seed.setOp(CBootpDatagram::Request);
    CBootpVendorArea::BootLoaderFields f;
    f.identification = QStringLiteral("CP0123ABCD");
    seed.vendorArea().setBootLoaderFields(f);
    const QByteArray good = seed.toByteArray();
    QRandomGenerator random(4711);
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes = good;
        const int edits = 1 + random.bounded(6);
        for (int e = 0; e < edits; ++e) {
            const int at = 236 + random.bounded(64); // mostly the vendor area
            bytes[random.bounded(8) == 0 ? random.bounded(300) : at] = char(random.bounded(256));
        }
        const CBootpDatagram d(bytes);
        if (!d.isValid())
            continue;
        const CBootpVendorArea &v = d.vendorArea();
        if (v.check()) {
            EXPECT_EQ(v.subOptionsRead(), CBootpVendorArea::subOptionCount);
            EXPECT_EQ(v.subOption12(), 255);
        }
        EXPECT_LE(v.identification().size(), 16);
        QByteArray option;
        if (v.findOption(43, &option)) {
            EXPECT_LE(option.size(), 60);
        }
    }
}
