#pragma once
#include "lib/netcfg/ipconfig.h"

// Link state and traffic counters straight from the adapter's driver.
class CIpConfigAccessNDIS : public CIpConfigAccess
{
public:
    CIpConfigAccessNDIS();
    QString name() const override { return QStringLiteral("CIpConfigAccessNDIS"); }
    void readStatistics(CIpInterface &interface) override;
};
