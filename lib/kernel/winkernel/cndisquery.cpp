/*
 * Reads a network adapter's driver statistics through NdisQueryGlobalStats, by adapter name. Each
 * helper queries one or two OIDs into fixed-size locals. Output pointers may be null. A helper
 * writes its outputs only after every query it makes has succeeded, so a false return leaves them
 * as they were.
 */
#include "lib/kernel/winkernel/cndisquery.h"

#include "platform/ip/ip.h"

CNdisQuery &CNdisQuery::global()
{
    static CNdisQuery instance;
    return instance;
}

DWORD CNdisQuery::queryGlobalStats(const std::string &deviceName, DWORD oid, void *out, DWORD outLength,
                                   DWORD *written)
{
    DWORD got = 0;
    const DWORD result = NdisQueryGlobalStats(deviceName, oid, out, outLength, &got);
    if (written)
        *written = got;
    return result;
}

bool CNdisQuery::mediaConnected(const std::string &adapterName, bool *connected)
{
    DWORD status = 0, written = 0;
    // Only the call's result is checked, not the bytes written; any status other than
    // NdisMediaStateConnected counts as disconnected.
    if (queryGlobalStats(adapterName, OID_GEN_MEDIA_CONNECT_STATUS, &status, sizeof status, &written) != 0)
        return false;
    if (connected)
        *connected = status == NdisMediaStateConnected;
    return true;
}

bool CNdisQuery::packetCounts(const std::string &adapterName, DWORD *received, DWORD *sent)
{
    DWORD rx = 0, tx = 0, written = 0;
    // Each counter must come back as exactly 4 bytes; any other count fails the call before the
    // second query or any output is touched.
    if (queryGlobalStats(adapterName, OID_GEN_RCV_OK, &rx, 4, &written) != 0 || written != 4)
        return false;
    if (queryGlobalStats(adapterName, OID_GEN_XMIT_OK, &tx, 4, &written) != 0 || written != 4)
        return false;
    if (received)
        *received = rx;
    if (sent)
        *sent = tx;
    return true;
}

bool CNdisQuery::directedByteCounts(const std::string &adapterName, ULONGLONG *received, ULONGLONG *sent)
{
    ULONGLONG rx = 0, tx = 0;
    DWORD written = 0;
    // The directed byte counters are 64-bit, so exactly 8 bytes are required for each.
    if (queryGlobalStats(adapterName, OID_GEN_DIRECTED_BYTES_RCV, &rx, 8, &written) != 0 || written != 8)
        return false;
    if (queryGlobalStats(adapterName, OID_GEN_DIRECTED_BYTES_XMIT, &tx, 8, &written) != 0 || written != 8)
        return false;
    if (received)
        *received = rx;
    if (sent)
        *sent = tx;
    return true;
}
