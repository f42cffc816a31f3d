#pragma once
// The help module `tuvohelp`: one "Help" widget per process.
#include "gui/common/tuvoguiplugin.h"

class CTuvoHelpFactory : public CTuvoGuiHolderFactory
{
public:
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
};
