// Mutations of TFTP packets: the reader takes any bytes without reading past
// them, and what it accepts keeps its promises.
#include "lib/net/tftp/tftppacket.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

TEST(TftpPacketFuzz, AnyBytesParseSafely)
{
    QRandomGenerator random(20261217);
    CTftpPacket seeds[4];
    seeds[0].setReadRequest(QStringLiteral("kestrel-fw.bin"), QStringLiteral("octet"), 1024);
    seeds[1].setData(7, QByteArray(512, 'd'));
    seeds[2].setAck(9);
    seeds[3].setOack(1024);
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes = seeds[i % 4].bytes();
        const int edits = 1 + random.bounded(4);
        for (int e = 0; e < edits; ++e) {
            const int at = random.bounded(bytes.size() + 1);
            switch (random.bounded(3)) {
            case 0: bytes.insert(at, char(random.bounded(256))); break;
            case 1: bytes.remove(at, 1 + random.bounded(6)); break;
            default: bytes = bytes.left(at); break;
            }
        }
        const CTftpPacket p(bytes);
        if (p.opcode() == CTftpPacket::Rrq) {
            EXPECT_FALSE(p.fileName().isEmpty());
            EXPECT_FALSE(p.mode().isEmpty());
            EXPECT_GT(p.blockSize(), 0);
        }
        if (p.opcode() == CTftpPacket::Ack) {
            EXPECT_NE(p.blockNumber(), 65535);
        }
        if (p.opcode() == CTftpPacket::Data) {
            EXPECT_EQ(p.dataSize(), bytes.size() - 4);
        }
    }
}
