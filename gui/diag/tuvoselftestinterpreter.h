#pragma once
// CTuvoSelftestInterpreter: runs the script of one self-test.
//
// A script is a list of statements "target: expression". Targets are
// variables or "%{path}", which writes a data-collector element; expressions
// read elements ("%{path}"), variables ("${name}"), literals and the
// operators ==, !=, && and ||. The test passes when the variable ret ends as
// "TRUE".
//
// The definition file is trusted code (it is read only from the program's
// plugin folder): its writes reach any element, so each one is logged by
// name. A reference nested deeper than s_iMaxNesting fails its statement,
// which bounds the recursion a definition can ask for. A statement that
// cannot be parsed or evaluated is skipped.
#include <QHash>
#include <QString>
#include <QStringList>

class CTuvoDcMTProxy;

class CTuvoSelftestInterpreter
{
public:
    static constexpr int s_iMaxNesting = 32;

    // The client may be null: reads then give "<unknown/>", writes go nowhere.
    explicit CTuvoSelftestInterpreter(CTuvoDcMTProxy *pClient);

    bool evaluate(const QString &rsSerial, const QString &rsType, const QStringList &rlsAssignments);

    // The variables of the last evaluation.
    const QHash<QString, QString> &variables() const { return m_Variables; }

    // x.y.#.z -> x.z: each "#" takes the component before it away; a leading
    // "#" is just dropped.
    static QString resolvePath(const QString &rsPath);

private:
    void runStatement(const QString &rsStatement);
    bool evaluateExpression(const QString &rsExpression, int iDepth, QString &rsValue);
    bool evaluateWhole(const QString &rsExpression, int iDepth, QString &rsValue);
    bool evaluateInner(const QString &rsInner, int iDepth, QString &rsValue);
    QString readElement(const QString &rsPath);

    CTuvoDcMTProxy *m_pClient;
    QHash<QString, QString> m_Variables;
    bool m_bTooDeep = false; // set by a reference nested too deep; fails the statement
};
