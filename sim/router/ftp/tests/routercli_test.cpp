/*
 * Drives RouterCli only through execute(), as the FTP server does, then checks the replies' last
 * lines and the table through its accessors. One test walks a single entry through create, a
 * refused duplicate, list, save and delete, and checks that the saved copy lags behind. Another
 * feeds malformed create commands and checks that none of them changes the table. The last test
 * shows, sets, fails to set and clears the default server.
 */
#include "sim/router/ftp/routercli.h"

#include <gtest/gtest.h>

using simrouter::CliReply;
using simrouter::RouterCli;

namespace {

TEST(SimRouterCli, NatTableFollowsCreateDeleteAndSave)
{
    RouterCli cli;
    const QString create = QStringLiteral(
        "nat create protocol=TCP inside_port=80 inside_addr=192.0.2.10 outside_addr=0.0.0.0 outside_port=80");
    EXPECT_EQ(cli.execute(create).last, QStringLiteral("OK"));
    // The same create is refused because an entry with that protocol, outside address and outside
    // port already exists.
    EXPECT_TRUE(cli.execute(create).last.contains(QStringLiteral("CLI command failed")));
    ASSERT_EQ(cli.entries().size(), 1);
    EXPECT_EQ(cli.entries()[0].insideAddr, QStringLiteral("192.0.2.10"));

    const CliReply list = cli.execute(QStringLiteral("nat list"));
    ASSERT_EQ(list.lines.size(), 2);
    // lines[0] is the header. The protocol shows as its number, 6, although the command said TCP,
    // and the 1-based index comes first.
    EXPECT_EQ(list.lines[1], QStringLiteral("1 6 192.0.2.10:80 0.0.0.0:80 template"));

    EXPECT_EQ(cli.execute(QStringLiteral("config save")).last, QStringLiteral("Configuration saved"));
    // This uses NatEntry::operator==, which compares all six fields, upnp included.
    EXPECT_EQ(cli.savedEntries(), cli.entries());

    QString del = create;
    del.replace(QStringLiteral("create"), QStringLiteral("delete"));
    EXPECT_EQ(cli.execute(del).last, QStringLiteral("OK"));
    // The second delete matches nothing and gets the "no such entry" error.
    EXPECT_TRUE(cli.execute(del).last.contains(QStringLiteral("CLI command failed")));
    EXPECT_TRUE(cli.entries().isEmpty());
    EXPECT_EQ(cli.savedEntries().size(), 1); // saved copy unchanged until the next save
}

TEST(SimRouterCli, RefusesMalformedCommands)
{
    RouterCli cli;
    // Each command fails for its own reason: unknown protocol, port above 65535, a name instead of
    // an address, missing outside_addr, and protocol given twice.
    const char *bad[] = {
        "nat create protocol=ICMP inside_port=80 inside_addr=192.0.2.10 outside_addr=0.0.0.0 outside_port=80",
        "nat create protocol=TCP inside_port=70000 inside_addr=192.0.2.10 outside_addr=0.0.0.0 outside_port=80",
        "nat create protocol=TCP inside_port=80 inside_addr=host outside_addr=0.0.0.0 outside_port=80",
        "nat create protocol=TCP inside_port=80 inside_addr=192.0.2.10 outside_port=80",
        "nat create protocol=TCP protocol=UDP inside_port=80 inside_addr=192.0.2.10 outside_addr=0.0.0.0 outside_port=80",
    };
    for (const char *command : bad)
        EXPECT_TRUE(cli.execute(QString::fromLatin1(command)).last.contains(QStringLiteral("CLI command failed")))
            << command;
    EXPECT_TRUE(cli.entries().isEmpty());
    // Unknown commands are checked for "unknown" rather than "CLI command failed", since execute
    // words them differently.
    EXPECT_TRUE(cli.execute(QStringLiteral("reboot now")).last.contains(QStringLiteral("unknown")));
}

TEST(SimRouterCli, DefaultServer)
{
    RouterCli cli;
    EXPECT_EQ(cli.execute(QStringLiteral("nat defserver")).last, QStringLiteral("Default server address undefined"));
    EXPECT_EQ(cli.execute(QStringLiteral("nat defserver addr=192.0.2.5")).last, QStringLiteral("OK"));
    EXPECT_EQ(cli.execute(QStringLiteral("nat defserver")).last, QStringLiteral("Default server address 192.0.2.5"));
    // An address that does not parse gets the "unknown address" reply, and the earlier default
    // stays, as the next line checks.
    EXPECT_TRUE(cli.execute(QStringLiteral("nat defserver addr=nowhere")).last.contains(QStringLiteral("unknown")));
    EXPECT_EQ(cli.defServer(), QStringLiteral("192.0.2.5"));
    // "0" takes the default inbound host away.
    EXPECT_EQ(cli.execute(QStringLiteral("nat defserver addr=0")).last, QStringLiteral("OK"));
    EXPECT_EQ(cli.execute(QStringLiteral("nat defserver")).last, QStringLiteral("Default server address undefined"));
}

} // namespace
