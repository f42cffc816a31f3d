#pragma once
// A MIB-II (RFC 1213) agent as the SNMP extension agent gives it to the
// programs: get-next over the interface, address and route tables of the
// current IP back-end (ip.h). Only the columns the programs read are served:
//   ifTable      1.3.6.1.2.1.2.2.1   ifIndex(1) ifDescr(2) ifType(3) ifPhysAddress(6)
//   ipAddrTable  1.3.6.1.2.1.4.20.1  ipAdEntAddr(1) ipAdEntIfIndex(2) ipAdEntNetMask(3)
//   ipRouteTable 1.3.6.1.2.1.4.21.1  ipRouteDest(1) ipRouteIfIndex(2) ipRouteNextHop(7)
//                                    ipRouteType(8) ipRouteMask(11)
#include <string>
#include <vector>

#include "platform/win32/windef.h"

using AsnObjectIdentifier = std::vector<UINT>;

struct AsnAny {
    enum Type { Integer, OctetString, IpAddress } type = Integer;
    long integer = 0;
    std::string bytes;  // OctetString
    DWORD address = 0;  // IpAddress, network byte order
};

// The first object after oid in the agent's order, with its value; false
// past the last object (or when the tables cannot be read).
bool Mib2GetNext(const AsnObjectIdentifier &oid, AsnObjectIdentifier &next, AsnAny &value);
