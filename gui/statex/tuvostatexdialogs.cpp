/*
 * Shows a Dc answer as a tree of nodes on the left and, on the right, the chosen node's child
 * nodes and parameters. A dialog follows the "Dc." element from startQuery until updateTree
 * receives a usable answer. It then releases the element, rebuilds the tree through the subclass's
 * buildTree and selects the first item; Refresh starts a new query only when none is pending.
 * Parameters are kept out of the tree in m_Parameters, keyed by their node's item, and reach a
 * list only when that node is chosen. Two lists take turns on screen, so choosing a child row
 * never refills the list that reported it.
 */
#include "gui/statex/tuvostatexdialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDomDocument>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/statex/tuvostateximages.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"

namespace {

// Rows of a list that name a child node carry its index in the tree.
constexpr int s_iChildRole = Qt::UserRole;

// In the answer, a DataNode or Parameter starts with a DataElementID, and a Parameter's next
// element is its DataValue.
const QString s_sDataNode = QStringLiteral("DataNode");
const QString s_sParameter = QStringLiteral("Parameter");
const QString s_sDataElementID = QStringLiteral("DataElementID");
const QString s_sDataValue = QStringLiteral("DataValue");

// Rows are flat, so no expand decorations are drawn; one row is selected at a time, and the first
// column starts 160 pixels wide before newLeftSelection widens it to fit names.
QTreeWidget *makeList(QWidget *pParent)
{
    auto *pList = new QTreeWidget(pParent);
    pList->setHeaderLabels({QCoreApplication::translate("CTuvoStatExTreeDialog", "Name"),
                            QCoreApplication::translate("CTuvoStatExTreeDialog", "Value")});
    pList->setRootIsDecorated(false);
    pList->setAllColumnsShowFocus(true);
    pList->setSelectionMode(QAbstractItemView::SingleSelection);
    pList->setColumnWidth(0, 160);
    return pList;
}

} // namespace

// A top-level, non-modal window with min/max and close buttons; the explorer test checks this
// starting size.
CTuvoStatExTreeDialog::CTuvoStatExTreeDialog(const QString &rsId, CTuvoNguiItfc *pNgui, const QString &rsObjectName,
                                             const QString &rsCaption)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                           Qt::WindowCloseButtonHint),
      CTuvoWidget(rsId, pNgui), m_GroupIcon(statExGroupIcon()), m_LeafIcon(statExLeafIcon())
{
    setObjectName(rsObjectName);
    setWindowTitle(rsCaption);
    setModal(false);
    setSizeGripEnabled(true);
    resize(571, 407);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(10, 10, 10, 10);
    pLayout->setSpacing(10);
    m_pGroupBox = new QGroupBox(tr("Data Collector"), this);
    m_pGroupBox->setObjectName(QStringLiteral("m_pGroupBox"));
    auto *pGroupLayout = new QVBoxLayout(m_pGroupBox);
    pGroupLayout->addSpacing(10);
    m_pSplitter = new QSplitter(Qt::Horizontal, m_pGroupBox);
    m_pTree = new QTreeWidget(m_pSplitter);
    m_pTree->setObjectName(QStringLiteral("m_pTree"));
    m_pTree->setHeaderLabels({tr("Data collection")});
    // Both lists sit in the splitter, but only m_pLists[m_iShown] is visible, and the second
    // starts hidden.
    m_pLists[0] = makeList(m_pSplitter);
    m_pLists[1] = makeList(m_pSplitter);
    m_pLists[0]->setObjectName(QStringLiteral("m_pList0"));
    m_pLists[1]->setObjectName(QStringLiteral("m_pList1"));
    m_pLists[1]->hide();
    // A 2:3:3 stretch shares space between the tree and the lists; the hidden list's factor
    // applies once it is shown.
    m_pSplitter->setStretchFactor(0, 2);
    m_pSplitter->setStretchFactor(1, 3);
    m_pSplitter->setStretchFactor(2, 3);
    // Wide enough for the waiting text.
    m_pSplitter->setSizes({290, 250, 250});
    pGroupLayout->addWidget(m_pSplitter);
    pLayout->addWidget(m_pGroupBox, 1);

    auto *pButtons = new QHBoxLayout;
    m_pRefreshButton = new QPushButton(tr("&Refresh"), this);
    m_pRefreshButton->setObjectName(QStringLiteral("m_pRefreshButton"));
    m_pRefreshButton->setFixedSize(115, 25);
    // Neither button becomes default on focus, so Enter presses neither.
    m_pRefreshButton->setAutoDefault(false);
    m_pCloseButton = new QPushButton(tr("&Close"), this);
    m_pCloseButton->setObjectName(QStringLiteral("m_pCloseButton"));
    m_pCloseButton->setFixedSize(95, 25);
    m_pCloseButton->setAutoDefault(false);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pRefreshButton);
    pButtons->addWidget(m_pCloseButton);
    pLayout->addLayout(pButtons);
    m_pCloseButton->setFocus();

    connect(m_pRefreshButton, &QPushButton::clicked, this, &CTuvoStatExTreeDialog::refresh);
    connect(m_pCloseButton, &QPushButton::clicked, this, &CTuvoStatExTreeDialog::closeDialog);
    // currentItemChanged fills the shown list, while itemClicked only toggles expansion.
    connect(m_pTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *pItem) { newLeftSelection(pItem); });
    connect(m_pTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *pItem) { clickedLeft(pItem); });
    for (QTreeWidget *pList : m_pLists)
        connect(pList, &QTreeWidget::currentItemChanged, this, [this, pList](QTreeWidgetItem *pItem) {
            // Only the list on show reports a choice.
            if (pList == m_pLists[m_iShown])
                newRightSelection(pItem);
        });

    // The waiting row is in place before the subclass constructor calls startQuery.
    showWaiting();
}

CTuvoStatExTreeDialog::~CTuvoStatExTreeDialog()
{
    releaseNguiValue(this, m_pDc);
    m_Parameters.clear();
}

void CTuvoStatExTreeDialog::showWaiting()
{
    // The waiting row cannot be selected, and selectFirst refuses to make it current.
    auto *pWaiting = new QTreeWidgetItem(m_pTree, QStringList{tr("Querying information, please wait...")});
    pWaiting->setFlags(pWaiting->flags() & ~Qt::ItemIsSelectable);
}

void CTuvoStatExTreeDialog::clearAll()
{
    // Forgets the chosen node so that newRightSelection does nothing until a node is chosen again;
    // parameters go with the items they are keyed on.
    m_pLeftNode = nullptr;
    m_Parameters.clear();
    m_pLists[0]->clear();
    m_pLists[1]->clear();
    m_pTree->clear();
}

void CTuvoStatExTreeDialog::startQuery()
{
    // Refresh stays off until an answer arrives; with no Dc element it stays off.
    m_pRefreshButton->setEnabled(false);
    m_pDc = m_pNgui->findDataElement(TuvoGui::s_sDc);
    if (!m_pDc)
        return; // the tree keeps saying it waits
    followNguiValue(m_pDc, this, SLOT(updateTree(QString)));
    // Taking the current value at once fills the tree straight away when an answer is already
    // there.
    updateTree(m_pDc->getValue());
}

void CTuvoStatExTreeDialog::updateTree(const QString &rsAnswer)
{
    // An unknown value or the fault-client value leaves the waiting row and keeps following for
    // the next value.
    if (!m_pDc || rsAnswer == TuvoGui::s_sUnknownValue || rsAnswer == CTuvoDcXMLInterfaceDefinitions::s_sFaultClient)
        return;
    releaseNguiValue(this, m_pDc); // one answer per query
    // After the release, refresh no longer sees a pending query. A value that is not a
    // GetDataElementResponse leaves the tree empty.
    clearAll();
    QDomDocument document;
    if (document.setContent(rsAnswer) &&
        document.documentElement().tagName() == QLatin1String("GetDataElementResponse"))
        buildTree(document.documentElement().firstChildElement());
    selectFirst();
    m_pRefreshButton->setEnabled(true);
}

void CTuvoStatExTreeDialog::refresh()
{
    // While a query is pending, Refresh only turns the button back on; otherwise the tree returns
    // to its waiting row and a new query starts.
    m_pRefreshButton->setEnabled(false);
    if (m_pDc) {
        m_pRefreshButton->setEnabled(true);
        return;
    }
    clearAll();
    showWaiting();
    startQuery();
}

QTreeWidgetItem *CTuvoStatExTreeDialog::addNodeItem(QTreeWidgetItem *pParent, const QString &rsText)
{
    auto *pItem = pParent ? new QTreeWidgetItem(pParent, QStringList{rsText})
                          : new QTreeWidgetItem(m_pTree, QStringList{rsText});
    pItem->setIcon(0, m_GroupIcon);
    return pItem;
}

void CTuvoStatExTreeDialog::addElement(const QDomElement &rElement, QTreeWidgetItem *pParent, int iDepth)
{
    // Any element that does not start with a DataElementID is skipped along with its whole
    // subtree.
    const QDomElement id = rElement.firstChildElement();
    if (id.isNull() || id.tagName() != s_sDataElementID)
        return;
    if (rElement.tagName() == s_sDataNode) {
        QTreeWidgetItem *pItem = addNodeItem(pParent, id.text());
        // Children are read after the ID in document order, nodes and parameters alike. Depths 0
        // and 1 open: in the explorer, Dc (0) and HostDevice (1) open while System (2) stays
        // closed.
        for (QDomElement child = id.nextSiblingElement(); !child.isNull(); child = child.nextSiblingElement())
            addElement(child, pItem, iDepth + 1);
        // Opened after its children are there, else there is nothing to open.
        pItem->setExpanded(iDepth < 2);
    } else if (rElement.tagName() == s_sParameter) {
        const QDomElement value = id.nextSiblingElement();
        // A parameter needs a parent node and a DataValue right after its ID; otherwise it is
        // dropped.
        if (!pParent || value.isNull() || value.tagName() != s_sDataValue)
            return;
        QString sValue = value.text();
        // Long values are cut to s_iMaxValueLength characters, with "..." added.
        if (sValue.size() > s_iMaxValueLength)
            sValue = sValue.left(s_iMaxValueLength) + QStringLiteral("...");
        // The parameter is stored against its parent item instead of being added to the tree.
        m_Parameters.insert(pParent, qMakePair(id.text(), sValue));
    }
}

void CTuvoStatExTreeDialog::selectFirst()
{
    QTreeWidgetItem *pFirst = m_pTree->topLevelItem(0);
    // A null or unselectable first item is left alone.
    if (!pFirst || !(pFirst->flags() & Qt::ItemIsSelectable))
        return;
    m_pTree->setCurrentItem(pFirst);
    m_pTree->scrollToItem(pFirst);
}

void CTuvoStatExTreeDialog::newLeftSelection(QTreeWidgetItem *pItem)
{
    // The list is refilled in place: child nodes first, each carrying its index under
    // s_iChildRole, then the parameters.
    QTreeWidget *pList = m_pLists[m_iShown];
    pList->clear();
    m_pLeftNode = pItem;
    if (!pItem)
        return;
    for (int i = 0; i < pItem->childCount(); ++i) {
        auto *pRow = new QTreeWidgetItem(pList, QStringList{pItem->child(i)->text(0)});
        pRow->setIcon(0, m_GroupIcon);
        pRow->setData(0, s_iChildRole, i);
    }
    QList<QPair<QString, QString>> values = m_Parameters.values(pItem);
    // stable_sort orders parameters by name (Accent before CdataEnd before Control) and keeps
    // equal names in the order values() gave.
    std::stable_sort(values.begin(), values.end(),
                     [](const QPair<QString, QString> &a, const QPair<QString, QString> &b) { return a.first < b.first; });
    for (const auto &rValue : qAsConst(values)) {
        auto *pRow = new QTreeWidgetItem(pList, QStringList{rValue.first, rValue.second});
        pRow->setIcon(0, m_LeafIcon);
    }
    // Names are never cut; a width the user chose wider stays.
    const int iWidth = pList->columnWidth(0);
    // A user width of 123 with names needing 70 gives max(123, 78) = 123; a width of 160 with
    // names needing 200 gives 208.
    pList->resizeColumnToContents(0);
    pList->setColumnWidth(0, qMax(iWidth, pList->columnWidth(0) + 8));
}

void CTuvoStatExTreeDialog::clickedLeft(QTreeWidgetItem *pItem)
{
    // Only nodes with children toggle; a click on a leaf does nothing.
    if (pItem && pItem->childCount() > 0)
        pItem->setExpanded(!pItem->isExpanded());
}

void CTuvoStatExTreeDialog::newRightSelection(QTreeWidgetItem *pItem)
{
    if (!pItem || !m_pLeftNode)
        return;
    bool bChild = false;
    const int iChild = pItem->data(0, s_iChildRole).toInt(&bChild);
    // Parameter rows hold no child index, so toInt fails and nothing changes; an index beyond the
    // node's children is ignored too.
    if (!bChild || iChild < 0 || iChild >= m_pLeftNode->childCount())
        return;
    QTreeWidget *pFrom = m_pLists[m_iShown];
    // The other list becomes the shown one before the tree changes, so the list whose signal is
    // being handled keeps its rows and the refill goes to the other; column widths carry over.
    m_iShown = 1 - m_iShown;
    QTreeWidget *pTo = m_pLists[m_iShown];
    pTo->setColumnWidth(0, pFrom->columnWidth(0));
    pTo->setColumnWidth(1, pFrom->columnWidth(1));
    pTo->show();
    pFrom->hide();
    QTreeWidgetItem *pNode = m_pLeftNode->child(iChild);
    m_pTree->setCurrentItem(pNode); // fills the list now shown
    m_pTree->scrollToItem(pNode);
}

void CTuvoStatExTreeDialog::closeDialog()
{
    // Only asks the owner to destroy this widget; the dialog stays up until then.
    requestWidgetDestroy(m_sId, m_pNgui);
}

void CTuvoStatExTreeDialog::keyPressEvent(QKeyEvent *pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_F1:
        pEvent->accept(); // no help topic, and nothing to confirm or cancel
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}

void CTuvoStatExTreeDialog::closeEvent(QCloseEvent *pEvent)
{
    // A window close becomes the same destroy request as the Close button; the window stays open
    // until its owner destroys the widget.
    pEvent->ignore();
    closeDialog();
}

// ---- The explorer ----

CTuvoStatExTreeAllDialog::CTuvoStatExTreeAllDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : CTuvoStatExTreeDialog(rsId, pNgui, QStringLiteral("CTuvoStatExTreeAllDialog"),
                            tr("Data Collector Explorer - Tuvo Assistant"))
{
    // Runs after the base constructor, so the waiting row and lists already exist and the virtual
    // buildTree reaches this class.
    startQuery();
}

void CTuvoStatExTreeAllDialog::buildTree(const QDomElement &rFirstNode)
{
    // The whole answer is added from its first element at depth 0.
    if (!rFirstNode.isNull())
        addElement(rFirstNode, nullptr, 0);
}

// ---- The advanced status ----

CTuvoStatExTreeDeviceDialog::CTuvoStatExTreeDeviceDialog(const QString &rsId, CTuvoNguiItfc *pNgui)
    : CTuvoStatExTreeDialog(rsId, pNgui, QStringLiteral("CTuvoStatExTreeDeviceDialog"),
                            tr("Advanced Status - Tuvo Assistant"))
{
    startQuery();
}

void CTuvoStatExTreeDeviceDialog::buildTree(const QDomElement &rFirstNode)
{
    // The Dc item is made here rather than taken from the answer; the answer is walked from its
    // first element.
    QTreeWidgetItem *pTop = addNodeItem(nullptr, QStringLiteral("Dc"));
    QString sPath = TuvoGui::s_sDcHostDevice;
    // With an active device of known type, an item named by the type goes under Dc and the walk
    // follows the makeDcPath path; otherwise it follows s_sDcHostDevice.
    const QString sSerial = readNguiValue(TuvoGui::s_sGuiDeviceActive, m_pNgui);
    if (sSerial != TuvoGui::s_sUnknownValue) {
        const QString sType =
            readNguiValue(QStringLiteral("Gui.Device.") + sSerial + QStringLiteral(".Type"), m_pNgui);
        if (sType != TuvoGui::s_sUnknownValue) {
            addNodeItem(pTop, sType);
            sPath = makeDcPath(sType, sSerial, QString());
        }
    }
    // Walk the answer along the path, one DataNode per component.
    QDomElement node;
    QDomElement sibling = rFirstNode;
    // Each path part must match the ID of a DataNode among the current siblings, and the next
    // level starts at the first DataNode after the match's ID; a path Dc.HostDevice matches the
    // root Dc, then HostDevice among its child nodes.
    for (const QString &rsPart : sPath.split(QLatin1Char('.'))) {
        node = QDomElement();
        for (; !sibling.isNull(); sibling = sibling.nextSiblingElement(s_sDataNode)) {
            const QDomElement id = sibling.firstChildElement();
            if (sibling.tagName() == s_sDataNode && id.tagName() == s_sDataElementID && id.text() == rsPart) {
                node = sibling;
                break;
            }
        }
        // A part with no match stops the walk, and nothing from the answer is added.
        if (node.isNull())
            break;
        sibling = node.firstChildElement(s_sDataElementID).nextSiblingElement(s_sDataNode);
    }
    if (!node.isNull())
        addElement(node, pTop, 1);
    pTop->setExpanded(true);
}
