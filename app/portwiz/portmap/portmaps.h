#pragma once
// The port-map file: which ports (number and protocol) each application
// needs. Read once into two look-up tables: application to ports and port to
// applications.
#include "app/portwiz/portmap/portdef.h"

#include <QDomDocument>
#include <QMap>
#include <QStringList>

class CPortMaps
{
public:
    enum status {
        eMapLoaded = 0,
        eMapNotOpened = 1,  // the file cannot be opened for reading
        eMapParseError = 2, // not well-formed XML, or a port that is no port
    };

    // Reads the file at once; the outcome is in status() and errorString().
    explicit CPortMaps(const QString &sFileName);
    virtual ~CPortMaps();

    status getStatus() const { return m_eStatus; }
    const QString &fileName() const { return m_sFileName; }
    // Why the file did not load, with the place ("file:line:column: what");
    // empty when loaded.
    const QString &errorString() const { return m_sError; }
    int errorLine() const { return m_nErrorLine; }
    int errorColumn() const { return m_nErrorColumn; }

    // Applications that use this port and protocol, in file order.
    QStringList applicationsOf(const CPortDef &rPortDef) const;
    // Every application name, ascending.
    QStringList applications() const;
    // The ports of one application, in file order; empty for an unknown name.
    QList<CPortDef> portsOf(const QString &sApplication) const;
    // One entry per port of the application, forwarded to sHost.
    CPortDefExList portDefsEx(const QString &sApplication, const QString &sHost) const;

    // File name used when the configuration names none.
    static QString defaultFileName() { return QStringLiteral("ApplPortMaps.xml"); }

private:
    void parse();
    void fail(status eStatus, const QString &sWhat, int nLine, int nColumn);

    QString m_sFileName;
    QDomDocument m_document;
    status m_eStatus = eMapNotOpened;
    QString m_sError;
    int m_nErrorLine = 0;
    int m_nErrorColumn = 0;
    QMap<QString, QList<CPortDef>> m_applicationMap;
    QMap<CPortDef, QStringList> m_portMap;
};

// The program's one port map, made and replaced by the start-up check.
extern CPortMaps *g_portMaps;
