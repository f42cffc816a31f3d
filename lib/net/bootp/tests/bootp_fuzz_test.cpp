// Mutations of a boot loader's BOOTP request, above all of its vendor area:
// the reader never reads past the 300 bytes, and a damaged area does not
// check out unless it still holds all eight sub-options.
#include "lib/net/bootp/bootpdatagram.h"

#include "tests/support/mutate.h"

#include <gtest/gtest.h>

TEST(BootpFuzz, DamagedRequestsParseSafely)
{
    CBootpDatagram seed;
    seed.setOp(CBootpDatagram::Request);
    CBootpVendorArea::BootLoaderFields f;
    f.identification = QStringLiteral("CP0123ABCD");
    seed.vendorArea().setBootLoaderFields(f);
    const QByteArray good = seed.toByteArray();
    // Bytes overwritten in place, mostly in the vendor area, now and then anywhere.
    kestrel_test::Mutator vendorArea(4711), anywhere(4712);
    vendorArea.setEdits(kestrel_test::Mutator::OverwriteByte).setMaxEdits(6).setWindow(236, 300);
    anywhere.setEdits(kestrel_test::Mutator::OverwriteByte).setMaxEdits(6);
    for (int i = 0; i < 20000; ++i) {
        const QByteArray bytes = i % 8 == 0 ? anywhere(vendorArea(good)) : vendorArea(good);
        ASSERT_EQ(bytes.size(), good.size());
        const CBootpDatagram d(bytes);
        if (!d.isValid())
            continue;
        EXPECT_TRUE(d.op() == CBootpDatagram::Request || d.op() == CBootpDatagram::Reply);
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

TEST(BootpFuzz, AnyOtherSizeIsInvalid)
{
    CBootpDatagram seed;
    seed.setOp(CBootpDatagram::Request);
    const QByteArray good = seed.toByteArray();
    kestrel_test::Mutator resize(815);
    resize.setEdits(kestrel_test::Mutator::InsertToken | kestrel_test::Mutator::DeleteRun | kestrel_test::Mutator::Truncate);
    for (int i = 0; i < 5000; ++i) {
        const QByteArray bytes = resize(good);
        if (bytes.size() != CBootpDatagram::size) {
            EXPECT_FALSE(CBootpDatagram(bytes).isValid()) << bytes.size();
        }
    }
}
