#pragma once
// The widgets of the module `tuvoguimanager`: "GuiMan" and "DeviceIncubator",
// one of each at a time. "Log" and "DeviceSelector" are not offered yet.
#include "gui/common/tuvoguiplugin.h"

class CTuvoGuiManFactory : public CTuvoGuiHolderFactory
{
public:
    ~CTuvoGuiManFactory() override;
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
};
