/*
 * Plays a boot loader fetching its image over the network. start binds the BOOTP client port and
 * sends a broadcast request, and a one-second timer repeats it until readBootp accepts a reply
 * matching the transaction id and hardware address. That reply supplies the server address and
 * file name, and readBootp then opens a TFTP socket on a free port and sends a read request with a
 * block-size option to port 69. readTftp locks onto the first server port that answers,
 * acknowledges each block and appends in-order blocks. It emits imageReceived on a short final
 * block, or failed on a TFTP error packet.
 */
#include "sim/router/mdap/bootloadersim.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>

namespace {

const char kMac[6] = {0x02, 0x00, 0x5e, 0x00, 0x00, 0x02};
constexpr int kBlockSize = 1024;

// Reads a big-endian 16-bit value starting at offset at; readTftp only calls it on packets of at
// least 4 bytes.
quint16 word(const QByteArray &b, int at)
{
    return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1)));
}

// Builds four bytes, opcode then number, both big-endian; packet(4, 3) is the acknowledgement of
// block 3, bytes 00 04 00 03.
QByteArray packet(quint16 opcode, quint16 number)
{
    QByteArray p;
    p.append(char(opcode >> 8)).append(char(opcode)).append(char(number >> 8)).append(char(number));
    return p;
}

} // namespace

BootLoaderSim::BootLoaderSim(const QString &antId, int ifIndex, quint16 serverPort, quint16 clientPort, QObject *parent)
    : QObject(parent)
    , m_antId(antId)
    , m_ifIndex(ifIndex)
    , m_serverPort(serverPort)
    , m_clientPort(clientPort)
    , m_xid(QRandomGenerator::global()->generate())
{
    connect(&m_retry, &QTimer::timeout, this, &BootLoaderSim::sendBootpRequest);
    connect(&m_bootp, &QUdpSocket::readyRead, this, &BootLoaderSim::readBootp);
    connect(&m_tftp, &QUdpSocket::readyRead, this, &BootLoaderSim::readTftp);
}

void BootLoaderSim::start()
{
    // ShareAddress and ReuseAddressHint let another process on the same host bind the same client
    // port, and a failed bind ends the run before any request is sent.
    if (!m_bootp.bind(QHostAddress::AnyIPv4, m_clientPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        emit failed(QStringLiteral("cannot bind the BOOTP client port"));
        return;
    }
    m_bootp.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 0);
    sendBootpRequest();
    // The timer calls sendBootpRequest again every second until readBootp stops it.
    m_retry.start(1000);
}

QByteArray BootLoaderSim::bootpRequest() const
{
    // The request is a fixed 300 bytes, and readBootp likewise accepts only 300-byte replies.
    QByteArray d(300, '\0');
    d[0] = 1; // request
    d[1] = 1; // Ethernet
    d[2] = 6;
    for (int i = 0; i < 4; ++i)
        d[4 + i] = char(m_xid >> (24 - 8 * i));
    d[10] = char(0x80); // answer by broadcast: no address yet
    d.replace(28, 6, QByteArray(kMac, 6));
    d.replace(108, 5, QByteArray("KR240"));
    QByteArray vend("\x63\x82\x53\x63", 4);
    QByteArray kr("KR");
    kr += QByteArray("\x05\x00\x01", 3);
    kr += QByteArray("\x06\x02\x01\x00", 4);              // boot-loader version 2.1.0
    kr += QByteArray("\x07\x04", 2);                      // no operational software
    // leftJustified with truncation pads or cuts the id to exactly 16 bytes, so the option's
    // length stays fixed whatever the id.
    kr += char(8) + m_antId.toLatin1().leftJustified(16, ' ', true);
    kr += QByteArray("\x09\x01\x02", 3);
    kr += char(10) + QByteArray(12, '\0');
    kr += char(11) + QByteArray("\x04\x02\x00\x11\x03\x00\x00\x00", 8);
    kr += QByteArray("\x0c\xff", 2);
    // The length byte is kr.size(), so kr must stay under 256 bytes, which its fixed parts do.
    vend += char(43) + QByteArray(1, char(kr.size())) + kr + char(255);
    d.replace(236, vend.size(), vend);
    return d;
}

void BootLoaderSim::sendBootpRequest()
{
    // Every send counts, first request and retries alike, which is what bootpRequestsSent reports.
    ++m_requests;
    QNetworkDatagram out(bootpRequest(), QHostAddress::Broadcast, m_serverPort);
    out.setInterfaceIndex(uint(m_ifIndex));
    m_bootp.writeDatagram(out);
}

void BootLoaderSim::readBootp()
{
    while (m_bootp.hasPendingDatagrams()) {
        const QByteArray d = m_bootp.receiveDatagram().data();
        // Once a reply has been accepted, later datagrams are still read, so the queue drains, but
        // they are dropped. Byte 0 equal to 2 marks a reply.
        if (m_done || d.size() != 300 || d.at(0) != 2)
            continue;
        quint32 xid = 0;
        for (int i = 0; i < 4; ++i)
            xid = (xid << 8) | quint8(d.at(4 + i));
        // A reply for another transaction or hardware address is skipped and the timer keeps
        // retrying.
        if (xid != m_xid || d.mid(28, 6) != QByteArray(kMac, 6))
            continue;
        m_done = true;
        m_retry.stop();
        quint32 server = 0;
        for (int i = 0; i < 4; ++i)
            server = (server << 8) | quint8(d.at(20 + i));
        m_server = QHostAddress(server);
        // The file name field is 128 bytes from offset 108, cut at the first NUL byte.
        const QByteArray file = d.mid(108, 128).split('\0').first();
        if (!m_tftp.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            emit failed(QStringLiteral("cannot open a TFTP socket"));
            return;
        }
        // left(2) keeps only opcode 1, a read request; it asks for octet mode and a block size of
        // kBlockSize.
        QByteArray rrq = packet(1, 0).left(2) + file + '\0' + "octet" + '\0' + "BSIZE" + '\0'
                         + QByteArray::number(kBlockSize) + '\0';
        m_tftp.writeDatagram(rrq, m_server, 69);
    }
}

void BootLoaderSim::sendTftp(const QByteArray &p)
{
    m_tftp.writeDatagram(p, m_server, m_transferPort);
}

void BootLoaderSim::readTftp()
{
    while (m_tftp.hasPendingDatagrams()) {
        const QNetworkDatagram in = m_tftp.receiveDatagram();
        const QByteArray p = in.data();
        if (p.size() < 4)
            continue;
        // The server answers from a new port. The first packet of at least 4 bytes fixes that
        // port, and packets from any other port are ignored afterwards.
        if (m_transferPort == 0)
            m_transferPort = quint16(in.senderPort());
        if (quint16(in.senderPort()) != m_transferPort)
            continue;
        const quint16 op = word(p, 0);
        if (op == 6) { // option acknowledgement
            const QList<QByteArray> parts = p.mid(2).split('\0');
            if (parts.size() >= 2 && parts.at(0).toUpper() == "BSIZE")
                m_blockSize = parts.at(1).toInt();
            sendTftp(packet(4, 0));
        } else if (op == 3) {
            const quint16 block = word(p, 2);
            // A repeated block is acknowledged again but not appended, so when an acknowledgement
            // is lost the block only repeats.
            if (block == m_expected) {
                m_image += p.mid(4);
                ++m_expected;
            }
            sendTftp(packet(4, block));
            // A block shorter than the block size ends the transfer. With 1024, a 1000-byte block
            // 5 that arrives right after block 4 ends it, while a full 1024-byte block means more
            // will follow.
            if (block + 1 == m_expected && p.size() - 4 < m_blockSize) {
                m_tftp.close();
                emit imageReceived(m_image);
                return;
            }
        } else if (op == 5) {
            // An error packet's message starts at offset 4, after the opcode and error code, and
            // ends at the first NUL.
            emit failed(QString::fromLatin1(p.mid(4).split('\0').first()));
            return;
        }
    }
}
