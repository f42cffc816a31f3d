#pragma once
// A simulated Kestrel router on the MDAP group: it answers ANT-SEARCH with its
// identity and INFO with its information lines (checking the credentials when
// it has a password), segment by segment, as a router does. Written from what
// the PC side expects of a router; it shares no code with the PC side.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUdpSocket>
#include <memory>

#include "sim/router/mdap/igdgateway.h"

class MdapRouterSim : public QObject
{
    Q_OBJECT

public:
    struct Identity {
        QString antId = QStringLiteral("CP0123ABCD");
        QString antName = QStringLiteral("Kestrel KR240");
        int mdapVersion = 12;
        QString tpVersion = QStringLiteral("4.2.1.7");
        QString igdxVersion = QStringLiteral("1.0"); // empty: no IGDX-VERSION line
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
    // ---- the control input (tests and the GUI demo change the router live) ----
    // Without a required login the credentials are not checked.
    void setLoginRequired(bool on) { m_loginRequired = on; }
    // What the IGD actions report of the line and of the connection.
    void setLinkStatus(const QString &status) { m_gateway->setLinkStatus(status); }
    void setConnectionStatus(const QString &status) { m_gateway->setConnectionStatus(status); }
    // One control line: "login on|off", "link Up|Down|Initializing",
    // "connection Connected|Disconnected|Connecting|Unconfigured",
    // "silence on|off", "description change" (the gateway's description
    // gains a PPP connection), "wan ip|ppp" (the default connection),
    // "rate <bytes/s>", "maxrate <up> <down>" (bit/s), "uptime <seconds>";
    // false (and no change) for anything else.
    bool control(const QString &line);

    // ---- every other method, faults and the boot loader ----
    // Files for DOWNLOAD-FILE (and where UPLOAD-FILE puts them), pages for GET-HTTP.
    void setFile(const QString &name, const QByteArray &bytes) { m_files.insert(name, bytes); }
    QByteArray file(const QString &name) const { return m_files.value(name); }
    void setPage(const QString &name, const QByteArray &text) { m_pages.insert(name, text); }
    // The next n requests are answered "Aborted" without being carried out.
    void setAbortCount(int n) { m_abortsLeft = n; }
    // The next n replies that end a content carry a wrong content checksum.
    void setCorruptCount(int n) { m_corruptLeft = n; }
    // How long "system reboot" keeps the router silent (ms).
    void setRebootTime(int ms) { m_rebootMs = ms; }
    // "system reboot" ends in the boot loader, as after a failed start.
    void setRebootIntoBootLoader(bool on) { m_rebootIntoBootLoader = on; }
    // The next n "config save" commands are answered only after delayMs
    // (requests in between get no reply), or with a CLI error.
    void setLateSaves(int n, int delayMs = 4000)
    {
        m_lateSavesLeft = n;
        m_lateSaveMs = delayMs;
    }
    void setFailedSaves(int n) { m_failedSavesLeft = n; }
    // CLI commands carried out, in order (a reply sent again is not a run).
    QStringList commandsRun() const { return m_commandsRun; }
    QString tpVersion() const { return m_id.tpVersion; }
    bool inBootLoader() const { return m_bootLoader != nullptr; }
    // Where the boot loader sends its BOOTP requests (67 and 68 normally).
    void setBootpPorts(quint16 server, quint16 client)
    {
        m_bootpServerPort = server;
        m_bootpClientPort = client;
    }

    // The router's UPnP gateway: "TUVO.xml" by GET-HTTP (unless a page of
    // that name was set) and every EXEC-SOAP request.
    IgdGatewaySim &gateway() { return *m_gateway; }

    int requestsSeen() const { return m_requests; }
    QString lastRequest() const { return m_lastRequest; }

    // The checksum every MDAP datagram ends with: XOR of its bytes, two
    // upper-case hexadecimal digits.
    static QByteArray checksum(const QByteArray &bytes);

signals:
    void requestReceived(const QString &method);
    // The boot loader fetched an image and the router runs it now.
    void upgraded(const QString &tpVersion);
    void bootLoaderStarted();

private:
    bool controlFigures(const QString &verb, const QString &value);
    bool joinGroupOnInterfaces(const QHostAddress &group, const QList<QHostAddress> &onlyOn);
    void readPending();
    void handle(const QByteArray &datagram, const QHostAddress &from, quint16 fromPort, int ifIndex);
    void reply(const QByteArray &datagram, int ifIndex);
    QByteArray infoContent() const;
    // Every method but ANT-SEARCH and INFO; head: the reply's first two lines.
    void handleMore(const QByteArray &method, const QMap<QByteArray, QByteArray> &fields, const QByteArray &content,
                    bool resend, int version, const QByteArray &head, const QByteArray &toHost, int ifIndex);
    QByteArray runCli(const QString &command, int ifIndex, bool *answer, int *deviceError);
    void sendSegment(const QByteArray &head, const QByteArray &toHost, int seq, const QByteArray &content, int chunk,
                     bool base64, int ifIndex);
    void startBootLoader(int ifIndex);
    void finishUpgrade(const QByteArray &image);
    bool isOwnAddress(const QHostAddress &address, int ifIndex) const;

    // One exchange with one PC socket: the request content as it arrives,
    // then the answer, fetched segment by segment.
    struct Exchange {
        QByteArray toHost;
        QByteArray method;
        QMap<QByteArray, QByteArray> fields; // of segment 1: only it carries FILE-NAME, SOAPACTION, CLI-CMD
        QByteArray firstDatagram;
        QByteArray requestContent;
        bool answered = false;
        int answerFromSeq = 1;
        QByteArray answer; // with its content checksum
        bool base64 = false;
        int deviceError = 0;
    };
    Exchange m_exchange;
    std::unique_ptr<IgdGatewaySim> m_gateway;
    QMap<QString, QByteArray> m_files;
    QMap<QString, QByteArray> m_pages;
    int m_abortsLeft = 0;
    int m_corruptLeft = 0;
    int m_rebootMs = 3000;
    bool m_rebootIntoBootLoader = false;
    bool m_down = false;
    int m_lateSavesLeft = 0;
    int m_lateSaveMs = 4000;
    qint64 m_lateSaveUntil = 0; // monotonic ms; 0: no late save running
    int m_failedSavesLeft = 0;
    QStringList m_commandsRun;
    QObject *m_bootLoader = nullptr;
    quint16 m_bootpServerPort = 67;
    quint16 m_bootpClientPort = 68;

    Identity m_id;
    QUdpSocket m_socket;
    QHostAddress m_group;
    quint16 m_port = 3235;
    QList<int> m_interfaces;
    QList<QPair<QString, QString>> m_info;
    int m_chunk = 0;
    bool m_silent = false;
    bool m_loginRequired = true;
    int m_requests = 0;
    QString m_lastRequest;
};
