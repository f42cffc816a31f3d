#pragma once
// Visitors that walk an asynchronous tree one step at a time: the search
// visitor resolves a dotted ID and updates each node on the way before it
// looks into it; the update visitor updates a whole subtree, parents before
// children, one element at a time; the asynchronous get-value visitor and
// command read one value after bringing it up to date.
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodcvisitor.h"

class CTuvoDcSearchVisitor : public CTuvoDcDataElementVisitor
{
    Q_OBJECT
public:
    CTuvoDcSearchVisitor();

    // The path below the visited node, as dotted text or already split.
    void SetPath(const QString &rsPath);
    void SetPath(const QStringList &rPath);
    bool Found() const { return m_pResult != nullptr; }
    CTuvoDcDataElement *GetResult() const;

    void VisitNode(CTuvoDcDataNode &rNode) override;
    void VisitParameter(CTuvoDcParameter &rParameter) override;
    void Reset() override;

public slots:
    void SlotUpdateFinished();

private:
    QStringList m_DataPath;
    CTuvoDcDataElement *m_pResult = nullptr;
    CTuvoDcDataNode *m_pDataNode = nullptr;
    QMetaObject::Connection m_Connection;
};

class CTuvoDcUpdateVisitor : public CTuvoDcDataElementVisitor
{
    Q_OBJECT
public:
    CTuvoDcUpdateVisitor();
    ~CTuvoDcUpdateVisitor() override;

    void VisitNode(CTuvoDcDataNode &rNode) override;
    void VisitParameter(CTuvoDcParameter &rParameter) override;
    void Reset() override;
    CTuvoDcDataNode *GetDataNode() const;
    CTuvoDcParameter *GetParameter() const;

public slots:
    void UpdateDataNodeFinished();
    void UpdateParameterFinished();
    void UpdateChildElementFinished();

private:
    void VisitChildrenFromIndex();

    int m_iChildIndex = 0;
    CTuvoDcDataNode *m_pDataNode = nullptr;
    CTuvoDcParameter *m_pParameter = nullptr;
    // Kept for the visitor's life: it may still be inside its own signal when
    // this visitor finishes, so it is reused, never deleted mid-walk.
    std::unique_ptr<CTuvoDcUpdateVisitor> m_pChildVisitor;
    QMetaObject::Connection m_Connection;
    bool m_bInChildLoop = false;
    bool m_bChildDone = false;
};

class CTuvoDcASyncGetValueVisitor : public CTuvoDcDataElementVisitor
{
    Q_OBJECT
public:
    CTuvoDcASyncGetValueVisitor();

    void Visit(CTuvoDcDataElement &rElement) override;
    void VisitNode(CTuvoDcDataNode &rNode) override;
    void VisitParameter(CTuvoDcParameter &rParameter) override;
    void Reset() override;
    virtual QString GetResult() const { return m_sValue; }

public slots:
    void SlotVisitFinished();

private:
    CTuvoDcUpdateVisitor m_UpdateVisitor;
    CTuvoDcDataElement *m_pTarget = nullptr;
    QString m_sValue;
};

class CTuvoDcASyncGetValueCommand : public QObject
{
    Q_OBJECT
public:
    CTuvoDcASyncGetValueCommand();

    // ExecuteFinished() follows; the result is empty when nothing was found.
    virtual void Execute(const QString &rsPath, CTuvoDcDataElement &rRoot);
    QString GetResult() const { return m_sResult; }

signals:
    void ExecuteFinished();

public slots:
    void SearchVisitFinished();
    void GetValueVisitFinished();

private:
    CTuvoDcSearchVisitor m_SearchVisitor;
    CTuvoDcASyncGetValueVisitor m_GetValueVisitor;
    QString m_sResult;
};
