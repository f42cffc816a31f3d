/*
 * Table-driven checks of CTuvoSelftestInterpreter, which evaluates self-test assignment lines
 * against a FakeDcProxy that answers three collector paths and returns a Fault for anything else.
 * Each ScriptCase gives a script, whether evaluate should return true, and optionally one variable
 * with its expected value. Together the cases fix the rules: ret decides the result and reads
 * FALSE when never set, %{path} reads the collector, ${name} reads a variable, with snr and dev
 * taken from evaluate's first two arguments, and a failing statement leaves earlier values
 * untouched. Separate tests cover long flat reference lines, # path components, braced write
 * targets and a fresh table per evaluate.
 */
#include <gtest/gtest.h>

#include <QHash>

#include "gui/common/tests/fake_ngui.h"
#include "gui/diag/tuvoselftestinterpreter.h"

using gui_test::FakeDcProxy;

namespace {

// One script with its expected outcome; an empty sVariable means no variable value is checked,
// only the return of evaluate.
struct ScriptCase
{
    const char *pszName;
    QStringList lsScript;
    bool bPasses;
    QString sVariable = QString(); // checked when given
    QString sValue = QString();
};

class InterpreterTable : public ::testing::TestWithParam<ScriptCase>
{
protected:
    void SetUp() override
    {
        // The getter is keyed on the full path. An unknown path gets a Fault response, which
        // MissingElementReadsUnknown shows the interpreter stores as "<unknown/>".
        m_Proxy.setGet([](const QString &rsName) {
            static const QHash<QString, QString> s_Values = {
                {QStringLiteral("Dc.Dev.Link.Status"), QStringLiteral("Up")},
                {QStringLiteral("Dc.Dev.Down.Status"), QStringLiteral("Down")},
                {QStringLiteral("Dc.Dev.Name"), QStringLiteral("Status")},
            };
            // The last dot-separated component names the answer element, e.g. "Status" for
            // Dc.Dev.Link.Status.
            const QString sLeaf = rsName.section(QLatin1Char('.'), -1);
            auto it = s_Values.constFind(rsName);
            if (it == s_Values.constEnd())
                return QStringLiteral("<GetDataElementResponse><Fault/></GetDataElementResponse>");
            return gui_test::answer(sLeaf, it.value());
        });
    }
    FakeDcProxy m_Proxy;
};

// A reference nested n deep: ${${...${x}...}}
QString nested(int iDepth)
{
    // Each pass wraps the previous text, so nested(2) gives "${${x}}" and nested(0) gives the bare
    // "x".
    QString s = QStringLiteral("x");
    for (int i = 0; i < iDepth; ++i)
        s = QStringLiteral("${") + s + QLatin1Char('}');
    return s;
}

TEST_P(InterpreterTable, EvaluatesTheScript)
{
    const ScriptCase &rCase = GetParam();
    CTuvoSelftestInterpreter interpreter(&m_Proxy);
    // SN1 and KR240 become the snr and dev variables used by TextAroundAReference and
    // DeviceTypeVariable.
    EXPECT_EQ(interpreter.evaluate(QStringLiteral("SN1"), QStringLiteral("KR240"), rCase.lsScript), rCase.bPasses);
    if (!rCase.sVariable.isEmpty()) {
        EXPECT_TRUE(interpreter.variables().contains(rCase.sVariable));
        EXPECT_EQ(interpreter.variables().value(rCase.sVariable), rCase.sValue);
    }
}

// A variable x that names itself, so each nesting level reads "x" again.
const QString s_sSelf = QStringLiteral("x: x");

// Each case is named by pszName. HashInAPath reads Dc.Dev.Link.Status because # removes itself and
// the component before it. ReferenceInAPath builds the same path from the leaf variable. With x
// naming itself, 32 levels of nesting still resolve to "x", while 33 fail the whole statement, so
// ret keeps FALSE instead of comparing an empty operand.
INSTANTIATE_TEST_SUITE_P(
    Scripts, InterpreterTable,
    ::testing::Values(
        ScriptCase{"QuotedTrue", {QStringLiteral("ret: \"TRUE\"")}, true},
        ScriptCase{"NoAssignments", {}, false, QStringLiteral("ret"), QStringLiteral("FALSE")},
        ScriptCase{"ReadEqualsUp", {QStringLiteral("ret: %{Dc.Dev.Link.Status} == \"Up\"")}, true},
        ScriptCase{"ReadNotUp", {QStringLiteral("ret: %{Dc.Dev.Down.Status} == \"Up\"")}, false},
        ScriptCase{"MissingElementReadsUnknown",
                   {QStringLiteral("v: %{Dc.Dev.Gone.Status}"), QStringLiteral("ret: TRUE")},
                   true,
                   QStringLiteral("v"),
                   QStringLiteral("<unknown/>")},
        ScriptCase{"OrSplitsFirst",
                   {QStringLiteral("ret: %{Dc.Dev.Down.Status} == \"Up\" || %{Dc.Dev.Link.Status} == \"Up\"")},
                   true},
        ScriptCase{"AndNeedsBoth", {QStringLiteral("ret: \"TRUE\" && 1 == 2")}, false},
        // Split at the first "==": TRUE == (a == a); read from the left it would fail.
        ScriptCase{"ChainSplitsAtFirstOperator", {QStringLiteral("ret: TRUE == a == a")}, true},
        ScriptCase{"MissingVariableSkipsTheStatement",
                   {QStringLiteral("ret: TRUE"), QStringLiteral("ret: ${nothing}")},
                   true},
        ScriptCase{"MissingVariableLeavesRetFalse", {QStringLiteral("ret: ${nothing}")}, false},
        ScriptCase{"FailedOperandCountsAsEmpty", {QStringLiteral("ret: ${nothing} == \"\"")}, true},
        ScriptCase{"TextAroundAReference",
                   {QStringLiteral("v: a${snr}b")},
                   false,
                   QStringLiteral("v"),
                   QStringLiteral("aSN1b")},
        ScriptCase{"DeviceTypeVariable", {QStringLiteral("ret: ${dev} == KR240")}, true},
        ScriptCase{"EmptyEqualsEmpty", {QStringLiteral("ret: \"\" == \"\"")}, true},
        ScriptCase{"EmptyNotUnequal", {QStringLiteral("v: \"\" != \"\"")}, false, QStringLiteral("v"),
                   QStringLiteral("FALSE")},
        ScriptCase{"NotEqual", {QStringLiteral("ret: a != b")}, true},
        ScriptCase{"ReferenceInAPath", {QStringLiteral("leaf: Status"),
                                        QStringLiteral("ret: %{Dc.Dev.Link.${leaf}} == Up")},
                   true},
        ScriptCase{"HashInAPath", {QStringLiteral("ret: %{Dc.Dev.x.#.Link.Status} == Up")}, true},
        ScriptCase{"CommentIsSkipped", {QStringLiteral("ret: TRUE"), QStringLiteral("  # ret: FALSE")}, true},
        ScriptCase{"StatementWithoutColonIsSkipped", {QStringLiteral("ret: TRUE"), QStringLiteral("ret FALSE")},
                   true},
        ScriptCase{"UnmatchedBraceIsSkipped", {QStringLiteral("ret: TRUE"), QStringLiteral("ret: ${snr")}, true},
        // The rest after a reference fails as a whole and adds nothing.
        ScriptCase{"UnmatchedBraceInTheRestAddsNothing", {QStringLiteral("v: a${snr}b${dev")}, false,
                   QStringLiteral("v"), QStringLiteral("aSN1")},
        ScriptCase{"LastAssignmentWins", {QStringLiteral("ret: TRUE"), QStringLiteral("ret: FALSE")}, false},
        ScriptCase{"NestingOf32Evaluates", {s_sSelf, QStringLiteral("v: ") + nested(32)}, false,
                   QStringLiteral("v"), QStringLiteral("x")},
        // Counted as an empty operand it would make the comparison true.
        ScriptCase{"NestingOf33FailsTheStatement",
                   {s_sSelf, QStringLiteral("ret: ") + nested(33) + QStringLiteral(" == \"\"")}, false}),
    [](const ::testing::TestParamInfo<ScriptCase> &rInfo) { return std::string(rInfo.param.pszName); });

// Five thousand references in a row, each resolving snr to "a", must all expand: sequential
// references do not count toward the nesting limit. A null proxy is enough because the line reads
// no collector path.
TEST(InterpreterTest, ALongLineOfReferencesIsNotNesting)
{
    QString sLine;
    for (int i = 0; i < 5000; ++i)
        sLine += QStringLiteral("${snr}");
    CTuvoSelftestInterpreter interpreter(nullptr);
    interpreter.evaluate(QStringLiteral("a"), QString(), {QStringLiteral("v: ") + sLine});
    EXPECT_EQ(interpreter.variables().value(QStringLiteral("v")), QString(5000, QLatin1Char('a')));
}

TEST(InterpreterTest, ResolvesHashComponents)
{
    // Each # drops itself and the component before it: in a.b.#.#.c the first # removes b, the
    // second removes a, leaving c. A leading # has nothing before it and drops only itself.
    EXPECT_EQ(CTuvoSelftestInterpreter::resolvePath(QStringLiteral("x.y.#.z")), QStringLiteral("x.z"));
    EXPECT_EQ(CTuvoSelftestInterpreter::resolvePath(QStringLiteral("a.b.#.#.c")), QStringLiteral("c"));
    EXPECT_EQ(CTuvoSelftestInterpreter::resolvePath(QStringLiteral("#.a")), QStringLiteral("a"));
    EXPECT_EQ(CTuvoSelftestInterpreter::resolvePath(QStringLiteral("a.b")), QStringLiteral("a.b"));
}

TEST(InterpreterTest, ATargetInBracesWritesTheCollector)
{
    FakeDcProxy proxy;
    CTuvoSelftestInterpreter interpreter(&proxy);
    // Only the first target resolves (${snr} gives SN1, then "x.#" is dropped), producing
    // Dc.Dev.SN1.Value. The others fail on a missing variable in the path, a missing variable as
    // the value, or 33-deep nesting in the value or the path. setCalls records each write as
    // path=value.
    interpreter.evaluate(QStringLiteral("SN1"), QString(),
                         {QStringLiteral("%{Dc.Dev.${snr}.x.#.Value}: v${snr}"), QStringLiteral("%{${nothing}}: y"),
                          QStringLiteral("%{Dc.Dev.A}: ${nothing}"), s_sSelf,
                          QStringLiteral("%{Dc.Dev.B}: ") + nested(33),
                          QStringLiteral("%{Dc.Dev.") + nested(33) + QStringLiteral("}: y")});
    // A path or a value that fails writes nothing.
    EXPECT_EQ(proxy.setCalls(), QStringList{QStringLiteral("Dc.Dev.SN1.Value=vSN1")});
}

TEST(InterpreterTest, EachEvaluationStartsAFreshTable)
{
    // keep is set by the first call only; the second call cannot see it, so ${keep} fails and ret
    // stays FALSE.
    CTuvoSelftestInterpreter interpreter(nullptr);
    EXPECT_TRUE(interpreter.evaluate(QString(), QString(), {QStringLiteral("keep: TRUE"), QStringLiteral("ret: ${keep}")}));
    EXPECT_FALSE(interpreter.evaluate(QString(), QString(), {QStringLiteral("ret: ${keep}")}));
}

} // namespace
