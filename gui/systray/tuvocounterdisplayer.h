#pragma once
// A counter as grouped digits: 1234567 -> "1.234.567". The separator is
// the one text a translation may change (to "," for example).
#include <QObject>
#include <QString>

class CTuvoCounterDisplayer : public QObject
{
    Q_OBJECT
public:
    explicit CTuvoCounterDisplayer(unsigned long ulCounter);
    QString text() const;

private:
    unsigned long m_ulCounter;
};
