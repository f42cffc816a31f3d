#pragma once
// The diagnostics module `tuvodiag`: one "Diagnostics" window per process.
#include "gui/common/tuvoguiplugin.h"

class CTuvoDiagFactory : public CTuvoGuiHolderFactory
{
public:
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
};
