/*
 * Implements the leaves of the data tree and the values behind them. A plain CTuvoDcValue keeps
 * its own text and signals RefreshFinished at once on a set or a refresh. A CTuvoDcValueRetriever
 * writes sets to an input parameter of a command and reads its text back from that command. It
 * runs the command only when it has expired, and signals once the command's ExecuteFinished
 * arrives. CTuvoDcParameter wraps either kind, filters writes by access mode, and relays
 * RefreshFinished as UpdateFinished, so a caller of Update waits for UpdateFinished in both cases.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvisitor.h"

// ---- CTuvoDcValue ------------------------------------------------------------

CTuvoDcValue::CTuvoDcValue()
{
    // The qualified call makes explicit that this class's SetValue runs. Nothing can be connected
    // yet, so the signal it emits reaches no one.
    CTuvoDcValue::SetValue(s_sUnknownValue);
}

CTuvoDcValue::CTuvoDcValue(const QString &rsValue)
{
    CTuvoDcValue::SetValue(rsValue);
}

void CTuvoDcValue::SetValue(const QString &rsValue)
{
    m_sValue = rsValue;
    // The signal is emitted on every set, so a parameter set synchronously still produces
    // UpdateFinished, just as after a refresh.
    emit RefreshFinished();
}

QString CTuvoDcValue::GetValue() const
{
    return m_sValue;
}

void CTuvoDcValue::Release() {}

void CTuvoDcValue::Refresh()
{
    emit RefreshFinished();
}

// ---- CTuvoDcValueRetriever ---------------------------------------------------

CTuvoDcValueRetriever::CTuvoDcValueRetriever(const QString &rsParameterName, CTuvoDcCommand &rCommand)
    : CTuvoDcValueRetriever(rsParameterName, rCommand, false)
{
}

CTuvoDcValueRetriever::CTuvoDcValueRetriever(const QString &rsParameterName, CTuvoDcCommand &rCommand,
                                             bool bExecuteOnSet)
    : m_sParameterName(rsParameterName), m_rCommand(rCommand), m_bExecuteOnSet(bExecuteOnSet)
{
    // Every retriever of a shared command connects here, so one execution, started by any of them,
    // ends with RefreshFinished on all of them.
    connect(&m_rCommand, &CTuvoDcCommand::ExecuteFinished, this, &CTuvoDcValueRetriever::ExecuteFinished);
    // With execute-on-set, the command is marked unexpired at once, so Refresh does not run it
    // before a value has been set.
    if (m_bExecuteOnSet)
        m_rCommand.SetExpired(false);
}

void CTuvoDcValueRetriever::SetValue(const QString &rsValue)
{
    m_rCommand.SetParameter(m_sParameterName, rsValue, DIRECTION_INPUT);
    // With execute-on-set the command runs now, and RefreshFinished arrives later through
    // ExecuteFinished. Otherwise the input is only stored.
    if (m_bExecuteOnSet)
        m_rCommand.StartExecution();
    else
        emit RefreshFinished();
}

QString CTuvoDcValueRetriever::GetValue() const
{
    TUVODC_ASSERT(!m_rCommand.IsExpired());
    return m_rCommand.GetParameter(m_sParameterName, DIRECTION_UNSPECIFIED);
}

void CTuvoDcValueRetriever::Release()
{
    // Expiring the shared command makes the next Refresh of any retriever of it execute the
    // command again.
    m_rCommand.Expire();
}

void CTuvoDcValueRetriever::Refresh()
{
    // Only an expired command is executed. Otherwise the results already fetched are reused and
    // the signal is emitted at once.
    if (m_rCommand.IsExpired())
        m_rCommand.StartExecution();
    else
        emit RefreshFinished();
}

void CTuvoDcValueRetriever::ExecuteFinished(const bool)
{
    emit RefreshFinished();
}

// ---- CTuvoDcParameter --------------------------------------------------------

CTuvoDcParameter::CTuvoDcParameter(const QString &rsID, CTuvoDcValue *pValue, int iAccessMode)
    : CTuvoDcDataElement(rsID), m_iAccessMode(iAccessMode), m_pValue(pValue), m_bOwnsValue(false)
{
    TUVODC_ASSERT(0 != m_pValue);
    // A null pointer is replaced by an owned plain value, so m_pValue is non-null after every
    // constructor.
    if (!m_pValue) {
        m_pValue = new CTuvoDcValue;
        m_bOwnsValue = true;
    }
    ConnectValue();
}

CTuvoDcParameter::CTuvoDcParameter(const QString &rsID)
    : CTuvoDcDataElement(rsID), m_iAccessMode(ACCESS_READ_WRITE), m_pValue(new CTuvoDcValue),
      m_bOwnsValue(true)
{
    ConnectValue();
}

CTuvoDcParameter::CTuvoDcParameter(const QString &rsID, const QString &rsValue)
    : CTuvoDcDataElement(rsID), m_iAccessMode(ACCESS_READ_WRITE), m_pValue(new CTuvoDcValue(rsValue)),
      m_bOwnsValue(true)
{
    ConnectValue();
}

CTuvoDcParameter::~CTuvoDcParameter()
{
    disconnect(m_ValueConnection);
    if (m_bOwnsValue)
        delete m_pValue;
}

void CTuvoDcParameter::Accept(CTuvoDcDataElementVisitor &rVisitor)
{
    SetVisited();
    rVisitor.VisitParameter(*this);
}

void CTuvoDcParameter::ReleaseVisited()
{
    ClearVisited();
    // For a retriever, releasing the value expires its command, so the next visit fetches fresh
    // data.
    m_pValue->Release();
}

void CTuvoDcParameter::Update()
{
    m_pValue->Refresh();
}

void CTuvoDcParameter::SetValue(const QString &rsValue)
{
    // A read-only parameter ignores the write and emits nothing, so a caller waiting for
    // UpdateFinished after such a SetValue never receives it.
    if (m_iAccessMode == ACCESS_WRITE_ONLY || m_iAccessMode == ACCESS_READ_WRITE)
        m_pValue->SetValue(rsValue);
}

QString CTuvoDcParameter::GetValue() const
{
    return m_pValue->GetValue();
}

void CTuvoDcParameter::ConnectValue()
{
    // Disconnecting first keeps a repeated ConnectValue from delivering each RefreshFinished
    // twice.
    disconnect(m_ValueConnection);
    m_ValueConnection =
        connect(m_pValue, &CTuvoDcValue::RefreshFinished, this, &CTuvoDcParameter::SlotRefreshFinished);
}

void CTuvoDcParameter::SlotRefreshFinished()
{
    emit UpdateFinished();
}
