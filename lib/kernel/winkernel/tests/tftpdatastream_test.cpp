/*
 * Tests CTftpDataStream over byte arrays: readString with a terminator, without one, at the end of
 * data and with Latin-1 bytes, then a round trip of an opcode, strings and a big-endian integer.
 */
#include "lib/kernel/winkernel/tftpdatastream.h"

#include <gtest/gtest.h>

namespace {

TEST(CTftpDataStreamTest, ReadsZeroTerminatedStrings)
{
    QByteArray bytes("ab\0cd", 5);
    CTftpDataStream stream(&bytes, QIODevice::ReadWrite);
    QString text;
    stream.readString(text);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(stream.device()->pos(), 3); // just after the zero

    // Without a zero the last character read is dropped.
    QString rest;
    // "cd" has no zero, so c and d are read and the last, d, is dropped.
    stream.readString(rest);
    EXPECT_EQ(rest, "c");
    EXPECT_TRUE(stream.atEnd());
    QString untouched = "keep";
    // At the end of the data the string is left as it was.
    stream.readString(untouched);
    EXPECT_EQ(untouched, "keep");

    // Bytes above 127 are Latin-1 characters; the text is appended to.
    QByteArray latin("\xe9t\xe9\0", 4);
    CTftpDataStream second(&latin, QIODevice::ReadOnly);
    QString appended = ">";
    second.readString(appended);
    EXPECT_EQ(appended, QString::fromLatin1(">\xe9t\xe9"));
}

TEST(CTftpDataStreamTest, WritesStringsAndBigEndianNumbers)
{
    QByteArray packet;
    {
        CTftpDataStream stream(&packet, QIODevice::ReadWrite);
        stream << quint16(1);
        stream.writeString("firmware.bin");
        stream.writeString(QString("octet"));
        stream.writeString(QString::fromLatin1("bsize"));
        stream << quint32(0x01020304);
    }
    // 2 opcode bytes, then 12+1, 5+1 and 5+1 string bytes, then 4 integer bytes.
    EXPECT_EQ(packet, QByteArray("\0\1firmware.bin\0octet\0bsize\0\1\2\3\4", 2 + 13 + 6 + 6 + 4));

    CTftpDataStream reader(&packet, QIODevice::ReadOnly);
    quint16 opcode = 0;
    reader >> opcode;
    EXPECT_EQ(opcode, 1);
    QString file, mode;
    reader.readString(file);
    reader.readString(mode);
    EXPECT_EQ(file, "firmware.bin");
    EXPECT_EQ(mode, "octet");
}

} // namespace
