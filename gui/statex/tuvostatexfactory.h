#pragma once
// The widgets of the module `tuvostatex`: "StatusEx" with the argument
// "show_all" (the data-collector explorer) or "show_active" (the advanced
// status), one window of each at a time. A second request while the window
// exists shows it again as it was (maximized or normal), raises it and
// answers false; any other request answers false.
#include <QMap>

#include "gui/common/tuvoguiplugin.h"

class CTuvoStatExFactory : public CTuvoGuiFactory
{
public:
    ~CTuvoStatExFactory() override;
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
    bool destroy(const QString &rsId) override;

private:
    QMap<QString, CTuvoWidgetHolder *> m_Widgets;
};
