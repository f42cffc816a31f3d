#pragma once
// A command that runs one SOAP action on a gateway: its inputs are the
// request's arguments, the arguments of the answer become its results.
#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcigddevice.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsoap.h"

class CTuvoDcSOAPCommand : public CTuvoDcCommand, public CTuvoDcIGDSOAPClient
{
    Q_OBJECT
public:
    CTuvoDcSOAPCommand(const QString &rsServiceType, const QString &rsControlURL, const QString &rsActionName,
                       CTuvoDcIGDDevice &rDevice, bool bExpirable);

    void SetParameter(const QString &rsParameterID, const QString &rsValue, int ParameterDirection) override;
    using CTuvoDcCommand::GetParameter;
    bool GetParameter(const QString &rsParameterID, QString &rsValue, int ParameterDirection) const override;
    void ExecuteCommand() override;
    // A fault answer is a failed execution.
    void SOAPActionFinished(const CTuvoDcSOAPMessage &rResponse, bool bOk) override;

    const QString &GetActionPath() const { return m_sActionPath; }
    const CTuvoDcSOAPMessage &GetRequest() const { return m_Request; }

private:
    QString m_sActionPath;
    CTuvoDcSOAPMessage m_Request;
    CTuvoDcIGDDevice &m_rDevice;
};
