/*
 * Builds the report text from its sections. buildReport writes each optional section unless it
 * equals "<unknown/>". User info and self-test results go through fragment, and the Dc answer
 * through transformDcAnswer. That function streams the answer with QXmlStreamReader and writes it
 * back element by element, keeping a stack of open elements. The stack finds the end of the
 * response element and the DataValue of the definition tree. All emitted text passes through
 * appendText, so escaping and the dropping of invalid characters happen in one place.
 */
#include "gui/guimanager/tuvologreport.h"

#include <QDomDocument>
#include <QXmlStreamReader>

#include <vector>

namespace TuvoLogReport {

namespace {

// The marker must match exactly; any other spelling is written as a section.
const QString s_sUnknown = QStringLiteral("<unknown/>");

// The Char ranges of XML 1.0: tab, LF, CR and the listed ranges; other C0 controls, U+FFFE and
// U+FFFF fall outside.
bool isXmlChar(uint uCode)
{
    return uCode == 0x9 || uCode == 0xA || uCode == 0xD || (uCode >= 0x20 && uCode <= 0xD7FF) ||
           (uCode >= 0xE000 && uCode <= 0xFFFD) || (uCode >= 0x10000 && uCode <= 0x10FFFF);
}

// Appends the text, escaped or not, leaving out what XML cannot carry
// (control characters, lone surrogates, U+FFFE and U+FFFF).
void appendText(QString &rsOut, const QString &rsText, bool bEscape)
{
    const int iSize = rsText.size();
    for (int i = 0; i < iSize; ++i) {
        const QChar c = rsText.at(i);
        // A valid surrogate pair is copied whole; every code point above U+FFFF is allowed, so no
        // range check is needed.
        if (c.isHighSurrogate() && i + 1 < iSize && rsText.at(i + 1).isLowSurrogate()) {
            rsOut += c;
            rsOut += rsText.at(++i);
            continue;
        }
        // Example: "a\x01b" becomes "ab", and a lone high surrogate is dropped.
        if (c.isSurrogate() || !isXmlChar(c.unicode()))
            continue;
        if (!bEscape) {
            rsOut += c;
            continue;
        }
        // The apostrophe is left as is, since output goes only into element content and
        // double-quoted attributes.
        switch (c.unicode()) {
        case '&': rsOut += QLatin1String("&amp;"); break;
        case '<': rsOut += QLatin1String("&lt;"); break;
        case '>': rsOut += QLatin1String("&gt;"); break;
        case '"': rsOut += QLatin1String("&quot;"); break;
        default: rsOut += c;
        }
    }
}

QString withoutInvalidChars(const QString &rsText)
{
    QString sOut;
    sOut.reserve(rsText.size());
    appendText(sOut, rsText, false);
    return sOut;
}

// One element the reader is inside: its name and, for a DataNode or a
// Parameter, the identifier read so far.
struct Open
{
    QString sName;
    QString sId;
};

// Whether the open elements end in the Parameter "Tree" of AAA.Definition.
bool atDefinitionTree(const std::vector<Open> &rOpen)
{
    // Only DataNode and Parameter count, so wrapper elements between them do not break the match;
    // DataNode "AAA" > DataNode "Definition" > Parameter "Tree" matches.
    std::vector<const Open *> ids;
    for (const Open &rElement : rOpen)
        if (rElement.sName == QLatin1String("DataNode") || rElement.sName == QLatin1String("Parameter"))
            ids.push_back(&rElement);
    const size_t n = ids.size();
    // The ids come from DataElementID text, so the match holds only when that child precedes the
    // DataValue in the stream.
    return n >= 3 && ids[n - 1]->sName == QLatin1String("Parameter") && ids[n - 1]->sId == QLatin1String("Tree") &&
           ids[n - 2]->sId == QLatin1String("Definition") && ids[n - 3]->sId == QLatin1String("AAA");
}

// A fragment of our own modules' XML (user information, self-test results)
// goes in as markup only when it is well-formed; else it stays text.
QString fragment(const QString &rsFragment)
{
    // The <f> wrapper lets several top-level elements or bare text parse as one document:
    // "<a/><b/>" passes as markup, "<a>" becomes "&lt;a&gt;".
    QXmlStreamReader reader(QStringLiteral("<f>") + rsFragment + QStringLiteral("</f>"));
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? xmlText(rsFragment) : rsFragment;
}

QString elementText(const QDomDocument &rDocument, const QString &rsName)
{
    const QDomNodeList nodes = rDocument.elementsByTagName(rsName);
    // A missing element contributes nothing, so a definition without an author yields the version
    // and a line feed.
    if (nodes.isEmpty())
        return QString();
    // Only the first match's text is kept, escaped; markup inside it is lost.
    return QLatin1Char('<') + rsName + QLatin1Char('>') + xmlText(nodes.at(0).toElement().text()) + QStringLiteral("</") +
           rsName + QLatin1Char('>');
}

} // namespace

QString xmlText(const QString &rsText)
{
    QString sOut;
    // An eighth more room for the growth from entities.
    sOut.reserve(rsText.size() + rsText.size() / 8);
    appendText(sOut, rsText, true);
    return sOut;
}

QString reduceSelftestDefinition(const QString &rsDefinition)
{
    QDomDocument document;
    // A definition that does not parse, or has another root, is returned unchanged for the caller
    // to escape.
    if (!document.setContent(rsDefinition) || document.documentElement().tagName() != QLatin1String("selftest"))
        return rsDefinition;
    return elementText(document, QStringLiteral("selftestVersion")) +
           elementText(document, QStringLiteral("selftestAuthor")) + QLatin1Char('\n');
}

QString transformDcAnswer(const QString &rsAnswer)
{
    // Invalid characters go before parsing so they do not make the reader fail.
    QXmlStreamReader reader(withoutInvalidChars(rsAnswer));
    QString sOut;
    sOut.reserve(rsAnswer.size() + rsAnswer.size() / 8);
    std::vector<Open> open;
    bool bResponseOpened = false;
    bool bResponseClosed = false;
    // The index of the response element in the open stack, so its own end tag can be recognised
    // and left out.
    int iResponseDepth = -1;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString sName = reader.qualifiedName().toString();
            // The first element must be the response; anything else sends the whole answer out as
            // escaped text.
            if (!bResponseOpened && open.empty() && sName != QLatin1String("GetDataElementResponse"))
                return xmlText(rsAnswer); // no tree: "<unknown/>" or a fault stays text
            if (!bResponseOpened && sName == QLatin1String("GetDataElementResponse")) {
                bResponseOpened = true;
                iResponseDepth = int(open.size());
                open.push_back({sName, QString()});
                break;
            }
            if (sName == QLatin1String("DataNode") || sName == QLatin1String("Parameter"))
                sOut += QLatin1Char('\n');
            sOut += QLatin1Char('<') + sName;
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &rAttribute : attributes)
                sOut += QLatin1Char(' ') + rAttribute.qualifiedName().toString() + QStringLiteral("=\"") +
                        xmlText(rAttribute.value().toString()) + QLatin1Char('"');
            sOut += QLatin1Char('>');
            // readElementText with IncludeChildElements consumes up to the element's end, so no
            // EndElement arrives for it, it is not pushed, and its end tag is written here.
            const bool bId = sName == QLatin1String("DataElementID");
            const bool bDefinition = sName == QLatin1String("DataValue") && atDefinitionTree(open);
            if (bId || bDefinition) {
                const QString sText = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                // An id names the element enclosing it, the top of the stack, which is how
                // atDefinitionTree sees "AAA", "Definition" and "Tree".
                if (bId && !open.empty())
                    open.back().sId = sText;
                // The reduced definition is escaped, so its elements appear as text in the report.
                sOut += xmlText(bDefinition ? reduceSelftestDefinition(sText) : sText);
                sOut += QStringLiteral("</") + sName + QLatin1Char('>');
                break;
            }
            open.push_back({sName, QString()});
            break;
        }
        case QXmlStreamReader::EndElement:
            if (open.empty())
                break;
            // The response's end tag is dropped to match its dropped start.
            if (!bResponseClosed && int(open.size()) - 1 == iResponseDepth) {
                bResponseClosed = true;
            } else {
                sOut += QStringLiteral("</") + open.back().sName + QLatin1Char('>');
            }
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            appendText(sOut, reader.text().toString(), true);
            break;
        default:
            break; // declarations, processing instructions, comments and DTDs stay out
        }
    }
    // A truncated or malformed answer discards the partial output and becomes one escaped text.
    if (reader.hasError())
        return xmlText(rsAnswer);
    return sOut;
}

QString buildReport(const Sections &rSections)
{
    QString sReport;
    sReport.reserve(rSections.sDcAnswer.size() + rSections.sDcAnswer.size() / 8 + rSections.sSelftestResult.size() +
                    rSections.sUserInfo.size() + 512);
    sReport += QStringLiteral("<?xml version = \"1.0\" encoding = \"UTF-8\"?>\n");
    if (rSections.bStylesheet)
        sReport += QStringLiteral("<?xml-stylesheet href = 'tuvo_log.xsl' type = 'text/xsl'?>\n");
    sReport += QStringLiteral("<TUVO_LOG>");
    if (rSections.sActiveDevice != s_sUnknown)
        sReport += QStringLiteral("<TUVO_ACTIVE_DEVICE><device>") + xmlText(rSections.sActiveDevice) +
                   QStringLiteral("</device></TUVO_ACTIVE_DEVICE>\n");
    if (rSections.sUserInfo != s_sUnknown)
        sReport += QStringLiteral("<TUVO_PERSONAL>") + fragment(rSections.sUserInfo) + QStringLiteral("</TUVO_PERSONAL>\n");
    if (rSections.sSelftestResult != s_sUnknown)
        sReport += QStringLiteral("<TUVO_TEST_RESULTS>") + fragment(rSections.sSelftestResult) +
                   QStringLiteral("</TUVO_TEST_RESULTS>\n");
    // TUVO_DC_TREE is written in every report, unlike the optional sections.
    sReport += QStringLiteral("<TUVO_DC_TREE>") + transformDcAnswer(rSections.sDcAnswer) +
               QStringLiteral("</TUVO_DC_TREE>\n");
    sReport += QStringLiteral("</TUVO_LOG>");
    return sReport;
}

QString stylesheetPath(const QString &rsReportFile)
{
    // Only '/' counts as a separator: "/tmp/r/log.xml" gives "/tmp/r/tuvo_log.xsl", and "log.xml"
    // gives "tuvo_log.xsl".
    const int iSlash = rsReportFile.lastIndexOf(QLatin1Char('/'));
    if (iSlash < 0)
        return QStringLiteral("tuvo_log.xsl");
    return rsReportFile.left(iSlash) + QStringLiteral("/tuvo_log.xsl");
}

} // namespace TuvoLogReport
