/*
 * Loads a port-map XML file once, when the object is built, into two QMap tables: application name
 * to its ports, and port definition to the names of the applications using it. The constructor
 * opens and parses the document, then parse walks every application element. Any failure goes
 * through fail, which records status, place and message and empties both tables, so a map is
 * either fully loaded or empty. The query methods only read those tables; g_portMaps holds the
 * program's current map.
 */
#include "app/portwiz/portmap/portmaps.h"

#include <QFile>
#include <QFileInfo>

CPortMaps *g_portMaps = nullptr;

namespace {

const QString kApplication = QStringLiteral("application");

// A port is a decimal number from 1 to 65535; anything else is refused rather
// than cut to 16 bits, so 70000 never turns into 4464.
bool parsePort(const QString &sText, quint16 &rPort)
{
    const QString sTrimmed = sText.trimmed();
    // More than five characters is refused even with leading zeros, while "00080" still gives 80.
    if (sTrimmed.isEmpty() || sTrimmed.size() > 5)
        return false;
    // Digits only, so signs, inner spaces and hex are refused before toUInt.
    for (const QChar c : sTrimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const uint nValue = sTrimmed.toUInt();
    // "0" is refused here, and so is "70000".
    if (nValue < 1 || nValue > 65535)
        return false;
    rPort = static_cast<quint16>(nValue);
    return true;
}

} // namespace

CPortMaps::CPortMaps(const QString &sFileName) : m_sFileName(sFileName)
{
    QFile file(sFileName);
    // A folder counts as not opened.
    if (QFileInfo(sFileName).isDir() || !file.open(QIODevice::ReadOnly)) {
        fail(eMapNotOpened, file.errorString(), 0, 0);
        return;
    }
    QString sMessage;
    int nLine = 0;
    int nColumn = 0;
    // Malformed XML gives message, line and column, which fail turns into "file:line:column:
    // message".
    if (!m_document.setContent(&file, &sMessage, &nLine, &nColumn)) {
        fail(eMapParseError, sMessage, nLine, nColumn);
        return;
    }
    // Loaded is set before parse, which can still change it to a parse error through fail.
    m_eStatus = eMapLoaded;
    parse();
}

CPortMaps::~CPortMaps() = default;

void CPortMaps::fail(status eStatus, const QString &sWhat, int nLine, int nColumn)
{
    m_eStatus = eStatus;
    m_nErrorLine = nLine;
    m_nErrorColumn = nColumn;
    m_sError = nLine > 0 ? QStringLiteral("%1:%2:%3: %4").arg(m_sFileName).arg(nLine).arg(nColumn).arg(sWhat)
                         : QStringLiteral("%1: %2").arg(m_sFileName, sWhat);
    // Clearing both tables means a failed map answers every query with an empty result.
    m_applicationMap.clear();
    m_portMap.clear();
}

void CPortMaps::parse()
{
    const QDomNodeList applications = m_document.elementsByTagName(kApplication);
    for (int i = 0; i < applications.count(); ++i) {
        const QDomElement application = applications.at(i).toElement();
        // Ports of an application without a name are filed under "-".
        const QString sName = application.attribute(QStringLiteral("name"), QStringLiteral("-"));
        // Every child element is read as a port whatever its tag; only the protocol and value
        // attributes matter.
        for (QDomElement port = application.firstChildElement(); !port.isNull();
             port = port.nextSiblingElement()) {
            const QString sProtocol = port.attribute(QStringLiteral("protocol"));
            // Only exact upper-case TCP and UDP count; a port with "tcp" is skipped without error.
            if (sProtocol != QLatin1String("TCP") && sProtocol != QLatin1String("UDP"))
                continue;
            const QString sValue = port.attribute(QStringLiteral("value"));
            quint16 nPort = 0;
            if (!parsePort(sValue, nPort)) {
                // One bad value fails the whole file and also drops ports already read from
                // earlier applications.
                fail(eMapParseError,
                     QStringLiteral("application \"%1\": port \"%2\" is not a number from 1 to 65535")
                         .arg(sName, sValue),
                     port.lineNumber(), port.columnNumber());
                return;
            }
            const CPortDef portDef(nPort, sProtocol);
            // Nothing is de-duplicated: a repeated port or application name just appends again.
            m_applicationMap[sName].append(portDef);
            // TCP/80 from Web and then from Site gives ["Web", "Site"].
            m_portMap[portDef].append(sName);
        }
    }
}

QStringList CPortMaps::applicationsOf(const CPortDef &rPortDef) const
{
    return m_portMap.value(rPortDef);
}

QStringList CPortMaps::applications() const
{
    // QMap keys come back ascending by case-sensitive string order, so "Game" comes before "Web".
    return m_applicationMap.keys();
}

QList<CPortDef> CPortMaps::portsOf(const QString &sApplication) const
{
    return m_applicationMap.value(sApplication);
}

CPortDefExList CPortMaps::portDefsEx(const QString &sApplication, const QString &sHost) const
{
    CPortDefExList list;
    // Each copy gets the host, with the default-server flag off and the add flag on from the
    // constructor defaults.
    for (const CPortDef &rPortDef : portsOf(sApplication))
        list.append(CPortDefEx(rPortDef, sHost));
    return list;
}
