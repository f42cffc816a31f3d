#pragma once
// The simulated router as a UPnP Internet gateway device: the description
// "TUVO.xml" it serves by GET-HTTP and the SOAP actions it answers by
// EXEC-SOAP (SOAPACTION = control URL + "/" + action, the action and its
// arguments read from the SOAP body; a SOAPACTION "service type#action"
// names the service by its type). Statistics and uptime move with every
// answer; switches change the description, empty the default connection
// service, make actions fail or break the description. Written from what
// the PC side expects of a gateway; it shares no code with the PC side.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QStringList>

class IgdGatewaySim
{
public:
    struct Identity {
        QString antId;
        QString antName;
        QString tpVersion;
    };

    explicit IgdGatewaySim(const Identity &identity);

    // "TUVO.xml". Fetching it clears the description-changed flag.
    QByteArray description();
    // The SOAP answer to one EXEC-SOAP request.
    QByteArray answer(const QByteArray &soapAction, const QByteArray &body);

    // A second PPP connection appears; "NewDDDUpdated" answers "1" until the
    // description is fetched again.
    void changeDescription();
    void setEmptyDefaultConnection(bool on) { m_emptyDefault = on; }
    // The action of that name ("*": every action) answers a SOAP fault.
    void setFaultAction(const QString &action) { m_faultAction = action; }
    void setBrokenDescription(bool on) { m_brokenDescription = on; }
    // What the statistics report of the DSL line and of the connections.
    void setLinkStatus(const QString &status) { m_linkStatus = status; }
    void setConnectionStatus(const QString &status) { m_connectionStatus = status; }

    // Traffic for the throughput figures: every byte counter grows by this
    // many bytes a second from now on (negative: the default drift).
    void setTrafficRate(qint64 bytesPerSecond);
    // The line rates in bit/s.
    void setMaxRates(qint64 upstream, qint64 downstream);
    // Every uptime reads this many seconds now and grows with the clock.
    void setUptime(qint64 seconds);
    // The default connection is the IP connection instead of the PPP one.
    void setIpConnection(bool on) { m_ipConnection = on; }

    // (control URL, action) of every action the gateway answers.
    QList<QPair<QString, QString>> actions() const;
    int answers() const { return m_answers; }
    int descriptionsServed() const { return m_descriptions; }

private:
    struct Service {
        QString name;        // "WANPPPConnection"
        QString id;          // service ID
        QString controlUrl;
        QStringList actions;
    };
    const Service *serviceAt(const QString &controlUrl) const;
    QString connectionDeviceUdn() const;
    QString reference(const QString &serviceId) const;
    QList<QPair<QString, QString>> run(const Service &service, const QString &action,
                                       const QMap<QString, QString> &in);
    qint64 counter(qint64 base);

    Identity m_id;
    QList<Service> m_services;
    bool m_secondPpp = false;
    bool m_changed = false;
    bool m_emptyDefault = false;
    bool m_brokenDescription = false;
    QString m_faultAction;
    QString m_linkStatus = QStringLiteral("Up");
    QString m_connectionStatus = QStringLiteral("Connected");
    QElapsedTimer m_clock;
    qint64 m_rate = -1;
    qint64 m_rateBase = 0;
    QElapsedTimer m_rateClock;
    qint64 m_maxUp = 1024000;
    qint64 m_maxDown = 8128000;
    qint64 m_uptime = -1;
    QElapsedTimer m_uptimeClock;
    bool m_ipConnection = false;
    int m_answers = 0;
    int m_descriptions = 0;
};
