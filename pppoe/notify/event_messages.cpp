// The event message table of the PPP over Ethernet protocol driver.
#include "pppoe/notify/event_messages.h"

namespace {

// Each id is a severity from event_messages.h ORed with kEventFacility and a code. For example,
// 0x80FF0003u is kEventSeverityWarning | kEventFacility | 3. The codes run from 1 to 0x41 in
// rising order with no gap, 65 entries, which is the order EthlinkdEventMessages promises. A new
// message therefore takes the next code at the end. Each id appears once, so a lookup cannot match
// two entries. Each text is two adjacent literals joined into one string, and every line ends in a
// line break.
const EventMessage kMessages[] = {
    {0xC0FF0001u, "FATAL ERROR: Ran out of send buffers in MiniportWanSend().\n"
                 "Please contact the author about this.\n"},
    {0xC0FF0002u, "FATAL ERROR: Ran out of receive buffers while copying a received packet.\n"
                 "Please contact the author about this.\n"},
    {0x80FF0003u, "Received a packet that is too short to hold an Ethernet and a PPPoE header.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF0004u, "FATAL ERROR: Could not allocate memory for a new PPPoE session.\n"
                 "The connection attempt is aborted.\n"},
    {0x80FF0005u, "Received a PPPoE Active Discovery packet with an unknown packet code.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0006u, "Received a PPPoE packet with an unsupported version field (must be 1).\n"
                 "Ignoring this packet.\n"},
    {0x80FF0007u, "Received a PPPoE packet with an unsupported type field (must be 1).\n"
                 "Ignoring this packet.\n"},
    {0x80FF0008u, "Received a PPPoE packet whose length field exceeds the size of the Ethernet frame.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0009u, "Received a PPPoE Active Discovery packet with a tag that runs past the end of the packet.\n"
                 "Ignoring this packet.\n"},
    {0x80FF000Au, "Received a PADO packet that was not sent to this host's unicast address.\n"
                 "Ignoring this packet.\n"},
    {0x80FF000Bu, "Received a PADO packet without an AC-Name tag.\n"
                 "Ignoring this packet.\n"},
    {0x80FF000Cu, "Received a PADO packet without a Service-Name tag.\n"
                 "Ignoring this packet.\n"},
    {0x80FF000Du, "Received a PADO packet with a session id other than zero.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF000Eu, "Received a PADO packet carrying a Service-Name-Error tag.\n"
                 "The access concentrator cannot provide the requested service.\n"},
    {0xC0FF000Fu, "Received a PADO packet carrying an AC-System-Error tag.\n"
                 "The access concentrator reported an internal error.\n"},
    {0xC0FF0010u, "Received a PADO packet carrying a Generic-Error tag.\n"
                 "The discovery is aborted.\n"},
    {0xC0FF0011u, "Received a PADS packet carrying a Service-Name-Error tag.\n"
                 "The access concentrator refused the session.\n"},
    {0xC0FF0012u, "Received a PADS packet carrying an AC-System-Error tag.\n"
                 "The access concentrator refused the session.\n"},
    {0xC0FF0013u, "Received a PADS packet carrying a Generic-Error tag.\n"
                 "The access concentrator refused the session.\n"},
    {0xC0FF0014u, "Received a PADS packet with a session id of zero.\n"
                 "The access concentrator refused the session.\n"},
    {0xC0FF0015u, "No PADO packet answered the PADI packets sent.\n"
                 "No access concentrator is reachable on this adapter.\n"},
    {0x80FF0016u, "Received a PADS packet that was not sent to this host's unicast address.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0017u, "Received a PADS packet from an access concentrator other than the one the PADR was sent to.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0018u, "Received a PADS packet that answers no outstanding PADR.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0019u, "Received a PADS packet whose Host-Uniq tag differs from the one sent.\n"
                 "Ignoring this packet.\n"},
    {0x80FF001Au, "Received a PADO packet whose Host-Uniq tag differs from the one sent.\n"
                 "Ignoring this packet.\n"},
    {0x80FF001Bu, "Received a PADO packet while no discovery was in progress.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF001Cu, "No PADS packet answered the PADR packets sent.\n"
                 "The connection attempt is aborted.\n"},
    {0x80FF001Du, "Received a PADI packet; this host is no access concentrator.\n"
                 "Ignoring this packet.\n"},
    {0x80FF001Eu, "Received a PADR packet; this host is no access concentrator.\n"
                 "Ignoring this packet.\n"},
    {0x80FF001Fu, "Received a PADT packet for an unknown session id.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF0020u, "Received a PADT packet for an active session.\n"
                 "The access concentrator has terminated the session.\n"},
    {0xC0FF0021u, "Received a PADT packet carrying a Generic-Error tag.\n"
                 "The session is terminated.\n"},
    {0x80FF0022u, "Received a PADT packet from an address other than the session's access concentrator.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0023u, "Received a PPPoE session packet for an unknown session id.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0024u, "Received a PPPoE session packet from an address other than the session's access concentrator.\n"
                 "Ignoring this packet.\n"},
    {0x80FF0025u, "Received a PPPoE session packet with a code field other than zero.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF0026u, "Could not send a PADI packet on the network adapter.\n"
                 "The discovery is aborted.\n"},
    {0x80FF0027u, "Received a PPPoE session packet larger than the negotiated MRU.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF0028u, "Could not send a PADR packet on the network adapter.\n"
                 "The connection attempt is aborted.\n"},
    {0x80FF0029u, "Received a PPPoE Active Discovery packet with a Relay-Session-Id tag longer than allowed.\n"
                 "Ignoring this tag.\n"},
    {0xC0FF002Au, "Could not send a PADT packet on the network adapter.\n"
                 "The session is closed on this side only.\n"},
    {0xC0FF002Bu, "The network adapter below the protocol failed to send a PPPoE session packet.\n"
                 "The packet is lost.\n"},
    {0xC0FF002Cu, "The network adapter below the protocol went away while a session was active.\n"
                 "The session is terminated.\n"},
    {0x80FF002Du, "Received a PADO packet with an AC-Cookie tag longer than allowed.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF002Eu, "The Service-Name configured for this line is longer than a PPPoE tag can carry.\n"
                 "The connection attempt is aborted.\n"},
    {0x80FF002Fu, "Received a PPPoE Active Discovery packet with a tag of unknown type.\n"
                 "Ignoring this tag.\n"},
    {0xC0FF0030u, "All WAN endpoints of this adapter are in use.\n"
                 "The connection attempt is refused.\n"},
    {0x80FF0031u, "Received a PPPoE Active Discovery packet with more than one Host-Uniq tag.\n"
                 "Ignoring this packet.\n"},
    {0x40FF0032u, "Received a PPPoE Active Discovery packet carrying a Vendor-Specific tag.\n"
                 "Its data follows.\n"},
    {0xC0FF0033u, "The network adapter below the protocol lost its link.\n"
                 "All sessions on this adapter are terminated.\n"},
    {0x80FF0034u, "Received a PADS packet for a session that is already established.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF0035u, "Could not register the protocol with NDIS.\n"
                 "The protocol does not start.\n"},
    {0xC0FF0036u, "Could not open the network adapter below the protocol.\n"
                 "PPPoE connections are not available on this adapter.\n"},
    {0xC0FF0037u, "Could not register the WAN miniport with NDIS.\n"
                 "PPPoE connections are not available.\n"},
    {0x80FF0038u, "The configured MTU lies outside 576 to 1492.\n"
                 "Using 1492 instead.\n"},
    {0xC0FF0039u, "Could not read the protocol's parameters from the registry.\n"
                 "Using the defaults.\n"},
    {0x80FF003Au, "The configured number of WAN endpoints lies outside 1 to 10.\n"
                 "Using the nearest allowed number.\n"},
    {0xC0FF003Bu, "Received a PPPoE session packet that holds no complete PPP frame.\n"
                 "Dropping this packet.\n"},
    {0x80FF003Cu, "Sent a TCP SYN packet whose MSS option was larger than the PPPoE MTU allows.\n"
                 "Limited the MSS of this packet.\n"},
    {0x80FF003Du, "Received a PADO packet from an access concentrator other than the one named by the AC-Name asked for.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF003Eu, "The PPP layer handed down a packet larger than the PPPoE MTU.\n"
                 "Dropping this packet.\n"},
    {0x80FF003Fu, "Received a packet with an Ethernet type other than 0x8863 or 0x8864.\n"
                 "Ignoring this packet.\n"},
    {0xC0FF0040u, "No packet arrived on the session for longer than the idle limit.\n"
                 "The session is terminated.\n"},
    {0x80FF0041u, "Received a PPPoE Active Discovery packet from a broadcast or multicast source address.\n"
                 "Ignoring this packet.\n"},
};

} // namespace

extern "C" {

// Hands out the table itself, not a copy. kMessages and its string literals have static storage,
// so callers may keep the pointer and the texts for the whole run of the program. The count is the
// size of the array divided by the size of one entry. That gives 65 here, and it follows along on
// its own when entries are added or removed.
const EventMessage *EthlinkdEventMessages(size_t *count)
{
    // A null count is accepted. The caller still gets the table but must then know its length some
    // other way.
    if (count)
        *count = sizeof kMessages / sizeof kMessages[0];
    return kMessages;
}

// Compares the whole id, severity and facility included. So 0x80FF0003 finds the short-packet
// text, while 0x00000003 or 0xC0FF0003 finds nothing. The search walks from the first entry and
// makes at most 65 comparisons. It does not rely on the table being sorted, so order only matters
// to EthlinkdEventMessages.
const char *EthlinkdEventMessageText(DWORD id)
{
    // Severity follows what the driver does next. Every entry whose second line ignores a packet
    // or a tag is a warning (0x80). Every entry that aborts, refuses or terminates is an error
    // (0xC0). 0x40FF0032u, the Vendor-Specific notice, is the only informational entry.
    for (const EventMessage &m : kMessages)
        if (m.id == id)
            return m.text;
    // Reached only when no entry's id is equal to the one asked for. Callers must test for null
    // before printing the text.
    return nullptr;
}

} // extern "C"
