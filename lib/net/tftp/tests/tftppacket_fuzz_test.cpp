// Mutations of TFTP packets: the reader takes any bytes without reading past
// them, and what it accepts keeps its promises.
#include "lib/net/tftp/tftppacket.h"

#include "tests/support/mutate.h"

#include <gtest/gtest.h>

TEST(TftpPacketFuzz, AnyBytesParseSafely)
{
    // A fixed seed gives the same sequence of mutations on every run, so a failure can be
    // reproduced.
    kestrel_test::Mutator mutate(20261217);
    mutate.setMaxRun(6);
    CTftpPacket seeds[4];
    seeds[0].setReadRequest(QStringLiteral("kestrel-fw.bin"), QStringLiteral("octet"), 1024);
    seeds[1].setData(7, QByteArray(512, 'd'));
    seeds[2].setAck(9);
    seeds[3].setOack(1024);
    // The loop cycles through the four seeds. Whatever opcode a mutated copy parses as, it must
    // meet that opcode's rules.
    for (int i = 0; i < 20000; ++i) {
        const QByteArray bytes = mutate(seeds[i % 4].bytes());
        const CTftpPacket p(bytes);
        if (p.opcode() == CTftpPacket::Rrq) {
            EXPECT_FALSE(p.fileName().isEmpty());
            EXPECT_FALSE(p.mode().isEmpty());
            EXPECT_FALSE(p.fileName().contains(QChar(0)));
            EXPECT_GT(p.blockSize(), 0);
            // Without an option name the parser never set a size, so the size must still be the
            // default.
            if (p.blockSizeOptionName().isEmpty()) {
                EXPECT_EQ(p.blockSize(), CTftpPacket::defaultBlockSize);
            }
        }
        if (p.opcode() == CTftpPacket::Ack) {
            EXPECT_NE(p.blockNumber(), 65535);
        }
        if (p.opcode() == CTftpPacket::Data) {
            // DATA keeps every byte after the four-byte header, so a payload of any mutated length
            // passes through whole.
            EXPECT_EQ(p.dataSize(), bytes.size() - 4);
            EXPECT_EQ(p.data(), bytes.mid(4));
        }
        // Stops at the first failure, so a broken rule is reported once rather than thousands of
        // times.
        if (HasFailure())
            break;
    }
}
