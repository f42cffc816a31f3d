#pragma once
// A simulated MDAP router (kestrel-sim-router-mdap) on the LAN of an end-to-end
// test's network namespace, changed through its control input.
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/temp_root.h"

namespace kestrel_test {

class SimRouter
{
public:
    explicit SimRouter(const QString &rsAddress = QStringLiteral("198.51.100.1")) : m_sAddress(rsAddress) {}
    ~SimRouter() { stop(); }
    SimRouter(const SimRouter &) = delete;
    SimRouter &operator=(const SimRouter &) = delete;

    bool start(const QString &rsAntId, const QString &rsName, const QStringList &rExtra = {})
    {
        m_Process.start(binDir() + "/kestrel-sim-router-mdap",
                        QStringList{"--ant-id", rsAntId, "--name", rsName, "--on", m_sAddress, "--control"} + rExtra);
        return m_Process.waitForStarted(5000) && waitForLine("ready");
    }
    void stop()
    {
        if (m_Process.state() == QProcess::NotRunning)
            return;
        m_Process.terminate();
        if (!m_Process.waitForFinished(5000))
            m_Process.kill();
        m_Process.waitForFinished(5000);
    }
    bool control(const QString &rsLine)
    {
        m_Process.write((rsLine + "\n").toUtf8());
        return waitForLine("OK " + rsLine);
    }

    // Adds a further router address to the namespace's router end of the wire
    // (as the GUI demo does for its second router).
    static bool addAddress(const QString &rsAddressWithPrefix, const QString &rsLink = QStringLiteral("kdrt"))
    {
        QProcess ip;
        ip.start("ip", {"addr", "add", rsAddressWithPrefix, "dev", rsLink});
        return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    }

private:
    bool waitForLine(const QString &rsLine)
    {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            while (m_Process.canReadLine())
                if (QString::fromUtf8(m_Process.readLine()).trimmed() == rsLine)
                    return true;
            m_Process.waitForReadyRead(100);
        }
        return false;
    }

    QString m_sAddress;
    QProcess m_Process;
};

} // namespace kestrel_test
