#pragma once
// The widgets of the tray module `tuvosystray`: the tray device icon (one)
// and the device-search splash (one per request). The dialog rows (status,
// password, about, properties) are not offered yet and answer false.
#include "gui/common/tuvoguiplugin.h"

class CTuvoSystrayFactory : public CTuvoGuiHolderFactory
{
public:
    bool create(const QString &rsId, const QString &rsName, const QString &rsArgumentList) override;
    bool destroy(const QString &rsId) override;

private:
    QString m_sPasswordId;
    CTuvoWidgetHolder *m_pPasswordHolder = nullptr;
};
