// libFuzzer target for the readers of the router's NAT replies (built with
// Clang only): whatever the router sends, the readers stay inside the reply
// and yield only entries that can be written back as commands.
#include "app/portwiz/cli/clitext.h"
#include "app/portwiz/cli/natreply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize)
{
    const QString sReply = QString::fromLatin1(reinterpret_cast<const char *>(pData), static_cast<int>(nSize));
    for (const CPortDefEx &rEntry : CNatReply::parseList(sReply)) {
        if (rEntry.port() == 0
            || (rEntry.protocol() != QLatin1String("TCP") && rEntry.protocol() != QLatin1String("UDP")))
            std::abort();
    }
    const QString sServer = CNatReply::parseDefServer(sReply);
    if (!sServer.isEmpty() && !isDottedIpv4(sServer))
        std::abort();
    CNatReply::stepFailed(sReply);
    CNatReply::defServerRefused(sReply);
    return 0;
}
