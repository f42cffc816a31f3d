/*
 * Keeps a table beneath a parent data node. Each entry becomes a child of the parent with its
 * zero-based index as ID, and a count parameter added in the constructor tracks how many entries
 * exist. Entries come either as whole elements through AddEntry, or as string records shaped by
 * the column definition through AddRecord, which builds one parameter per column. Clear deletes
 * the index elements and value parameters the table recorded and resets the count. GetFirstEntry
 * and GetNextEntry share one cursor, so only one walk over the entries can run at a time.
 */
#include "TuvoDc/TuvoDcFramework/tuvodctable.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

namespace {
const QString s_sNumberOfEntries = QStringLiteral("NumberOfEntries");
}

CTuvoDcTable::CTuvoDcTable(CTuvoDcDataNode &rParentNode)
    : m_pCountParameter(new CTuvoDcParameter(s_sNumberOfEntries)), m_rParentNode(rParentNode)
{
    m_rParentNode.AddChild(*m_pCountParameter);
    // Publishing the count here makes the parameter read "0" from the start instead of the unknown
    // marker a fresh parameter holds.
    SetCount();
}

CTuvoDcTable::~CTuvoDcTable()
{
    Clear();
    delete m_pCountParameter;  // leaves the parent node
}

void CTuvoDcTable::SetCount()
{
    m_pCountParameter->SetValue(QString::number(m_iEntryCount));
}

void CTuvoDcTable::AddEntry(CTuvoDcDataElement *pDataElement)
{
    TUVODC_ASSERT(0 != pDataElement);
    if (!pDataElement)
        return;
    // The index is taken before the count grows, so the first entry is "0" and the second is "1".
    // Because Clear resets the count, indexes start again at "0" afterwards.
    const QString sIndex = QString::number(m_iEntryCount);
    if (m_AddMode == ADDMODE_NEW_INDEX_NODE) {
        auto *pIndexNode = new CTuvoDcDataNode(sIndex);
        m_IndexElements.append(pIndexNode);
        pIndexNode->AddChild(*pDataElement);
        m_rParentNode.AddChild(*pIndexNode);
    } else if (m_AddMode == ADDMODE_USE_ADDED_ELEMENT_FOR_INDEX_NODE) {
        pDataElement->SetID(sIndex);
        m_IndexElements.append(pDataElement);
        m_rParentNode.AddChild(*pDataElement);
    } else {
        TUVODC_ASSERT(0);
        return;
    }
    ++m_iEntryCount;
    SetCount();
}

void CTuvoDcTable::AddRecord(QStringList &rsRecord)
{
    TUVODC_ASSERT(m_TableDefinition.count() == rsRecord.count());
    TUVODC_ASSERT(ADDMODE_USE_ADDED_ELEMENT_FOR_INDEX_NODE == m_AddMode);
    if (m_AddMode != ADDMODE_USE_ADDED_ELEMENT_FOR_INDEX_NODE) {
        rsRecord.clear();
        return;
    }
    // A short record leaves its missing fields unknown; extra fields are dropped.
    auto *pNode = new CTuvoDcDataNode(QString());
    for (int i = 0; i < m_TableDefinition.count(); ++i) {
        const QString sValue = i < rsRecord.count() ? rsRecord.at(i) : s_sUnknownValue;
        auto *pParameter = new CTuvoDcParameter(m_TableDefinition.at(i), sValue);
        // Each column parameter is recorded separately so that Clear can delete it, apart from the
        // entry node that holds it.
        m_ValueParameters.append(pParameter);
        pNode->AddChild(*pParameter);
    }
    AddEntry(pNode);
    rsRecord.clear();
}

void CTuvoDcTable::AddColumn(const QString &rsColumnName)
{
    m_TableDefinition.append(rsColumnName);
}

CTuvoDcDataElement *CTuvoDcTable::GetFirstEntry()
{
    // Restarting the shared cursor means that a nested or interleaved walk would disturb the walk
    // already in progress.
    m_iIterator = 0;
    return GetNextEntry();
}

CTuvoDcDataElement *CTuvoDcTable::GetNextEntry()
{
    if (m_iIterator >= m_IndexElements.count())
        return nullptr;
    return m_IndexElements.at(m_iIterator++);
}

void CTuvoDcTable::Clear()
{
    // The members are emptied before anything is deleted, so they hold no dangling pointers during
    // deletion. The value parameters go first, before the entry nodes that contain them.
    const QList<CTuvoDcParameter *> parameters = m_ValueParameters;
    m_ValueParameters.clear();
    qDeleteAll(parameters);
    const QList<CTuvoDcDataElement *> entries = m_IndexElements;
    m_IndexElements.clear();
    qDeleteAll(entries);
    m_iEntryCount = 0;
    m_iIterator = 0;
    SetCount();
}
