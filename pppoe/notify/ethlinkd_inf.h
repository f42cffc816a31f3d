#pragma once
// What the package's installation files declare to network configuration:
// the PPP over Ethernet protocol, whose notify object is CLSID_CEthlinkdNotify,
// and the miniport of its virtual adapters. Header only: a program that loads
// the module by its path uses it without linking the module.
#include "platform/netcfg/netcfg_host.h"
#include "pppoe/notify/ethlinkd_notify.h"

#include <string>

// notifyModule: the module to load the notify object from (absolute path);
// empty: through the class's registration.
inline NetCfgInf ethlinkdProtocolInf(const std::string &notifyModule = std::string())
{
    NetCfgInf inf;
    inf.id = "NX_ETHLINKP";
    inf.classGuid = GUID_DEVCLASS_NETTRANS;
    inf.displayName = "PPP over Ethernet Protocol";
    inf.serviceName = "Ethlinkp";
    inf.notifyClsid = CLSID_CEthlinkdNotify;
    inf.notifyModule = notifyModule;
    return inf;
}

inline NetCfgInf ethlinkdMiniportInf()
{
    NetCfgInf inf;
    inf.id = kVirtualAdapterId;
    inf.classGuid = GUID_DEVCLASS_NET;
    inf.displayName = "PPP over Ethernet Miniport";
    return inf;
}
