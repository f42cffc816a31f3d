/*
 * Turns an XML request text into one answer. The parser fills the builder with the request kind,
 * path, value and depth. The handler then runs the search visitor from the root and, when the
 * search reports, asks the builder for a Get or Set visitor and runs it on the element found. Each
 * step may finish later through a VisitFinished signal, so the handler continues in slots, and
 * RequestVisitFinished or AnswerFault emits HandleRequestFinished once. Visited marks are released
 * before that signal, because the next request may start inside it.
 */
#include "TuvoDc/TuvoDcMain/tuvodcxmlrequesthandler.h"

#include <QXmlStreamReader>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"
#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

using D = CTuvoDcXMLInterfaceDefinitions;

// ---- CTuvoDcXMLDataElementVisitorBuilder -------------------------------------

void CTuvoDcXMLDataElementVisitorBuilder::SetRequestName(const QString &rsRequestName)
{
    // Only the two request element names reach here, since startElement checks the name first; the
    // assertion guards other callers.
    TUVODC_ASSERT((rsRequestName == CTuvoDcXMLInterfaceDefinitions::s_sElementNameGetDataElement) ||
                  (rsRequestName == CTuvoDcXMLInterfaceDefinitions::s_sElementNameSetDataElement));
    m_sRequestName = rsRequestName;
}

// The Get visitor takes only the depth and the Set visitor only the value; the path is used by the
// handler's search, not here. With no kind set, as after Reset, the result is null.
CTuvoDcXMLDataElementVisitor *CTuvoDcXMLDataElementVisitorBuilder::Build() const
{
    CTuvoDcXMLDataElementVisitor *pResult = nullptr;
    if (m_sRequestName == D::s_sElementNameGetDataElement)
        pResult = new CTuvoDcXMLGetDataElementVisitor(m_iDepth);
    else if (m_sRequestName == D::s_sElementNameSetDataElement)
        pResult = new CTuvoDcXMLSetDataElementVisitor(m_sValue);
    return pResult;
}

void CTuvoDcXMLDataElementVisitorBuilder::Reset()
{
    m_sRequestName.clear();
    m_Path.clear();
    m_sValue.clear();
    // Depth 1 is the default when a Get request has no depth element: the element itself and its
    // direct children.
    m_iDepth = 1;
}

// ---- CTuvoDcXMLRequestParser -------------------------------------------------

bool CTuvoDcXMLRequestParser::Parse(const QString &rsRequest)
{
    // All state from the previous request is cleared first, so a field the new request leaves out
    // gets its default rather than the old value.
    m_sError.clear();
    m_ParsedElementName.clear();
    m_sText.clear();
    m_rBuilder.Reset();

    QXmlStreamReader reader(rsRequest);
    // Names are compared exactly as written, prefix included, against the interface's element
    // names.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        bool bOk = true;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            bOk = startElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::EndElement:
            bOk = endElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            bOk = characters(reader.text().toString());
            break;
        // Document type declarations and entity references are refused rather than expanded.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            m_sError = QStringLiteral("unsupported markup in XML request");
            bOk = false;
            break;
        default:
            break;
        }
        // The first handler that refuses stops parsing; m_sError already says why.
        if (!bOk)
            return false;
    }
    // atEnd also becomes true when the reader hits an error, such as an unclosed element, so
    // well-formedness is checked only here.
    if (reader.hasError()) {
        m_sError = reader.errorString();
        return false;
    }
    return true;
}

bool CTuvoDcXMLRequestParser::startElement(const QString &rsQualifiedName)
{
    // Content elements hold only text: any element opened while one is being read fails the parse.
    if (!m_ParsedElementName.isEmpty()) {
        m_sError = QStringLiteral("element inside request content: ") + rsQualifiedName;
        return false;
    }
    // A request element only sets the kind; if a document holds both names, the later one wins.
    if (rsQualifiedName == D::s_sElementNameGetDataElement || rsQualifiedName == D::s_sElementNameSetDataElement) {
        m_rBuilder.SetRequestName(rsQualifiedName);
        return true;
    }
    if (rsQualifiedName == D::s_sElementNameDataElementID || rsQualifiedName == D::s_sElementNameDataValue ||
        rsQualifiedName == D::s_sElementNameDataNodeDepth) {
        m_ParsedElementName = rsQualifiedName;
        m_sText.clear();
        return true;
    }
    m_sError = QStringLiteral("unknown element in XML request: ") + rsQualifiedName;
    return false;
}

bool CTuvoDcXMLRequestParser::characters(const QString &rsText)
{
    // Text between elements belongs to none of them and is dropped: layout
    // silently, anything else with a warning.
    if (m_ParsedElementName.isEmpty() && rsText.trimmed().isEmpty())
        return true;
    TUVODC_ASSERT("" != m_ParsedElementName);
    if (m_ParsedElementName.isEmpty())
        return true;
    // The reader may split one text into several Characters tokens, so the pieces are appended
    // until endElement.
    m_sText += rsText;
    return true;
}

bool CTuvoDcXMLRequestParser::endElement(const QString &rsQualifiedName)
{
    // End tags of request elements, or of any element other than the one being read, change
    // nothing.
    if (m_ParsedElementName.isEmpty() || rsQualifiedName != m_ParsedElementName)
        return true;
    // The text is copied before the members are cleared, so the element counts as closed even when
    // the conversion below fails.
    const QString sText = m_sText;
    m_ParsedElementName.clear();
    m_sText.clear();
    if (rsQualifiedName == D::s_sElementNameDataElementID) {
        m_rBuilder.SetPath(TuvoDcSplitPath(sText));
    } else if (rsQualifiedName == D::s_sElementNameDataValue) {
        m_rBuilder.SetValue(sText);
    } else {
        // Example: "ALL_LEVELS" maps to the all-levels constant; otherwise the text is read as a
        // base-10 integer, so "2" gives depth 2, while "two" fails, sets depth 0 and records an
        // error.
        if (sText == D::s_sDepthAllLevels) {
            m_rBuilder.SetDepth(D::s_iDepthAllLevels);
            return true;
        }
        bool bOk = false;
        const int iDepth = sText.toInt(&bOk, 10);
        if (!bOk) {
            m_sError = QStringLiteral("unable to convert data node depth: ") + sText;
            m_rBuilder.SetDepth(0);
            return false;
        }
        m_rBuilder.SetDepth(iDepth);
    }
    return true;
}

// ---- CTuvoDcXMLDataElementVisitor --------------------------------------------

CTuvoDcXMLDataElementVisitor::CTuvoDcXMLDataElementVisitor() : m_Stream(&m_sResponse, QIODevice::WriteOnly) {}

// Appends the closing tag and flushes the stream into m_sResponse; the handler calls it once,
// after the visit has finished.
QString CTuvoDcXMLDataElementVisitor::GetResponse()
{
    CloseResponse();
    m_Stream.flush();
    return m_sResponse;
}

// ---- CTuvoDcXMLGetDataElementVisitor -----------------------------------------

CTuvoDcXMLGetDataElementVisitor::CTuvoDcXMLGetDataElementVisitor(int iDepth) : m_iDepth(iDepth)
{
    // The opening tag is written at construction, so the answer is framed even when the visit
    // writes nothing.
    m_Stream << D::s_sTagGetDataElementResponseOpen;
    connect(&m_UpdateVisitor, &CTuvoDcDataElementVisitor::VisitFinished, this,
            &CTuvoDcXMLGetDataElementVisitor::SlotVisitFinished);
}

// The update visitor refreshes the subtree first and may finish later; the answer is written only
// in SlotVisitFinished, from the stored target.
void CTuvoDcXMLGetDataElementVisitor::Visit(CTuvoDcDataElement &rElement)
{
    m_pTarget = &rElement;
    m_UpdateVisitor.Visit(rElement);
}

void CTuvoDcXMLGetDataElementVisitor::SlotVisitFinished()
{
    if (m_pTarget) {
        // Level counting restarts at the target. With depth 1, the target at level 0 lists its
        // children, and a child node at level 1 writes only its ID.
        m_iLevel = 0;
        CTuvoDcDataElementVisitor::Visit(*m_pTarget);
    }
    emit VisitFinished();  // the handler may delete this visitor here
}

void CTuvoDcXMLGetDataElementVisitor::VisitNode(CTuvoDcDataNode &rNode)
{
    // IDs may come from outside (routers, devices): escaped like values.
    m_Stream << D::s_sTagDataNodeOpen << D::s_sTagDataElementIDOpen << EscapeXML(rNode.GetID())
             << D::s_sTagDataElementIDClose;
    if (m_iLevel < m_iDepth) {
        ++m_iLevel;
        VisitChildren(rNode);
        --m_iLevel;
    }
    m_Stream << D::s_sTagDataNodeClose;
}

void CTuvoDcXMLGetDataElementVisitor::VisitParameter(CTuvoDcParameter &rParameter)
{
    // Write-only parameters are left out of the answer entirely, not written with an empty value.
    if (rParameter.GetAccessMode() == ACCESS_WRITE_ONLY)
        return;
    m_Stream << D::s_sTagParameterOpen << D::s_sTagDataElementIDOpen << EscapeXML(rParameter.GetID())
             << D::s_sTagDataElementIDClose << D::s_sTagDataValueOpen << EscapeXML(rParameter.GetValue())
             << D::s_sTagDataValueClose << D::s_sTagParameterClose;
}

void CTuvoDcXMLGetDataElementVisitor::CloseResponse()
{
    m_Stream << D::s_sTagGetDataElementResponseClose;
}

// ---- CTuvoDcXMLSetDataElementVisitor -----------------------------------------

CTuvoDcXMLSetDataElementVisitor::CTuvoDcXMLSetDataElementVisitor(const QString &rsValue) : m_sValue(rsValue)
{
    m_Stream << D::s_sTagSetDataElementResponseOpen;
}

void CTuvoDcXMLSetDataElementVisitor::VisitNode(CTuvoDcDataNode &)
{
    // A node holds no value: the request is answered with the fault.
    m_bFault = true;
    emit VisitFinished();
}

void CTuvoDcXMLSetDataElementVisitor::VisitParameter(CTuvoDcParameter &rParameter)
{
    const int iAccess = rParameter.GetAccessMode();
    // A parameter that is not writable finishes at once without a change; m_bFault stays false, so
    // the answer is the plain Set response.
    if (iAccess != ACCESS_WRITE_ONLY && iAccess != ACCESS_READ_WRITE) {
        emit VisitFinished();
        return;
    }
    // Connected before SetValue, so an update that finishes inside SetValue is still seen.
    m_Connection = connect(&rParameter, &CTuvoDcDataElement::UpdateFinished, this,
                           &CTuvoDcXMLSetDataElementVisitor::SlotUpdateFinished);
    rParameter.SetValue(m_sValue);  // may finish at once; touch nothing after it
}

void CTuvoDcXMLSetDataElementVisitor::SlotUpdateFinished()
{
    // An invalid connection means this visit has already finished, so a repeated UpdateFinished
    // does nothing.
    if (!m_Connection)
        return;
    // Disconnected before the signal, since the handler may delete this visitor while handling it.
    disconnect(m_Connection);
    emit VisitFinished();
}

void CTuvoDcXMLSetDataElementVisitor::CloseResponse()
{
    m_Stream << D::s_sTagSetDataElementResponseClose;
}

// ---- CTuvoDcXMLRequestHandler ------------------------------------------------

CTuvoDcXMLRequestHandler::CTuvoDcXMLRequestHandler(CTuvoDcDataElement &rRootElement)
    : CTuvoDcRequestHandler(rRootElement), m_Parser(m_Builder)
{
    // m_Parser holds a reference to m_Builder, which is declared before it and so already exists.
    // Searches end in SearchVisitFinished, whether they finish at once or later.
    connect(&m_SearchVisitor, &CTuvoDcDataElementVisitor::VisitFinished, this,
            &CTuvoDcXMLRequestHandler::SearchVisitFinished);
}

CTuvoDcXMLRequestHandler::~CTuvoDcXMLRequestHandler()
{
    // Answer what is still queued while the whole handler exists.
    disconnect(&m_SearchVisitor, nullptr, this, nullptr);
    // A visitor finishing while Close answers the queue must not call back into this handler, so
    // both the search visitor and any current request visitor are disconnected first.
    if (m_pVisitor)
        disconnect(m_pVisitor.get(), nullptr, this, nullptr);
    Close();
}

void CTuvoDcXMLRequestHandler::HandleRequest(const QString &rsRequest)
{
    // A parse failure, or a document naming no kind, gets the fault; nothing has been searched
    // yet, so there are no visited marks to release.
    if (!m_Parser.Parse(rsRequest) || m_Builder.GetRequestName().isEmpty()) {
        AnswerFault(false);
        return;
    }
    m_SearchVisitor.SetPath(m_Builder.GetPath());
    m_SearchVisitor.Visit(GetRootElement());
}

void CTuvoDcXMLRequestHandler::SearchVisitFinished()
{
    // The search has marked the nodes it passed even when it found nothing, so this fault releases
    // them.
    if (!m_SearchVisitor.Found()) {
        AnswerFault(true);
        return;
    }
    CTuvoDcDataElement *pElement = m_SearchVisitor.GetResult();
    // Replaces any visitor left from an earlier request; the builder still holds this request's
    // fields, because only the next Parse resets them.
    m_pVisitor.reset(m_Builder.Build());
    TUVODC_ASSERT(0 != m_pVisitor);
    if (!m_pVisitor) {
        AnswerFault(true);
        return;
    }
    connect(m_pVisitor.get(), &CTuvoDcDataElementVisitor::VisitFinished, this,
            &CTuvoDcXMLRequestHandler::RequestVisitFinished);
    // The visit may finish inside this call or later; both paths end in RequestVisitFinished.
    m_pVisitor->Visit(*pElement);
}

void CTuvoDcXMLRequestHandler::RequestVisitFinished()
{
    // Moved out first: a second VisitFinished from the same visitor then finds m_pVisitor null and
    // returns, so each request is answered once.
    std::unique_ptr<CTuvoDcXMLDataElementVisitor> pVisitor = std::move(m_pVisitor);
    if (!pVisitor)
        return;
    // The fault flag is set by the Set visitor on a node; the text is taken before the visitor is
    // deleted.
    const QString sResponse = pVisitor->IsFault() ? D::s_sFaultClient : pVisitor->GetResponse();
    disconnect(pVisitor.get(), nullptr, this, nullptr);
    // The visitor is deleted and the marks are released before the answer goes out, because the
    // next request may start inside the emit and reuse m_pVisitor and the tree.
    pVisitor.reset();
    GetRootElement().ReleaseVisited();
    emit HandleRequestFinished(sResponse);  // may start the next request at once
}

void CTuvoDcXMLRequestHandler::AnswerFault(bool bReleaseTree)
{
    // A search marks the nodes it passed; release them as after any request.
    if (bReleaseTree)
        GetRootElement().ReleaseVisited();
    emit HandleRequestFinished(D::s_sFaultClient);
}
