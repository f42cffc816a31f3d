// Reading and writing TFTP packets, malformed ones included.
#include "lib/net/tftp/tftppacket.h"

#include <gtest/gtest.h>

namespace {

// The explicit length matters because the literals contain zero bytes, which a C-string
// constructor would stop at.
QByteArray raw(const char *bytes, int n)
{
    return QByteArray(bytes, n);
}

// blockSize and hasOption are only checked when the expected opcode is not Invalid.
struct ParseCase {
    const char *what;
    QByteArray bytes;
    int opcode;
    int blockSize;
    bool hasOption;
};

} // namespace

TEST(TftpPacket, ParsesReadRequestsAndRefusesMalformedOnes)
{
    // Each string is a two-byte opcode followed by zero-terminated texts. Literals are split, as
    // in "BSIZE\0" "1024\0", so that a digit is not swallowed into the preceding octal escape. A
    // block size of 4 still parses but is reported as no option, and an unknown tsize option
    // before blksize is skipped.
    const ParseCase cases[] = {
        {"plain", raw("\0\1img.bin\0octet\0", 16), CTftpPacket::Rrq, 512, false},
        {"BSIZE", raw("\0\1img.bin\0octet\0BSIZE\0" "1024\0", 27), CTftpPacket::Rrq, 1024, true},
        {"bsize any case", raw("\0\1img.bin\0octet\0bSiZe\0" "8\0", 24), CTftpPacket::Rrq, 8, true},
        {"standard blksize after tsize", raw("\0\1i\0octet\0tsize\0" "0\0blksize\0" "8192\0", 31), CTftpPacket::Rrq, 8192,
         true},
        {"block size too small", raw("\0\1i\0octet\0BSIZE\0" "4\0", 18), CTftpPacket::Rrq, 4, false},
        {"block size zero", raw("\0\1i\0octet\0BSIZE\0" "0\0", 18), CTftpPacket::Invalid, 512, false},
        {"block size not a number", raw("\0\1i\0octet\0BSIZE\0x\0", 18), CTftpPacket::Invalid, 512, false},
        {"empty file name", raw("\0\1\0octet\0", 9), CTftpPacket::Invalid, 512, false},
        {"no mode", raw("\0\1img\0", 6), CTftpPacket::Invalid, 512, false},
        {"name without terminator", raw("\0\1img", 5), CTftpPacket::Invalid, 512, false},
        {"one byte", raw("\0", 1), CTftpPacket::Invalid, 512, false},
        {"unknown opcode", raw("\0\x09xx", 4), CTftpPacket::Invalid, 512, false},
    };
    for (const ParseCase &c : cases) {
        const CTftpPacket p(c.bytes);
        EXPECT_EQ(p.opcode(), c.opcode) << c.what;
        // An invalid packet keeps its default fields, so checking them would prove nothing.
        if (c.opcode == CTftpPacket::Invalid)
            continue;
        EXPECT_EQ(p.blockSize(), c.blockSize) << c.what;
        EXPECT_EQ(p.hasBlockSizeOption(), c.hasOption) << c.what;
    }
    const CTftpPacket standard(raw("\0\1i\0octet\0blksize\0" "1024\0", 24));
    EXPECT_EQ(standard.blockSizeOptionName(), QStringLiteral("blksize"));
    EXPECT_EQ(standard.fileName(), QStringLiteral("i"));
    EXPECT_EQ(standard.mode(), QStringLiteral("octet"));
}

TEST(TftpPacket, AckNumbersAndTruncation)
{
    EXPECT_EQ(CTftpPacket(raw("\0\4\0\7", 4)).blockNumber(), 7);
    // Block numbers are read big-endian: bytes 1 and 0 give 256.
    EXPECT_EQ(CTftpPacket(raw("\0\4\1\0", 4)).blockNumber(), 256);
    EXPECT_EQ(CTftpPacket(raw("\0\4\xff\xff", 4)).opcode(), CTftpPacket::Invalid) << "ACK 65535 is ignored";
    EXPECT_EQ(CTftpPacket(raw("\0\4\0", 3)).opcode(), CTftpPacket::Invalid);
    // The payload is everything after the two-byte block number, here three bytes.
    const CTftpPacket data(raw("\0\3\0\2abc", 7));
    EXPECT_EQ(data.opcode(), CTftpPacket::Data);
    EXPECT_EQ(data.blockNumber(), 2);
    EXPECT_EQ(data.data(), QByteArray("abc"));
    // The length of 19 counts the zero byte that ends the error text.
    const CTftpPacket error(raw("\0\5\0\1File not found\0", 19));
    EXPECT_EQ(error.errorCode(), 1);
    EXPECT_EQ(error.errorText(), QStringLiteral("File not found"));
}

TEST(TftpPacket, WritesWhatTheWireExpects)
{
    CTftpPacket p;
    // An OACK carries no block number, only the option name and its decimal value as
    // zero-terminated texts. 9000 lies outside the accepted range and falls back to 512.
    p.setOack(8192);
    EXPECT_EQ(p.bytes(), raw("\0\6BSIZE\0" "8192\0", 13));
    p.setOack(9000);
    EXPECT_EQ(p.bytes(), raw("\0\6BSIZE\0" "512\0", 12)) << "out of range becomes 512";
    p.setOack(1024, QStringLiteral("blksize"));
    EXPECT_EQ(p.bytes(), raw("\0\6blksize\0" "1024\0", 15)) << "the option is answered by the name it was asked by";
    p.setData(3, QByteArray("xy"));
    EXPECT_EQ(p.bytes(), raw("\0\3\0\3xy", 6));
    p.setAck(258);
    EXPECT_EQ(p.bytes(), raw("\0\4\1\2", 4));
    // setError takes its text from errorTextOf, so code 42, which is outside the known codes, gets
    // the generic text.
    p.setError(6);
    EXPECT_EQ(p.bytes(), raw("\0\5\0\6File already exixts\0", 24));
    p.setError(42);
    EXPECT_EQ(p.errorText(), QStringLiteral("Undefined error"));
    // A round trip: a request with a positive block size writes the option, and reading it back
    // marks the option as present.
    p.setReadRequest(QStringLiteral("a.bin"), QStringLiteral("octet"), 1024);
    const CTftpPacket back(p.bytes());
    EXPECT_EQ(back.opcode(), CTftpPacket::Rrq);
    EXPECT_EQ(back.blockSize(), 1024);
    EXPECT_TRUE(back.hasBlockSizeOption());
}
