#pragma once
// The widgets of the module `tuvoguimanager`: "GuiMan", "DeviceIncubator",
// "DeviceSelector" and "Log", one of each at a time. A second request for the
// selector while it exists shows and raises it and answers false.
#include "gui/common/tuvoguiplugin.h"

class CTuvoGuiManFactory : public CTuvoGuiHolderFactory
{
public:
    ~CTuvoGuiManFactory() override;
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
};
