/*
 * Defines the shared value texts, the warning-only assertion and the path helpers used for element
 * IDs.
 */
#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"

#include <QStringList>
#include <QtGlobal>

const QString s_sUnknownValue = QStringLiteral("<unknown/>");
const QString s_sPathSeparator = QStringLiteral(".");
const QString s_sTrue = QStringLiteral("TRUE");
const QString s_sFalse = QStringLiteral("FALSE");

void TuvoDcAssertFailed(const char *pszCondition, const char *pszFile, int iLine)
{
    qWarning("ASSERT: \"%s\" in %s (%d)", pszCondition, pszFile, iLine);
}

QStringList TuvoDcSplitPath(const QString &rsPath)
{
    // Example: "Dc..Net." gives ["Dc", "Net"].
    return rsPath.split(s_sPathSeparator, Qt::SkipEmptyParts);
}

QString TuvoDcSafeElementID(const QString &rsName)
{
    QString sResult = rsName;
    // Example: "eth0.1" becomes "eth0_1", one path component instead of two.
    sResult.replace(s_sPathSeparator, QStringLiteral("_"));
    return sResult;
}

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"

// The module's two log objects: their named mutex exists while the module is loaded.
static CTuvoLogFile s_LogFile(TUVODC_LOGFILE_NAME);
static CTuvoLogFile s_LogFileDebug(TUVODC_LOGFILE_NAME);
