/*
 * Checks the single-instance guard across processes. A helper peer started with "hold <name>"
 * takes the guard, prints one status line and keeps the guard until its standard input closes. The
 * tests compare that line, and AlreadyRunning in this process, while the peer lives, after it
 * exits normally and after it is killed.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "setupwiz/util/one_instance.h"
#include "tests/support/temp_root.h"

using setupwiz::COneInstance;

namespace {

class OneInstanceTest : public kestrel_test::TempRootTest
{
protected:
    // A peer process that holds the guard; answers its first line.
    QByteArray StartPeer(QProcess &peer, const char *name)
    {
        peer.start(QStringLiteral(UTIL_PEER), {QStringLiteral("hold"), QString::fromLatin1(name)});
        // On a start or read timeout an empty answer comes back, so the caller's comparison fails
        // instead of the test blocking.
        if (!peer.waitForStarted(5000) || !peer.waitForReadyRead(5000))
            return QByteArray();
        return peer.readLine().trimmed();
    }
    void StopPeer(QProcess &peer)
    {
        // Closing the peer's input ends its read loop, so it returns and gives up the guard.
        peer.closeWriteChannel();
        ASSERT_TRUE(peer.waitForFinished(5000));
    }
};

TEST_F(OneInstanceTest, SecondProcessSeesTheFirst)
{
    QProcess peer;
    ASSERT_EQ(StartPeer(peer, "setupwiz"), "FIRST");
    {
        COneInstance second("setupwiz");
        EXPECT_TRUE(second.AlreadyRunning());
        // Another name is another guard.
        COneInstance other("portwiz");
        EXPECT_FALSE(other.AlreadyRunning());
    }
    StopPeer(peer);

    COneInstance after("setupwiz");
    EXPECT_FALSE(after.AlreadyRunning());
    EXPECT_EQ(after.GetError(), ERROR_SUCCESS);

    QProcess late;
    // The guard named setupwiz is now held by after in this process, so the new peer reports
    // RUNNING.
    EXPECT_EQ(StartPeer(late, "setupwiz"), "RUNNING");
    StopPeer(late);
}

TEST_F(OneInstanceTest, GuardOfAKilledProcessIsFree)
{
    QProcess peer;
    ASSERT_EQ(StartPeer(peer, "setupwiz"), "FIRST");
    // The peer dies without running its own cleanup, yet the next guard with the same name must
    // still be free.
    peer.kill();
    ASSERT_TRUE(peer.waitForFinished(5000));
    COneInstance next("setupwiz");
    EXPECT_FALSE(next.AlreadyRunning());
}

} // namespace
