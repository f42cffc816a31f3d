#pragma once
// CTuvoSelftestTest: one test of a self-test definition, read from its
// `test` element. Child elements are matched by name in any order; others
// are ignored. Texts stay empty and flags false when missing.
#include <QDomElement>
#include <QString>
#include <QStringList>

class CTuvoSelftestTest
{
public:
    CTuvoSelftestTest() = default;
    explicit CTuvoSelftestTest(const QDomElement &rTest);

    // The first assignment is exactly "end": the run stops here.
    bool isEndMarker() const { return !m_lsExpectedResult.isEmpty() && m_lsExpectedResult.first() == QLatin1String("end"); }

    QString m_sTestID;
    bool m_bForNavigation = false;
    bool m_bFatal = false;
    QStringList m_lsExpectedResult;
    QString m_sErrorID;
    QString m_sLocationID;
    QString m_sDescription;
};
