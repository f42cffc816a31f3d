#pragma once
// The two-digit checksum that ends every MDAP datagram and every reply body:
// the exclusive OR of all bytes of the text as two upper-case hex digits.
#include <QByteArray>

namespace setupwiz {

// The two digits for a text ("00" for an empty text).
QByteArray ChecksumOf(const QByteArray &sText);

// Appends the text's two checksum digits to it.
void AppendChecksum(QByteArray &sText);

// Removes the last two characters when there are at least two.
void StripChecksum(QByteArray &sText);

// True when the last two characters are the checksum of the rest. A text
// shorter than two characters never verifies.
bool VerifyChecksum(const QByteArray &sText);

} // namespace setupwiz
