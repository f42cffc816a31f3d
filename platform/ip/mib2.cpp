/*
 * Answers MIB-II get-next requests. It rebuilds, on every call, an ordered map of each served
 * object from the current interface, address and route tables, then returns the first key after
 * the requested OID. Each key is the table entry prefix, then the column number, then the row
 * index. Because std::map orders vectors lexicographically, a walk visits one column for all rows
 * before moving to the next column, and goes through ifTable, then ipAddrTable, then ipRouteTable.
 * No state survives between calls.
 */
#include "platform/ip/mib2.h"

#include <map>

#include "platform/ip/ip.h"

namespace {

const AsnObjectIdentifier kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const AsnObjectIdentifier kIpAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};
const AsnObjectIdentifier kIpRouteEntry = {1, 3, 6, 1, 2, 1, 4, 21, 1};

// Appends the column and then the index to the entry prefix: ifDescr of interface 3 is
// 1.3.6.1.2.1.2.2.1.2.3.
AsnObjectIdentifier Oid(const AsnObjectIdentifier &entry, UINT column, std::vector<UINT> index)
{
    AsnObjectIdentifier oid = entry;
    oid.push_back(column);
    oid.insert(oid.end(), index.begin(), index.end());
    return oid;
}

std::vector<UINT> AddressIndex(DWORD netOrder)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&netOrder);
    return {b[0], b[1], b[2], b[3]};
}

AsnAny Integer(long v)
{
    AsnAny a;
    a.type = AsnAny::Integer;
    a.integer = v;
    return a;
}

AsnAny Octets(const std::string &bytes)
{
    AsnAny a;
    a.type = AsnAny::OctetString;
    a.bytes = bytes;
    return a;
}

AsnAny Address(DWORD netOrder)
{
    AsnAny a;
    a.type = AsnAny::IpAddress;
    a.address = netOrder;
    return a;
}

} // namespace

bool Mib2GetNext(const AsnObjectIdentifier &oid, AsnObjectIdentifier &next, AsnAny &value)
{
    // The view is small: build it whole and look the next object up.
    std::map<AsnObjectIdentifier, AsnAny> view;
    std::vector<MIB_IFROW> ifs;
    // A table that cannot be read is left out, and the walk still covers the other tables.
    if (GetIfTable(ifs, true) == ERROR_SUCCESS) {
        for (const MIB_IFROW &row : ifs) {
            const std::vector<UINT> index = {row.dwIndex};
            view[Oid(kIfEntry, 1, index)] = Integer(long(row.dwIndex));
            view[Oid(kIfEntry, 2, index)] = Octets(row.bDescr);
            view[Oid(kIfEntry, 3, index)] = Integer(long(row.dwType));
            // Caps the copied length at MAXLEN_PHYSADDR, whatever value dwPhysAddrLen holds.
            const DWORD length = row.dwPhysAddrLen < MAXLEN_PHYSADDR ? row.dwPhysAddrLen : MAXLEN_PHYSADDR;
            view[Oid(kIfEntry, 6, index)] =
                Octets(std::string(reinterpret_cast<const char *>(row.bPhysAddr), length));
        }
    }
    std::vector<MIB_IPADDRROW> addrs;
    if (GetIpAddrTable(addrs, true) == ERROR_SUCCESS) {
        for (const MIB_IPADDRROW &row : addrs) {
            const std::vector<UINT> index = AddressIndex(row.dwAddr);
            view[Oid(kIpAddrEntry, 1, index)] = Address(row.dwAddr);
            view[Oid(kIpAddrEntry, 2, index)] = Integer(long(row.dwIndex));
            view[Oid(kIpAddrEntry, 3, index)] = Address(row.dwMask);
        }
    }
    std::vector<MIB_IPFORWARDROW> routes;
    if (GetIpForwardTable(routes, true) == ERROR_SUCCESS) {
        for (const MIB_IPFORWARDROW &row : routes) {
            // The route table is indexed by destination: the first route of
            // a destination stands for it.
            const std::vector<UINT> index = AddressIndex(row.dwForwardDest);
            if (view.count(Oid(kIpRouteEntry, 1, index)))
                continue;
            view[Oid(kIpRouteEntry, 1, index)] = Address(row.dwForwardDest);
            view[Oid(kIpRouteEntry, 2, index)] = Integer(long(row.dwForwardIfIndex));
            view[Oid(kIpRouteEntry, 7, index)] = Address(row.dwForwardNextHop);
            view[Oid(kIpRouteEntry, 8, index)] = Integer(long(row.dwForwardType));
            view[Oid(kIpRouteEntry, 11, index)] = Address(row.dwForwardMask);
        }
    }
    // upper_bound gives the first key strictly greater than oid, so an existing object yields the
    // one after it. A table prefix such as kIfEntry sorts before every key under it, so it yields
    // that table's first object.
    const auto it = view.upper_bound(oid);
    if (it == view.end())
        return false;
    next = it->first;
    value = it->second;
    return true;
}
