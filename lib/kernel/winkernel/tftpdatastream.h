#pragma once
// CTftpDataStream: a data stream over a byte array (big-endian integers, as
// every Qt data stream) that also reads and writes the zero-terminated strings
// of TFTP packets.
#include <QByteArray>
#include <QDataStream>
#include <QString>

class CTftpDataStream : public QDataStream
{
public:
    CTftpDataStream(QByteArray *array, QIODevice::OpenMode mode);

    // Appends the bytes up to and including the next zero byte (or to the
    // end of the data), each as a Latin-1 character, then drops the last
    // character appended. Nothing happens at the end of the stream.
    void readString(QString &text);
    // The bytes and a terminating zero.
    void writeString(const char *text);
    // The text's Latin-1 bytes and a terminating zero.
    void writeString(const QString &text);
};
