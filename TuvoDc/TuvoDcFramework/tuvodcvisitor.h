#pragma once
// Visitors walk the data tree: an element's Accept calls back VisitNode or
// VisitParameter. Asynchronous visitors complete with VisitFinished().
#include <QObject>
#include <QStringList>

class CTuvoDcDataElement;
class CTuvoDcDataNode;
class CTuvoDcParameter;

class CTuvoDcDataElementVisitor : public QObject
{
    Q_OBJECT
public:
    CTuvoDcDataElementVisitor();

    // Reset, remember the element, let it accept this visitor.
    virtual void Visit(CTuvoDcDataElement &rElement);
    virtual void VisitNode(CTuvoDcDataNode &rNode) = 0;
    virtual void VisitParameter(CTuvoDcParameter &rParameter) = 0;
    virtual void Reset();

    CTuvoDcDataElement *GetElementToVisit() const;
    // Lets each child of the node accept this visitor, in order.
    void VisitChildren(CTuvoDcDataNode &rNode);

signals:
    void VisitFinished();

protected:
    CTuvoDcDataElement *m_pElementToVisit = nullptr;
};

// Reads a value by dotted path from what the tree holds now; nothing is updated.
class CTuvoDcGetValueVisitor : public CTuvoDcDataElementVisitor
{
public:
    void SetPath(const QString &rsPath);
    void VisitNode(CTuvoDcDataNode &rNode) override;
    void VisitParameter(CTuvoDcParameter &rParameter) override;
    void Reset() override;
    virtual QString GetResult() const { return m_sResult; }

private:
    QStringList m_Path;
    QString m_sResult;
};
