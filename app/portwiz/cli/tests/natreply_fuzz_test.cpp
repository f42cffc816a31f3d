// Mutations of the router's NAT replies: whatever the router sends, the
// readers stay inside the reply and yield only entries that can be written
// back as commands. Built with Clang and KESTREL_LIBFUZZER, the same check is
// a libFuzzer target.
#include "app/portwiz/cli/clitext.h"
#include "app/portwiz/cli/natreply.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// Empty when the readers kept their promises for the reply, else what broke.
QString brokenPromise(const QByteArray &bytes)
{
    // Latin-1 maps each byte to one character, so any byte sequence, including NUL and 0xff,
    // becomes a string of the same length.
    const QString sReply = QString::fromLatin1(bytes);
    const CPortDefExList entries = CNatReply::parseList(sReply);
    // An entry needs the word template on its line, so entries may not outnumber the word's
    // occurrences in the reply.
    if (entries.size() > sReply.count(QLatin1String("template")))
        return QStringLiteral("more entries than lines that name a template");
    for (const CPortDefEx &rEntry : entries) {
        if (rEntry.port() == 0)
            return QStringLiteral("port 0");
        if (rEntry.protocol() != QLatin1String("TCP") && rEntry.protocol() != QLatin1String("UDP"))
            return QStringLiteral("protocol ") + rEntry.protocol();
        // The host must appear in the reply followed by a colon, which shows it was cut from an
        // inside address rather than made up.
        if (!sReply.contains(rEntry.host() + QLatin1Char(':')))
            return QStringLiteral("host not from the reply: ") + rEntry.host();
        if (rEntry.host().contains(QLatin1Char(':')) || rEntry.host().contains(QLatin1Char('\n')))
            return QStringLiteral("host reaches past its word: ") + rEntry.host();
    }
    const QString sServer = CNatReply::parseDefServer(sReply);
    if (!sServer.isEmpty() && !isDottedIpv4(sServer))
        return QStringLiteral("default server not an address: ") + sServer;
    // The results are discarded; these calls only have to return without reading outside the
    // reply.
    CNatReply::stepFailed(sReply);
    CNatReply::defServerRefused(sReply);
    return QString();
}

} // namespace

#ifdef KESTREL_LIBFUZZER

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize)
{
    // abort makes libFuzzer record the input as a crashing case.
    if (!brokenPromise(QByteArray(reinterpret_cast<const char *>(pData), static_cast<int>(nSize))).isEmpty())
        std::abort();
    return 0;
}

#else

#include "tests/support/mutate.h"

#include <gtest/gtest.h>

TEST(NatReplyFuzz, ReadersKeepTheirPromisesOnMutatedReplies)
{
    const QByteArray seeds[] = {
        "Index Prot Inside Outside\r\n"
        "1 6 192.0.2.2:80 0.0.0.0:80 template\r\n"
        "2 17 192.0.2.3:27015:1 0.0.0.0:27015 template\r\n"
        "3 6 192.0.2.4:81 0.0.0.0:81 UPnP template\r\n",
        "Default server is 192.0.2.7\r\n",
        "nat create: CLI command failed\r\n",
    };
    // A fixed seed replays the same mutations on every run. The tokens are the separators,
    // protocol numbers, edge ports and words the readers look for.
    kestrel_test::Mutator mutate(2027, kestrel_test::Mutator::tokens("\r\n", "\n", " ", "\t", ":", "6", "17", "0",
                                                                     "65536", "template", "UPnP ", ".", "\0", "\xff"));
    int entries = 0;
    for (int round = 0; round < 20000; ++round) {
        const QByteArray reply = mutate(seeds[round % 3]);
        const QString broken = brokenPromise(reply);
        // Percent-encoding every byte except blanks, line ends and colons keeps control bytes
        // visible in the failure message.
        ASSERT_TRUE(broken.isEmpty()) << broken.toStdString() << "\n--- reply:\n" << reply.toPercentEncoding(" \r\n:").constData();
        entries += CNatReply::parseList(QString::fromLatin1(reply)).size();
    }
    // Guards against mutations so heavy that no entry survives, which would leave the checks above
    // with nothing to test.
    EXPECT_GT(entries, 1000) << "the mutations should leave entries to read";
}

#endif
