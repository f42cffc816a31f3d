/*
 * Computes and checks the two hex digits that close MDAP texts, an XOR of every byte: "AB" gives
 * 0x41 ^ 0x42 = 0x03, written "03".
 */
#include "setupwiz/device/antchecksum.h"

namespace setupwiz {

QByteArray ChecksumOf(const QByteArray &sText)
{
    unsigned char uSum = 0;
    for (char c : sText)
        uSum ^= static_cast<unsigned char>(c);
    static const char s_aHex[] = "0123456789ABCDEF";
    QByteArray sDigits(2, '0');
    sDigits[0] = s_aHex[uSum >> 4];
    sDigits[1] = s_aHex[uSum & 0x0F];
    return sDigits;
}

void AppendChecksum(QByteArray &sText)
{
    sText += ChecksumOf(sText);
}

void StripChecksum(QByteArray &sText)
{
    if (sText.size() >= 2)
        sText.chop(2);
}

bool VerifyChecksum(const QByteArray &sText)
{
    if (sText.size() < 2)
        return false;
    // Recomputed on a copy, so the caller's text stays unchanged.
    QByteArray sCopy = sText;
    StripChecksum(sCopy);
    AppendChecksum(sCopy);
    return sCopy == sText;
}

} // namespace setupwiz
