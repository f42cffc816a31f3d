/*
 * Turns a help request set on the display-context element into a local HTML page opened through
 * the shell. The constructor fixes the help folder from the language and application folder and
 * starts following the element. Each new value runs displayContextSlot, which first checks the
 * recorded browser version, then reads a topic or a context number from the XML. A context is
 * mapped to a topic through contexts.txt, and <folder>/<topic>.htm is opened. m_bOpened, set by
 * the first successful open, decides whether a request that tried nothing still shows the failure
 * message.
 */
#include "gui/help/tuvoguihelpimp.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

#include "gui/common/tuvoguidefs.h"
#include "ngui/tuvonguidataelement.h"
#include "ngui/tuvonguiitfc.h"
#include "platform/registry/registry_key.h"
#include "platform/shell/shell.h"

// Messages at info level and above are enabled by default for this category.
Q_LOGGING_CATEGORY(lcHelp, "kestrel.help", QtInfoMsg)

namespace {
const char *const s_pszBrowserKey = "SOFTWARE\\Microsoft\\Internet Explorer";
// A value that does not fit is not read as a version; browserVersion then gives 0, which the gate
// refuses.
constexpr DWORD s_uVersionBytes = 80;

// The first element of that name: whether there is one, and its text.
bool firstText(const QDomDocument &rDocument, const QString &rsName, QString &rsText)
{
    // elementsByTagName searches the whole document at any depth, so the element need not sit
    // directly under <help>; an element that is present but empty gives true with empty text.
    const QDomNodeList nodes = rDocument.elementsByTagName(rsName);
    if (nodes.isEmpty())
        return false;
    rsText = nodes.at(0).toElement().text();
    return true;
}
} // namespace

CTuvoGuiHelpImp::CTuvoGuiHelpImp(const QString &rsId, CTuvoNguiItfc *pNgui)
    : QObject(nullptr), CTuvoWidget(rsId, pNgui)
{
    // Without an Ngui or without the element, the widget follows nothing and never receives
    // requests.
    if (pNgui)
        m_pDisplayContext = pNgui->findDataElement(TuvoGui::s_sGuiHelpDisplayContext);
    if (m_pDisplayContext)
        followNguiValue(m_pDisplayContext, this, SLOT(displayContextSlot(QString)));
    const QString sLanguage = readNguiValue(TuvoGui::s_sNguiLanguage, pNgui);
    // The language names a folder: only a plain name may.
    if (sLanguage != TuvoGui::s_sUnknownValue && isTopicName(sLanguage)) {
        // An unknown or empty application folder falls back to the running program's folder; for
        // example, language "en" with folder /opt/k gives /opt/k/help/KRHelp_en. Otherwise
        // m_sHelpFile stays empty and every open fails.
        const QString sApplication = readNguiValue(TuvoGui::s_sNguiDirApplication, pNgui);
        const QString sFolder = sApplication != TuvoGui::s_sUnknownValue && !sApplication.isEmpty()
                                    ? sApplication
                                    : QCoreApplication::applicationDirPath();
        m_sHelpFile = QDir(sFolder).filePath(QStringLiteral("help/KRHelp_") + sLanguage);
    }
}

CTuvoGuiHelpImp::~CTuvoGuiHelpImp()
{
    // Stops following the element; the module test sees the outside reference drop to 0 once the
    // widget is gone.
    releaseNguiValue(this, m_pDisplayContext);
}

bool CTuvoGuiHelpImp::isTopicName(const QString &rsTopic)
{
    // Anchored at both ends and requiring at least one character, so an empty name, "a/b" or
    // "../x" never match.
    static const QRegularExpression s_Topic(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return s_Topic.match(rsTopic).hasMatch();
}

int CTuvoGuiHelpImp::parseBrowserVersion(const QString &rsVersion)
{
    QString sMajor = rsVersion;
    const int iDot = rsVersion.indexOf(QLatin1Char('.'));
    // A dot at index 0 is not taken as the end of the number, so ".5" keeps its whole text, fails
    // toInt and gives 0; "6.0.2800.1106" gives "6".
    if (iDot > 0)
        sMajor = rsVersion.left(iDot);
    bool bOk = false;
    const int iVersion = sMajor.trimmed().toInt(&bOk, 10);
    return bOk ? iVersion : 0;
}

int CTuvoGuiHelpImp::browserVersion()
{
    // -1 (no key or no value) lets the gate pass; 0 (unreadable value) is refused like any version
    // below 5.
    registry::KeyHolder key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, s_pszBrowserKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return -1;
    std::string sValue;
    const LONG lResult = registry::readString(key.get(), "Version", s_uVersionBytes, &sValue);
    if (lResult == ERROR_FILE_NOT_FOUND)
        return -1;
    // Present but unreadable (too long, another type): no version to trust.
    if (lResult != ERROR_SUCCESS)
        return 0;
    return parseBrowserVersion(QString::fromStdString(sValue));
}

QString CTuvoGuiHelpImp::topicOfContext(int iContext) const
{
    QFile map(QDir(m_sHelpFile).filePath(QStringLiteral("contexts.txt")));
    // The empty-folder check runs before open, so a contexts.txt relative to the working folder is
    // never read.
    if (m_sHelpFile.isEmpty() || !map.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&map);
    QString sLine;
    while (stream.readLineInto(&sLine)) {
        // A line counts only if it is exactly two space-separated words with a base-10 first word;
        // the first match wins. No match gives an empty topic, which openTopic refuses.
        const QStringList parts = sLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool bOk = false;
        if (parts.size() == 2 && parts.at(0).toInt(&bOk, 10) == iContext && bOk)
            return parts.at(1);
    }
    return QString();
}

bool CTuvoGuiHelpImp::openTopic(const QString &rsTopic)
{
    if (m_sHelpFile.isEmpty() || !isTopicName(rsTopic))
        return false;
    // isFile rules out both a missing page and a folder of that name; the shell is asked only
    // after this check.
    const QString sPage = QDir(m_sHelpFile).filePath(rsTopic + QStringLiteral(".htm"));
    if (!QFileInfo(sPage).isFile())
        return false;
    if (!shellOpenUrl(QUrl::fromLocalFile(sPage).toString()))
        return false;
    m_bOpened = true;
    return true;
}

void CTuvoGuiHelpImp::displayContextSlot(const QString &rsRequest)
{
    QDomDocument document;
    const bool bParsed = document.setContent(rsRequest);

    // The gate runs before the request is read, so a refused browser shows only its own message,
    // even for text that is not XML.
    const int iVersion = browserVersion();
    if (iVersion >= 0 && iVersion <= 4) {
        m_pNgui->showMessage(tr("The online help system for Tuvo Assistant requires Internet Explorer version 5 or "
                                "higher.  Please upgrade your browser to use this feature."));
        return;
    }

    bool bTried = false;
    bool bOpened = false;
    QString sTopic;
    QString sContext;
    // A non-empty topic wins over any context; an empty or absent topic falls through to the
    // context.
    if (bParsed && firstText(document, QStringLiteral("topic"), sTopic) && !sTopic.isEmpty()) {
        if (isTopicName(sTopic)) {
            bTried = true;
            bOpened = openTopic(sTopic);
        } else {
            // A refused name is only logged and counts as not tried.
            qCWarning(lcHelp) << "help topic refused:" << sTopic;
        }
    } else if (bParsed && firstText(document, QStringLiteral("context"), sContext)) {
        bool bNumber = false;
        const int iContext = sContext.toInt(&bNumber, 10);
        // A context that is not a number counts as not tried.
        if (bNumber) {
            bTried = true;
            bOpened = openTopic(topicOfContext(iContext));
        }
    }
    // A failed open is always reported; a request that opened nothing only
    // while no page has been opened yet.
    if ((bTried && !bOpened) || (!bTried && !m_bOpened))
        m_pNgui->showMessage(tr("Unable to load Help pages: ") + m_sHelpFile);
}
