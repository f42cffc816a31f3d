/*
 * Reads adapters, addresses and default gateways from three MIB-II tables by walking their columns
 * with get-next. WalkTable hands each row to a lambda as a vector of values, in the order of the
 * requested columns. ReadAdapters builds only into an empty list and keeps only Ethernet rows that
 * have a real hardware address. The other two readers each use a Filling, so a reader fills
 * adapters in table order, stops at the first adapter an earlier back-end already filled, and
 * still takes every further row of the adapters it has started itself.
 */
#include "setupwiz/hostnet/mib2access.h"

#include <cstring>
#include <set>

#include "platform/ip/mib2.h"

namespace setupwiz {

namespace {

using Oid = AsnObjectIdentifier;

const Oid kIfEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Oid kIpAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};
const Oid kIpRouteEntry = {1, 3, 6, 1, 2, 1, 4, 21, 1};

bool StartsWith(const Oid &oid, const Oid &prefix)
{
    // The OID must be strictly longer than the prefix, so the prefix itself does not match; only
    // OIDs below it do.
    return oid.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

// Walks the columns of one table row by row with get-next, one column per
// variable, until the first column leaves the table.
template <typename Row>
void WalkTable(const Oid &entry, const std::vector<UINT> &columns, Row row)
{
    // Each column keeps its own cursor, starting at the bare column OID, so the first get-next
    // gives its first row.
    std::vector<Oid> cursors;
    for (UINT column : columns) {
        Oid oid = entry;
        oid.push_back(column);
        cursors.push_back(oid);
    }
    for (;;) {
        std::vector<AsnAny> values;
        for (std::size_t i = 0; i < cursors.size(); ++i) {
            Oid next;
            AsnAny value;
            Oid column = entry;
            column.push_back(columns[i]);
            // The first column alone decides where the table ends, and when it runs out the walk
            // returns. A later column that runs out adds an empty value instead, so every row
            // keeps one entry per column and the indices stay aligned.
            if (!Mib2GetNext(cursors[i], next, value) || !StartsWith(next, column)) {
                if (i == 0)
                    return;
                values.emplace_back();
                continue;
            }
            cursors[i] = next;
            values.push_back(value);
        }
        row(values);
    }
}

} // namespace

void CMibIIAccess::ReadAdapters(CAdapterList &list)
{
    if (!list.IsEmpty())
        return;
    // The code reads v[0] as the index, v[1] as the description, v[2] as the type and v[3] as the
    // hardware address.
    WalkTable(kIfEntry, {1, 2, 3, 6}, [&](const std::vector<AsnAny> &v) {
        if (v[2].integer != long(MIB_IF_TYPE_ETHERNET))
            return;
        const std::string &phys = v[3].bytes;
        // Rows with fewer than six bytes or an all-zero hardware address are skipped.
        if (phys.size() < 6 || phys.find_first_not_of('\0') == std::string::npos)
            return;
        // Dial-up adapters show "DEST" and a zero byte as hardware address.
        if (phys.compare(0, 5, std::string("DEST\0", 5)) == 0)
            return;
        CMacAddress mac(reinterpret_cast<const unsigned char *>(phys.data()));
        const std::string description = v[1].bytes.empty() ? "No description available." : v[1].bytes;
        CAdapterInfo adapter(int(v[0].integer), std::string(), description, mac);
        list.Add(adapter);
    });
}

namespace {

// A reader stops at the first adapter an earlier back-end has filled; the
// adapters it fills itself take every row of theirs.
struct Filling {
    // System indexes of the adapters this reader has already filled.
    std::set<int> mine;
    bool stopped = false;
    bool Take(const CAdapterInfo &adapter, bool alreadyHas)
    {
        if (stopped)
            return false;
        // An adapter that had the setting before this reader touched it stops the whole reader. An
        // adapter in mine holds only entries that this reader added from earlier rows, so it keeps
        // taking rows.
        if (alreadyHas && !mine.count(adapter.GetSystemIndex())) {
            stopped = true;
            return false;
        }
        mine.insert(adapter.GetSystemIndex());
        return true;
    }
};

} // namespace

void CMibIIAccess::ReadAddresses(CAdapterList &list)
{
    Filling filling;
    WalkTable(kIpAddrEntry, {1, 2, 3}, [&](const std::vector<AsnAny> &v) {
        CAdapterInfo *adapter = list.FindById(int(v[1].integer));
        // v[1] is the adapter index. A row whose index matches no adapter is skipped without
        // triggering the stop.
        if (!adapter || !filling.Take(*adapter, !adapter->GetAddresses().IsEmpty()))
            return;
        CIpAddress address(v[0].address);
        // A mask that fails to parse leaves the address with the mask the constructor gave it, and
        // the address is still added.
        try {
            address.SetMask(CIpAddress::AddressToString(v[2].address), false);
        } catch (const CIpAddressException &) {
        }
        adapter->AddAddress(address);
    });
}

void CMibIIAccess::ReadGateways(CAdapterList &list)
{
    Filling filling;
    WalkTable(kIpRouteEntry, {1, 2, 7, 8, 11}, [&](const std::vector<AsnAny> &v) {
        // A row counts as a default route only when v[0] and v[4] are zero and v[3] is not the
        // invalid route type. In that case v[2] is taken as the gateway and v[1] as the adapter
        // index.
        if (v[0].address != 0 || v[4].address != 0 || v[3].integer == long(MIB_IPROUTE_TYPE_INVALID))
            return;
        CAdapterInfo *adapter = list.FindById(int(v[1].integer));
        if (adapter && filling.Take(*adapter, !adapter->GetGateways().IsEmpty()))
            adapter->AddGateway(CIpAddress(v[2].address));
    });
}

} // namespace setupwiz
