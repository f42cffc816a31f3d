#pragma once
// SOAP 1.1 messages of UPnP control actions: the model, the request writer
// and the response reader. The codec never touches a network.
#include <QMap>
#include <QString>

class CTuvoDcSOAPArgument
{
public:
    CTuvoDcSOAPArgument() = default;
    CTuvoDcSOAPArgument(const QString &rsName, const QString &rsValue) : m_sName(rsName), m_sValue(rsValue) {}
    const QString &GetName() const { return m_sName; }
    const QString &GetValue() const { return m_sValue; }

private:
    QString m_sName;
    QString m_sValue;
};

using TuvoDcSOAPArgumentMap = QMap<QString, CTuvoDcSOAPArgument>;

class CTuvoDcSOAPAction
{
public:
    const QString &GetName() const { return m_sName; }
    void SetName(const QString &rsName) { m_sName = rsName; }
    const QString &GetServiceType() const { return m_sServiceType; }
    void SetServiceType(const QString &rsServiceType) { m_sServiceType = rsServiceType; }
    const TuvoDcSOAPArgumentMap &GetArguments() const { return m_Arguments; }
    // Inserts the argument, or replaces the one of the same name.
    void SetArgument(const CTuvoDcSOAPArgument &rArgument);
    void SetArgument(const QString &rsName, const QString &rsValue);
    // False (and the argument untouched) when the name is absent.
    bool GetArgument(const QString &rsName, CTuvoDcSOAPArgument &rArgument) const;
    void Clear();

private:
    QString m_sName;
    QString m_sServiceType;
    TuvoDcSOAPArgumentMap m_Arguments;
};

class CTuvoDcSOAPFault
{
public:
    const QString &GetFaultCode() const { return m_sFaultCode; }
    const QString &GetFaultString() const { return m_sFaultString; }
    const QString &GetDetail() const { return m_sDetail; }
    void SetFaultCode(const QString &rs) { m_sFaultCode = rs; }
    void SetFaultString(const QString &rs) { m_sFaultString = rs; }
    void SetDetail(const QString &rs) { m_sDetail = rs; }
    void Clear();

private:
    QString m_sFaultCode;
    QString m_sFaultString;
    QString m_sDetail;
};

class CTuvoDcSOAPBody
{
public:
    bool IsFault() const { return m_bFault; }
    void SetFault(bool bFault) { m_bFault = bFault; }
    CTuvoDcSOAPFault &GetFault() { return m_Fault; }
    const CTuvoDcSOAPFault &GetFault() const { return m_Fault; }
    CTuvoDcSOAPAction &GetAction() { return m_Action; }
    const CTuvoDcSOAPAction &GetAction() const { return m_Action; }
    void Clear();

private:
    bool m_bFault = false;
    CTuvoDcSOAPAction m_Action;
    CTuvoDcSOAPFault m_Fault;
};

class CTuvoDcSOAPMessage
{
public:
    CTuvoDcSOAPMessage() = default;
    CTuvoDcSOAPMessage(const QString &rsServiceType, const QString &rsActionName);
    CTuvoDcSOAPBody &GetBody() { return m_Body; }
    const CTuvoDcSOAPBody &GetBody() const { return m_Body; }
    void Clear() { m_Body.Clear(); }
    // Appends the request text: envelope, body and action; faults are never written.
    void Serialize(QString &rsText) const;

private:
    CTuvoDcSOAPBody m_Body;
};

// The writer side of the response reader.
class CTuvoDcSOAPMessageBuilder
{
public:
    explicit CTuvoDcSOAPMessageBuilder(CTuvoDcSOAPMessage &rMessage) : m_rMessage(rMessage) {}
    void Clear() { m_rMessage.Clear(); }
    void SetAction(const QString &rsName, const QString &rsNamespaceURI);
    void AddArgument(const QString &rsName, const QString &rsValue);
    void SetFault();
    void SetFaultCode(const QString &rs);
    void SetFaultString(const QString &rs);
    void SetDetail(const QString &rs);
    void AddUPnPErrorCode(const QString &rs);
    void AddUPnPErrorDescription(const QString &rs);

private:
    CTuvoDcSOAPMessage &m_rMessage;
};

// Reads a SOAP response into a message through its builder. Any reader
// failure, and an empty response, makes the message a fault ("Server").
class CTuvoDcSOAPResponseParser
{
public:
    explicit CTuvoDcSOAPResponseParser(CTuvoDcSOAPMessageBuilder &rBuilder) : m_rBuilder(rBuilder) {}
    bool Parse(const QString &rsResponse);
    const QString &GetErrorString() const { return m_sError; }

private:
    bool StartElement(const QString &rsLocalName, const QString &rsNamespaceURI);
    void Characters(const QString &rsText);
    void FlushText();
    void ReportParseError(qint64 iLine, qint64 iColumn, const QString &rsMessage);

    CTuvoDcSOAPMessageBuilder &m_rBuilder;
    int m_iElementState = 1;
    int m_iTextState = 0;
    QString m_sArgumentName;
    QString m_sPendingText;
    QString m_sError;
};
