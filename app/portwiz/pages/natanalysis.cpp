/*
 * Turns the router's NAT entries into the rows of the two NAT lists and builds to-do lists that
 * repair one application. analyseNat groups the entries by application in a map and rates each
 * group against the port map. It remembers which applications got a row, so the per-entry rows can
 * name only those. fillNatLists loads both sets of rows into tree widgets. fixApplicationTodo
 * compares an application's present entries with those the port map requires.
 */
#include "app/portwiz/pages/natanalysis.h"

#include "app/portwiz/portmap/portmaps.h"

#include <QSet>
#include <QTreeWidget>

NatAnalysis analyseNat(const CPortDefExList &entries, const CPortMaps &maps, bool showAll, const NatTexts &texts)
{
    NatAnalysis result;
    for (const CPortDefEx &entry : entries) {
        if (entry.isDefServer()) {
            // QMap::insert replaces, so with several default-server entries only the last stays
            // under the default-host name.
            result.applicationMap.insert(texts.defaultHost, CPortDefExList{entry});
            continue;
        }
        // An entry that serves several applications is appended to each of their lists.
        for (const QString &application : maps.applicationsOf(entry))
            result.applicationMap[application].append(entry);
    }

    QSet<QString> shown;
    for (auto it = result.applicationMap.constBegin(); it != result.applicationMap.constEnd(); ++it) {
        const CPortDefExList &list = it.value();
        QString host = list.isEmpty() ? QString() : list.first().host();
        bool differ = false;
        for (const CPortDefEx &entry : list)
            differ = differ || entry.host() != host;
        bool complete = true;
        // Complete only if each of the application's mapped ports has an entry with the same port
        // and protocol. An application with no mapped ports counts as complete.
        for (const CPortDef &port : maps.portsOf(it.key())) {
            bool matched = false;
            for (const CPortDefEx &entry : list)
                matched = matched || (entry.port() == port.port() && entry.protocol() == port.protocol());
            complete = complete && matched;
        }
        QString remark;
        // Mixed hosts win over missing ports, and the host column then shows the placeholder
        // instead of one host.
        if (differ) {
            remark = texts.differentHosts;
            host = texts.placeholder;
        } else if (!complete) {
            remark = texts.notAllPorts;
        }
        // Without showAll only applications with no remark get a row, and the port rows below name
        // only those.
        if (showAll || remark.isEmpty()) {
            result.applicationRows.append({it.key(), host, remark});
            shown.insert(it.key());
        }
    }

    for (const CPortDefEx &entry : entries) {
        if (entry.isDefServer()) {
            result.portRows.append({texts.placeholder, texts.placeholder, entry.host(), texts.defaultHost});
            continue;
        }
        QStringList applications;
        for (const QString &application : maps.applicationsOf(entry))
            if (showAll || shown.contains(application))
                applications << application;
        result.portRows.append({QString::number(entry.port()), entry.protocol(), entry.host(),
                                applications.join(QStringLiteral(", "))});
    }
    return result;
}

CPortDefExList fixApplicationTodo(const CPortMaps &maps, const QString &application, const QString &host,
                                  const CPortDefExList &presentEntries)
{
    CPortDefExList required = maps.portDefsEx(application, host);
    CPortDefExList present;
    for (CPortDefEx entry : presentEntries) {
        // removeAll drops every equal required entry, so a port already on the target host is
        // neither recreated nor deleted. Entries on other hosts are marked with setAdd(false).
        if (entry.host() == host) {
            // Already there: neither deleted nor created again.
            required.removeAll(entry);
            continue;
        }
        entry.setAdd(false);
        present.append(entry);
    }
    return present + required;
}

void fillNatLists(const NatAnalysis &analysis, QTreeWidget *applications, QTreeWidget *ports)
{
    // clear() deletes the old items of both lists. The new items have no owner until
    // addTopLevelItems takes them.
    applications->clear();
    ports->clear();
    // Whole lists at once: one layout pass per list, not one per row.
    QList<QTreeWidgetItem *> rows;
    for (const NatAnalysis::ApplicationRow &row : analysis.applicationRows)
        rows << new QTreeWidgetItem(QStringList{row.application, row.host, row.remark});
    applications->addTopLevelItems(rows);
    rows.clear();
    for (const NatAnalysis::PortRow &row : analysis.portRows)
        rows << new QTreeWidgetItem(QStringList{row.port, row.protocol, row.host, row.applications});
    ports->addTopLevelItems(rows);
}
