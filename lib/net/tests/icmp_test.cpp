// Echo outcomes over an injected host IP layer.
#include "lib/net/icmp.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include "platform/ip/fake_ip.h"
#include "tests/support/temp_root.h"

namespace {

enum class Result { None, Reply, Timeout, Failed };

Result run(CIcmp &icmp)
{
    Result result = Result::None;
    QObject::connect(&icmp, &CIcmp::echoReply, [&] { result = Result::Reply; });
    QObject::connect(&icmp, &CIcmp::timeout, [&] { result = Result::Timeout; });
    QObject::connect(&icmp, &CIcmp::probeFailed, [&] { result = Result::Failed; });
    EXPECT_TRUE(icmp.echo(CIpAddress(QStringLiteral("192.0.2.7/24")), 50));
    kestrel_test::waitFor([&] { return result != Result::None; }, 3000);
    // The lambdas capture the local result by reference, so they are disconnected before this
    // frame ends and cannot fire into it later.
    icmp.disconnect();
    return result;
}

} // namespace

TEST(CIcmp, EveryOutcomeHasItsOwnSignal)
{
    // Each case pairs a canned backend reply with three expectations: the signal, the lastError()
    // value, and the reply address printed with its prefix.
    struct Case { const char *what; ICMP_ECHO_REPLY reply; Result expected; quint32 error; const char *replyAddress; };
    ICMP_ECHO_REPLY ok;
    ok.Probed = true;
    ok.Status = IP_SUCCESS;
    // The address is given in network byte order, matching the expected reply address in the case
    // table.
    ok.Address = qToBigEndian(0xC0000207u);
    ok.Data = std::string(32, 'E');
    // The wrong-payload and short-payload copies differ from the good reply only in their data.
    // Both are expected to be treated as timeouts, not replies.
    ICMP_ECHO_REPLY wrongData = ok;
    wrongData.Data = std::string(32, 'X');
    ICMP_ECHO_REPLY shortData = ok;
    shortData.Data = std::string(8, 'E');
    ICMP_ECHO_REPLY expired;
    expired.Probed = true;
    expired.Status = IP_TTL_EXPIRED_TRANSIT;
    expired.Address = qToBigEndian(0xC00002FEu);
    ICMP_ECHO_REPLY silent;
    silent.Probed = true;
    ICMP_ECHO_REPLY denied;
    denied.Probed = false;
    denied.Error = ERROR_ACCESS_DENIED;
    const Case cases[] = {
        {"answer", ok, Result::Reply, 0, "192.0.2.7/24"},
        {"wrong payload", wrongData, Result::Timeout, 59, "192.0.2.7/24"},
        {"short payload", shortData, Result::Timeout, 59, "192.0.2.7/24"},
        {"router says ttl expired", expired, Result::Timeout, IP_TTL_EXPIRED_TRANSIT, "192.0.2.254/24"},
        {"no answer", silent, Result::Timeout, IP_REQ_TIMED_OUT, "192.0.2.7/24"},
        {"no permission to probe", denied, Result::Failed, quint32(ERROR_ACCESS_DENIED), "192.0.2.7/24"},
    };
    for (const Case &c : cases) {
        auto fake = std::make_shared<FakeIpBackend>();
        IP_OPTION_INFORMATION seen;
        // The fake records the option block it is handed, so the TTL can be checked after the
        // echo. Its other arguments are ignored.
        fake->echo = [&](DWORD, const std::string &, const IP_OPTION_INFORMATION &o, DWORD) {
            seen = o;
            // Whatever the signal, the case's expected value is checked against the outcome run()
            // saw. The fake is set up to hand back this case's canned reply.
            return c.reply;
        };
        // Each iteration installs a fresh fake for its own scope and builds a new CIcmp, so no
        // state carries over between cases.
        ScopedIpBackend inject(fake);
        CIcmp icmp;
        EXPECT_EQ(run(icmp), c.expected) << c.what;
        EXPECT_EQ(icmp.lastError(), c.error) << c.what;
        EXPECT_EQ(icmp.replyAddress().toString(true), QLatin1String(c.replyAddress)) << c.what;
        // Every probe, whatever its outcome, is expected to go out with a TTL of 1.
        EXPECT_EQ(seen.Ttl, 1) << c.what;
    }
}
