#pragma once
// A simulated Kestrel router on the MDAP group: it answers ANT-SEARCH with its
// identity and INFO with its information lines (checking the credentials when
// it has a password), segment by segment, as a router does. Written from what
// the PC side expects of a router; it shares no code with the PC side.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUdpSocket>

class MdapRouterSim : public QObject
{
    Q_OBJECT

public:
    struct Identity {
        QString antId = QStringLiteral("CP0123ABCD");
        QString antName = QStringLiteral("Kestrel KR240");
        int mdapVersion = 12;
        QString tpVersion = QStringLiteral("4.2.1.7");
        QString igdxVersion = QStringLiteral("1.0");
        QString user;     // empty: any user
        QString password; // empty: no log-in needed
    };

    explicit MdapRouterSim(const Identity &identity, QObject *parent = nullptr);
    ~MdapRouterSim() override;

    // Joins the group on every interface with an IPv4 address (or only on the
    // interfaces holding the given addresses) and starts answering.
    bool start(quint16 port = 3235, const QHostAddress &group = QHostAddress(QStringLiteral("224.0.0.103")),
               const QList<QHostAddress> &onlyOn = {});
    void stop();

    // The lines of the INFO answer, in order ("KEY", "value").
    void setInfo(const QList<QPair<QString, QString>> &lines) { m_info = lines; }
    // Content carried per reply datagram (the version's chunk by default).
    void setChunkSize(int chars) { m_chunk = chars; }
    // While silent, requests are counted but not answered.
    void setSilent(bool silent) { m_silent = silent; }

    int requestsSeen() const { return m_requests; }
    QString lastRequest() const { return m_lastRequest; }

    // The checksum every MDAP datagram ends with: XOR of its bytes, two
    // upper-case hexadecimal digits.
    static QByteArray checksum(const QByteArray &bytes);

signals:
    void requestReceived(const QString &method);

private:
    void readPending();
    void handle(const QByteArray &datagram, const QHostAddress &from, quint16 fromPort, int ifIndex);
    void reply(const QByteArray &datagram, int ifIndex);
    QByteArray infoContent() const;

    Identity m_id;
    QUdpSocket m_socket;
    QHostAddress m_group;
    quint16 m_port = 3235;
    QList<int> m_interfaces;
    QList<QPair<QString, QString>> m_info;
    int m_chunk = 0;
    bool m_silent = false;
    int m_requests = 0;
    QString m_lastRequest;
};
