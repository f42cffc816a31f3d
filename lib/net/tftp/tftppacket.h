#pragma once
// TFTP packets: read request, DATA, ACK, ERROR and the option acknowledgement
// with the block-size option. Every number on the wire is 16-bit, most
// significant byte first; every text is Latin-1 and ends with a zero byte.
// Packets are read and written through CTftpDataStream, the one TFTP codec.
#include <memory>

#include <QByteArray>
#include <QString>

struct CTftpPacketPrivate;

class CTftpPacket
{
public:
    enum Opcode { Invalid = 0, Rrq = 1, Wrq = 2, Data = 3, Ack = 4, Error = 5, Oack = 6 };
    static constexpr int defaultBlockSize = 512;
    static constexpr int minBlockSize = 8;
    static constexpr int maxBlockSize = 8192;

    // An invalid packet (opcode 0), block size 512.
    CTftpPacket();
    // Parses a packet. Nothing inside it is trusted: a truncated or malformed
    // packet is invalid (opcode 0).
    explicit CTftpPacket(const QByteArray &bytes);
    CTftpPacket(const CTftpPacket &other);
    CTftpPacket &operator=(const CTftpPacket &other);
    ~CTftpPacket();

    int opcode() const;
    quint16 blockNumber() const;
    // The requested (RRQ) or accepted (OACK) block size; 512 without the option.
    int blockSize() const;
    QString fileName() const;
    QString mode() const;
    // The block-size option's name as the requester wrote it: "BSIZE" as the
    // boot loaders send it, or "blksize" of the standard clients; empty when absent.
    QString blockSizeOptionName() const;
    // A read request whose block-size option lies in 8 to 8192.
    bool hasBlockSizeOption() const;
    const QByteArray &data() const;
    int dataSize() const;
    quint16 errorCode() const;
    QString errorText() const;

    // Writers; each replaces the packet.
    // OACK with the block size (8 to 8192 stays, anything else becomes 512).
    void setOack(int blockSize, const QString &optionName = QStringLiteral("BSIZE"));
    // ERROR with the code and the text that belongs to it.
    void setError(quint16 code);
    void setData(quint16 block, const QByteArray &bytes);
    void setAck(quint16 block);
    // RRQ; a block size of 0 writes no option.
    void setReadRequest(const QString &fileName, const QString &mode, int blockSize = 0,
                        const QString &optionName = QStringLiteral("BSIZE"));

    // The packet as it goes on the wire.
    QByteArray bytes() const;

    static QString errorTextOf(quint16 code);

private:
    std::unique_ptr<CTftpPacketPrivate> d;
};
