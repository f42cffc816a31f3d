/*
 * Commands keep input and result maps, run through StartExecution and ExecuteCommand, and report
 * through ExecuteFinished; expiring one clears its results so the next use runs it again.
 * Extracters turn a command's results into tree elements. The plain extracter adds one read-only
 * parameter per result name under a node. The table extracter runs the command once per index,
 * takes its columns from the first answer and adds one record per answer until the count is
 * reached. The get-value command drives a visitor to read one value by dotted path.
 */
#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

namespace {
// Result names carry this prefix, and it is stripped to form element IDs.
const QString s_sResultPrefix = QStringLiteral("New");
// A count comes from the device: more entries than this are not asked for.
constexpr int s_iMaxTableEntries = 1024;
}

// The prefix is removed only at the start: "NewHost" becomes "Host", and other names keep their
// text before TuvoDcSafeElementID.
QString TuvoDcElementIDFromResultName(const QString &rsResultName)
{
    QString sID = rsResultName;
    if (sID.startsWith(s_sResultPrefix))
        sID.remove(0, s_sResultPrefix.size());
    return TuvoDcSafeElementID(sID);
}

// ---- CTuvoDcCommand ----------------------------------------------------------

CTuvoDcCommand::CTuvoDcCommand(bool bExpirable) : m_bExpirable(bExpirable) {}

CTuvoDcCommand::~CTuvoDcCommand()
{
    // Destroying a command during a run raises a warning.
    TUVODC_ASSERT(!m_bExecuting);
}

void CTuvoDcCommand::SetParameter(const QString &rsParameterID, const QString &rsValue, int ParameterDirection)
{
    // An unspecified direction is only for reading; setting with it warns and stores nothing. Any
    // other unknown direction also warns.
    TUVODC_ASSERT(DIRECTION_UNSPECIFIED != ParameterDirection);
    if (ParameterDirection == DIRECTION_RESULT)
        m_Results.insert(rsParameterID, rsValue);
    else if (ParameterDirection == DIRECTION_INPUT)
        m_Inputs.insert(rsParameterID, rsValue);
    else if (ParameterDirection != DIRECTION_UNSPECIFIED)
        TUVODC_ASSERT(0);
}

QString CTuvoDcCommand::GetParameter(const QString &rsParameterID, int ParameterDirection) const
{
    // Starts as the unknown marker, which is what a missing name returns.
    QString sValue = s_sUnknownValue;
    GetParameter(rsParameterID, sValue, ParameterDirection);
    return sValue;
}

bool CTuvoDcCommand::GetParameter(const QString &rsParameterID, QString &rsValue, int ParameterDirection) const
{
    TUVODC_ASSERT(!rsParameterID.isEmpty());
    const TuvoDcParameterMap *pMap = nullptr;
    switch (ParameterDirection) {
    case DIRECTION_RESULT:
        pMap = &m_Results;
        break;
    case DIRECTION_INPUT:
        pMap = &m_Inputs;
        break;
    case DIRECTION_UNSPECIFIED:
        // Through the virtual form, so that overrides of either direction apply.
        if (GetParameter(rsParameterID, rsValue, DIRECTION_RESULT))
            return true;
        // Results come before inputs, so an input reads back only while no result has the same
        // name.
        return GetParameter(rsParameterID, rsValue, DIRECTION_INPUT);
    default:
        // An unknown direction returns false and leaves rsValue untouched.
        return false;
    }
    auto it = pMap->constFind(rsParameterID);
    if (it == pMap->constEnd()) {
        rsValue = s_sUnknownValue;
        return false;
    }
    rsValue = it.value();
    return true;
}

void CTuvoDcCommand::SetExpired(bool bExpired)
{
    // Clearing the expired flag is always allowed. Setting it works only on expirable commands,
    // and it also drops the results and the last outcome.
    if (!bExpired) {
        m_bExpired = false;
    } else if (m_bExpirable) {
        m_bExpired = true;
        ClearResults();
    }
}

void CTuvoDcCommand::ClearResults()
{
    // A cleared outcome reads as not succeeded, which makes the plain extracter run the command
    // again.
    m_bExecutionResult = false;
    m_Results.clear();
}

void CTuvoDcCommand::StartExecution()
{
    // A start during a run joins it, and every caller waits for the same ExecuteFinished.
    if (m_bExecuting)
        return;
    m_bExecuting = true;
    ExecuteCommand();
}

void CTuvoDcCommand::FinishExecution(bool bOk)
{
    TUVODC_ASSERT(m_bExecuting);
    m_bExecuting = false;
    // Any finished run counts as fresh; a failure is kept in m_bExecutionResult instead.
    m_bExpired = false;
    m_bExecutionResult = bOk;
    emit ExecuteFinished(bOk);
}

void CTuvoDcCommand::SetResult(const QString &rsParameterID, const QString &rsValue)
{
    SetParameter(rsParameterID, rsValue, DIRECTION_RESULT);
}

// ---- CTuvoDcCommandExtracter -------------------------------------------------

CTuvoDcCommandExtracter::CTuvoDcCommandExtracter(CTuvoDcDataNode &rNode, CTuvoDcCommand &rCommand)
    : m_rNode(rNode), m_rCommand(rCommand)
{
}

CTuvoDcCommandExtracter::~CTuvoDcCommandExtracter()
{
    disconnect(m_Connection);
    // The parameters, which were given the retrievers, are deleted before them.
    qDeleteAll(m_Parameters);  // each leaves its node
    qDeleteAll(m_Retrievers);
}

void CTuvoDcCommandExtracter::Extract()
{
    TUVODC_ASSERT(IsExpired());
    // A command whose last run failed runs again, even one that never expires.
    if (m_rCommand.IsExpired() || !m_rCommand.GetExecutionResult()) {
        // The old connection is dropped first, so a repeated Extract never connects the slot
        // twice.
        disconnect(m_Connection);
        m_Connection = connect(&m_rCommand, &CTuvoDcCommand::ExecuteFinished, this,
                               &CTuvoDcCommandExtracter::ExecuteFinished);
        m_rCommand.StartExecution();
        return;
    }
    // The results are fresh and successful, so they are read without another run.
    const bool bOk = m_rCommand.GetExecutionResult();
    if (bOk)
        ExtractResults();
    // A failed extraction stays due, so the next build tries it again.
    m_bExpired = !bOk;
    emit ExtractFinished(bOk);
}

void CTuvoDcCommandExtracter::Expire()
{
    // The command is expired even when this extracter cannot expire.
    m_rCommand.Expire();
    if (IsExpirable())
        m_bExpired = true;
}

void CTuvoDcCommandExtracter::ExecuteFinished(const bool bOk)
{
    // Disconnected, so later runs started by other users do not extract again.
    disconnect(m_Connection);
    if (bOk)
        ExtractResults();
    m_bExpired = !bOk;
    emit ExtractFinished(bOk);
}

void CTuvoDcCommandExtracter::ExtractResults()
{
    const QStringList names = m_rCommand.GetResults().keys();
    for (const QString &sName : names)
        ExtractResult(sName);
}

void CTuvoDcCommandExtracter::ExtractResult(const QString &rsResultName)
{
    const QString sID = TuvoDcElementIDFromResultName(rsResultName);
    // An empty ID, or a child that already exists, is skipped, so repeated extraction adds no
    // duplicates; existing parameters read new results through their retrievers.
    if (sID.isEmpty() || m_rNode.ChildPresent(sID))
        return;
    // The retriever keeps the full result name, while the parameter uses the stripped ID.
    auto *pRetriever = new CTuvoDcValueRetriever(rsResultName, m_rCommand);
    auto *pParameter = new CTuvoDcParameter(sID, pRetriever, ACCESS_READ_ONLY);
    m_Retrievers.append(pRetriever);
    m_Parameters.append(pParameter);
    m_rNode.AddChild(*pParameter);
}

// ---- CTuvoDcCommandTableExtracter --------------------------------------------

CTuvoDcCommandTableExtracter::CTuvoDcCommandTableExtracter(CTuvoDcDataNode &rParentNode,
                                                           CTuvoDcCommand &rCommand,
                                                           const QString &rsIndexName,
                                                           const QString &rsCountName)
    : m_Table(rParentNode), m_rCommand(rCommand), m_sIndexName(rsIndexName), m_sCountName(rsCountName)
{
}

CTuvoDcCommandTableExtracter::~CTuvoDcCommandTableExtracter()
{
    disconnect(m_Connection);
}

bool CTuvoDcCommandTableExtracter::IsExpirable() const
{
    return m_rCommand.IsExpirable();
}

void CTuvoDcCommandTableExtracter::Expire()
{
    m_rCommand.Expire();
    // A table whose command cannot expire keeps its entries.
    if (IsExpirable()) {
        m_bExpired = true;
        m_Table.Clear();
    }
}

void CTuvoDcCommandTableExtracter::Extract()
{
    TUVODC_ASSERT(IsExpired());
    // Each table read starts from a fresh run of the command.
    TUVODC_ASSERT(m_rCommand.IsExpired());
    disconnect(m_Connection);
    m_Connection = connect(&m_rCommand, &CTuvoDcCommand::ExecuteFinished, this,
                           &CTuvoDcCommandTableExtracter::ExecuteFinished);
    // Starts at entry 0, because the count is only known from the first answer.
    m_iCurrentIndex = 0;
    RequestEntry();
}

void CTuvoDcCommandTableExtracter::RequestEntry()
{
    if (m_iCurrentIndex > 0) {
        // Each entry is read from its own answer: a field that this answer
        // leaves out (an empty argument, say) must not show the value of the
        // entry before. The count is kept.
        QString sCount;
        const bool bCount = m_rCommand.GetParameter(m_sCountName, sCount, DIRECTION_RESULT);
        m_rCommand.ClearResults();
        if (bCount)
            m_rCommand.SetResult(m_sCountName, sCount);
    }
    // The entry number goes to the command as the input named m_sIndexName.
    m_rCommand.SetParameter(m_sIndexName, QString::number(m_iCurrentIndex), DIRECTION_INPUT);
    m_rCommand.StartExecution();
}

void CTuvoDcCommandTableExtracter::ExecuteFinished(const bool bOk)
{
    if (!bOk) {
        Finish(false);
        return;
    }
    const TuvoDcParameterMap &results = m_rCommand.GetResults();
    // Columns come from the first answer's results, without the count, in map key order; names
    // that appear only in later answers add no column.
    if (!m_bColumnsDefined) {
        for (auto it = results.constBegin(); it != results.constEnd(); ++it) {
            if (it.key() == m_sCountName)
                continue;
            m_Table.AddColumn(TuvoDcElementIDFromResultName(it.key()));
            m_ColumnResultNames.append(it.key());
        }
        m_bColumnsDefined = true;
    }
    // With no columns no record is added, but the count is still followed.
    if (!m_ColumnResultNames.isEmpty()) {
        QStringList record;
        for (const QString &sResultName : qAsConst(m_ColumnResultNames))
            record.append(m_rCommand.GetParameter(sResultName, DIRECTION_RESULT));
        m_Table.AddRecord(record);
    }

    QString sCount;
    bool bNumber = false;
    int iCount = 0;
    if (m_rCommand.GetParameter(m_sCountName, sCount, DIRECTION_RESULT))
        iCount = qMin(sCount.toInt(&bNumber), s_iMaxTableEntries);
    // A missing or non-numeric count is a failure, and the partial table is cleared.
    if (!bNumber) {
        m_Table.Clear();
        Finish(false);
        return;
    }
    if (iCount <= 0) {
        // Entry 0 was asked for before the count was known: an empty table holds none.
        m_Table.Clear();
        Finish(true);
        return;
    }
    // With a count of 3: after entry 2 the index becomes 3, and the read finishes.
    ++m_iCurrentIndex;
    if (m_iCurrentIndex >= iCount) {
        Finish(true);
        return;
    }
    RequestEntry();
}

void CTuvoDcCommandTableExtracter::Finish(bool bOk)
{
    // After a finish, whether it succeeded or failed, the extraction is no longer due, unlike the
    // plain extracter after a failure.
    m_bExpired = false;
    disconnect(m_Connection);
    emit ExtractFinished(bOk);
}

// ---- CTuvoDcFunctionNode -----------------------------------------------------

CTuvoDcFunctionNode::CTuvoDcFunctionNode(const QString &rsID) : CTuvoDcDataNode(rsID) {}

// An empty override: releasing a function node leaves its children in place.
void CTuvoDcFunctionNode::ReleaseVisited() {}

// ---- CTuvoDcGetValueCommand --------------------------------------------------

CTuvoDcGetValueCommand::~CTuvoDcGetValueCommand() = default;

bool CTuvoDcGetValueCommand::GetIntValue(const QString &rsPath, CTuvoDcDataElement &rRoot, int &riValue)
{
    QString sText;
    if (!GetValue(rsPath, rRoot, sText))
        return false;
    bool bOk = false;
    const int iValue = sText.toInt(&bOk, 10);
    if (bOk)
        riValue = iValue;
    return bOk;
}

QString CTuvoDcGetValueCommand::GetValue(const QString &rsPath, CTuvoDcDataElement &rRoot)
{
    QString sResult;
    const bool bExecutionOk = GetValue(rsPath, rRoot, sResult);
    // The one-value form asserts that the path gives a value, and returns an empty string when it
    // does not.
    TUVODC_ASSERT(bExecutionOk);
    return sResult;
}

bool CTuvoDcGetValueCommand::GetValue(const QString &rsPath, CTuvoDcDataElement &rRoot, QString &rsResult)
{
    // The caller's string must come in empty. An empty result counts as not found, so a leaf whose
    // value is empty also reads as a miss.
    TUVODC_ASSERT(rsResult.isEmpty());
    m_Visitor.SetPath(rsPath);
    m_Visitor.Visit(rRoot);
    rsResult = m_Visitor.GetResult();
    // Reset after each read so that the visitor is ready for the next path.
    m_Visitor.Reset();
    return !rsResult.isEmpty();
}
