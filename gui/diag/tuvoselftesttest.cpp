/*
 * Reads one self-test definition from a test element's children by tag name. Unknown tags are
 * skipped, and a repeated tag overwrites the earlier one. The two flags are true only for the
 * exact text TRUE.
 */
#include "gui/diag/tuvoselftesttest.h"

CTuvoSelftestTest::CTuvoSelftestTest(const QDomElement &rTest)
{
    for (QDomElement e = rTest.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString sName = e.tagName();
        if (sName == QLatin1String("testID")) {
            m_sTestID = e.text();
        } else if (sName == QLatin1String("forNavigation")) {
            m_bForNavigation = e.text() == QLatin1String("TRUE");
        } else if (sName == QLatin1String("fatal")) {
            m_bFatal = e.text() == QLatin1String("TRUE");
        } else if (sName == QLatin1String("expectedResult")) {
            m_lsExpectedResult.clear();
            // Collects the leading assignment children and stops at the first node that is not
            // one, such as a comment.
            for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
                if (!n.isElement() || n.toElement().tagName() != QLatin1String("assignment"))
                    break;
                m_lsExpectedResult << n.toElement().text();
            }
        } else if (sName == QLatin1String("errorID")) {
            m_sErrorID = e.text();
        } else if (sName == QLatin1String("locationID")) {
            m_sLocationID = e.text();
        } else if (sName == QLatin1String("description")) {
            m_sDescription = e.text();
        }
    }
}
