/*
 * Two text checks that run before anything is put into a line sent to the router.
 */
#include "app/portwiz/cli/clitext.h"

#include <QStringList>

bool isDottedIpv4(const QString &sText)
{
    const QStringList octets = sText.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    for (const QString &sOctet : octets) {
        // At most three digits keeps nValue at or below 999, so it cannot overflow; "256" then
        // fails the range check.
        if (sOctet.isEmpty() || sOctet.size() > 3)
            return false;
        // Leading zeros are refused: "01" fails while "0" passes.
        if (sOctet.size() > 1 && sOctet.at(0) == QLatin1Char('0'))
            return false;
        int nValue = 0;
        for (const QChar c : sOctet) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            nValue = nValue * 10 + (c.unicode() - '0');
        }
        if (nValue > 255)
            return false;
    }
    return true;
}

bool isSafeLineText(const QString &sText)
{
    for (const QChar c : sText) {
        const ushort u = c.unicode();
        // Empty text passes; callers check for emptiness where it matters, as request does for the
        // command.
        if (u < 0x20 || u == 0x7f || u > 0xff)
            return false;
    }
    return true;
}
