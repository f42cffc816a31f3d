/*
 * Runs the start of the GUI from the constructor, in a fixed order. It first publishes the
 * user-level code and the widget map, one map row per setValue. It then asks for the first window
 * through its own followed sink, and asks for "Log" and "Help" with results sent to the dustbin.
 * Only the first window's result is watched, and sinkSlot reports the two failure values. Status,
 * Log and Help are all rows of the map published just before the requests.
 */
#include "gui/guimanager/tuvoguiman.h"

#include "gui/common/tuvoguidefs.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

const QString CTuvoGuiMan::s_sDustbin = QStringLiteral("Gui.Sink.Dustbin");

CTuvoGuiMan::CTuvoGuiMan(const QString &rsId, CTuvoNguiItfc *pNgui)
    : CTuvoWidget(rsId, pNgui)
{
    m_pUserLevel = m_pNgui->findDataElement(TuvoGui::s_sGuiUserLevel);
    publishUserLevel();
    publishWidgetMap();

    // The argument may be given as "o" or "open"; when it is absent or empty, "Status" opens with
    // the splash argument.
    const QString sOpen = getArgValue(QStringLiteral("o,open"), m_pNgui);
    if (sOpen != TuvoGui::s_sUnknownValue && !sOpen.isEmpty())
        requestWithOwnSink(sOpen, TuvoGui::s_sEmpty);
    else
        requestWithOwnSink(QStringLiteral("Status"), TuvoGui::s_sShowSplash);

    requestWidgetCreate(QStringLiteral("Log"), TuvoGui::s_sEmpty, s_sDustbin, m_pNgui);
    requestWidgetCreate(QStringLiteral("Help"), TuvoGui::s_sEmpty, s_sDustbin, m_pNgui);
}

CTuvoGuiMan::~CTuvoGuiMan()
{
    // m_pSink is null when no request found a sink; m_pUserLevel is null when the element was not
    // found.
    releaseNguiValue(this, m_pSink);
    releaseNguiValue(this, m_pUserLevel);
}

QString CTuvoGuiMan::userLevelCode(const QString &rsSetting)
{
    bool bOk = false;
    // Example: "2" gives TEC, "1" HD; "3" and an unparsable "abc" (taken as 0) give EU.
    const int iLevel = rsSetting.toInt(&bOk, 10);
    switch (bOk ? iLevel : 0) {
    case 1: return TuvoGui::s_sUserLevelHD;
    case 2: return TuvoGui::s_sUserLevelTEC;
    default: return TuvoGui::s_sUserLevelEU;
    }
}

void CTuvoGuiMan::publishUserLevel()
{
    CTuvoNguiDataElement *pSetting = m_pNgui->findDataElement(TuvoGui::s_sSettingsUserLevel);
    if (!pSetting)
        return;
    const QString sCode = userLevelCode(pSetting->getValue());
    // The setting is read once and released at once; only the user-level element is held for the
    // object's life.
    pSetting->release();
    if (m_pUserLevel)
        m_pUserLevel->setValue(sCode);
}

QString CTuvoGuiMan::settingOrZero(const QString &rsName)
{
    CTuvoNguiDataElement *pSetting = m_pNgui->findDataElement(rsName);
    // A missing setting yields "0" as the interval in the map row.
    if (!pSetting)
        return QStringLiteral("0");
    const QString sValue = pSetting->getValue();
    pSetting->release();
    return sValue;
}

void CTuvoGuiMan::publishWidgetMap()
{
    CTuvoNguiDataElement *pMap = m_pNgui->findDataElement(TuvoGui::s_sNguiGuiMapMap);
    if (!pMap)
        return;
    const QString sPoll = settingOrZero(TuvoGui::s_sSettingsPollInterval);
    const QString sBackground = settingOrZero(TuvoGui::s_sSettingsBackgroundPollInterval);
    // Fields are name|kind|interval|module; Status takes the poll interval, Systray and
    // DeviceIncubator the background one, and the rest fixed values.
    const QStringList rows = {
        QStringLiteral("Status|Window|") + sPoll + QStringLiteral("|tuvosystray"),
        QStringLiteral("Systray|Window|") + sBackground + QStringLiteral("|tuvosystray"),
        QStringLiteral("DeviceIncubator|Interpreter|") + sBackground + QStringLiteral("|tuvoguimanager"),
        QStringLiteral("Log|Logger|0|tuvoguimanager"),
        QStringLiteral("StatusEx|Window|0|tuvostatex"),
        QStringLiteral("DeviceSelector|Window|1000|tuvoguimanager"),
        QStringLiteral("TestGui|Window|1000|tuvotestgui"),
        QStringLiteral("Diagnostics|Window|0|tuvodiag"),
        QStringLiteral("Help|Help|0|tuvohelp"),
    };
    for (const QString &rsRow : rows) {
        QStringList fields = rsRow.split(QLatin1Char('|'));
        while (fields.size() < 4)
            fields << QString(); // a setting that holds "|" must not shorten the row
        // Trimming removes whitespace from setting values, e.g. " 500 " becomes "500".
        for (QString &rsField : fields)
            rsField = rsField.trimmed();
        // One setValue per row, so the map element receives nine values in this order.
        pMap->setValue(m_pNgui->mapXml(fields.at(0), fields.at(1), fields.at(2), fields.at(3)));
    }
    pMap->release();
}

void CTuvoGuiMan::requestWithOwnSink(const QString &rsName, const QString &rsArgumentList)
{
    if (!m_pSink) {
        // Found and followed only on the first request; later requests reuse the same sink.
        m_pSink = m_pNgui->findDataElement(sinkName());
        if (m_pSink)
            followNguiValue(m_pSink, this, SLOT(sinkSlot(QString)));
    }
    requestWidgetCreate(rsName, rsArgumentList, sinkName(), m_pNgui);
}

void CTuvoGuiMan::sinkSlot(const QString &rsValue)
{
    // Only these two results produce a message; any other sink value is ignored.
    if (rsValue == TuvoGui::s_sNoDll || rsValue == TuvoGui::s_sNotCreated)
        m_pNgui->showMessage(tr("Widget or module error occured"));
}
