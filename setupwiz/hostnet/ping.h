#pragma once
// ICMP echo for the wizard: whether an address answers on the local segment.
#include <string>

#include "platform/win32/windef.h"

namespace setupwiz {

struct CPingResult
{
    DWORD address = 0;   // who answered, network order
    DWORD roundTripMs = 0;
    DWORD status = 0;    // the echo's status when it failed (else 0)
};

// One echo of size bytes of "E" with the time to live, waiting timeoutMs.
// The host is a dotted address or a name (its first address). Success needs
// one reply with status 0 and the very data that was sent; a failure's status
// is also the thread's last error.
bool PingHost(const std::string &host, CPingResult &result, int timeToLive, int timeoutMs, int dataSize);

// Echoes with time to live 1, 50 ms each, 32 bytes, until one is answered
// or the 50 ms steps reach the time-out: only hosts on the local segment
// count.
bool IsHostReachable(const std::string &host, int timeoutMs);

} // namespace setupwiz
