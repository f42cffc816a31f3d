/*
 * Implements CDomNode's path queries. selectNodes lowers the path, picks a start node from its
 * prefix, walks every step but the last through the first child element of that name
 * (firstChildNamed), parses the last step into a Step and lets collect gather the matching
 * elements, recursing when any depth is allowed. selectNode keeps only the first result.
 */
#include "app/portwiz/config/domnode.h"

#include <QDomElement>
#include <QStringList>

namespace {

// A parsed last step; the default name "*" matches any tag.
struct Step
{
    QString name = QStringLiteral("*");
    bool hasAttribute = false;
    QString attribute;
    QString value;
};

// "name='value'" or "name"; the value ends one character before the end (its
// closing quote).
void parseAttribute(const QString &sPart, Step &rStep)
{
    rStep.hasAttribute = true;
    const int nSep = sPart.indexOf(QLatin1String("='"));
    if (nSep < 0) {
        // Without a value, value stays empty, so matches accepts only elements whose attribute is
        // present and empty.
        rStep.attribute = sPart;
        return;
    }
    rStep.attribute = sPart.left(nSep);
    // "language='de'": nSep is 8 and the size 13, so nLength = 13 - 10 - 1 = 2 and the value is
    // "de".
    const int nLength = sPart.size() - (nSep + 2) - 1;
    rStep.value = nLength > 0 ? sPart.mid(nSep + 2, nLength) : QString();
}

bool parseLastStep(const QString &sStep, Step &rStep)
{
    if (sStep.startsWith(QLatin1Char('@'))) {
        parseAttribute(sStep.mid(1), rStep);
        return true;
    }
    const int nBracket = sStep.indexOf(QLatin1Char('['));
    if (nBracket >= 0) {
        rStep.name = sStep.left(nBracket);
        const int nAt = sStep.indexOf(QLatin1Char('@'), nBracket);
        const int nEnd = sStep.lastIndexOf(QLatin1Char(']'));
        if (nAt < 0 || nEnd < nAt)
            return false; // no attribute inside the brackets: matches nothing
        // "lang[@language='de']": nAt is 5 and nEnd 19, so "language='de'" goes to parseAttribute.
        parseAttribute(sStep.mid(nAt + 1, nEnd - nAt - 1), rStep);
        return true;
    }
    rStep.name = sStep;
    return true;
}

bool matches(const QDomElement &rElement, const Step &rStep)
{
    // The step came from a lowered path, so the tag is lowered to compare; attribute names and
    // values are compared as they stand, so upper-case ones in the file never match.
    if (rStep.name != QLatin1String("*") && rStep.name != rElement.tagName().toLower())
        return false;
    if (!rStep.hasAttribute)
        return true;
    return rElement.hasAttribute(rStep.attribute) && rElement.attribute(rStep.attribute) == rStep.value;
}

void collect(const QDomNode &rNode, const Step &rStep, bool bAnyDepth, QList<CDomNode> &rOut)
{
    for (QDomNode child = rNode.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (!child.isElement())
            continue;
        const QDomElement element = child.toElement();
        if (matches(element, rStep))
            rOut.append(CDomNode(child));
        // Matched elements are searched too, so a node comes before its descendants in the result.
        if (bAnyDepth && child.hasChildNodes())
            collect(child, rStep, bAnyDepth, rOut);
    }
}

QDomNode firstChildNamed(const QDomNode &rNode, const QString &sLowerName)
{
    for (QDomElement child = rNode.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName().toLower() == sLowerName)
            return child;
    }
    return QDomNode();
}

} // namespace

CDomNode::~CDomNode() = default;

const CDomNode &CDomNode::null()
{
    static const CDomNode s_null;
    return s_null;
}

QList<CDomNode> CDomNode::selectNodes(const QString &sPath) const
{
    QList<CDomNode> result;
    QString sRest = sPath.toLower();
    const QDomNode document = isDocument() ? static_cast<const QDomNode &>(*this) : QDomNode(ownerDocument());
    QDomNode start;
    bool bAnyDepth = true;
    if (sRest.startsWith(QLatin1String("./"))) {
        start = *this;
        sRest.remove(0, 2);
    } else if (sRest.startsWith(QLatin1String("../"))) {
        start = parentNode();
        sRest.remove(0, 3);
    } else if (sRest.startsWith(QLatin1String("//"))) {
        start = document;
        sRest.remove(0, 2);
    } else if (sRest.startsWith(QLatin1Char('/'))) {
        start = document;
        // Only the final collect is limited to direct children; the steps before it still walk
        // down one level each.
        bAnyDepth = false;
        sRest.remove(0, 1);
    } else {
        start = *this;
    }
    if (start.isNull())
        return result;

    // Empty parts are dropped, so "a//b" after the prefix walks as "a/b", and a path that is only
    // a prefix returns nothing.
    const QStringList steps = sRest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return result;
    for (int i = 0; i + 1 < steps.size(); ++i) {
        start = firstChildNamed(start, steps.at(i));
        if (start.isNull())
            return result;
    }
    Step last;
    if (!parseLastStep(steps.last(), last))
        return result;
    collect(start, last, bAnyDepth, result);
    return result;
}

CDomNode CDomNode::selectNode(const QString &sPath) const
{
    const QList<CDomNode> nodes = selectNodes(sPath);
    return nodes.isEmpty() ? CDomNode() : nodes.first();
}
