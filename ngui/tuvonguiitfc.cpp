/*
 * Implements the handle plug-ins receive: lookups and messages forward to the central object
 * recorded in a file-level pointer, and the XML builders make request texts with each argument
 * escaped. Constructing a handle sets that pointer; destroying one clears it only when it still
 * holds this handle's object, so destroying an older handle leaves a newer one's object in place.
 * With no central object, lookups return null and messages are dropped.
 */
#include "ngui/tuvonguiitfc.h"

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "ngui/tuvonguidefs.h"
#include "ngui/tuvonguingui.h"

namespace {
// Read instead of m_pNgui, so every handle reaches the central object of the latest handle made.
CTuvoNguiNgui *s_pNgui = nullptr;
}

CTuvoNguiItfc::CTuvoNguiItfc(CTuvoNguiNgui *pNgui)
    : m_pNgui(pNgui)
{
    s_pNgui = pNgui;
}

CTuvoNguiItfc::~CTuvoNguiItfc()
{
    if (s_pNgui == m_pNgui)
        s_pNgui = nullptr;
}

CTuvoDcClient *CTuvoNguiItfc::dcClient()
{
    return s_pNgui ? s_pNgui->dcClient() : nullptr;
}

CTuvoNguiDataElement *CTuvoNguiItfc::findDataElement(const QString &rsName)
{
    return s_pNgui ? s_pNgui->findDataElement(rsName) : nullptr;
}

void CTuvoNguiItfc::showMessage(const QString &rsText)
{
    if (s_pNgui)
        s_pNgui->showMessage(rsText);
}

QString CTuvoNguiItfc::join(const QStringList &rList)
{
    return rList.join(TuvoNgui::s_sSeparator);
}

QStringList CTuvoNguiItfc::split(const QString &rsText)
{
    // Empty parts are kept: "a\t\tb" gives three parts, "a", "" and "b".
    return rsText.split(TuvoNgui::s_sSeparator, Qt::KeepEmptyParts);
}

QString CTuvoNguiItfc::mapXml(const QString &rsName, const QString &rsType, const QString &rsPoll,
                              const QString &rsModule)
{
    // The fixed parts, spaces included, are the same for every call; only the four escaped values
    // vary.
    return QStringLiteral("<map>  <widget>     <name>") + EscapeXML(rsName) + QStringLiteral("</name>     <type>") +
           EscapeXML(rsType) + QStringLiteral("</type>     <poll>") + EscapeXML(rsPoll) +
           QStringLiteral("</poll>  </widget>  <dll>") + EscapeXML(rsModule) + QStringLiteral("</dll></map>");
}

QString CTuvoNguiItfc::createXml(const QString &rsName, const QString &rsArgumentList, const QString &rsSink)
{
    return QStringLiteral("<create><name>") + EscapeXML(rsName) + QStringLiteral("</name><argument_list>") +
           EscapeXML(rsArgumentList) + QStringLiteral("</argument_list><sink>") + EscapeXML(rsSink) +
           QStringLiteral("</sink></create>");
}

QString CTuvoNguiItfc::destroyXml(const QString &rsId, const QString &rsType)
{
    // The id attribute and the type element appear only when non-empty: destroyXml("", "Manager")
    // gives "<destroy><widget><type>Manager</type></widget></destroy>".
    QString sXml = QStringLiteral("<destroy><widget");
    if (!rsId.isEmpty())
        sXml += QStringLiteral(" id=\"") + EscapeXML(rsId) + QLatin1Char('"');
    sXml += QLatin1Char('>');
    if (!rsType.isEmpty())
        sXml += QStringLiteral("<type>") + EscapeXML(rsType) + QStringLiteral("</type>");
    return sXml + QStringLiteral("</widget></destroy>");
}

QString CTuvoNguiItfc::pollXml(const QString &rsId, const QString &rsPoll)
{
    return QStringLiteral("<widget id=\"") + EscapeXML(rsId) + QStringLiteral("\"><poll>") + EscapeXML(rsPoll) +
           QStringLiteral("</poll></widget>");
}
