/*
 * Connects one SOAP control action to the command framework. Input parameters are stored as
 * arguments of the request message, and parameters of every other direction go to the base
 * command. ExecuteCommand hands the request to the device, which later calls SOAPActionFinished.
 * On success each argument of the answer is copied in as a result parameter, and then
 * FinishExecution reports the outcome.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcsoapcommand.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"

CTuvoDcSOAPCommand::CTuvoDcSOAPCommand(const QString &rsServiceType, const QString &rsControlURL,
                                       const QString &rsActionName, CTuvoDcIGDDevice &rDevice,
                                       bool bExpirable)
    : CTuvoDcCommand(bExpirable),
      m_sActionPath(rsControlURL + QLatin1Char('/') + rsActionName),
      m_Request(rsServiceType, rsActionName),
      m_rDevice(rDevice)
{
}

void CTuvoDcSOAPCommand::SetParameter(const QString &rsParameterID, const QString &rsValue,
                                      int ParameterDirection)
{
    if (ParameterDirection == DIRECTION_INPUT) {
        m_Request.GetBody().GetAction().SetArgument(rsParameterID, rsValue);
        return;
    }
    CTuvoDcCommand::SetParameter(rsParameterID, rsValue, ParameterDirection);
}

bool CTuvoDcSOAPCommand::GetParameter(const QString &rsParameterID, QString &rsValue,
                                      int ParameterDirection) const
{
    TUVODC_ASSERT(!rsParameterID.isEmpty());
    if (ParameterDirection == DIRECTION_INPUT) {
        CTuvoDcSOAPArgument argument;
        if (!m_Request.GetBody().GetAction().GetArgument(rsParameterID, argument)) {
            // A missing input leaves the caller holding the framework's unknown marker rather than
            // whatever text rsValue had before.
            rsValue = s_sUnknownValue;
            return false;
        }
        rsValue = argument.GetValue();
        return true;
    }
    return CTuvoDcCommand::GetParameter(rsParameterID, rsValue, ParameterDirection);
}

void CTuvoDcSOAPCommand::ExecuteCommand()
{
    m_rDevice.InvokeAction(*this, m_sActionPath, m_Request);
}

void CTuvoDcSOAPCommand::SOAPActionFinished(const CTuvoDcSOAPMessage &rResponse, bool bOk)
{
    // A transport success whose body is a SOAP fault still counts as a failure, so no results are
    // ever taken from a fault body.
    const bool bSucceeded = bOk && !rResponse.GetBody().IsFault();
    if (bSucceeded) {
        const TuvoDcSOAPArgumentMap &arguments = rResponse.GetBody().GetAction().GetArguments();
        for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
            SetParameter(it.key(), it.value().GetValue(), DIRECTION_RESULT);
    }
    FinishExecution(bSucceeded);
}
