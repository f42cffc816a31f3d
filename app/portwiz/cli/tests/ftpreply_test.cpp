// How the client reads the lines of an FTP peer: a scripted peer answers the
// greeting, USER, PASS and SITE with canned bytes, split into segments where
// a case says so.
#include "app/portwiz/cli/ftpcliclient.h"
#include "app/portwiz/cli/tests/cli_test_support.h"
#include "tests/support/temp_root.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using cli_test::Recorder;
using kestrel_test::waitFor;

namespace {

// Segments are written 30 ms apart.
using Script = QList<QByteArray>;

class ScriptedPeer : public QObject
{
public:
    // By default the scripts answer a full login with a password prompt. Each case overwrites all
    // four scripts before listen.
    Script greeting{"220 ready\r\n"};
    Script user{"331 Password required.\r\n"};
    Script pass{"230 logged in\r\n"};
    // Empty by default, so a SITE command gets no answer unless a case supplies one.
    Script site;
    // Every line the client sent, trimmed and in arrival order; the test checks it for PASS.
    QStringList received;

    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 21); }

    ScriptedPeer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection and gives each its own readyRead handler, which
            // answers by the first word of each complete line.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    while (socket->canReadLine()) {
                        // Only complete lines are taken, so a partial line waits in the socket
                        // buffer. Trimming strips the CR and LF.
                        const QString line = QString::fromLatin1(socket->readLine()).trimmed();
                        received << line;
                        // Verbs other than USER, PASS and SITE get no answer.
                        const QString verb = line.section(QLatin1Char(' '), 0, 0);
                        if (verb == QLatin1String("USER"))
                            play(socket, user);
                        else if (verb == QLatin1String("PASS"))
                            play(socket, pass);
                        else if (verb == QLatin1String("SITE"))
                            play(socket, site);
                    }
                });
                // The greeting is scheduled only after the handler is attached, so the client's
                // USER cannot arrive unhandled.
                play(socket, greeting);
            }
        });
    }

private:
    void play(QTcpSocket *socket, const Script &script)
    {
        // The QPointer lets a delayed write notice that the socket was destroyed in the meantime
        // and skip it.
        QPointer<QTcpSocket> target(socket);
        for (int i = 0; i < script.size(); ++i) {
            const QByteArray bytes = script[i];
            // Segment i goes out 30·i ms after the call, so three segments leave at 0, 30 and 60
            // ms and can reach the client as separate reads.
            QTimer::singleShot(30 * i, this, [target, bytes] {
                if (target)
                    target->write(bytes);
            });
        }
    }
    QTcpServer m_server;
};

// One peer script with its expected outcome: either finished with a reply, or failed with an error
// and a text.
struct ReplyCase
{
    const char *name;
    Script greeting, user, pass, site;
    const char *command;
    bool finished;
    const char *reply; // the reply when finished
    CFtpCliClient::cmdError error;
    const char *text; // the failure text otherwise
};

const Script kGreeting{"220 ready\r\n"};
const Script kUser{"331 Password required.\r\n"};
const Script kPass{"230 logged in\r\n"};
const auto kNoError = CFtpCliClient::eErrUnexpectedReply;

// A line 'code- text' continues a reply and 'code text' ends it, with the code and separator
// stripped. Lines such as 'hello', '250 ok' or '200-a' are skipped, a bare LF ends a line, and nat
// list drops the final line. A refusing code at any stage fails the request with that stage's
// name.
const ReplyCase kCases[] = {
    {"single_line", kGreeting, kUser, kPass, {"200 done\r\n"}, "x", true, "done", kNoError, ""},
    {"continuation_lines_then_last", kGreeting, kUser, kPass, {"200- a\r\n200- b\r\n200 done\r\n"}, "x", true,
     "a\r\nb\r\ndone", kNoError, ""},
    {"nat_list_drops_the_last_line", kGreeting, kUser, kPass, {"200- a\r\n200- b\r\n200 done\r\n"}, "nat list",
     true, "a\r\nb\r\n", kNoError, ""},
    {"hyphen_without_blank_is_not_a_reply_line", kGreeting, kUser, kPass, {"200-a\r\n200 done\r\n"}, "x", true,
     "done", kNoError, ""},
    {"foreign_lines_ignored", kGreeting, kUser, kPass, {"hello\r\n250 ok\r\n200- a\r\n200 end\r\n"}, "x", true,
     "a\r\nend", kNoError, ""},
    {"bare_line_feeds", kGreeting, kUser, kPass, {"200- a\n200 done\n"}, "x", true, "a\r\ndone", kNoError, ""},
    {"line_split_across_segments", kGreeting, kUser, kPass, {"200- a", "bc\r\n20", "0 done\r\n"}, "x", true,
     "abc\r\ndone", kNoError, ""},
    {"multi_line_greeting", {"220-Welcome\r\n", "to the router\r\n220 ready\r\n"}, kUser, kPass, {"200 done\r\n"},
     "x", true, "done", kNoError, ""},
    {"logged_in_at_user", kGreeting, {"230 No password required.\r\n"}, {}, {"200 done\r\n"}, "x", true, "done",
     kNoError, ""},
    {"logged_in_at_user_other_text", kGreeting, {"230 Login successful.\r\n"}, {}, {"200 done\r\n"}, "x", true,
     "done", kNoError, ""},
    {"refusal_ends_the_request", kGreeting, kUser, kPass, {"450 busy\r\n"}, "x", false, "",
     CFtpCliClient::eErrUnexpectedReply, "x (Waiting for reply)"},
    {"multi_line_refusal", kGreeting, kUser, kPass, {"500-Unknown\r\n500 SITE command\r\n"}, "x", false, "",
     CFtpCliClient::eErrUnexpectedReply, "x (Waiting for reply)"},
    {"greeting_not_220", {"421 Too many users\r\n"}, kUser, kPass, {}, "x", false, "",
     CFtpCliClient::eErrUnexpectedReply, "x (Connected)"},
    {"account_needed", kGreeting, {"332 Need account\r\n"}, kPass, {}, "x", false, "",
     CFtpCliClient::eErrUnexpectedReply, "x (Authenticating uid)"},
    {"password_refused", kGreeting, kUser, {"530 Login incorrect.\r\n"}, {}, "x", false, "",
     CFtpCliClient::eErrUnexpectedReply, "x (Authenticating pwd)"},
    {"silence_after_first_line", kGreeting, kUser, kPass, {"200- a\r\n"}, "x", false, "",
     CFtpCliClient::eErrReplyTimeout, "x (Waiting for reply)"},
    // Silence after USER went out is a failed log-in, never an unreachable router.
    {"no_password_prompt", kGreeting, {}, kPass, {}, "x", false, "", CFtpCliClient::eErrUnexpectedReply,
     "x (Authenticating uid)"},
};

class FtpReply : public ::testing::TestWithParam<ReplyCase>
{
};

// Each case gets a fresh peer and client. The wait of kLoginTimeout plus 10 s leaves room for the
// cases that end by timeout.
TEST_P(FtpReply, ReadsTheLinesAsTheirCodesSay)
{
    const ReplyCase &c = GetParam();
    ScriptedPeer peer;
    peer.greeting = c.greeting;
    peer.user = c.user;
    peer.pass = c.pass;
    peer.site = c.site;
    ASSERT_TRUE(peer.listen());

    CFtpCliClient client;
    Recorder rec(client);
    client.request(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("pw"),
                   QString::fromLatin1(c.command));
    ASSERT_TRUE(waitFor([&] { return rec.outcomes() > 0; }, CFtpCliClient::kLoginTimeout + 10000));
    if (c.finished) {
        ASSERT_EQ(rec.finished.size(), 1u) << (rec.failed.empty() ? "" : rec.failed[0].text.toStdString());
        EXPECT_EQ(rec.finished[0].reply, QString::fromLatin1(c.reply));
        EXPECT_EQ(client.state(), CFtpCliClient::eReadyForCommand);
        // PASS pw must appear exactly when the case has a PASS script, which is when USER was
        // answered with 331 rather than 230.
        EXPECT_EQ(peer.received.contains(QStringLiteral("PASS pw")), !c.pass.isEmpty());
    } else {
        ASSERT_EQ(rec.failed.size(), 1u);
        EXPECT_EQ(rec.failed[0].error, c.error);
        EXPECT_EQ(rec.failed[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(client.state(), CFtpCliClient::eUnconnected);
    }
    // A fixed 150 ms pause; the count below then proves that no second outcome, such as a late
    // timeout, followed the first.
    waitFor([] { return false; }, 150);
    EXPECT_EQ(rec.outcomes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Peers, FtpReply, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
