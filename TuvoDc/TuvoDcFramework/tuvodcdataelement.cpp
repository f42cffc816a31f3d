/*
 * Implements the data tree. Elements keep a non-owning parent pointer, and nodes keep an ordered,
 * non-owning child list. Packages build their children on demand through a tree builder and report
 * the end of each Update with UpdateFinished. The builder owns and deletes what it builds, while
 * the provider owns what is handed to AddElement. Visit marks set by Accept decide which children
 * ReleaseVisited descends into, and Refresh clears the marks and forces a rebuild.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvisitor.h"

// ---- CTuvoDcDataElement ------------------------------------------------------

CTuvoDcDataElement::CTuvoDcDataElement(const QString &rsID) : m_sID(rsID) {}

// The node part of the destructor has already detached this element's own children. This step
// removes the element from its parent's list, so the parent keeps no dangling pointer.
CTuvoDcDataElement::~CTuvoDcDataElement()
{
    if (m_pParent)
        m_pParent->RemoveChild(*this);
}

void CTuvoDcDataElement::SetID(const QString &rsID)
{
    m_sID = rsID;
}

const QString &CTuvoDcDataElement::GetID() const
{
    return m_sID;
}

void CTuvoDcDataElement::AddChildElement(CTuvoDcDataElement *pTuvoDcDataElement)
{
    TUVODC_ASSERT(0 != pTuvoDcDataElement);
    if (pTuvoDcDataElement)
        AddChild(*pTuvoDcDataElement);
}

// Only nodes hold children, so a call on a leaf is reported and ignored.
void CTuvoDcDataElement::AddChild(CTuvoDcDataElement &)
{
    TUVODC_ASSERT(0);  // an element that is no node has no children
}

void CTuvoDcDataElement::RemoveChild(CTuvoDcDataElement &)
{
    TUVODC_ASSERT(0);
}

void CTuvoDcDataElement::ReleaseVisited()
{
    m_bVisited = false;
}

void CTuvoDcDataElement::Refresh()
{
    m_bVisited = false;
}

bool CTuvoDcDataElement::HasParent() const
{
    return m_pParent != nullptr;
}

void CTuvoDcDataElement::SetParent(CTuvoDcDataElement *pParent)
{
    // A second parent is reported, but the pointer is still overwritten.
    TUVODC_ASSERT(!HasParent());
    m_pParent = pParent;
}

void CTuvoDcDataElement::ResetParent()
{
    TUVODC_ASSERT(HasParent());
    m_pParent = nullptr;
}

CTuvoDcDataElement *CTuvoDcDataElement::GetParent() const
{
    TUVODC_ASSERT(HasParent());
    return m_pParent;
}

bool CTuvoDcDataElement::ChildPresent(const QString &) const
{
    return false;
}

bool CTuvoDcDataElement::GetChild(const QString &, CTuvoDcDataElement *&rpChild) const
{
    rpChild = nullptr;
    return false;
}

void CTuvoDcDataElement::Update()
{
    emit UpdateFinished();
}

CTuvoDcDataElement *CTuvoDcDataElement::GetAncestor(const QString &rsID) const
{
    TUVODC_ASSERT(HasParent());
    // The search starts at the parent, never at this element. For a chain Dc -> A -> B,
    // B.GetAncestor("Dc") checks A, then Dc, and returns Dc.
    for (CTuvoDcDataElement *p = m_pParent; p; p = p->HasParent() ? p->GetParent() : nullptr) {
        if (p->GetID() == rsID)
            return p;
    }
    return nullptr;
}

// ---- CTuvoDcDataNode ---------------------------------------------------------

CTuvoDcDataNode::CTuvoDcDataNode(const QString &rsID) : CTuvoDcDataElement(rsID) {}

CTuvoDcDataNode::~CTuvoDcDataNode()
{
    RemoveAllChildren();
}

void CTuvoDcDataNode::AddChild(CTuvoDcDataElement &rDataElement)
{
    // A duplicate ID leaves the element untouched, with no parent set, so the caller still holds
    // it unattached.
    if (ChildPresent(rDataElement.GetID()))
        return;
    rDataElement.SetParent(this);
    m_Childs.append(&rDataElement);
    TUVODC_ASSERT(ChildPresent(rDataElement.GetID()));
}

void CTuvoDcDataNode::RemoveChild(CTuvoDcDataElement &rDataElement)
{
    TUVODC_ASSERT(m_Childs.contains(&rDataElement));
    if (!m_Childs.contains(&rDataElement))
        return;
    // The child is only detached, not deleted. Its owner, such as a tree builder, deletes it.
    rDataElement.ResetParent();
    m_Childs.removeOne(&rDataElement);
    TUVODC_ASSERT(!m_Childs.contains(&rDataElement));
}

void CTuvoDcDataNode::Accept(CTuvoDcDataElementVisitor &rVisitor)
{
    // The mark is set before the visitor runs, so a later ReleaseVisited finds this node.
    SetVisited();
    rVisitor.VisitNode(*this);
}

void CTuvoDcDataNode::ReleaseVisited()
{
    ClearVisited();
    // A release may drop elements of the list: walk a copy.
    const QList<CTuvoDcDataElement *> childs = m_Childs;
    for (CTuvoDcDataElement *pChild : childs) {
        // Only children visited since the last release are released. The contains check skips
        // children that an earlier release in this loop has already removed.
        if (m_Childs.contains(pChild) && pChild->IsVisited())
            pChild->ReleaseVisited();
    }
}

void CTuvoDcDataNode::Refresh()
{
    ClearVisited();
    const QList<CTuvoDcDataElement *> childs = m_Childs;
    // Unlike a release, a refresh reaches every child, visited or not.
    for (CTuvoDcDataElement *pChild : childs) {
        if (m_Childs.contains(pChild))
            pChild->Refresh();
    }
}

bool CTuvoDcDataNode::ChildPresent(const QString &rsID) const
{
    for (const CTuvoDcDataElement *pChild : m_Childs) {
        if (pChild->GetID() == rsID)
            return true;
    }
    return false;
}

bool CTuvoDcDataNode::GetChild(const QString &rsID, CTuvoDcDataElement *&rpChild) const
{
    for (CTuvoDcDataElement *pChild : m_Childs) {
        if (pChild->GetID() == rsID) {
            rpChild = pChild;
            return true;
        }
    }
    rpChild = nullptr;
    return false;
}

void CTuvoDcDataNode::RemoveAllChildren()
{
    // Each RemoveChild shrinks the list by one, so the loop ends when the list is empty. The
    // children are not deleted.
    while (!m_Childs.isEmpty())
        RemoveChild(*m_Childs.first());
}

CTuvoDcDataElement *CTuvoDcDataNode::GetChildAt(int iIndex) const
{
    if (iIndex < 0 || iIndex >= m_Childs.count()) {
        // An index outside 0..count-1 is reported and yields null.
        TUVODC_ASSERT(0 != m_Childs.value(iIndex));
        return nullptr;
    }
    return m_Childs.at(iIndex);
}

// ---- CTuvoDcDataPackage ------------------------------------------------------

CTuvoDcDataPackage::CTuvoDcDataPackage(const QString &rsID, int iUpdateMode)
    : CTuvoDcDataNode(rsID), m_iUpdateMode(iUpdateMode)
{
}

void CTuvoDcDataPackage::SetDataTreeBuilder(CTuvoDcDataTreeBuilder *pDataTreeBuilder)
{
    TUVODC_ASSERT(0 == m_pDataTreeBuilder);
    // Only the first non-null builder is kept. Its BuildFinished then ends every Update that
    // starts a build.
    if (m_pDataTreeBuilder || !pDataTreeBuilder)
        return;
    m_pDataTreeBuilder = pDataTreeBuilder;
    connect(pDataTreeBuilder, &CTuvoDcDataTreeBuilder::BuildFinished, this,
            &CTuvoDcDataPackage::SlotBuildFinished);
}

CTuvoDcDataTreeBuilder *CTuvoDcDataPackage::GetDataTreeBuilder() const
{
    TUVODC_ASSERT(0 != m_pDataTreeBuilder);
    return m_pDataTreeBuilder;
}

void CTuvoDcDataPackage::Update()
{
    if (!m_pDataTreeBuilder) {
        // Nothing to build: a package without builder is a plain node.
        emit UpdateFinished();
        return;
    }
    // The first Update always builds, with bFirstBuild true, whatever the mode.
    if (m_bFirstBuildPending) {
        m_bFirstBuildPending = false;
        m_pDataTreeBuilder->Build(true);
        return;
    }
    // In BUILD_PER_USE mode a rebuild follows whenever a release has dropped the children. In
    // BUILD_ONCE mode a rebuild follows only after a Refresh. Otherwise UpdateFinished comes at
    // once.
    if (m_iUpdateMode == UPDATEMODE_BUILD_PER_USE) {
        if (m_bBuildNeeded) {
            m_pDataTreeBuilder->Build(false);
            return;
        }
    } else if (m_bRefreshRequested) {
        m_bRefreshRequested = false;
        m_pDataTreeBuilder->Build(false);
        return;
    }
    emit UpdateFinished();
}

void CTuvoDcDataPackage::SlotBuildFinished()
{
    // The builder's BuildFinished is passed on as the package's UpdateFinished.
    m_bBuildNeeded = false;
    emit UpdateFinished();
}

void CTuvoDcDataPackage::ReleaseVisited()
{
    // The children are released before the builder deletes them, so the walk never touches deleted
    // elements.
    CTuvoDcDataNode::ReleaseVisited();
    // Clearing only after a finished build means two releases in a row do not clear twice.
    if (m_iUpdateMode == UPDATEMODE_BUILD_PER_USE && !m_bBuildNeeded && m_pDataTreeBuilder) {
        m_pDataTreeBuilder->Clear();
        m_bBuildNeeded = true;
    }
}

void CTuvoDcDataPackage::Refresh()
{
    CTuvoDcDataNode::Refresh();
    if (m_pDataTreeBuilder)
        m_pDataTreeBuilder->Clear();
    // Both flags are set, so the next Update rebuilds in either mode.
    m_bBuildNeeded = true;
    m_bRefreshRequested = true;
}

// ---- CTuvoDcDataPackagePlug --------------------------------------------------

CTuvoDcDataPackagePlug::CTuvoDcDataPackagePlug(const QString &rsID, int iUpdateMode)
    : CTuvoDcDataPackage(rsID, iUpdateMode)
{
}

// ---- CTuvoDcDataTreeBuilder --------------------------------------------------

CTuvoDcDataTreeBuilder::CTuvoDcDataTreeBuilder(CTuvoDcDataPackage &rDataPackage)
    : m_rDataPackage(rDataPackage)
{
}

CTuvoDcDataTreeBuilder::CTuvoDcDataTreeBuilder(CTuvoDcDataPackage &rDataPackage,
                                               CTuvoDcDataElementProvider &rProvider)
    : m_rDataPackage(rDataPackage), m_pProvider(&rProvider)
{
}

CTuvoDcDataTreeBuilder::~CTuvoDcDataTreeBuilder()
{
    // Each deleted element leaves its parent's list in its own destructor.
    qDeleteAll(m_Elements);
    m_Elements.clear();
}

void CTuvoDcDataTreeBuilder::Build(bool)
{
    emit BuildFinished();
}

void CTuvoDcDataTreeBuilder::Clear()
{
    // The member list is emptied before deleting, so anything that reaches this builder during the
    // deletes sees no stale pointers.
    const QList<CTuvoDcDataElement *> elements = m_Elements;
    m_Elements.clear();
    qDeleteAll(elements);
}

void CTuvoDcDataTreeBuilder::AddDataElement(CTuvoDcDataElement *pDataElement)
{
    TUVODC_ASSERT(0 != pDataElement);
    // The builder takes ownership only. Attaching the element to the package is a separate
    // AddChild.
    if (pDataElement)
        m_Elements.append(pDataElement);
}

// ---- CTuvoDcDataElementProvider ----------------------------------------------

CTuvoDcDataElementProvider::CTuvoDcDataElementProvider() = default;

CTuvoDcDataElementProvider::~CTuvoDcDataElementProvider()
{
    // The dictionary is emptied first. Elements that were only registered, not added, are not
    // deleted.
    m_DataElementDict.clear();
    qDeleteAll(m_Elements);
}

CTuvoDcDataElement *CTuvoDcDataElementProvider::GetElement(const QString &rsDataElementID) const
{
    CTuvoDcDataElement *pResult = m_DataElementDict.value(rsDataElementID, nullptr);
    TUVODC_ASSERT(0 != pResult);
    return pResult;
}

void CTuvoDcDataElementProvider::AddElement(CTuvoDcDataElement *pDataElement)
{
    TUVODC_ASSERT(0 != pDataElement);
    if (!pDataElement)
        return;
    m_Elements.append(pDataElement);
    RegisterElement(*pDataElement);
}

void CTuvoDcDataElementProvider::RegisterElement(CTuvoDcDataElement &rDataElement)
{
    RegisterElement(rDataElement.GetID(), rDataElement);
}

void CTuvoDcDataElementProvider::RegisterElement(const QString &rsDataElementID,
                                                 CTuvoDcDataElement &rDataElement)
{
    // A duplicate ID is reported, and QHash::insert then replaces the earlier entry.
    TUVODC_ASSERT(0 == m_DataElementDict.value(rsDataElementID, nullptr));
    m_DataElementDict.insert(rsDataElementID, &rDataElement);
}
