// A peer that keeps talking without ever finishing cannot hold a request for
// ever: the login and each reply have a bound of their own, not only a limit
// per line.
#include "app/portwiz/cli/ftpcliclient.h"
#include "app/portwiz/cli/tests/cli_test_support.h"
#include "tests/support/temp_root.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using cli_test::Recorder;
using kestrel_test::waitFor;

namespace {

// Sends `line` every `intervalMs` once the trigger verb (or, when empty, the
// connection) has arrived; answers the login otherwise.
class TricklingPeer : public QObject
{
public:
    TricklingPeer(const QByteArray &trigger, const QByteArray &line, int intervalMs)
    {
        m_timer.setInterval(intervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this, line] {
            if (m_socket)
                m_socket->write(line);
        });
        connect(&m_server, &QTcpServer::newConnection, this, [this, trigger] {
            m_socket = m_server.nextPendingConnection();
            if (trigger.isEmpty()) {
                m_timer.start();
                return;
            }
            m_socket->write("220 ready\r\n");
            connect(m_socket, &QTcpSocket::readyRead, this, [this, trigger] {
                while (m_socket->canReadLine()) {
                    const QByteArray l = m_socket->readLine();
                    if (l.startsWith(trigger))
                        m_timer.start();
                    else if (l.startsWith("USER"))
                        m_socket->write("230 No password required.\r\n");
                }
            });
        });
    }
    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 21); }

private:
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QTimer m_timer;
};

TEST(FtpCliDeadline, EndlessGreetingEndsTheLogin)
{
    TricklingPeer peer(QByteArray(), "220-still greeting\r\n", 500);
    ASSERT_TRUE(peer.listen());
    CFtpCliClient client;
    Recorder rec(client);
    client.request(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QString(), QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return rec.outcomes() > 0; }, CFtpCliClient::kLoginTimeout * 3));
    ASSERT_EQ(rec.failed.size(), 1u);
    EXPECT_EQ(rec.failed[0].error, CFtpCliClient::eErrConnectTimeout);
    EXPECT_EQ(rec.failed[0].text, QStringLiteral("nat list (Connected)"));
}

TEST(FtpCliDeadline, EndlessReplyEndsTheRequest)
{
    // Each line comes well within the per-line limit.
    TricklingPeer peer("SITE", "200- more\r\n", CFtpCliClient::kReplyTimeout / 2);
    ASSERT_TRUE(peer.listen());
    CFtpCliClient client;
    Recorder rec(client);
    client.request(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QString(), QStringLiteral("nat list"));
    ASSERT_TRUE(waitFor([&] { return rec.outcomes() > 0; }, CFtpCliClient::kReplyDeadline + 10000));
    ASSERT_EQ(rec.failed.size(), 1u);
    EXPECT_EQ(rec.failed[0].error, CFtpCliClient::eErrReplyTimeout);
    EXPECT_EQ(rec.failed[0].text, QStringLiteral("nat list (Waiting for reply)"));
}

} // namespace
