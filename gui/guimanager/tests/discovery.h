/*
 * Builds collector answers as plain XML text for tests. parameter gives one DataElementID and
 * DataValue pair. discoverAnswer wraps a DiscoverService node with a NumberOfEntries count and one
 * numbered child node per entry, and countAnswer gives a count alone. Values are pasted in without
 * escaping.
 */
#pragma once
// Answers of the host collector's elements as the core writes them.
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace gui_test {

inline QString parameter(const QString &rsId, const QString &rsValue)
{
    return QStringLiteral("<Parameter><DataElementID>") + rsId + QStringLiteral("</DataElementID><DataValue>") +
           rsValue + QStringLiteral("</DataValue></Parameter>");
}

// The answer of "...DiscoverService": (name, serial) per entry, already XML text.
inline QString discoverAnswer(const std::vector<std::pair<QString, QString>> &rEntries)
{
    QString s = QStringLiteral("<GetDataElementResponse><DataNode><DataElementID>DiscoverService</DataElementID>") +
                parameter("NumberOfEntries", QString::number(rEntries.size()));
    // Example: two entries give child nodes "0" and "1" under a NumberOfEntries of "2".
    for (size_t i = 0; i < rEntries.size(); ++i)
        s += QStringLiteral("<DataNode><DataElementID>") + QString::number(i) + QStringLiteral("</DataElementID>") +
             parameter("Name", rEntries[i].first) + parameter("SerialNumber", rEntries[i].second) +
             QStringLiteral("</DataNode>");
    return s + QStringLiteral("</DataNode></GetDataElementResponse>");
}

inline QString countAnswer(const QString &rsCount)
{
    return QStringLiteral("<GetDataElementResponse>") + parameter("NumberOfEntries", rsCount) +
           QStringLiteral("</GetDataElementResponse>");
}

} // namespace gui_test
