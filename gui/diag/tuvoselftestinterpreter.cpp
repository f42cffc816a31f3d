/*
 * Runs self-test scripts. evaluate() seeds ret as FALSE along with snr and dev, runs each
 * statement through runStatement(), and passes when ret ends as TRUE. An expression is first split
 * at an operator and both halves are evaluated. Otherwise it is scanned for references, each
 * handed to evaluateWhole(), which reads an element, looks up a variable or takes a literal.
 * Nested braces pass through evaluateInner(), which counts depth and sets m_bTooDeep; that flag is
 * reset for each statement and, once set, fails every caller up the chain.
 */
#include "gui/diag/tuvoselftestinterpreter.h"

#include <QLoggingCategory>

#include "TuvoDc/TuvoDcMTProxy/tuvodcmtproxy.h"
#include "gui/common/tuvoguidefs.h"
#include "gui/common/tuvoguiplugin.h"

Q_LOGGING_CATEGORY(lcSelftest, "kestrel.diag.selftest", QtInfoMsg)

namespace {
const QString s_sRet = QStringLiteral("ret");

// The index of the "}" matching the brace opened before iFrom, or -1.
int matchingBrace(const QString &rsText, int iFrom)
{
    // iFrom is just past the opening brace, so the count starts at one: for "${a}" scanned from
    // index 2, the "}" at index 3 is returned.
    int iOpen = 1;
    for (int i = iFrom; i < rsText.size(); ++i) {
        if (rsText.at(i) == QLatin1Char('{'))
            ++iOpen;
        else if (rsText.at(i) == QLatin1Char('}') && --iOpen == 0)
            return i;
    }
    return -1;
}
} // namespace

CTuvoSelftestInterpreter::CTuvoSelftestInterpreter(CTuvoDcMTProxy *pClient)
    : m_pClient(pClient)
{
}

bool CTuvoSelftestInterpreter::evaluate(const QString &rsSerial, const QString &rsType,
                                        const QStringList &rlsAssignments)
{
    m_Variables.clear();
    m_Variables.insert(s_sRet, TuvoGui::s_sFalse);
    m_Variables.insert(QStringLiteral("snr"), rsSerial);
    m_Variables.insert(QStringLiteral("dev"), rsType);
    for (const QString &rsStatement : rlsAssignments)
        runStatement(rsStatement);
    return m_Variables.value(s_sRet) == TuvoGui::s_sTrue;
}

QString CTuvoSelftestInterpreter::resolvePath(const QString &rsPath)
{
    QStringList parts = rsPath.split(QLatin1Char('.'));
    // Repeats until no "#" is left, so "a.b.#.#.c" first becomes a.#.c and then c.
    for (int i = parts.indexOf(QStringLiteral("#")); i >= 0; i = parts.indexOf(QStringLiteral("#"))) {
        parts.removeAt(i);
        if (i > 0)
            parts.removeAt(i - 1);
    }
    return parts.join(QLatin1Char('.'));
}

void CTuvoSelftestInterpreter::runStatement(const QString &rsStatement)
{
    const QString sTrimmed = rsStatement.trimmed();
    if (sTrimmed.startsWith(QLatin1Char('#')))
        return;
    // The first colon splits the statement, so the expression may contain colons but the target
    // may not.
    const int iColon = rsStatement.indexOf(QLatin1Char(':'));
    if (iColon < 0)
        return;
    const QString sTarget = rsStatement.left(iColon).trimmed();
    const QString sExpression = rsStatement.mid(iColon + 1).trimmed();
    m_bTooDeep = false;
    QString sValue;
    if (!evaluateExpression(sExpression, 0, sValue) || m_bTooDeep)
        return;
    // A "%{...}" target is itself evaluated as an expression to get the path, so a variable can
    // choose which element is written.
    if (sTarget.startsWith(QLatin1String("%{")) && sTarget.endsWith(QLatin1Char('}')) && sTarget.size() >= 3) {
        QString sPath;
        if (!evaluateInner(sTarget.mid(2, sTarget.size() - 3), 0, sPath) || m_bTooDeep)
            return;
        sPath = resolvePath(sPath);
        qCInfo(lcSelftest) << "self-test writes" << sPath;
        if (m_pClient)
            m_pClient->setDataElement(sPath, sValue);
        return;
    }
    // Any other target, trimmed, creates or replaces a variable; a failed expression leaves the
    // variable unchanged.
    m_Variables.insert(sTarget, sValue);
}

bool CTuvoSelftestInterpreter::evaluateInner(const QString &rsInner, int iDepth, QString &rsValue)
{
    if (iDepth + 1 > s_iMaxNesting) {
        m_bTooDeep = true;
        return false;
    }
    return evaluateExpression(rsInner, iDepth + 1, rsValue);
}

bool CTuvoSelftestInterpreter::evaluateExpression(const QString &rsExpression, int iDepth, QString &rsValue)
{
    // The loosest operator found splits at its first occurrence.
    static const QString s_Operators[] = {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("&&"),
                                          QStringLiteral("||")};
    int iSplit = -1;
    int iOperator = -1;
    // The last operator found in this order wins. In "${a} == x && ${b}" the && splits first, and
    // its left side "${a} == x" then splits again at ==.
    for (int i = 0; i < 4; ++i) {
        const int iAt = rsExpression.indexOf(s_Operators[i]);
        if (iAt >= 0) {
            iSplit = iAt;
            iOperator = i;
        }
    }
    if (iOperator >= 0) {
        QString sLeft;
        QString sRight;
        // A side that fails counts as empty text, so == still compares. && and || treat only TRUE
        // as true.
        if (!evaluateExpression(rsExpression.left(iSplit).trimmed(), iDepth, sLeft))
            sLeft.clear();
        if (!evaluateExpression(rsExpression.mid(iSplit + 2).trimmed(), iDepth, sRight))
            sRight.clear();
        bool bResult = false;
        switch (iOperator) {
        case 0:
            bResult = sLeft == sRight;
            break;
        case 1:
            bResult = sLeft != sRight;
            break;
        case 2:
            bResult = sLeft == TuvoGui::s_sTrue && sRight == TuvoGui::s_sTrue;
            break;
        default:
            bResult = sLeft == TuvoGui::s_sTrue || sRight == TuvoGui::s_sTrue;
            break;
        }
        rsValue = bResult ? TuvoGui::s_sTrue : TuvoGui::s_sFalse;
        return true;
    }

    // References inside text: the text before is kept as it stands, each
    // reference adds its value, the rest is evaluated the same way. Done as a
    // loop, so a long line of references costs no stack.
    QString sResult;
    QString sRest = rsExpression;
    bool bInText = false; // a part failing inside text adds nothing
    for (;;) {
        const int iVar = sRest.indexOf(QLatin1String("${"));
        if (iVar < 0)
            break;
        const int iRead = sRest.indexOf(QLatin1String("%{"));
        // The scan runs while a "${" remains and takes whichever of "%{" or "${" opens first.
        const int iStart = (iRead >= 0 && iRead < iVar) ? iRead : iVar;
        const int iEnd = matchingBrace(sRest, iStart + 2);
        // An unclosed brace fails a plain expression, but it only ends text that already had a
        // reference, keeping what was built so far.
        if (iEnd < 0) {
            if (!bInText)
                return false;
            sRest.clear();
            break;
        }
        // A reference that makes up the whole rest leaves the loop and is evaluated below; with
        // nothing before it, its failure fails the expression.
        if (iStart == 0 && iEnd == sRest.size() - 1)
            break; // the reference is the whole rest
        QString sValue;
        sResult += sRest.left(iStart);
        if (evaluateWhole(sRest.mid(iStart, iEnd - iStart + 1), iDepth, sValue))
            sResult += sValue;
        if (m_bTooDeep)
            return false;
        sRest = sRest.mid(iEnd + 1);
        bInText = true;
    }
    // Trace "a${x}b" with x = 1: the loop adds "a" and then "1", the rest "b" is a literal, and
    // the result is "a1b".
    if (!bInText)
        return evaluateWhole(sRest, iDepth, rsValue);
    QString sValue;
    if (!sRest.isEmpty() && evaluateWhole(sRest, iDepth, sValue))
        sResult += sValue;
    if (m_bTooDeep)
        return false;
    rsValue = sResult;
    return true;
}

bool CTuvoSelftestInterpreter::evaluateWhole(const QString &rsExpression, int iDepth, QString &rsValue)
{
    // Strips the two-character opener and the closing brace: "%{x.y}" gives x.y.
    const QString sInner = rsExpression.size() >= 3 ? rsExpression.mid(2, rsExpression.size() - 3) : QString();
    if (rsExpression.startsWith(QLatin1Char('%'))) {
        QString sPath;
        // A path that fails to evaluate still reads, with an empty path.
        if (!evaluateInner(sInner, iDepth, sPath))
            sPath.clear();
        if (m_bTooDeep)
            return false;
        rsValue = readElement(resolvePath(sPath));
        return true;
    }
    if (rsExpression.startsWith(QLatin1Char('$'))) {
        QString sName;
        if (!evaluateInner(sInner, iDepth, sName))
            return false;
        auto it = m_Variables.constFind(sName);
        // An unknown variable fails the reference; inside text it then adds nothing.
        if (it == m_Variables.constEnd())
            return false;
        rsValue = it.value();
        return true;
    }
    if (rsExpression.startsWith(QLatin1Char('"'))) {
        const int iLast = rsExpression.lastIndexOf(QLatin1Char('"'));
        // Takes the text between the first and last quote; a lone quote gives empty text.
        rsValue = iLast > 0 ? rsExpression.mid(1, iLast - 1) : QString();
        return true;
    }
    rsValue = rsExpression.trimmed();
    return true;
}

QString CTuvoSelftestInterpreter::readElement(const QString &rsPath)
{
    if (!m_pClient)
        return TuvoGui::s_sUnknownValue;
    // Reads through the client and passes the path's last component together with the raw answer
    // to getResponseValue().
    return getResponseValue(lastNameComponent(rsPath), m_pClient->getDataElement(rsPath));
}
