#pragma once
// A table below a data node: one child per entry, named by its zero-based
// index, and a parameter "NumberOfEntries" beside them with the entry count.
#include <QList>
#include <QStringList>

class CTuvoDcDataElement;
class CTuvoDcDataNode;
class CTuvoDcParameter;

enum TuvoDcTableAddMode {
    ADDMODE_NEW_INDEX_NODE = 0,                       // a new index node holds the added element
    ADDMODE_USE_ADDED_ELEMENT_FOR_INDEX_NODE = 1,     // the added element takes its index as ID
};

class CTuvoDcTable
{
public:
    explicit CTuvoDcTable(CTuvoDcDataNode &rParentNode);
    virtual ~CTuvoDcTable();
    CTuvoDcTable(const CTuvoDcTable &) = delete;
    CTuvoDcTable &operator=(const CTuvoDcTable &) = delete;

    // The table owns the element from now on.
    void AddEntry(CTuvoDcDataElement *pDataElement);
    // One entry with one read-write parameter per column; empties the list.
    void AddRecord(QStringList &rsRecord);
    void AddColumn(const QString &rsColumnName);
    QStringList GetDefinition() const { return m_TableDefinition; }
    CTuvoDcDataElement *GetFirstEntry();
    CTuvoDcDataElement *GetNextEntry();
    // Removes every entry; the columns stay defined.
    void Clear();
    int GetEntryCount() const { return m_iEntryCount; }
    void SetAddMode(int iAddMode) { m_AddMode = iAddMode; }

private:
    void SetCount();

    int m_AddMode = ADDMODE_USE_ADDED_ELEMENT_FOR_INDEX_NODE;
    CTuvoDcParameter *m_pCountParameter;
    int m_iEntryCount = 0;
    QList<CTuvoDcDataElement *> m_IndexElements;
    QList<CTuvoDcParameter *> m_ValueParameters;
    CTuvoDcDataNode &m_rParentNode;
    QStringList m_TableDefinition;
    int m_iIterator = 0;
};
