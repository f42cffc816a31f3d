/*
 * Drives CCliCommand against a simulated FTP CLI router on the loopback address. Each test starts
 * an operation and waits for its one outcome, commandReply or communicationFailed. It then checks
 * the entries reported back, the commands the router received and the router's NAT state. Faults
 * set on the simulated router stand in for refusals, silence and dropped connections.
 */
#include "app/portwiz/cli/clicommand.h"
#include "app/portwiz/cli/tests/cli_test_support.h"
#include "sim/router/ftp/ftpcliserver.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

using kestrel_test::waitFor;
using simrouter::FtpCliServer;

namespace {

// The router listens here, and setCredentials in SetUp accepts exactly this user and password.
const QString kRouter = QStringLiteral("127.0.0.1");
const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("secret");

struct Reply
{
    CCliCommand::eCliCommand command;
    QString host;
    CPortDefExList entries;
};

CPortDefEx entry(quint16 port, const char *protocol, const char *host)
{
    return CPortDefEx(port, QString::fromLatin1(protocol), QString::fromLatin1(host));
}

// Outside port equals inside port, as in the commands entryCommand builds; upnp marks an entry
// that the list test expects to be left out.
simrouter::NatEntry natEntry(int protocol, const char *inside, quint16 port, bool upnp = false)
{
    simrouter::NatEntry e;
    e.protocol = protocol;
    e.insideAddr = QString::fromLatin1(inside);
    e.insidePort = port;
    e.outsidePort = port;
    e.upnp = upnp;
    return e;
}

// Every test gets a fresh router and command object. All signals are recorded in m_replies or
// m_lost, so a test reads outcomes by index or with back().
class CliCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_router.listen(QHostAddress(kRouter))) << m_router.errorString().toStdString();
        m_router.setCredentials(kUser, kPassword);
        // The lambdas are connected with m_cmd as context, so the connections end together with
        // the command object.
        QObject::connect(&m_cmd, &CCliCommand::commandReply, &m_cmd,
                         [this](CCliCommand::eCliCommand c, const QString &h, CPortDefExList &e) {
                             m_replies.push_back({c, h, e});
                         });
        QObject::connect(&m_cmd, &CCliCommand::communicationFailed, &m_cmd,
                         [this](const QString &h) { m_lost.push_back(h); });
    }

    // Waits for the operation's one signal.
    void settle(int timeoutMs = 30000)
    {
        // The count of outcomes so far is taken before waiting, so each call waits for exactly one
        // new signal, whichever kind it is. An ASSERT here ends only this helper, not the calling
        // test.
        const size_t before = m_replies.size() + m_lost.size();
        ASSERT_TRUE(waitFor([&] { return m_replies.size() + m_lost.size() > before; }, timeoutMs));
    }

    FtpCliServer m_router;
    CCliCommand m_cmd;
    std::vector<Reply> m_replies;
    std::vector<QString> m_lost;
};

TEST_F(CliCommandTest, ListsOnlyTheUsersEntries)
{
    // Two plain entries and one made by UPnP; the reply must hold only the first two, in the
    // router's order.
    m_router.cli().addEntry(natEntry(6, "192.0.2.10", 80));
    m_router.cli().addEntry(natEntry(17, "192.0.2.11", 27015));
    m_router.cli().addEntry(natEntry(6, "192.0.2.12", 5000, true)); // made by UPnP
    m_cmd.list(kRouter, kUser, kPassword);
    settle();
    ASSERT_EQ(m_replies.size(), 1u);
    EXPECT_EQ(m_replies[0].command, CCliCommand::eList);
    EXPECT_EQ(m_replies[0].host, kRouter);
    EXPECT_EQ(m_replies[0].entries,
              (CPortDefExList{entry(80, "TCP", "192.0.2.10"), entry(27015, "UDP", "192.0.2.11")}));
    // After a finished operation nothing is current any more.
    EXPECT_EQ(m_cmd.current(), CCliCommand::eNone);
}

TEST_F(CliCommandTest, DefaultServerReadSetAndRefused)
{
    m_cmd.getDefServer(kRouter, kUser, kPassword);
    settle();
    // An undefined default host comes back as an empty entry list, the same as a successful set.
    EXPECT_TRUE(m_replies.back().entries.isEmpty()); // undefined

    m_cmd.setDefServer(kRouter, kUser, kPassword, QStringLiteral("192.0.2.50"));
    settle();
    EXPECT_EQ(m_replies.back().command, CCliCommand::eSetDefServer);
    EXPECT_TRUE(m_replies.back().entries.isEmpty()); // success
    EXPECT_EQ(m_router.cli().defServer(), QStringLiteral("192.0.2.50"));

    m_cmd.getDefServer(kRouter, kUser, kPassword);
    settle();
    // A defined default host comes back as one entry flagged as the default server.
    ASSERT_EQ(m_replies.back().entries.size(), 1);
    EXPECT_TRUE(m_replies.back().entries[0].isDefServer());
    EXPECT_EQ(m_replies.back().entries[0].host(), QStringLiteral("192.0.2.50"));

    // "0" is how the NAT list page deletes the default inbound host.
    m_cmd.setDefServer(kRouter, kUser, kPassword, QStringLiteral("0"));
    settle();
    EXPECT_EQ(m_replies.back().command, CCliCommand::eSetDefServer);
    EXPECT_TRUE(m_replies.back().entries.isEmpty());
    EXPECT_EQ(m_router.commands().last(), QStringLiteral("nat defserver addr=0"));
    EXPECT_TRUE(m_router.cli().defServer().isEmpty());

    // An address that is no address fails without a command being built.
    const int before = m_router.commands().size();
    // The CRLF would start a second SITE command on the control connection. The bad address is
    // reported back as the one failed entry, and saveCount stays 0.
    m_cmd.setDefServer(kRouter, kUser, kPassword, QStringLiteral("192.0.2.1\r\nSITE config save"));
    settle();
    ASSERT_EQ(m_replies.back().entries.size(), 1);
    EXPECT_EQ(m_replies.back().entries[0].host(), QStringLiteral("192.0.2.1\r\nSITE config save"));
    EXPECT_EQ(m_router.commands().size(), before);
    EXPECT_EQ(m_router.cli().saveCount(), 0);
}

TEST_F(CliCommandTest, CreateGoesOnPastAFailureAndListsOnlyTheFailed)
{
    // The router already holds UDP 27015 for another host, so the second create of the run is
    // refused.
    m_router.cli().addEntry(natEntry(17, "192.0.2.30", 27015)); // the second one exists already
    const CPortDefExList todo{entry(80, "TCP", "192.0.2.20"), entry(27015, "UDP", "192.0.2.21"),
                              entry(443, "TCP", "192.0.2.20")};
    m_cmd.create(kRouter, kUser, kPassword, todo);
    settle();
    ASSERT_EQ(m_replies.size(), 1u);
    EXPECT_EQ(m_replies[0].command, CCliCommand::eCreate);
    // Only the refused entry is reported. All three commands still reach the router over one
    // connection, and the router ends up with three entries.
    EXPECT_EQ(m_replies[0].entries, CPortDefExList{todo[1]});
    EXPECT_EQ(m_router.commands().size(), 3);
    EXPECT_EQ(m_router.commands()[0], QStringLiteral("nat create protocol=TCP inside_port=80 inside_addr=192.0.2.20 "
                                                     "outside_addr=0.0.0.0 outside_port=80"));
    EXPECT_EQ(m_router.cli().entries().size(), 3);
    EXPECT_EQ(m_router.connectionCount(), 1);
}

TEST_F(CliCommandTest, ToDoEntriesWithoutAddFlagAreDeleted)
{
    m_router.cli().addEntry(natEntry(6, "192.0.2.20", 80));
    // With the add flag cleared, create sends "nat delete" for this entry, so port 80 goes and
    // only 8080 is left.
    CPortDefEx removal = entry(80, "TCP", "192.0.2.20");
    removal.setAdd(false);
    m_cmd.create(kRouter, kUser, kPassword, {removal, entry(8080, "TCP", "192.0.2.20")});
    settle();
    EXPECT_TRUE(m_replies.back().entries.isEmpty());
    ASSERT_EQ(m_router.cli().entries().size(), 1);
    EXPECT_EQ(m_router.cli().entries()[0].insidePort, 8080);
}

TEST_F(CliCommandTest, RemoveReportsEntriesTheRouterDoesNotHave)
{
    m_router.cli().addEntry(natEntry(6, "192.0.2.20", 80));
    const CPortDefExList entries{entry(80, "TCP", "192.0.2.20"), entry(81, "TCP", "192.0.2.20")};
    m_cmd.remove(kRouter, kUser, kPassword, entries);
    settle();
    EXPECT_EQ(m_replies.back().command, CCliCommand::eDelete);
    // Port 81 is not on the router, so its delete fails and it is the one entry reported.
    EXPECT_EQ(m_replies.back().entries, CPortDefExList{entries[1]});
    EXPECT_TRUE(m_router.cli().entries().isEmpty());
}

TEST_F(CliCommandTest, EntriesThatWouldBreakTheCommandFailWithoutReachingTheRouter)
{
    // The first four break a command or fail validation: a CRLF in the host, extra text in the
    // protocol, a host that is no address, and port 0. Only the fifth is sent.
    const CPortDefExList todo{entry(80, "TCP", "192.0.2.20\r\nSITE config save"),
                              entry(81, "TCP inside_addr=203.0.113.9", "192.0.2.20"), entry(82, "TCP", "host"),
                              entry(0, "TCP", "192.0.2.20"), entry(83, "TCP", "192.0.2.20")};
    m_cmd.create(kRouter, kUser, kPassword, todo);
    settle();
    // Failed entries keep the order of the to-do list.
    EXPECT_EQ(m_replies.back().entries, todo.mid(0, 4));
    EXPECT_EQ(m_router.commands().size(), 1);
    EXPECT_EQ(m_router.cli().saveCount(), 0);
    ASSERT_EQ(m_router.cli().entries().size(), 1);
    EXPECT_EQ(m_router.cli().entries()[0].insidePort, 83);
}

TEST_F(CliCommandTest, EmptyToDoListIsDoneWithNothingFailed)
{
    m_cmd.create(kRouter, kUser, kPassword, {});
    settle();
    EXPECT_EQ(m_replies.back().command, CCliCommand::eCreate);
    EXPECT_TRUE(m_replies.back().entries.isEmpty());
    // With nothing to do, the reply comes without any connection to the router.
    EXPECT_EQ(m_router.connectionCount(), 0);
}

TEST_F(CliCommandTest, RouterErrorsCountAsFailedEntries)
{
    // Every command is answered with an error, so both entries count as failed.
    m_router.setFault(FtpCliServer::Fault::AnswerErrors);
    const CPortDefExList todo{entry(80, "TCP", "192.0.2.20"), entry(81, "TCP", "192.0.2.20")};
    m_cmd.create(kRouter, kUser, kPassword, todo);
    settle();
    EXPECT_EQ(m_replies.back().entries, todo);

    m_cmd.getDefServer(kRouter, kUser, kPassword);
    settle();
    // parseDefServer takes only a dotted address as word 4, so an error text gives no host.
    EXPECT_TRUE(m_replies.back().entries.isEmpty()); // an error text is no host
}

TEST_F(CliCommandTest, LostRouterEndsReadingsWithCommunicationFailed)
{
    // No answer at all, a connection closed on the command, and silence after the login: each ends
    // a reading with communicationFailed for the host.
    const FtpCliServer::Fault faults[] = {FtpCliServer::Fault::Silent, FtpCliServer::Fault::CloseOnCommand,
                                          FtpCliServer::Fault::SilentAfterLogin};
    for (FtpCliServer::Fault fault : faults) {
        m_router.setFault(fault);
        m_cmd.list(kRouter, kUser, kPassword);
        settle();
        ASSERT_FALSE(m_lost.empty());
        EXPECT_EQ(m_lost.back(), kRouter);
        EXPECT_EQ(m_cmd.current(), CCliCommand::eList); // stays current until the next operation
    }
    EXPECT_TRUE(m_replies.empty());

    // The next operation starts clean.
    m_router.setFault(FtpCliServer::Fault::None);
    m_cmd.list(kRouter, kUser, kPassword);
    settle();
    EXPECT_EQ(m_replies.size(), 1u);
}

// A dropped connection fails the entry under way but not the run: both commands still reach the
// router.
TEST_F(CliCommandTest, SocketFailuresDuringCreateFailTheEntryAndGoOn)
{
    m_router.setFault(FtpCliServer::Fault::CloseOnCommand);
    const CPortDefExList todo{entry(80, "TCP", "192.0.2.20"), entry(81, "TCP", "192.0.2.20")};
    m_cmd.create(kRouter, kUser, kPassword, todo);
    settle();
    EXPECT_EQ(m_replies.back().entries, todo);
    EXPECT_EQ(m_router.commands().size(), 2);
}

TEST_F(CliCommandTest, ConnectTimeoutDuringCreateStopsTheRun)
{
    // Adding the neighbour entry needs rights on the test link; without them the test is skipped.
    if (!cli_test::makeBlackHole(QStringLiteral("192.0.2.99"), QStringLiteral("kta")))
        GTEST_SKIP() << "cannot add a neighbour entry on the test link";
    m_cmd.create(QStringLiteral("192.0.2.99"), kUser, kPassword,
                 {entry(80, "TCP", "192.0.2.20"), entry(81, "TCP", "192.0.2.20")});
    settle();
    // A connect timeout ends the whole run with one communicationFailed instead of failing entry
    // by entry.
    ASSERT_EQ(m_lost.size(), 1u);
    EXPECT_EQ(m_lost[0], QStringLiteral("192.0.2.99"));
    // The condition never holds, so this waits one more connect time plus a margin, to check that
    // no reply comes late.
    waitFor([] { return false; }, CFtpCliClient::kConnectTimeout + 500);
    EXPECT_TRUE(m_replies.empty());
    EXPECT_EQ(m_cmd.client().state(), CFtpCliClient::eUnconnected);
}

TEST_F(CliCommandTest, AReceiverMayStartTheNextOperationAtOnce)
{
    // The NAT list page reads the router again as soon as a change is done.
    QObject::connect(&m_cmd, &CCliCommand::commandReply, &m_cmd,
                     [this](CCliCommand::eCliCommand c, const QString &, CPortDefExList &) {
                         if (c == CCliCommand::eCreate)
                             m_cmd.list(kRouter, kUser, kPassword);
                     });
    m_cmd.create(kRouter, kUser, kPassword, {entry(80, "TCP", "192.0.2.20")});
    ASSERT_TRUE(waitFor([&] { return m_replies.size() == 2; }));
    EXPECT_EQ(m_replies[1].command, CCliCommand::eList);
    // The list started from inside the handler runs and sees the entry the create just made.
    EXPECT_EQ(m_replies[1].entries, CPortDefExList{entry(80, "TCP", "192.0.2.20")});
}

TEST_F(CliCommandTest, FailuresOfAnAbortedRunDoNotShowUpInTheNext)
{
    m_router.setFault(FtpCliServer::Fault::AnswerErrors);
    m_cmd.create(kRouter, kUser, kPassword, {entry(80, "TCP", "192.0.2.20"), entry(81, "TCP", "192.0.2.20")});
    // The abort comes once both commands have reached the router, while their error replies are
    // still under way.
    ASSERT_TRUE(waitFor([&] { return m_router.commands().size() == 2; }));
    m_cmd.abort();
    m_router.setFault(FtpCliServer::Fault::None);
    m_cmd.create(kRouter, kUser, kPassword, {entry(90, "TCP", "192.0.2.20")});
    settle();
    // The new run reports no failures, so none of the aborted run's refusals carried over.
    EXPECT_TRUE(m_replies.back().entries.isEmpty());
}

} // namespace
