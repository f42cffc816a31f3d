/*
 * Walks the element tree asynchronously. The search and update visitors start an element's Update
 * and continue in the slot that its UpdateFinished reaches. The search visitor consumes one path
 * component per updated node and keeps the element it ends on. The update visitor updates a node,
 * then its children in order, through one reused child visitor. The get-value visitor runs an
 * update visitor and then reads a parameter's value. The command chains a search and a get-value
 * visit and emits ExecuteFinished when either one ends the work.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcsearchvisitor.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

// ---- CTuvoDcSearchVisitor ----------------------------------------------------

CTuvoDcSearchVisitor::CTuvoDcSearchVisitor()
{
    TUVODC_ASSERT(m_DataPath.isEmpty());
}

void CTuvoDcSearchVisitor::SetPath(const QString &rsPath)
{
    m_DataPath = TuvoDcSplitPath(rsPath);
}

void CTuvoDcSearchVisitor::SetPath(const QStringList &rPath)
{
    m_DataPath.clear();
    for (const QString &sComponent : rPath) {
        // Empty components are dropped: {"a", "", "b"} becomes {"a", "b"}.
        if (!sComponent.isEmpty())
            m_DataPath.append(sComponent);
    }
}

CTuvoDcDataElement *CTuvoDcSearchVisitor::GetResult() const
{
    // Call this only after Found() returned true.
    TUVODC_ASSERT(0 != m_pResult);
    return m_pResult;
}

void CTuvoDcSearchVisitor::Reset()
{
    CTuvoDcDataElementVisitor::Reset();
    m_pResult = nullptr;
    m_pDataNode = nullptr;
    // A pending update connection is cut, so a late UpdateFinished from an abandoned walk never
    // reaches SlotUpdateFinished.
    disconnect(m_Connection);
}

void CTuvoDcSearchVisitor::VisitNode(CTuvoDcDataNode &rNode)
{
    if (m_DataPath.isEmpty()) {
        m_pResult = &rNode;
        emit VisitFinished();
        return;
    }
    m_pDataNode = &rNode;
    // The connection is made before Update because a node may emit UpdateFinished inside Update
    // itself, as a plug proxy without a plug does.
    m_Connection = connect(&rNode, &CTuvoDcDataElement::UpdateFinished, this,
                           &CTuvoDcSearchVisitor::SlotUpdateFinished);
    rNode.Update();
}

void CTuvoDcSearchVisitor::SlotUpdateFinished()
{
    TUVODC_ASSERT(0 != m_pDataNode);
    // Disconnecting first keeps further updates of the same node from re-entering the walk.
    disconnect(m_Connection);
    if (!m_pDataNode) {
        emit VisitFinished();
        return;
    }
    CTuvoDcDataElement *pChild = nullptr;
    // Each step consumes one component. For {"a", "b"} the root is updated, child "a" is found,
    // the path becomes {"b"}, and "a" is visited and updated in turn. Reaching "b" with an empty
    // path makes it the result. A missing child ends the walk with no result.
    if (!m_DataPath.isEmpty() && m_pDataNode->GetChild(m_DataPath.first(), pChild)) {
        m_DataPath.removeFirst();
        m_pDataNode = nullptr;
        pChild->Accept(*this);
        return;
    }
    m_pDataNode = nullptr;
    emit VisitFinished();
}

void CTuvoDcSearchVisitor::VisitParameter(CTuvoDcParameter &rParameter)
{
    // A parameter has no children, so if components are left the walk ends without a result.
    if (m_DataPath.isEmpty())
        m_pResult = &rParameter;
    emit VisitFinished();
}

// ---- CTuvoDcUpdateVisitor ----------------------------------------------------

CTuvoDcUpdateVisitor::CTuvoDcUpdateVisitor() = default;
CTuvoDcUpdateVisitor::~CTuvoDcUpdateVisitor() = default;

CTuvoDcDataNode *CTuvoDcUpdateVisitor::GetDataNode() const
{
    TUVODC_ASSERT(0 != m_pDataNode);
    return m_pDataNode;
}

CTuvoDcParameter *CTuvoDcUpdateVisitor::GetParameter() const
{
    TUVODC_ASSERT(0 != m_pParameter);
    return m_pParameter;
}

void CTuvoDcUpdateVisitor::Reset()
{
    CTuvoDcDataElementVisitor::Reset();
    disconnect(m_Connection);
    m_iChildIndex = 0;
    m_pDataNode = nullptr;
    m_pParameter = nullptr;
    m_bInChildLoop = false;
    m_bChildDone = false;
}

void CTuvoDcUpdateVisitor::VisitNode(CTuvoDcDataNode &rNode)
{
    m_pDataNode = &rNode;
    m_Connection = connect(&rNode, &CTuvoDcDataElement::UpdateFinished, this,
                           &CTuvoDcUpdateVisitor::UpdateDataNodeFinished);
    rNode.Update();
}

void CTuvoDcUpdateVisitor::VisitParameter(CTuvoDcParameter &rParameter)
{
    m_pParameter = &rParameter;
    m_Connection = connect(&rParameter, &CTuvoDcDataElement::UpdateFinished, this,
                           &CTuvoDcUpdateVisitor::UpdateParameterFinished);
    rParameter.Update();
}

void CTuvoDcUpdateVisitor::UpdateParameterFinished()
{
    disconnect(m_Connection);
    emit VisitFinished();
}

void CTuvoDcUpdateVisitor::UpdateDataNodeFinished()
{
    disconnect(m_Connection);
    // Children are visited only after the node's own update has finished, so a parent is always
    // updated before its children.
    if (!m_pDataNode || m_pDataNode->GetChildCount() == 0) {
        emit VisitFinished();
        return;
    }
    // One child visitor is created on first need and reused for every child; its finish signal
    // drives UpdateChildElementFinished.
    if (!m_pChildVisitor) {
        m_pChildVisitor = std::make_unique<CTuvoDcUpdateVisitor>();
        connect(m_pChildVisitor.get(), &CTuvoDcDataElementVisitor::VisitFinished, this,
                &CTuvoDcUpdateVisitor::UpdateChildElementFinished);
    }
    m_iChildIndex = 0;
    VisitChildrenFromIndex();
}

// Children that finish at once are walked in this loop rather than by
// recursion through the finish signal, so a wide node does not deepen the stack.
void CTuvoDcUpdateVisitor::VisitChildrenFromIndex()
{
    m_bInChildLoop = true;
    // Take three children where the first two finish inside Visit and the third finishes later.
    // The loop passes indexes 0 and 1 and returns at 2. The third child's later finish moves the
    // index to 3 and emits VisitFinished.
    while (m_pDataNode && m_iChildIndex < m_pDataNode->GetChildCount()) {
        CTuvoDcDataElement *pChild = m_pDataNode->GetChildAt(m_iChildIndex);
        m_bChildDone = false;
        if (pChild)
            m_pChildVisitor->Visit(*pChild);
        else
            m_bChildDone = true;
        if (!m_bChildDone) {
            m_bInChildLoop = false;  // the child completes later
            return;
        }
        ++m_iChildIndex;
    }
    m_bInChildLoop = false;
    emit VisitFinished();
}

void CTuvoDcUpdateVisitor::UpdateChildElementFinished()
{
    // A finish that arrives during the loop only sets the flag; the loop itself advances the
    // index.
    if (m_bInChildLoop) {
        m_bChildDone = true;
        return;
    }
    ++m_iChildIndex;
    VisitChildrenFromIndex();
}

// ---- CTuvoDcASyncGetValueVisitor ---------------------------------------------

CTuvoDcASyncGetValueVisitor::CTuvoDcASyncGetValueVisitor()
{
    connect(&m_UpdateVisitor, &CTuvoDcDataElementVisitor::VisitFinished, this,
            &CTuvoDcASyncGetValueVisitor::SlotVisitFinished);
}

void CTuvoDcASyncGetValueVisitor::Visit(CTuvoDcDataElement &rElement)
{
    m_pTarget = &rElement;
    // The element is brought up to date first; its value is read only in SlotVisitFinished.
    m_UpdateVisitor.Visit(rElement);
}

void CTuvoDcASyncGetValueVisitor::SlotVisitFinished()
{
    CTuvoDcDataElement *pTarget = m_pTarget;
    // The base Visit dispatches to VisitNode, which reads nothing, or to VisitParameter, which
    // copies the value.
    if (pTarget)
        CTuvoDcDataElementVisitor::Visit(*pTarget);
    emit VisitFinished();
}

void CTuvoDcASyncGetValueVisitor::VisitNode(CTuvoDcDataNode &) {}

void CTuvoDcASyncGetValueVisitor::VisitParameter(CTuvoDcParameter &rParameter)
{
    m_sValue = rParameter.GetValue();
}

void CTuvoDcASyncGetValueVisitor::Reset()
{
    CTuvoDcDataElementVisitor::Reset();
    m_sValue = QString("");
}

// ---- CTuvoDcASyncGetValueCommand ---------------------------------------------

CTuvoDcASyncGetValueCommand::CTuvoDcASyncGetValueCommand()
{
    connect(&m_SearchVisitor, &CTuvoDcDataElementVisitor::VisitFinished, this,
            &CTuvoDcASyncGetValueCommand::SearchVisitFinished);
    connect(&m_GetValueVisitor, &CTuvoDcDataElementVisitor::VisitFinished, this,
            &CTuvoDcASyncGetValueCommand::GetValueVisitFinished);
}

void CTuvoDcASyncGetValueCommand::Execute(const QString &rsPath, CTuvoDcDataElement &rRoot)
{
    m_sResult = QString("");
    m_SearchVisitor.SetPath(rsPath);
    m_SearchVisitor.Visit(rRoot);
}

void CTuvoDcASyncGetValueCommand::SearchVisitFinished()
{
    // A failed search finishes with the empty result that Execute set.
    if (m_SearchVisitor.Found()) {
        m_GetValueVisitor.Visit(*m_SearchVisitor.GetResult());
        return;
    }
    emit ExecuteFinished();
}

void CTuvoDcASyncGetValueCommand::GetValueVisitFinished()
{
    m_sResult = m_GetValueVisitor.GetResult();
    emit ExecuteFinished();
}
