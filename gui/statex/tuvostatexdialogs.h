#pragma once
// The two windows of `tuvostatex`, "StatusEx": the data-collector explorer
// (the whole tree of "Dc.") and the advanced status (only the branch of the
// active device, or of the PC). Each reads the whole answer for "Dc." once
// per refresh and shows its nodes as a tree on the left and the chosen
// node's children and values as a name/value list on the right. Two lists
// swap places when a child node is chosen in the list, so the list that
// reports the choice is never the one refilled. Values show as plain text,
// cut at 100 characters. GUI thread only.
#include <QDialog>
#include <QIcon>
#include <QMultiMap>
#include <QPair>

#include "gui/common/tuvoguiplugin.h"

class QDomElement;
class QGroupBox;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

class CTuvoStatExTreeDialog : public QDialog, public CTuvoWidget
{
    Q_OBJECT

public:
    ~CTuvoStatExTreeDialog() override;

    QTreeWidget *tree() const { return m_pTree; }
    QTreeWidget *shownList() const { return m_pLists[m_iShown]; }
    QPushButton *refreshButton() const { return m_pRefreshButton; }
    bool isQuerying() const { return m_pDc != nullptr; }

    static constexpr int s_iMaxValueLength = 100;

public slots:
    void newLeftSelection(QTreeWidgetItem *pItem);
    void clickedLeft(QTreeWidgetItem *pItem);
    void newRightSelection(QTreeWidgetItem *pItem);
    void updateTree(const QString &rsAnswer);
    void closeDialog();
    void refresh();

protected:
    CTuvoStatExTreeDialog(const QString &rsId, CTuvoNguiItfc *pNgui, const QString &rsObjectName,
                          const QString &rsCaption);
    // Fills the tree from the answer's first node.
    virtual void buildTree(const QDomElement &rFirstNode) = 0;
    // Adds the node and what lies below it (a DataNode or a Parameter).
    void addElement(const QDomElement &rElement, QTreeWidgetItem *pParent, int iDepth);
    QTreeWidgetItem *addNodeItem(QTreeWidgetItem *pParent, const QString &rsText);
    void selectFirst();
    // Asks for the tree; each window calls it once it is whole, since the
    // answer may be there at once and is built by the window's own kind.
    void startQuery();

    void keyPressEvent(QKeyEvent *pEvent) override;
    void closeEvent(QCloseEvent *pEvent) override;

private:
    void showWaiting();
    void clearAll();

    QGroupBox *m_pGroupBox;
    QSplitter *m_pSplitter;
    QTreeWidget *m_pTree;
    QTreeWidget *m_pLists[2];
    int m_iShown = 0;
    QTreeWidgetItem *m_pLeftNode = nullptr;
    QMultiMap<QTreeWidgetItem *, QPair<QString, QString>> m_Parameters;
    CTuvoNguiDataElement *m_pDc = nullptr;
    QPushButton *m_pRefreshButton;
    QPushButton *m_pCloseButton;
    QIcon m_GroupIcon;
    QIcon m_LeafIcon;
};

class CTuvoStatExTreeAllDialog : public CTuvoStatExTreeDialog
{
    Q_OBJECT

public:
    CTuvoStatExTreeAllDialog(const QString &rsId, CTuvoNguiItfc *pNgui);

protected:
    void buildTree(const QDomElement &rFirstNode) override;
};

class CTuvoStatExTreeDeviceDialog : public CTuvoStatExTreeDialog
{
    Q_OBJECT

public:
    CTuvoStatExTreeDeviceDialog(const QString &rsId, CTuvoNguiItfc *pNgui);

protected:
    void buildTree(const QDomElement &rFirstNode) override;
};
