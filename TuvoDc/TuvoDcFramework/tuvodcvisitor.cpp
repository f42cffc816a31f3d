/*
 * Provides the common entry point for visitors and a walk over a node's children. It also
 * implements a visitor that follows a dotted path down the tree to read one parameter's current
 * text. Visit resets the visitor, remembers the start element and lets that element accept the
 * visitor. Nodes and parameters then call back VisitNode or VisitParameter.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcvisitor.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

CTuvoDcDataElementVisitor::CTuvoDcDataElementVisitor() = default;

void CTuvoDcDataElementVisitor::Visit(CTuvoDcDataElement &rElement)
{
    Reset();
    TUVODC_ASSERT(0 == m_pElementToVisit);
    m_pElementToVisit = &rElement;
    rElement.Accept(*this);
}

void CTuvoDcDataElementVisitor::Reset()
{
    m_pElementToVisit = nullptr;
}

CTuvoDcDataElement *CTuvoDcDataElementVisitor::GetElementToVisit() const
{
    TUVODC_ASSERT(0 != m_pElementToVisit);
    return m_pElementToVisit;
}

void CTuvoDcDataElementVisitor::VisitChildren(CTuvoDcDataNode &rNode)
{
    for (int i = 0; i < rNode.GetChildCount(); ++i) {
        // Null children are skipped rather than ending the walk.
        if (CTuvoDcDataElement *pChild = rNode.GetChildAt(i))
            pChild->Accept(*this);
    }
}

void CTuvoDcGetValueVisitor::SetPath(const QString &rsPath)
{
    m_Path = TuvoDcSplitPath(rsPath);
}

void CTuvoDcGetValueVisitor::VisitNode(CTuvoDcDataNode &rNode)
{
    // Each matched node consumes one path segment. Starting from the root with "A.B.C", A is found
    // at the root and B below it, and C must then be a parameter reached with the path empty.
    if (m_Path.isEmpty())
        return;
    CTuvoDcDataElement *pChild = nullptr;
    if (rNode.GetChild(m_Path.first(), pChild)) {
        m_Path.removeFirst();
        pChild->Accept(*this);
    }
}

void CTuvoDcGetValueVisitor::VisitParameter(CTuvoDcParameter &rParameter)
{
    // An unmatched segment, or a parameter reached before the path is used up, leaves the empty
    // result that Reset set.
    if (m_Path.isEmpty())
        m_sResult = rParameter.GetValue();
}

void CTuvoDcGetValueVisitor::Reset()
{
    CTuvoDcDataElementVisitor::Reset();
    m_sResult = QString("");
}
