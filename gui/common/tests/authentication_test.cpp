// The authentication thread against a fake client proxy.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>

#include "gui/common/tests/fake_ngui.h"
#include "gui/common/tuvoauthenticationthread.h"

using gui_test::FakeDcProxy;
using gui_test::FakeNgui;

namespace {

// Records the type of every custom event delivered to it, in delivery order, so a test can compare
// the whole sequence the thread posted.
class Receiver : public QObject
{
public:
    std::vector<int> events;

protected:
    void customEvent(QEvent *pEvent) override { events.push_back(int(pEvent->type())); }
};

class AuthenticationTest : public ::testing::Test
{
protected:
    // Makes the proxy the fake's client, so the thread's constructor finds a CTuvoDcMTProxy
    // through dcClient() and talks to m_Proxy; both members already exist when this body runs.
    AuthenticationTest() { m_Ngui.setClient(&m_Proxy); }

    // Runs the thread to its end and delivers what it posted.
    void runToEnd(CTuvoAuthenticationThread &rThread)
    {
        rThread.start();
        ASSERT_TRUE(rThread.wait(20000));
        // The thread posts into the receiver's queue from another thread, and nothing reaches
        // customEvent until the events are delivered here; without this line, events stays empty.
        QCoreApplication::sendPostedEvents(&m_Receiver);
    }

    FakeNgui m_Ngui;
    FakeDcProxy m_Proxy;
    Receiver m_Receiver;
};

TEST_F(AuthenticationTest, GrantedAfterTheFirstWrite)
{
    // The first read is the one run() makes before any write, so only the reads after the writes
    // can decide. The counter is atomic because the worker thread changes it.
    std::atomic<int> iReads{0};
    m_Proxy.setGet([&](const QString &rsName) {
        EXPECT_EQ(rsName, "Dc.KR240.0123.Authentication.Access");
        return gui_test::answer("Access", ++iReads == 1 ? "UnknownAccess" : "TRUE");
    });
    CTuvoAuthenticationThread thread(&m_Receiver, &m_Ngui, "admin", "s3cret", "Dc.KR240.0123.Authentication.");
    runToEnd(thread);
    // A grant gives the verdict event first and then the done event, which run() always posts
    // last.
    EXPECT_EQ(m_Receiver.events, (std::vector<int>{2100, 2102}));
    EXPECT_EQ(m_Proxy.setCalls(), (QStringList{"Dc.KR240.0123.Authentication.UserInfo.UserName=admin",
                                               "Dc.KR240.0123.Authentication.UserInfo.Password=s3cret"}));
}

TEST_F(AuthenticationTest, DeniedBeforeAndUnknownAfterGivesNoVerdict)
{
    std::atomic<int> iReads{0};
    // An initial FALSE, followed by an unreadable answer after the single round of writes, stops
    // the run: only the done event is posted, after one pair of writes.
    m_Proxy.setGet([&](const QString &) { return gui_test::answer("Access", ++iReads == 1 ? "FALSE" : "x"); });
    CTuvoAuthenticationThread thread(&m_Receiver, &m_Ngui, "u", "p", "Dc.KR240.1.Authentication.");
    runToEnd(thread);
    EXPECT_EQ(m_Receiver.events, (std::vector<int>{2102}));
    EXPECT_EQ(m_Proxy.setCalls().size(), 2);
}

TEST_F(AuthenticationTest, DeniedAfterTheWrite)
{
    m_Proxy.setGet([n = std::make_shared<int>(0)](const QString &) {
        // A "<unknown/>" before the write counts as undecided, so the FALSE read after the write
        // is a real denial.
        return gui_test::answer("Access", ++*n == 1 ? "<unknown/>" : "FALSE");
    });
    CTuvoAuthenticationThread thread(&m_Receiver, &m_Ngui, "u", "p", "Dc.KR240.1.Authentication.");
    runToEnd(thread);
    EXPECT_EQ(m_Receiver.events, (std::vector<int>{2101, 2102}));
}

TEST_F(AuthenticationTest, UndecidedRetriesEndAtTheBound)
{
    // This answer is not XML, so every read gives "<unknown/>" and the loop runs until the 600 ms
    // deadline.
    m_Proxy.setGet([](const QString &) { return QStringLiteral("garbage"); });
    // The constructor reads this plain element; 600 is a positive integer, so it replaces the
    // default bound.
    m_Ngui.set("Settings.AuthenticationRetryMs", "600");
    CTuvoAuthenticationThread thread(&m_Receiver, &m_Ngui, "u", "p", "Dc.KR240.1.Authentication.");
    EXPECT_EQ(thread.retryBoundMs(), 600);
    runToEnd(thread);
    EXPECT_EQ(m_Receiver.events, (std::vector<int>{2102}));
    // The credentials were written again and again meanwhile, in pairs.
    EXPECT_GE(m_Proxy.setCalls().size(), 4);
    EXPECT_EQ(m_Proxy.setCalls().size() % 2, 0);
}

TEST_F(AuthenticationTest, StopBeforeTheLoopWritesNothing)
{
    m_Proxy.setGet([](const QString &) { return gui_test::answer("Access", "TRUE"); });
    CTuvoAuthenticationThread thread(&m_Receiver, &m_Ngui, "u", "p", "Dc.KR240.1.Authentication.");
    // run() still makes its initial read, but the loop test sees the flag first, so no credentials
    // are written and only the done event follows.
    thread.stop();
    EXPECT_TRUE(thread.isStopped());
    runToEnd(thread);
    EXPECT_EQ(m_Receiver.events, (std::vector<int>{2102}));
    EXPECT_TRUE(m_Proxy.setCalls().isEmpty());
}

TEST_F(AuthenticationTest, StopEndsAnUndecidedRunAtOnce)
{
    m_Proxy.setGet([](const QString &) { return gui_test::answer("Access", "UnknownAccess"); });
    CTuvoAuthenticationThread thread(&m_Receiver, &m_Ngui, "u", "p", "Dc.KR240.1.Authentication.");
    thread.start();
    // Waits for at least two rounds of writes, so that the thread is inside its retry loop when
    // stop() comes.
    const QDeadlineTimer deadline(10000);
    while (m_Proxy.setCalls().size() < 4 && !deadline.hasExpired())
        QThread::msleep(10);
    // The flag is checked at the top of every round, so the thread ends within one pause and posts
    // no verdict.
    thread.stop();
    ASSERT_TRUE(thread.wait(5000));
    QCoreApplication::sendPostedEvents(&m_Receiver);
    EXPECT_EQ(m_Receiver.events, (std::vector<int>{2102}));
}

} // namespace
