#pragma once
// Leaves of the data tree: a parameter holds a value object whose text is
// kept by the value itself or read from a named parameter of a command.
#include <QObject>
#include <QString>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"

class CTuvoDcCommand;

class CTuvoDcValue : public QObject
{
    Q_OBJECT
public:
    CTuvoDcValue();  // holds "<unknown/>"
    explicit CTuvoDcValue(const QString &rsValue);

    virtual void SetValue(const QString &rsValue);
    virtual QString GetValue() const;
    virtual void Release();
    // RefreshFinished() follows, possibly at once.
    virtual void Refresh();

signals:
    void RefreshFinished();

private:
    QString m_sValue;
};

// A value read from a result (or input) of a command, so that many leaves
// share one command and the command runs at most once per use of the tree.
class CTuvoDcValueRetriever : public CTuvoDcValue
{
    Q_OBJECT
public:
    CTuvoDcValueRetriever(const QString &rsParameterName, CTuvoDcCommand &rCommand);
    CTuvoDcValueRetriever(const QString &rsParameterName, CTuvoDcCommand &rCommand, bool bExecuteOnSet);

    void SetValue(const QString &rsValue) override;
    QString GetValue() const override;
    void Release() override;
    void Refresh() override;

    const QString &GetParameterName() const { return m_sParameterName; }

public slots:
    virtual void ExecuteFinished(const bool bOk);

private:
    QString m_sParameterName;
    CTuvoDcCommand &m_rCommand;
    bool m_bExecuteOnSet;
};

// Access modes of a parameter.
enum TuvoDcAccessMode {
    ACCESS_READ_ONLY = 0,
    ACCESS_WRITE_ONLY = 1,   // never read back in an answer
    ACCESS_READ_WRITE = 2,
};

class CTuvoDcParameter : public CTuvoDcDataElement
{
    Q_OBJECT
public:
    // Uses the given value without owning it.
    CTuvoDcParameter(const QString &rsID, CTuvoDcValue *pValue, int iAccessMode);
    // Owns a new plain value ("<unknown/>" or the text); read-write.
    explicit CTuvoDcParameter(const QString &rsID);
    CTuvoDcParameter(const QString &rsID, const QString &rsValue);
    ~CTuvoDcParameter() override;

    void Accept(CTuvoDcDataElementVisitor &rVisitor) override;
    void ReleaseVisited() override;
    void Update() override;

    // Accepted in write-only and read-write modes only.
    void SetValue(const QString &rsValue);
    QString GetValue() const;
    int GetAccessMode() const { return m_iAccessMode; }
    void ConnectValue();

public slots:
    virtual void SlotRefreshFinished();

private:
    int m_iAccessMode;
    CTuvoDcValue *m_pValue;
    bool m_bOwnsValue;
    QMetaObject::Connection m_ValueConnection;
};
