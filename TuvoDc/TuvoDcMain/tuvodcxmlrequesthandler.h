#pragma once
// The core's XML request handler: parses a request, finds the named element
// (updating each node on the way), lets an XML visitor read or write it and
// answers with the visitor's text, or with the Client fault when the request
// cannot be used. Every request gets exactly one answer.
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodcsearchvisitor.h"
#include "TuvoDc/TuvoDcMain/tuvodcrequesthandler.h"

class CTuvoDcXMLDataElementVisitor;

// Collects one request.
class CTuvoDcXMLDataElementVisitorBuilder
{
public:
    void SetRequestName(const QString &rsRequestName);
    const QString &GetRequestName() const { return m_sRequestName; }
    void SetPath(const QStringList &rPath) { m_Path = rPath; }
    const QStringList &GetPath() const { return m_Path; }
    void SetValue(const QString &rsValue) { m_sValue = rsValue; }
    const QString &GetValue() const { return m_sValue; }
    void SetDepth(int iDepth) { m_iDepth = iDepth; }
    int GetDepth() const { return m_iDepth; }
    // A new visitor for the request, owned by the caller; null when the request names no kind.
    CTuvoDcXMLDataElementVisitor *Build() const;
    // Forgets the previous request entirely, its kind included: a request
    // that names no kind must never be carried out as the previous one.
    void Reset();

private:
    QString m_sRequestName;
    QStringList m_Path;
    QString m_sValue;
    int m_iDepth = 1;
};

class CTuvoDcXMLRequestParser
{
public:
    explicit CTuvoDcXMLRequestParser(CTuvoDcXMLDataElementVisitorBuilder &rBuilder) : m_rBuilder(rBuilder) {}
    // False for malformed XML, an unknown element, or a depth that is neither
    // "ALL_LEVELS" nor a decimal number. Text between elements outside the
    // three content elements is ignored (with a warning unless it is layout).
    bool Parse(const QString &rsRequest);
    const QString &errorString() const { return m_sError; }

private:
    bool startElement(const QString &rsQualifiedName);
    bool endElement(const QString &rsQualifiedName);
    bool characters(const QString &rsText);

    CTuvoDcXMLDataElementVisitorBuilder &m_rBuilder;
    QString m_ParsedElementName;  // the content element whose text is being read
    QString m_sText;              // its text so far: the reader may hand it in pieces
    QString m_sError;
};

// Base of the two answer writers; each serves one request and is then deleted.
class CTuvoDcXMLDataElementVisitor : public CTuvoDcDataElementVisitor
{
public:
    CTuvoDcXMLDataElementVisitor();
    void Reset() override {}
    virtual QString GetResponse();
    virtual void CloseResponse() = 0;
    // The request cannot be carried out on the element it named.
    bool IsFault() const { return m_bFault; }

protected:
    QString m_sResponse;
    QTextStream m_Stream;
    bool m_bFault = false;
};

class CTuvoDcXMLGetDataElementVisitor : public CTuvoDcXMLDataElementVisitor
{
    Q_OBJECT
public:
    explicit CTuvoDcXMLGetDataElementVisitor(int iDepth);

    // Refreshes the element's whole subtree, then writes the answer.
    void Visit(CTuvoDcDataElement &rElement) override;
    void VisitNode(CTuvoDcDataNode &rNode) override;
    void VisitParameter(CTuvoDcParameter &rParameter) override;
    void CloseResponse() override;

public slots:
    void SlotVisitFinished();

private:
    int m_iDepth;
    int m_iLevel = 0;
    CTuvoDcUpdateVisitor m_UpdateVisitor;
    CTuvoDcDataElement *m_pTarget = nullptr;
};

class CTuvoDcXMLSetDataElementVisitor : public CTuvoDcXMLDataElementVisitor
{
    Q_OBJECT
public:
    explicit CTuvoDcXMLSetDataElementVisitor(const QString &rsValue);

    void VisitNode(CTuvoDcDataNode &rNode) override;
    void VisitParameter(CTuvoDcParameter &rParameter) override;
    void CloseResponse() override;

public slots:
    void SlotUpdateFinished();

private:
    QString m_sValue;
    QMetaObject::Connection m_Connection;
};

class CTuvoDcXMLRequestHandler : public CTuvoDcRequestHandler
{
    Q_OBJECT
public:
    explicit CTuvoDcXMLRequestHandler(CTuvoDcDataElement &rRootElement);
    ~CTuvoDcXMLRequestHandler() override;

    void HandleRequest(const QString &rsRequest) override;

public slots:
    void SearchVisitFinished();
    void RequestVisitFinished();

private:
    void AnswerFault(bool bReleaseTree);

    CTuvoDcSearchVisitor m_SearchVisitor;
    CTuvoDcXMLDataElementVisitorBuilder m_Builder;
    CTuvoDcXMLRequestParser m_Parser;
    std::unique_ptr<CTuvoDcXMLDataElementVisitor> m_pVisitor;
};
