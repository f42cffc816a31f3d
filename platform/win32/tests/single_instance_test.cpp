/*
 * Runs SingleInstance against a temporary kestrel root and a separate peer program. The tests
 * check that a second instance passes its message to the first, that the lock is per name, and
 * that the lock ends with its holder, even a killed one. They also check that the run folder is
 * closed to group and others.
 */
#include "platform/win32/win32.h"
#include "tests/support/temp_root.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

class SingleInstanceTest : public kestrel_test::TempRootTest
{
protected:
    // The peer exits with ERROR_ALREADY_EXISTS only when it found a primary and got its
    // acknowledgement.
    static int runPeer(const QStringList &arguments)
    {
        QProcess peer;
        peer.start(WIN32_PEER, arguments);
        // The peer's message is answered by our event loop, so spin it.
        EXPECT_TRUE(kestrel_test::waitFor([&] { return peer.state() == QProcess::NotRunning; }, 20000));
        return peer.exitCode();
    }
};

TEST_F(SingleInstanceTest, ASecondInstanceHandsItsMessageToTheFirst)
{
    SingleInstance first("tuvo");
    ASSERT_TRUE(first.tryLock()) << first.errorString().toStdString();
    EXPECT_TRUE(first.isPrimary());
    QList<QByteArray> received;
    QObject::connect(&first, &SingleInstance::messageReceived, [&](const QByteArray &m) { received << m; });

    EXPECT_EQ(runPeer({"send", "tuvo", "open status"}), ERROR_ALREADY_EXISTS);
    // The message is waited for separately from the peer's exit.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received.at(0), "open status");

    // Within one process the lock is taken as well.
    SingleInstance second("tuvo");
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(second.isPrimary());

    // Names are instances of their own.
    SingleInstance other("setupwiz");
    EXPECT_TRUE(other.tryLock());

    // Only the owner may reach the socket.
    const QFileInfo folder(m_root.filePath("run"));
    // Only the group and other bits are checked; the owner keeps its access.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(SingleInstanceTest, TheLockGoesWithItsInstance)
{
    {
        SingleInstance first("portwiz");
        ASSERT_TRUE(first.tryLock());
    }
    SingleInstance next("portwiz");
    // Destroying first destroys its QLockFile, which releases the lock for the same name.
    EXPECT_TRUE(next.tryLock());
}

TEST_F(SingleInstanceTest, AKilledInstanceLeavesNoLockBehind)
{
    QProcess holder;
    holder.start(WIN32_PEER, {"hold", "setupwiz"});
    // The peer prints LOCKED only after its tryLock succeeded, so the lock is held from here on.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return holder.canReadLine(); }, 20000));
    ASSERT_EQ(holder.readLine().trimmed(), "LOCKED");

    SingleInstance mine("setupwiz");
    EXPECT_FALSE(mine.tryLock());
    ::kill(pid_t(holder.processId()), SIGKILL);
    // SIGKILL runs no cleanup, so the lock file and socket are left behind.
    ASSERT_TRUE(holder.waitForFinished(5000));

    // The dead holder's lock is taken over, and tryLock removes the left socket before listening.
    EXPECT_TRUE(mine.tryLock()) << mine.errorString().toStdString();
    int received = 0;
    QObject::connect(&mine, &SingleInstance::messageReceived, [&] { ++received; });
    EXPECT_EQ(runPeer({"send", "setupwiz", "again"}), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(kestrel_test::waitFor([&] { return received == 1; }));
}

TEST_F(SingleInstanceTest, NoRunningInstanceMeansNoMessage)
{
    SingleInstance lone("tuvo");
    EXPECT_FALSE(lone.sendMessage("hello", 500));
    // A message over kMaxMessage is refused before any connection is tried.
    EXPECT_FALSE(lone.sendMessage(QByteArray(SingleInstance::kMaxMessage + 1, 'x'), 500));
}

} // namespace
