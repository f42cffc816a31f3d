#pragma once
// Texts of the router's NAT CLI: the commands for one entry and the readings
// of the replies. Replies are untrusted: nothing in them is taken as a length
// or an index without a check.
#include "app/portwiz/portmap/portdef.h"

#include <QString>

class CNatReply
{
public:
    // The NAT entries of a "nat list" reply: lines that contain "template"
    // (but not "UPnP template"), protocol number 6 (TCP) or 17 (UDP) as word
    // 2 and "address:port" as word 3. Lines that do not read as such an entry
    // are skipped, as are ports outside 1-65535.
    static CPortDefExList parseList(const QString &sReply);

    // The default inbound host of a "nat defserver" reply (word 4 of the
    // first line); empty when undefined, not there or not an address.
    static QString parseDefServer(const QString &sReply);

    // Whether a "nat defserver addr=" reply says the address was refused.
    static bool defServerRefused(const QString &sReply);

    // Whether a "nat create" or "nat delete" reply says the command failed.
    static bool stepFailed(const QString &sReply);

    // Whether the entry can be put into a command: dotted IPv4 host, port
    // 1-65535, protocol TCP or UDP.
    static bool isValidEntry(const CPortDefEx &rEntry);

    // "nat create ..." or "nat delete ..." for the entry; bDelete, or an entry
    // whose add flag is false, gives "nat delete". The entry must be valid.
    static QString entryCommand(const CPortDefEx &rEntry, bool bDelete);
};
