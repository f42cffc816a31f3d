/*
 * Adds zero-terminated string reading and writing to QDataStream using raw byte I/O.
 */
#include "lib/kernel/winkernel/tftpdatastream.h"

#include <cstring>

CTftpDataStream::CTftpDataStream(QByteArray *array, QIODevice::OpenMode mode)
    : QDataStream(array, mode)
{
}

void CTftpDataStream::readString(QString &text)
{
    if (atEnd())
        return;
    // Only characters appended by this call can be chopped: reading "ab\0" appends a, b and the
    // zero, then drops the zero.
    const int start = text.size();
    char byte = 0;
    while (readRawData(&byte, 1) == 1) {
        text += QChar::fromLatin1(byte);
        if (byte == 0)
            break;
    }
    if (text.size() > start)
        text.chop(1);
}

void CTftpDataStream::writeString(const char *text)
{
    if (text)
        writeRawData(text, int(std::strlen(text)));
    // "" holds just its terminator, so one zero byte is written, also for a null text.
    writeRawData("", 1);
}

void CTftpDataStream::writeString(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    writeRawData(bytes.constData(), bytes.size());
    writeRawData("", 1);
}
