#pragma once
#include "lib/netcfg/ipconfig.h"

// The MIB-II agent's tables. Linux has no such agent in process: the back-end
// is never available here and IP Helper gives the same tables.
class CIpConfigAccessMib : public CIpConfigAccess
{
public:
    CIpConfigAccessMib() = default;
    QString name() const override { return QStringLiteral("CIpConfigAccessMib"); }
};
