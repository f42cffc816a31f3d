/*
 * Reads TFTP packets from raw bytes into a private set of fields, and writes them back out from
 * those fields. The byte constructor reads a big-endian opcode through Reader, then only the
 * fields that opcode carries. Any shortfall returns early and leaves the opcode Invalid, which is
 * the only sign of a malformed packet. Each setter resets the fields before building an outgoing
 * packet, and bytes() writes the per-opcode layout from them. Copying duplicates the private
 * struct, so two packets never share state.
 */
#include "lib/net/tftp/tftppacket.h"

#include "lib/kernel/winkernel/tftpdatastream.h"

struct CTftpPacketPrivate {
    int opcode = CTftpPacket::Invalid;
    QString fileName;
    QString mode;
    QString text;       // error text
    QString optionName; // block-size option as written
    // DATA and ACK keep their block number here, and ERROR keeps its code here, which is why
    // errorCode() checks the opcode.
    quint16 block = 0;  // block number or error code
    // Stays at the default unless a block-size option sets it.
    int blockSize = CTftpPacket::defaultBlockSize;
    QByteArray data;
};

namespace {

// Reads through the TFTP data stream without running past the end: a number
// cut short or a text without its zero byte makes the packet malformed.
class Reader
{
public:
    // The stream runs over Reader's own copy of the bytes, so rest() and the terminator check
    // index the same buffer the stream reads.
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes), m_stream(&m_bytes, QIODevice::ReadOnly) {}
    bool number(quint16 &value)
    {
        // A short read leaves the status not Ok; for example, "\0\4\0" yields no block number.
        m_stream >> value;
        return m_stream.status() == QDataStream::Ok;
    }
    // Fails when no bytes are left, and when the last byte read is not zero. For example,
    // "\0\1img" ends on 'g', so the name is refused.
    bool text(QString &value)
    {
        if (m_stream.atEnd())
            return false;
        value.clear();
        m_stream.readString(value);
        // The stream drops the last byte it read: the zero byte, or else the
        // last character of a text that runs to the end.
        return m_bytes.at(int(m_stream.device()->pos()) - 1) == '\0';
    }
    bool atEnd() const { return m_stream.atEnd(); }
    // Everything from the stream's current position onward, possibly empty.
    QByteArray rest() const { return m_bytes.mid(int(m_stream.device()->pos())); }

private:
    QByteArray m_bytes;
    CTftpDataStream m_stream;
};

bool isBlockSizeOption(const QString &name)
{
    // The comparison ignores case, so "bSiZe" and "blksize" are both accepted.
    const QString upper = name.toUpper();
    return upper == QLatin1String("BSIZE") || upper == QLatin1String("BLKSIZE");
}

// Unsigned decimal; anything else (or a value beyond int) gives 0.
int decimal(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // Values above the int range give 0 too, so the caller's zero check rejects them along with
    // non-numbers.
    return ok && value <= 0x7FFFFFFFu ? int(value) : 0;
}

} // namespace

CTftpPacket::CTftpPacket() : d(std::make_unique<CTftpPacketPrivate>()) {}

// Delegates to the default constructor, so every field starts at its default before parsing.
CTftpPacket::CTftpPacket(const QByteArray &bytes) : CTftpPacket()
{
    Reader in(bytes);
    quint16 op = 0;
    if (!in.number(op))
        return;
    switch (op) {
    case Rrq:
    case Wrq: {
        // Both texts must be zero-terminated and non-empty.
        if (!in.text(d->fileName) || !in.text(d->mode) || d->fileName.isEmpty() || d->mode.isEmpty())
            return;
        // Options come in name/value pairs; only the block size is known here.
        QString name, value;
        // A name without a value ends the loop without error. Unknown names such as tsize are read
        // and skipped.
        while (!in.atEnd() && in.text(name) && in.text(value)) {
            // Only the first block-size option counts; later ones are ignored.
            if (isBlockSizeOption(name) && d->optionName.isEmpty()) {
                d->optionName = name;
                d->blockSize = decimal(value);
            }
        }
        // A value that is zero, not a number or too large makes the request invalid. A small
        // positive size is kept, and hasBlockSizeOption applies the range check.
        if (d->blockSize == 0)
            return;
        break;
    }
    case Data:
        if (!in.number(d->block))
            return;
        // The payload may be empty, and an empty payload marks the final block.
        d->data = in.rest();
        break;
    case Ack:
        // An ACK for block 65535 is refused.
        if (!in.number(d->block) || d->block == 65535)
            return;
        break;
    case Error:
        if (!in.number(d->block))
            return;
        // The result of reading the text is ignored, so an error without a zero-terminated text
        // still counts as an ERROR packet.
        in.text(d->text);
        break;
    case Oack: {
        QString name, value;
        // Unlike a request, a later block-size option overwrites an earlier one, and a zero size
        // does not make the packet invalid.
        while (!in.atEnd() && in.text(name) && in.text(value)) {
            if (isBlockSizeOption(name)) {
                d->optionName = name;
                d->blockSize = decimal(value);
            }
        }
        break;
    }
    default:
        return;
    }
    // The opcode is set only here, so every early return leaves the packet Invalid.
    d->opcode = op;
}

CTftpPacket::CTftpPacket(const CTftpPacket &other) : d(std::make_unique<CTftpPacketPrivate>(*other.d)) {}

// Copies the private struct by value; d itself is never shared or replaced.
CTftpPacket &CTftpPacket::operator=(const CTftpPacket &other)
{
    *d = *other.d;
    return *this;
}

CTftpPacket::~CTftpPacket() = default;

int CTftpPacket::opcode() const { return d->opcode; }
quint16 CTftpPacket::blockNumber() const { return d->block; }
int CTftpPacket::blockSize() const { return d->blockSize; }
QString CTftpPacket::fileName() const { return d->fileName; }
QString CTftpPacket::mode() const { return d->mode; }
QString CTftpPacket::blockSizeOptionName() const { return d->optionName; }
const QByteArray &CTftpPacket::data() const { return d->data; }
int CTftpPacket::dataSize() const { return d->data.size(); }
// Non-error packets report 0, since block holds a block number for them.
quint16 CTftpPacket::errorCode() const { return d->opcode == Error ? d->block : 0; }
QString CTftpPacket::errorText() const { return d->text; }

bool CTftpPacket::hasBlockSizeOption() const
{
    // A request needs a named option with a size within range. For example, "BSIZE 4" parses with
    // size 4 but returns false here.
    return d->opcode == Rrq && !d->optionName.isEmpty() && d->blockSize >= minBlockSize && d->blockSize <= maxBlockSize;
}

// Like the other setters, this one first resets every field, so nothing from the previous packet
// leaks into bytes(). A size out of range, such as 9000, becomes 512, and an empty name becomes
// "BSIZE".
void CTftpPacket::setOack(int blockSize, const QString &optionName)
{
    *d = CTftpPacketPrivate();
    d->opcode = Oack;
    d->blockSize = blockSize >= minBlockSize && blockSize <= maxBlockSize ? blockSize : defaultBlockSize;
    d->optionName = optionName.isEmpty() ? QStringLiteral("BSIZE") : optionName;
}

void CTftpPacket::setError(quint16 code)
{
    *d = CTftpPacketPrivate();
    d->opcode = Error;
    d->block = code;
    d->text = errorTextOf(code);
}

void CTftpPacket::setData(quint16 block, const QByteArray &bytes)
{
    *d = CTftpPacketPrivate();
    d->opcode = Data;
    d->block = block;
    d->data = bytes;
}

void CTftpPacket::setAck(quint16 block)
{
    *d = CTftpPacketPrivate();
    d->opcode = Ack;
    d->block = block;
}

void CTftpPacket::setReadRequest(const QString &fileName, const QString &mode, int blockSize, const QString &optionName)
{
    *d = CTftpPacketPrivate();
    d->opcode = Rrq;
    d->fileName = fileName;
    d->mode = mode;
    // A block size of 0 or less writes no option. A positive size with an empty name also writes
    // none, because bytes() checks the name.
    if (blockSize > 0) {
        d->blockSize = blockSize;
        d->optionName = optionName;
    }
}

QByteArray CTftpPacket::bytes() const
{
    QByteArray out;
    CTftpDataStream stream(&out, QIODevice::WriteOnly);
    stream << quint16(d->opcode);
    switch (d->opcode) {
    case Rrq:
    case Wrq:
        stream.writeString(d->fileName);
        stream.writeString(d->mode);
        if (!d->optionName.isEmpty()) {
            stream.writeString(d->optionName);
            stream.writeString(QString::number(d->blockSize));
        }
        break;
    case Data:
        stream << d->block;
        // The payload is written raw, without a length prefix or terminator.
        stream.writeRawData(d->data.constData(), d->data.size());
        break;
    case Ack:
        stream << d->block;
        break;
    case Error:
        stream << d->block;
        stream.writeString(d->text);
        break;
    case Oack:
        stream.writeString(d->optionName);
        stream.writeString(QString::number(d->blockSize));
        break;
    default:
        break;
    }
    return out;
}

QString CTftpPacket::errorTextOf(quint16 code)
{
    // Codes 1 to 7 have their own texts; any other code gets the generic text.
    switch (code) {
    case 1: return QStringLiteral("File not found");
    case 2: return QStringLiteral("Access violation");
    case 3: return QStringLiteral("Disk full");
    case 4: return QStringLiteral("Illegal TFTP operation");
    case 5: return QStringLiteral("Unknown transfer ID");
    case 6: return QStringLiteral("File already exixts");
    case 7: return QStringLiteral("No such user");
    default: return QStringLiteral("Undefined error");
    }
}
