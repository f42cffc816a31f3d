/*
 * Formats the counter as decimal digits split into groups of three from the right, joined by a
 * separator that a translation may change.
 */
#include "gui/systray/tuvocounterdisplayer.h"

CTuvoCounterDisplayer::CTuvoCounterDisplayer(unsigned long ulCounter) : m_ulCounter(ulCounter) {}

QString CTuvoCounterDisplayer::text() const
{
    const QString sDigits = QString::number(m_ulCounter);
    const QString sSeparator = tr(".");
    QString sText;
    // The leading group takes the leftover digits: 1234567 has 7 digits, 7 % 3 = 1, so "1", then
    // "234" and "567".
    const int iFirst = sDigits.size() % 3 == 0 ? 3 : sDigits.size() % 3;
    sText = sDigits.left(iFirst);
    for (int i = iFirst; i < sDigits.size(); i += 3)
        sText += sSeparator + sDigits.mid(i, 3);
    return sText;
}
