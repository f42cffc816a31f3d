#pragma once
// Commands: asynchronous operations of a data collector with named text
// parameters (inputs set by the caller, results filled by the execution).
// Extracters turn a command's results into leaves or table entries.
#include <QMap>
#include <QObject>
#include <QString>
#include <QList>
#include <QStringList>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodctable.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvisitor.h"

class CTuvoDcParameter;
class CTuvoDcValueRetriever;

enum TuvoDcParameterDirection {
    DIRECTION_RESULT = 0,
    DIRECTION_INPUT = 1,
    DIRECTION_UNSPECIFIED = 2,  // reading only: results first, then inputs
};

using TuvoDcParameterMap = QMap<QString, QString>;

class CTuvoDcCommand : public QObject
{
    Q_OBJECT
public:
    explicit CTuvoDcCommand(bool bExpirable);
    ~CTuvoDcCommand() override;

    virtual void SetParameter(const QString &rsParameterID, const QString &rsValue, int ParameterDirection);
    virtual QString GetParameter(const QString &rsParameterID, int ParameterDirection) const;
    // "<unknown/>" and false when the parameter is absent.
    virtual bool GetParameter(const QString &rsParameterID, QString &rsValue, int ParameterDirection) const;
    virtual void SetExpired(bool bExpired);
    // The execution; it ends, now or later, in exactly one FinishExecution.
    virtual void ExecuteCommand() = 0;
    virtual void ClearResults();

    // Ignored while the command executes, so concurrent users share one run.
    void StartExecution();
    bool IsExecuting() const { return m_bExecuting; }
    bool IsExpired() const { return m_bExpired; }
    bool IsExpirable() const { return m_bExpirable; }
    void Expire() { SetExpired(true); }
    void FinishExecution(bool bOk);
    void SetResult(const QString &rsParameterID, const QString &rsValue);
    const TuvoDcParameterMap &GetResults() const { return m_Results; }
    const TuvoDcParameterMap &GetInputs() const { return m_Inputs; }
    bool GetExecutionResult() const { return m_bExecutionResult; }

signals:
    void ExecuteFinished(const bool bOk);

protected:
    bool m_bExecuting = false;

private:
    bool m_bExpirable;
    bool m_bExpired = true;
    bool m_bExecutionResult = false;
    TuvoDcParameterMap m_Inputs;
    TuvoDcParameterMap m_Results;
};

class CTuvoDcExtracter : public QObject
{
    Q_OBJECT
public:
    virtual void Extract() = 0;
    virtual bool IsExpired() const = 0;
    virtual bool IsExpirable() const = 0;
    virtual void Expire() = 0;

signals:
    void ExtractFinished(const bool bOk);
};

// One read-only parameter per result of the command, below the node.
class CTuvoDcCommandExtracter : public CTuvoDcExtracter
{
    Q_OBJECT
public:
    CTuvoDcCommandExtracter(CTuvoDcDataNode &rNode, CTuvoDcCommand &rCommand);
    ~CTuvoDcCommandExtracter() override;

    void Extract() override;
    bool IsExpired() const override { return m_bExpired; }
    bool IsExpirable() const override { return false; }
    void Expire() override;

public slots:
    void ExecuteFinished(const bool bOk);

private:
    void ExtractResults();
    void ExtractResult(const QString &rsResultName);

    CTuvoDcDataNode &m_rNode;
    CTuvoDcCommand &m_rCommand;
    QList<CTuvoDcParameter *> m_Parameters;
    QList<CTuvoDcValueRetriever *> m_Retrievers;
    bool m_bExpired = true;
    QMetaObject::Connection m_Connection;
};

// Runs the command once per table index and fills a table below the node.
class CTuvoDcCommandTableExtracter : public CTuvoDcExtracter
{
    Q_OBJECT
public:
    CTuvoDcCommandTableExtracter(CTuvoDcDataNode &rParentNode, CTuvoDcCommand &rCommand,
                                 const QString &rsIndexName, const QString &rsCountName);
    ~CTuvoDcCommandTableExtracter() override;

    void Extract() override;
    bool IsExpired() const override { return m_bExpired; }
    bool IsExpirable() const override;
    void Expire() override;
    CTuvoDcTable &GetTable() { return m_Table; }

public slots:
    void ExecuteFinished(const bool bOk);

private:
    void RequestEntry();
    void Finish(bool bOk);

    CTuvoDcTable m_Table;
    CTuvoDcCommand &m_rCommand;
    QString m_sIndexName;
    QString m_sCountName;
    QStringList m_ColumnResultNames;  // the result behind each column, in column order
    bool m_bColumnsDefined = false;
    int m_iCurrentIndex = 0;
    bool m_bExpired = true;
    QMetaObject::Connection m_Connection;
};

// Groups the parameters of one on-demand operation; a release keeps them as they are.
class CTuvoDcFunctionNode : public CTuvoDcDataNode
{
    Q_OBJECT
public:
    explicit CTuvoDcFunctionNode(const QString &rsID);
    void ReleaseVisited() override;
};

// Reads a value synchronously by dotted path from what the tree holds now.
class CTuvoDcGetValueCommand
{
public:
    virtual ~CTuvoDcGetValueCommand();
    virtual bool GetIntValue(const QString &rsPath, CTuvoDcDataElement &rRoot, int &riValue);
    virtual QString GetValue(const QString &rsPath, CTuvoDcDataElement &rRoot);
    virtual bool GetValue(const QString &rsPath, CTuvoDcDataElement &rRoot, QString &rsResult);

private:
    CTuvoDcGetValueVisitor m_Visitor;
};

// Removes the "New" prefix of a result name; outside names become one safe path component.
QString TuvoDcElementIDFromResultName(const QString &rsResultName);
