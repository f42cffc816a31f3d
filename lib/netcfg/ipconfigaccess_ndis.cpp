/*
 * Asks the adapter's driver, by adapter name, for link state and for packet and byte counters, and
 * overwrites each value only when its own query succeeds.
 */
#include "lib/netcfg/ipconfigaccess_ndis.h"

#include "lib/kernel/winkernel/cndisquery.h"

CIpConfigAccessNDIS::CIpConfigAccessNDIS()
{
    setAvailable(true);
}

void CIpConfigAccessNDIS::readStatistics(CIpInterface &interface)
{
    // With no adapter name there is no driver to ask, so earlier values stay.
    if (interface.adapterName().isEmpty())
        return;
    const std::string name = interface.adapterName().toLocal8Bit().toStdString();
    CNdisQuery &ndis = CNdisQuery::global();
    bool connected = false;
    if (ndis.mediaConnected(name, &connected))
        interface.setMediaState(connected ? CIpInterface::MediaConnected : CIpInterface::MediaDisconnected);
    DWORD rxPackets = 0, txPackets = 0;
    if (ndis.packetCounts(name, &rxPackets, &txPackets))
        interface.setPacketCounters(rxPackets, txPackets);
    ULONGLONG rxBytes = 0, txBytes = 0;
    if (ndis.directedByteCounts(name, &rxBytes, &txBytes))
        interface.setByteCounters(quint64(rxBytes), quint64(txBytes));
}
