#pragma once
// What the router's NAT entries mean for the user: which applications of
// the port map they serve (one row per application, with a warning when its
// ports go to different hosts or some are missing) and one row per entry
// with the applications that use it.
#include "app/portwiz/portmap/portdef.h"

#include <QList>
#include <QMap>
#include <QString>

class CPortMaps;

struct NatTexts {
    QString defaultHost = QStringLiteral("Default inbound host");
    QString differentHosts = QStringLiteral("Warning: Ports configured to different hosts");
    QString notAllPorts = QStringLiteral("Warning: Not all ports configured");
    QString placeholder = QStringLiteral("-");
};

struct NatAnalysis {
    struct ApplicationRow {
        QString application, host, remark;
    };
    struct PortRow {
        QString port, protocol, host, applications;
    };
    // Application name (or the default-host text) to its entries, by name.
    QMap<QString, CPortDefExList> applicationMap;
    QList<ApplicationRow> applicationRows;
    QList<PortRow> portRows;
};

// entries: the default inbound host (if any) first, then the router's NAT
// entries in its order. showAll also lists partial or mixed applications.
NatAnalysis analyseNat(const CPortDefExList &entries, const CPortMaps &maps, bool showAll,
                       const NatTexts &texts = NatTexts());

// Replaces the rows of the two lists with the analysis's rows.
class QTreeWidget;
void fillNatLists(const NatAnalysis &analysis, QTreeWidget *applications, QTreeWidget *ports);

// The to-do list that makes an application's ports go to host: its present
// entries on other hosts deleted first, then its missing ports created.
CPortDefExList fixApplicationTodo(const CPortMaps &maps, const QString &application, const QString &host,
                                  const CPortDefExList &present);
