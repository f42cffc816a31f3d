#pragma once
// The data tree of a data collector: elements addressed by dotted IDs below
// the root "Dc". Nodes keep an ordered child list; packages have their
// children made by a tree builder on demand; a plug is the package a plug-in
// module hands out as the root of its subtree. Parent links never own.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class CTuvoDcDataElementVisitor;
class CTuvoDcDataTreeBuilder;

class CTuvoDcDataElement : public QObject
{
    Q_OBJECT
public:
    explicit CTuvoDcDataElement(const QString &rsID = QString());
    // Leaves its parent's child list first.
    ~CTuvoDcDataElement() override;

    virtual void SetID(const QString &rsID);
    virtual const QString &GetID() const;
    virtual void AddChildElement(CTuvoDcDataElement *pTuvoDcDataElement);
    virtual void AddChild(CTuvoDcDataElement &rDataElement);
    virtual void RemoveChild(CTuvoDcDataElement &rDataElement);
    virtual void Accept(CTuvoDcDataElementVisitor &rVisitor) = 0;
    virtual void ReleaseVisited();
    virtual void Refresh();
    virtual bool HasParent() const;
    virtual void SetParent(CTuvoDcDataElement *pParent);
    virtual void ResetParent();
    virtual CTuvoDcDataElement *GetParent() const;
    virtual bool ChildPresent(const QString &rsID) const;
    virtual bool GetChild(const QString &rsID, CTuvoDcDataElement *&rpChild) const;
    // Brings the element up to date; UpdateFinished() follows, possibly at once.
    virtual void Update();

    bool IsVisited() const { return m_bVisited; }
    void SetVisited() { m_bVisited = true; }
    // The nearest ancestor whose ID equals the text; null when none.
    CTuvoDcDataElement *GetAncestor(const QString &rsID) const;

signals:
    void UpdateFinished();

protected:
    void ClearVisited() { m_bVisited = false; }

private:
    QString m_sID;
    bool m_bVisited = false;
    CTuvoDcDataElement *m_pParent = nullptr;
};

class CTuvoDcDataNode : public CTuvoDcDataElement
{
    Q_OBJECT
public:
    explicit CTuvoDcDataNode(const QString &rsID);
    // Detaches (does not delete) the children.
    ~CTuvoDcDataNode() override;

    // A second child with an ID already present is ignored.
    void AddChild(CTuvoDcDataElement &rDataElement) override;
    void RemoveChild(CTuvoDcDataElement &rDataElement) override;
    void Accept(CTuvoDcDataElementVisitor &rVisitor) override;
    void ReleaseVisited() override;
    void Refresh() override;
    bool ChildPresent(const QString &rsID) const override;
    bool GetChild(const QString &rsID, CTuvoDcDataElement *&rpChild) const override;

    void RemoveAllChildren();
    CTuvoDcDataElement *GetChildAt(int iIndex) const;
    int GetChildCount() const { return m_Childs.count(); }

protected:
    QList<CTuvoDcDataElement *> m_Childs;
};

// Update modes of a package.
enum TuvoDcUpdateMode {
    UPDATEMODE_BUILD_ONCE = 0,       // built once, again after Refresh
    UPDATEMODE_BUILD_PER_USE = 1,    // dropped at every ReleaseVisited, built again at the next Update
};

class CTuvoDcDataPackage : public CTuvoDcDataNode
{
    Q_OBJECT
public:
    CTuvoDcDataPackage(const QString &rsID, int iUpdateMode);

    void ReleaseVisited() override;
    void Refresh() override;
    void Update() override;

    void SetDataTreeBuilder(CTuvoDcDataTreeBuilder *pDataTreeBuilder);
    CTuvoDcDataTreeBuilder *GetDataTreeBuilder() const;
    void SetUpdateMode(int iUpdateMode) { m_iUpdateMode = iUpdateMode; }
    int GetUpdateMode() const { return m_iUpdateMode; }

public slots:
    void SlotBuildFinished();

private:
    int m_iUpdateMode;
    bool m_bBuildNeeded = true;
    bool m_bRefreshRequested = false;
    bool m_bFirstBuildPending = true;
    CTuvoDcDataTreeBuilder *m_pDataTreeBuilder = nullptr;
};

class CTuvoDcDataPackagePlug : public CTuvoDcDataPackage
{
    Q_OBJECT
public:
    CTuvoDcDataPackagePlug(const QString &rsID, int iUpdateMode);
};

class CTuvoDcDataElementProvider;

// Builds and owns the children of a package.
class CTuvoDcDataTreeBuilder : public QObject
{
    Q_OBJECT
public:
    explicit CTuvoDcDataTreeBuilder(CTuvoDcDataPackage &rDataPackage);
    CTuvoDcDataTreeBuilder(CTuvoDcDataPackage &rDataPackage, CTuvoDcDataElementProvider &rProvider);
    ~CTuvoDcDataTreeBuilder() override;

    // bFirstBuild is true on the package's first update only. BuildFinished() follows.
    virtual void Build(bool bFirstBuild);
    // Deletes every owned element; each leaves its parent.
    virtual void Clear();

    void AddDataElement(CTuvoDcDataElement *pDataElement);
    CTuvoDcDataPackage &GetDataPackage() const { return m_rDataPackage; }
    CTuvoDcDataElementProvider *GetProvider() const { return m_pProvider; }
    void SetUpdateMode(int iUpdateMode) { m_rDataPackage.SetUpdateMode(iUpdateMode); }

signals:
    void BuildFinished();

private:
    QList<CTuvoDcDataElement *> m_Elements;
    CTuvoDcDataPackage &m_rDataPackage;
    CTuvoDcDataElementProvider *m_pProvider = nullptr;
};

// A dictionary of elements by ID, owning those handed to AddElement.
class CTuvoDcDataElementProvider
{
public:
    CTuvoDcDataElementProvider();
    virtual ~CTuvoDcDataElementProvider();
    CTuvoDcDataElementProvider(const CTuvoDcDataElementProvider &) = delete;
    CTuvoDcDataElementProvider &operator=(const CTuvoDcDataElementProvider &) = delete;

    // Null (and an assertion warning) when nothing is registered under the ID.
    virtual CTuvoDcDataElement *GetElement(const QString &rsDataElementID) const;
    void AddElement(CTuvoDcDataElement *pDataElement);
    // Registers without taking ownership, under the element's own ID or under the given one.
    void RegisterElement(CTuvoDcDataElement &rDataElement);
    void RegisterElement(const QString &rsDataElementID, CTuvoDcDataElement &rDataElement);

private:
    QList<CTuvoDcDataElement *> m_Elements;
    QHash<QString, CTuvoDcDataElement *> m_DataElementDict;
};
