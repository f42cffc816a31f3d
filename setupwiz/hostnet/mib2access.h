#pragma once
// Host network back-end over the MIB-II tables (RFC 1213) walked with
// get-next: Ethernet adapters, their addresses and default gateways. It
// answers where the IP Helper is missing.
#include "setupwiz/hostnet/hostnetconfig.h"

namespace setupwiz {

class CMibIIAccess : public CAccessBase
{
public:
    void ReadAdapters(CAdapterList &list) override;
    void ReadAddresses(CAdapterList &list) override;
    void ReadGateways(CAdapterList &list) override;
};

} // namespace setupwiz
