#pragma once
// CTuvoGuiMan: the first widget of a run. It publishes the user level and
// the widget map, opens the first window (the splash, or the widget named by
// `o`/`open`), starts "Log" and "Help", and shows a failed creation of the
// windows it asked for.
#include <QObject>

#include "gui/common/tuvoguiplugin.h"

class CTuvoGuiMan : public QObject, public CTuvoWidget
{
    Q_OBJECT

public:
    static const QString s_sDustbin; // "Gui.Sink.Dustbin": results nobody reads
    CTuvoGuiMan(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoGuiMan() override;

    // The code of a "Settings.UserLevel" value: 0 EU, 1 HD, 2 TEC, else EU.
    static QString userLevelCode(const QString &rsSetting);

public slots:
    void sinkSlot(const QString &rsValue);

private:
    void publishUserLevel();
    void publishWidgetMap();
    void requestWithOwnSink(const QString &rsName, const QString &rsArgumentList);
    QString settingOrZero(const QString &rsName);

    CTuvoNguiDataElement *m_pSink = nullptr;
    CTuvoNguiDataElement *m_pUserLevel = nullptr;
};
