/*
 * Models a SOAP action call, writes it out as an envelope, and parses a response back into the
 * same model. The message holds a body with an action and a fault, and the body's flag says which
 * one counts. Serialize writes the action with its arguments. The response parser reads XML with a
 * fixed state machine and hands each element's text to the builder, which fills the message it
 * refers to. Any parse failure is turned into a Server fault in that message, so callers read
 * errors through the fault rather than an exception.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcsoap.h"

#include <QXmlStreamReader>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

namespace {
const QString s_sEnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString s_sEncodingNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString s_sEnvelope = QStringLiteral("Envelope");
const QString s_sBody = QStringLiteral("Body");
const QString s_sFault = QStringLiteral("Fault");
const QString s_sFaultCode = QStringLiteral("faultcode");
const QString s_sFaultString = QStringLiteral("faultstring");
const QString s_sDetail = QStringLiteral("detail");
const QString s_sUPnPError = QStringLiteral("UPnPError");
const QString s_sErrorCode = QStringLiteral("errorCode");
const QString s_sErrorDescription = QStringLiteral("errorDescription");

// Says where gathered text goes when the current element ends; TEXT_NONE drops it.
enum TextState { TEXT_NONE, TEXT_ARGUMENT, TEXT_FAULTCODE, TEXT_FAULTSTRING, TEXT_ERRORCODE, TEXT_ERRORDESCRIPTION };
} // namespace

// ---- model -------------------------------------------------------------------

void CTuvoDcSOAPAction::SetArgument(const CTuvoDcSOAPArgument &rArgument)
{
    m_Arguments.insert(rArgument.GetName(), rArgument);
}

void CTuvoDcSOAPAction::SetArgument(const QString &rsName, const QString &rsValue)
{
    SetArgument(CTuvoDcSOAPArgument(rsName, rsValue));
}

bool CTuvoDcSOAPAction::GetArgument(const QString &rsName, CTuvoDcSOAPArgument &rArgument) const
{
    auto it = m_Arguments.constFind(rsName);
    if (it == m_Arguments.constEnd())
        return false;
    rArgument = it.value();
    return true;
}

void CTuvoDcSOAPAction::Clear()
{
    m_sName.clear();
    m_sServiceType.clear();
    m_Arguments.clear();
}

void CTuvoDcSOAPFault::Clear()
{
    m_sFaultCode.clear();
    m_sFaultString.clear();
    m_sDetail.clear();
}

void CTuvoDcSOAPBody::Clear()
{
    m_bFault = false;
    m_Action.Clear();
    m_Fault.Clear();
}

CTuvoDcSOAPMessage::CTuvoDcSOAPMessage(const QString &rsServiceType, const QString &rsActionName)
{
    // The service type is also the namespace URI that Serialize writes for the action element.
    m_Body.GetAction().SetServiceType(rsServiceType);
    m_Body.GetAction().SetName(rsActionName);
}

void CTuvoDcSOAPMessage::Serialize(QString &rsText) const
{
    const CTuvoDcSOAPAction &rAction = m_Body.GetAction();
    // Arguments become child elements of the action, named by their keys. Only their values pass
    // through EscapeXML; argument names and the action name are written as they are.
    rsText += QLatin1String("<s:Envelope xmlns:s=\"") + s_sEnvelopeNamespace +
              QLatin1String("\" s:encodingStyle=\"") + s_sEncodingNamespace + QLatin1String("\">");
    rsText += QLatin1String("<s:Body>");
    rsText += QLatin1String("<u:") + rAction.GetName() + QLatin1String(" xmlns:u=\"") +
              rAction.GetServiceType() + QLatin1String("\">");
    const TuvoDcSOAPArgumentMap &arguments = rAction.GetArguments();
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it) {
        rsText += QLatin1Char('<') + it.key() + QLatin1Char('>') + EscapeXML(it.value().GetValue()) +
                  QLatin1String("</") + it.key() + QLatin1Char('>');
    }
    rsText += QLatin1String("</u:") + rAction.GetName() + QLatin1Char('>');
    rsText += QLatin1String("</s:Body>");
    rsText += QLatin1String("</s:Envelope>");
}

// ---- builder -----------------------------------------------------------------

void CTuvoDcSOAPMessageBuilder::SetAction(const QString &rsName, const QString &rsNamespaceURI)
{
    m_rMessage.GetBody().GetAction().SetName(rsName);
    m_rMessage.GetBody().GetAction().SetServiceType(rsNamespaceURI);
}

void CTuvoDcSOAPMessageBuilder::AddArgument(const QString &rsName, const QString &rsValue)
{
    m_rMessage.GetBody().GetAction().SetArgument(rsName, rsValue);
}

void CTuvoDcSOAPMessageBuilder::SetFault()
{
    m_rMessage.GetBody().SetFault(true);
}

void CTuvoDcSOAPMessageBuilder::SetFaultCode(const QString &rs)
{
    m_rMessage.GetBody().GetFault().SetFaultCode(rs);
}

void CTuvoDcSOAPMessageBuilder::SetFaultString(const QString &rs)
{
    m_rMessage.GetBody().GetFault().SetFaultString(rs);
}

void CTuvoDcSOAPMessageBuilder::SetDetail(const QString &rs)
{
    m_rMessage.GetBody().GetFault().SetDetail(rs);
}

void CTuvoDcSOAPMessageBuilder::AddUPnPErrorCode(const QString &rs)
{
    CTuvoDcSOAPFault &rFault = m_rMessage.GetBody().GetFault();
    // Each call appends to the detail. Error code 12 followed by description "Bad" gives "UPnP
    // error code: 12; UPnP error description: Bad; ".
    rFault.SetDetail(rFault.GetDetail() + QLatin1String("UPnP error code: ") + rs + QLatin1String("; "));
}

void CTuvoDcSOAPMessageBuilder::AddUPnPErrorDescription(const QString &rs)
{
    CTuvoDcSOAPFault &rFault = m_rMessage.GetBody().GetFault();
    rFault.SetDetail(rFault.GetDetail() + QLatin1String("UPnP error description: ") + rs +
                     QLatin1String("; "));
}

// ---- response parser ---------------------------------------------------------

bool CTuvoDcSOAPResponseParser::Parse(const QString &rsResponse)
{
    // An empty response becomes a Server fault and returns false before the builder's message is
    // cleared.
    if (rsResponse.isEmpty()) {
        m_rBuilder.SetFault();
        m_rBuilder.SetFaultCode(QStringLiteral("Server"));
        m_rBuilder.SetFaultString(QStringLiteral("Empty SOAP server response"));
        return false;
    }
    // Every parse starts again from state 1, with no pending text or argument name.
    m_iElementState = 1;
    m_iTextState = TEXT_NONE;
    m_sError.clear();
    m_sArgumentName.clear();
    m_sPendingText.clear();

    QXmlStreamReader reader(rsResponse);
    // With namespace processing on, name() is the local name without its prefix, and that is all
    // StartElement compares.
    reader.setNamespaceProcessing(true);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // Text gathered for the element that is being left goes to the builder before the next
            // element changes the text state.
            FlushText();
            // The first unexpected element stops the parse, and its message lands in the fault
            // detail.
            if (!StartElement(reader.name().toString(), reader.namespaceUri().toString())) {
                ReportParseError(reader.lineNumber(), reader.columnNumber(), m_sError);
                return false;
            }
            break;
        case QXmlStreamReader::Characters:
            Characters(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            FlushText();
            break;
        default:
            break;
        }
    }
    // Malformed XML is reported the same way, with the reader's position and message.
    if (reader.hasError()) {
        ReportParseError(reader.lineNumber(), reader.columnNumber(), reader.errorString());
        return false;
    }
    return true;
}

bool CTuvoDcSOAPResponseParser::StartElement(const QString &rsLocalName, const QString &rsNamespaceURI)
{
    // The state says what may come next: 1 Envelope, 2 Body, 3 the action or Fault, 4 any
    // argument. A fault goes 5 faultcode, 6 faultstring, 7 detail, 8 UPnPError, 9 errorCode, 10
    // errorDescription, then back to 3. Any other element fails.
    switch (m_iElementState) {
    case 1:
        if (rsLocalName == s_sEnvelope) {
            // The builder's message is cleared only when an Envelope opens, so a response that
            // fails before that adds its fault to the old contents.
            m_rBuilder.Clear();
            m_iElementState = 2;
            return true;
        }
        break;
    case 2:
        if (rsLocalName == s_sBody) {
            m_iElementState = 3;
            return true;
        }
        break;
    case 3:
        if (rsLocalName == s_sFault) {
            m_rBuilder.SetFault();
            m_iElementState = 5;
        } else {
            // Any element in the body other than Fault is the action, and its namespace becomes
            // the service type.
            m_rBuilder.SetAction(rsLocalName, rsNamespaceURI);
            m_iElementState = 4;
        }
        return true;
    case 4:
        // State 4 never changes, so every later element, nested or not, names an argument.
        m_sArgumentName = rsLocalName;
        m_iTextState = TEXT_ARGUMENT;
        return true;
    case 5:
        if (rsLocalName == s_sFaultCode) {
            m_iElementState = 6;
            m_iTextState = TEXT_FAULTCODE;
            return true;
        }
        break;
    case 6:
        if (rsLocalName == s_sFaultString) {
            m_iElementState = 7;
            m_iTextState = TEXT_FAULTSTRING;
            return true;
        }
        break;
    case 7:
        if (rsLocalName == s_sDetail) {
            m_iElementState = 8;
            return true;
        }
        break;
    case 8:
        if (rsLocalName == s_sUPnPError) {
            m_iElementState = 9;
            return true;
        }
        break;
    case 9:
        if (rsLocalName == s_sErrorCode) {
            m_iElementState = 10;
            m_iTextState = TEXT_ERRORCODE;
            return true;
        }
        break;
    case 10:
        if (rsLocalName == s_sErrorDescription) {
            // After errorDescription the state returns to 3, where a further element would be
            // taken as an action.
            m_iElementState = 3;
            m_iTextState = TEXT_ERRORDESCRIPTION;
            return true;
        }
        break;
    default:
        break;
    }
    m_sError = QStringLiteral("unknown element in SOAP request: ") + rsLocalName;
    return false;
}

void CTuvoDcSOAPResponseParser::Characters(const QString &rsText)
{
    // The reader may hand one text in several pieces: join them.
    if (m_iTextState != TEXT_NONE)
        m_sPendingText += rsText;
}

void CTuvoDcSOAPResponseParser::FlushText()
{
    const QString sText = m_sPendingText;
    m_sPendingText.clear();
    // For <faultcode>s:Client</faultcode>, the start sets TEXT_FAULTCODE and Characters gathers
    // "s:Client". The end element's flush then calls SetFaultCode with it and resets the state, so
    // whitespace before the next element is ignored.
    const int iTextState = m_iTextState;
    m_iTextState = TEXT_NONE;
    if (sText.isEmpty())
        return;  // an element without text adds nothing
    switch (iTextState) {
    case TEXT_ARGUMENT:
        m_rBuilder.AddArgument(m_sArgumentName, sText);
        break;
    case TEXT_FAULTCODE:
        m_rBuilder.SetFaultCode(sText);
        break;
    case TEXT_FAULTSTRING:
        m_rBuilder.SetFaultString(sText);
        break;
    case TEXT_ERRORCODE:
        m_rBuilder.AddUPnPErrorCode(sText);
        break;
    case TEXT_ERRORDESCRIPTION:
        m_rBuilder.AddUPnPErrorDescription(sText);
        break;
    default:
        break;
    }
}

void CTuvoDcSOAPResponseParser::ReportParseError(qint64 iLine, qint64 iColumn, const QString &rsMessage)
{
    m_rBuilder.SetFault();
    m_rBuilder.SetFaultCode(QStringLiteral("Server"));
    m_rBuilder.SetFaultString(QStringLiteral("Error parsing SOAP server response"));
    // A rejected element gives a detail such as "Error parsing SOAP response, Line: 3, Column: 14,
    // Message: unknown element in SOAP request: Foo".
    m_rBuilder.SetDetail(QStringLiteral("Error parsing SOAP response, Line: %1, Column: %2, Message: %3")
                             .arg(iLine)
                             .arg(iColumn)
                             .arg(rsMessage));
}
