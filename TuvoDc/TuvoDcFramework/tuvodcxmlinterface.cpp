/*
 * Defines the element names, tags and fault texts of the data collector's XML interface, and
 * builds the two request texts from them. Tags and fault texts are built during static
 * initialisation from the names defined earlier in this file. The request builders escape caller
 * text with EscapeXML before placing it between tags.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

namespace {
// Spelt out here: the framework's constant of another file may not be built yet.
const QString s_sMissingValue = QStringLiteral("<unknown/>");

// Open("Result") gives "<Result>", and Close("Result") gives "</Result>".
QString Open(const QString &rsName)
{
    return QLatin1Char('<') + rsName + QLatin1Char('>');
}
QString Close(const QString &rsName)
{
    return QLatin1String("</") + rsName + QLatin1Char('>');
}
} // namespace

using D = CTuvoDcXMLInterfaceDefinitions;

// This is defined outside the anonymous namespace because the header declares it for use by other
// files, including the SOAP writer.
QString EscapeXML(const QString &rsText)
{
    QString sResult = rsText;
    // The ampersand must be replaced first. Otherwise the "&" of the entities added for the other
    // characters would be escaped again, and "<" would end up as "&amp;lt;".
    sResult.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    sResult.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    sResult.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    sResult.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return sResult;
}

// Static objects in one file are initialised in the order they are defined, so every name must
// stay above the tags composed from it. A tag defined before its name would read the name before
// that name is initialised.
const QString D::s_sElementNameGetDataElement = QStringLiteral("GetDataElement");
const QString D::s_sElementNameSetDataElement = QStringLiteral("SetDataElement");
const QString D::s_sElementNameResponse = QStringLiteral("Response");
const QString D::s_sElementNameDataElementID = QStringLiteral("DataElementID");
const QString D::s_sElementNameDataLeaf = QStringLiteral("DataLeaf");
const QString D::s_sElementNameParameter = QStringLiteral("Parameter");
const QString D::s_sElementNameDataValue = QStringLiteral("DataValue");
const QString D::s_sElementNameDataNode = QStringLiteral("DataNode");
const QString D::s_sElementNameResult = QStringLiteral("Result");
const QString D::s_sElementNameDataNodeDepth = QStringLiteral("DataNodeDepth");
const QString D::s_sElementNameFault = QStringLiteral("Fault");
const QString D::s_sElementNameFaultCode = QStringLiteral("FaultCode");
const QString D::s_sFaultCodeClient = QStringLiteral("Client");
const QString D::s_sFaultCodeServer = QStringLiteral("Server");
const QString D::s_sDepthAllLevels = QStringLiteral("ALL_LEVELS");
const QString D::s_sPathSeparator = QStringLiteral(".");

const QString D::s_sTagGetDataElementOpen = Open(D::s_sElementNameGetDataElement);
const QString D::s_sTagGetDataElementClose = Close(D::s_sElementNameGetDataElement);
const QString D::s_sTagSetDataElementOpen = Open(D::s_sElementNameSetDataElement);
const QString D::s_sTagSetDataElementClose = Close(D::s_sElementNameSetDataElement);
// Response tags join two names: GetDataElement plus Response gives <GetDataElementResponse>.
const QString D::s_sTagGetDataElementResponseOpen = Open(D::s_sElementNameGetDataElement + D::s_sElementNameResponse);
const QString D::s_sTagGetDataElementResponseClose = Close(D::s_sElementNameGetDataElement + D::s_sElementNameResponse);
const QString D::s_sTagSetDataElementResponseOpen = Open(D::s_sElementNameSetDataElement + D::s_sElementNameResponse);
const QString D::s_sTagSetDataElementResponseClose = Close(D::s_sElementNameSetDataElement + D::s_sElementNameResponse);
const QString D::s_sTagDataElementIDOpen = Open(D::s_sElementNameDataElementID);
const QString D::s_sTagDataElementIDClose = Close(D::s_sElementNameDataElementID);
const QString D::s_sTagDataLeafOpen = Open(D::s_sElementNameDataLeaf);
const QString D::s_sTagDataLeafClose = Close(D::s_sElementNameDataLeaf);
const QString D::s_sTagParameterOpen = Open(D::s_sElementNameParameter);
const QString D::s_sTagParameterClose = Close(D::s_sElementNameParameter);
const QString D::s_sTagDataValueOpen = Open(D::s_sElementNameDataValue);
const QString D::s_sTagDataValueClose = Close(D::s_sElementNameDataValue);
const QString D::s_sTagDataNodeOpen = Open(D::s_sElementNameDataNode);
const QString D::s_sTagDataNodeClose = Close(D::s_sElementNameDataNode);
const QString D::s_sTagResultOpen = Open(D::s_sElementNameResult);
const QString D::s_sTagResultClose = Close(D::s_sElementNameResult);
const QString D::s_sTagDataNodeDepthOpen = Open(D::s_sElementNameDataNodeDepth);
const QString D::s_sTagDataNodeDepthClose = Close(D::s_sElementNameDataNodeDepth);
const QString D::s_sTagFaultOpen = Open(D::s_sElementNameFault);
const QString D::s_sTagFaultClose = Close(D::s_sElementNameFault);
const QString D::s_sTagFaultCodeOpen = Open(D::s_sElementNameFaultCode);
const QString D::s_sTagFaultCodeClose = Close(D::s_sElementNameFaultCode);

// This depends on the tag constants and the local marker defined above, so it must stay after them
// for the same initialisation-order reason.
const QString D::s_sFaultClient = s_sMissingValue + D::s_sTagFaultOpen + D::s_sTagFaultCodeOpen +
                                  D::s_sFaultCodeClient + D::s_sTagFaultCodeClose + D::s_sTagFaultClose;
const QString D::s_sFaultServer = s_sMissingValue + D::s_sTagFaultOpen + D::s_sTagFaultCodeOpen +
                                  D::s_sFaultCodeServer + D::s_sTagFaultCodeClose + D::s_sTagFaultClose;

QString D::MakeGetDataElementRequest(const QString &rsElementID, const QString &rsDepth)
{
    QString sRequest = s_sTagGetDataElementOpen + s_sTagDataElementIDOpen + EscapeXML(rsElementID) +
                       s_sTagDataElementIDClose;
    // An empty depth leaves out the DataNodeDepth element entirely, so the request carries only
    // the element ID. The depth text is escaped like the ID but not checked.
    if (!rsDepth.isEmpty())
        sRequest += s_sTagDataNodeDepthOpen + EscapeXML(rsDepth) + s_sTagDataNodeDepthClose;
    return sRequest + s_sTagGetDataElementClose;
}

QString D::MakeSetDataElementRequest(const QString &rsElementID, const QString &rsValue)
{
    // Both the ID and the value are escaped, so the value "a<b" travels as "a&lt;b". An empty
    // value still produces an empty DataValue element.
    return s_sTagSetDataElementOpen + s_sTagDataElementIDOpen + EscapeXML(rsElementID) + s_sTagDataElementIDClose +
           s_sTagDataValueOpen + EscapeXML(rsValue) + s_sTagDataValueClose + s_sTagSetDataElementClose;
}
