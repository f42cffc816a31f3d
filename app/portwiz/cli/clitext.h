#pragma once
// Checks on every text that goes into a line to the router: nothing from
// outside may end the line early or carry a second command.
#include <QString>

// Dotted IPv4 address: four decimal octets 0-255, no leading zeros, nothing else.
bool isDottedIpv4(const QString &sText);

// Text that can stand inside one FTP command line: no control characters
// (CR, LF, NUL, TAB, DEL, ...) and nothing outside Latin-1.
bool isSafeLineText(const QString &sText);
