#pragma once
// The texts that the PPP over Ethernet protocol driver writes to the system
// event log, by message id (language 1033): severity in the top byte (0x40
// informational, 0x80 warning, 0xC0 error), facility 0xFF, then the code.
#include "platform/win32/windef.h"

#include <cstddef>

struct EventMessage
{
    DWORD id;
    const char *text; // one or two lines, each ending in a line break
};

constexpr DWORD kEventSeverityInformational = 0x40000000u;
constexpr DWORD kEventSeverityWarning = 0x80000000u;
constexpr DWORD kEventSeverityError = 0xC0000000u;
constexpr DWORD kEventFacility = 0x00FF0000u;

extern "C" {
// The whole table, in order of code.
const EventMessage *EthlinkdEventMessages(size_t *count);
// The text of one message id; null when the table has none.
const char *EthlinkdEventMessageText(DWORD id);
}
