// Echo on the real host IP layer, in a namespace of its own.
#include "lib/net/icmp.h"

#include <gtest/gtest.h>

#include "tests/support/temp_root.h"

namespace {

// None also stands for an echo that echo() refused.
enum class Result { None, Reply, Timeout, Failed };

Result run(CIcmp &icmp, const char *target, quint32 timeoutMs)
{
    Result result = Result::None;
    // Each run connects fresh handlers that capture the local result by reference.
    QObject::connect(&icmp, &CIcmp::echoReply, [&] { result = Result::Reply; });
    QObject::connect(&icmp, &CIcmp::timeout, [&] { result = Result::Timeout; });
    QObject::connect(&icmp, &CIcmp::probeFailed, [&] { result = Result::Failed; });
    if (!icmp.echo(CIpAddress(QString::fromLatin1(target)), timeoutMs))
        return Result::None;
    kestrel_test::waitFor([&] { return result != Result::None; }, 3000);
    // Drops every connection from icmp's signals, so the handlers cannot write to result after run
    // returns.
    icmp.disconnect();
    return result;
}

} // namespace

TEST(IcmpNetns, OwnAddressAnswers)
{
    CIcmp icmp;
    EXPECT_EQ(run(icmp, "192.0.2.1/24", 500), Result::Reply);
    EXPECT_EQ(icmp.replyAddress().toString(true), QStringLiteral("192.0.2.1/24"));
    EXPECT_EQ(icmp.lastError(), 0u);
}

TEST(IcmpNetns, SilentAddressOnTheLinkTimesOut)
{
    CIcmp icmp;
    EXPECT_EQ(run(icmp, "192.0.2.50/24", 50), Result::Timeout);
    // On a time-out, replyAddress holds the target, shown without its prefix.
    EXPECT_EQ(icmp.replyAddress().toString(), QStringLiteral("192.0.2.50")) << "nobody answered: the target";
    EXPECT_FALSE(icmp.isBusy());
}

TEST(IcmpNetns, SecondEchoWhileBusyIsRefused)
{
    CIcmp icmp;
    EXPECT_TRUE(icmp.echo(CIpAddress(QStringLiteral("192.0.2.1")), 200));
    EXPECT_FALSE(icmp.echo(CIpAddress(QStringLiteral("192.0.2.99")), 200));
    Result result = Result::None;
    QObject::connect(&icmp, &CIcmp::echoReply, [&] { result = Result::Reply; });
    kestrel_test::waitFor([&] { return result != Result::None; }, 3000);
    EXPECT_EQ(result, Result::Reply) << "the first target was kept";
}

TEST(IcmpNetns, TargetWithoutRouteIsNotProbed)
{
    // No route leads to 203.0.113/24 here: no request can leave, and the
    // silence must not read as "nobody uses the address".
    CIcmp icmp;
    // With no route, probeFailed is reported rather than a time-out, and lastError is nonzero.
    EXPECT_EQ(run(icmp, "203.0.113.5", 50), Result::Failed);
    EXPECT_NE(icmp.lastError(), 0u);
    EXPECT_FALSE(icmp.isBusy());
}
