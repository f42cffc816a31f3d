#pragma once
// Statistics straight from a network adapter's driver, by adapter name.
#include <string>

#include "platform/win32/windef.h"

class CNdisQuery
{
public:
    static CNdisQuery &global();

    // 0 on success, else a Win32 error; *written is 0 when the adapter is unknown.
    DWORD queryGlobalStats(const std::string &deviceName, DWORD oid, void *out, DWORD outLength, DWORD *written);
    bool mediaConnected(const std::string &adapterName, bool *connected);
    bool packetCounts(const std::string &adapterName, DWORD *received, DWORD *sent);
    bool directedByteCounts(const std::string &adapterName, ULONGLONG *received, ULONGLONG *sent);
};
