#pragma once
// The widgets of the module `tuvoguimanager`: "GuiMan" and "DeviceIncubator",
// one of each at a time. "Log" and "DeviceSelector" are not offered yet.
#include <QMap>

#include "gui/common/tuvoguiplugin.h"

class CTuvoGuiManFactory : public CTuvoGuiFactory
{
public:
    ~CTuvoGuiManFactory() override;
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
    bool destroy(const QString &rsId) override;

private:
    QMap<QString, CTuvoWidgetHolder *> m_Widgets;
};
