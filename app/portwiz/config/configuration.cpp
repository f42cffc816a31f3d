/*
 * Reads the configuration XML into a DOM and answers value lookups from it. locate picks the file
 * from three candidate paths and hands it to load, which clears all earlier state, parses the file
 * and keeps its "configuration" element (any letter case) as the root that findChild, contextNode
 * and resource start from. loadLocalization then chooses where tr("key") values are translated: a
 * matching element in the file's localization element, or else a QTranslator file. resource finds
 * a node by path and passes its text through localize, which uses whichever source was chosen.
 */
#include "app/portwiz/config/configuration.h"

#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

CConfiguration::CConfiguration() = default;
CConfiguration::~CConfiguration() = default;

bool CConfiguration::locate(const QString &sPath, const QString &sResourceDir, const QString &sLanguage)
{
    const QFileInfo program(sPath);
    // Drops the last extension only: "portwiz.exe" gives "portwiz", "a.b.c" gives "a.b", and a
    // name without a dot stays whole.
    const QString sBase = program.fileName().contains(QLatin1Char('.'))
                              ? program.fileName().left(program.fileName().lastIndexOf(QLatin1Char('.')))
                              : program.fileName();
    const QString sFolder = program.path();
    // Kept for loadLocalization, which looks for the translation file in this folder.
    m_sDirectory = sResourceDir;

    const QString candidates[] = {
        sResourceDir + QLatin1Char('/') + sBase + QStringLiteral(".config"),
        sFolder + QLatin1Char('/') + sBase + QStringLiteral(".config"),
        sFolder + QLatin1Char('/') + sBase + QStringLiteral(".xml"),
    };
    // Defaults to the last candidate, so when none exists load reports eNoFile under that name.
    QString sChosen = candidates[2];
    for (const QString &sCandidate : candidates) {
        if (QFileInfo::exists(sCandidate)) {
            sChosen = sCandidate;
            break;
        }
    }
    return load(sChosen, sLanguage);
}

bool CConfiguration::load(const QString &sFileName, const QString &sLanguage)
{
    // Everything is reset first, so after any failure m_root is null and resource returns its
    // default instead of values from an earlier file.
    m_nState = eNotLoaded;
    m_sLanguage = sLanguage;
    m_sFileName = sFileName;
    m_root = CDomNode();
    m_localizationNode = CDomNode();
    m_document = QDomDocument();
    m_sErrorMessage = QStringLiteral("?");
    m_nErrorLine = 0;
    m_nErrorColumn = 0;

    const QFileInfo info(sFileName);
    if (!info.exists()) {
        m_nState = eNoFile;
        // A missing file is not an error: the configuration is empty and each lookup through
        // resource gives its default.
        return true;
    }
    QFile file(sFileName);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        m_sErrorMessage = info.isDir() ? QStringLiteral("is a folder") : file.errorString();
        m_nState = eNotOpened;
        return false;
    }
    QDomDocument document;
    if (!document.setContent(&file, &m_sErrorMessage, &m_nErrorLine, &m_nErrorColumn)) {
        file.close();
        m_nState = eParseError;
        return false;
    }
    file.close();
    m_document = document;
    // findChild ignores case, so a root named "Configuration" is accepted.
    m_root = findChild(CDomNode(m_document), QStringLiteral("configuration"));
    if (m_root.isNull()) {
        m_sErrorMessage = QStringLiteral("no \"configuration\" element");
        m_nState = eNoRoot;
        return false;
    }
    m_nState = eLoaded;
    return true;
}

QString CConfiguration::errorText() const
{
    switch (m_nState) {
    case eParseError:
        return QStringLiteral("%1:%2:%3: %4").arg(m_sFileName).arg(m_nErrorLine).arg(m_nErrorColumn).arg(m_sErrorMessage);
    case eNotOpened:
    case eNoRoot:
        return QStringLiteral("%1: %2").arg(m_sFileName, m_sErrorMessage);
    default:
        return QString();
    }
}

void CConfiguration::loadLocalization(const QString &sLanguage)
{
    m_sLanguage = sLanguage;
    m_pTranslator.reset();
    m_localizationNode = CDomNode();
    if (sLanguage.isEmpty())
        return;

    const CDomNode localization = findChild(CDomNode(), QStringLiteral("localization"));
    if (!localization.isNull()) {
        // selectNodes lowers the whole path, value included, so "DE" looks for language="de" and
        // an element written with "DE" never matches; "./" searches every depth, so a lang nested
        // one level deeper is found too, the first in document order winning.
        const QList<CDomNode> found =
            localization.selectNodes(QStringLiteral("./@language='") + sLanguage + QLatin1Char('\''));
        if (!found.isEmpty())
            m_localizationNode = found.first();
    }
    if (!m_localizationNode.isNull()) {
        m_nLocalizationState = 1;
        return;
    }
    auto pTranslator = std::make_unique<QTranslator>();
    // The name is the configuration file's name, an underscore and the language, e.g.
    // "portwiz.config_nl", looked up in the resource folder; QTranslator tries it with the .qm
    // suffix.
    if (pTranslator->load(QFileInfo(m_sFileName).fileName() + QLatin1Char('_') + sLanguage, m_sDirectory)) {
        m_pTranslator = std::move(pTranslator);
        m_nLocalizationState = 1;
    } else {
        m_nLocalizationState = 2;
    }
}

CDomNode CConfiguration::findChild(const CDomNode &rParent, const QString &sName) const
{
    const QDomNode parent = rParent.isNull() ? static_cast<const QDomNode &>(m_root) : rParent;
    const QString sLower = sName.toLower();
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName().toLower() == sLower)
            return CDomNode(child);
    }
    return CDomNode();
}

CDomNode CConfiguration::contextNode(const CDomNode &rNode) const
{
    return rNode.isNull() ? m_root : rNode;
}

QString CConfiguration::resource(const QString &sPath, const QString &sDefault, const CDomNode &rContext) const
{
    const CDomNode node = contextNode(rContext).selectNode(sPath);
    if (node.isElement())
        return localize(node.toElement().text());
    return sDefault;
}

QString CConfiguration::localize(const QString &sText) const
{
    if (!sText.startsWith(QLatin1String("tr(")))
        return sText;
    // tr("key"): the key without the first four and the last two characters.
    const QString sKey = sText.size() > 6 ? sText.mid(4, sText.size() - 6) : QString();

    if (!m_localizationNode.isNull()) {
        for (QDomNode child = m_localizationNode.firstChild(); !child.isNull(); child = child.nextSibling()) {
            // The scan stops at the first child that is not an element, such as a comment, so
            // messages after it are never seen.
            if (!child.isElement())
                break;
            if (child.toElement().tagName() != QLatin1String("message"))
                continue;
            const QDomNode source = child.firstChild();
            const QDomNode translation = source.nextSibling();
            if (translation.isElement() && source.toElement().text() == sKey
                && translation.toElement().attribute(QStringLiteral("type")) != QLatin1String("unfinished"))
                return translation.toElement().text();
        }
        return sKey;
    }
    if (m_pTranslator) {
        const QString sTranslated = m_pTranslator->translate("configuration", sKey.toUtf8().constData(), nullptr);
        if (!sTranslated.isEmpty())
            return sTranslated;
    }
    return sKey;
}
