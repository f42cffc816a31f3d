// The report text: real answers of the core over a tree with hostile values,
// checked by xmllint and rendered by the stylesheet through xsltproc.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include "gui/common/tests/fake_ngui.h"
#include "gui/guimanager/tests/dcanswer.h"
#include "gui/guimanager/tuvologreport.h"
#include "tests/support/temp_root.h"

using namespace TuvoLogReport;

namespace {

// Passed as a section to mean "no value": the section test expects the matching report element to
// be left out for it, while an empty string still writes that element empty.
const QString s_sUnknown = QStringLiteral("<unknown/>");
// A well-formed personal fragment holding a two-byte UTF-8 letter and markup that is already
// escaped. The rendered page must keep the city's escapes, so the value shows as text.
const QString s_sUserInfo = QString::fromUtf8("<Firstname>Zo\xc3\xab</Firstname><City>&lt;Gen&amp;ve&gt;</City>");
// Two tests, the second one failed; the rendered page marks a status cell with a class named after
// its status.
const QString s_sResult = QStringLiteral("<tested_device><serial>CP0123ABCD</serial><type>KR240</type></tested_device>\n"
                                         "<test><testID>1</testID><Status>Passed</Status></test>\n"
                                         "<test><testID>2</testID><Status>Failed</Status><Error>7</Error></test>\n");

// iExit stays -1 when the tool did not finish in time or did not exit normally, so a check for 0
// fails in both cases.
struct ToolRun
{
    int iExit = -1;
    QString sOut;
    QString sErr;
};

// Waits up to 30 seconds. A program that fails to start or runs too long returns the default
// result, with empty outputs.
ToolRun run(const QString &rsProgram, const QStringList &rArguments)
{
    QProcess process;
    process.start(rsProgram, rArguments);
    ToolRun result;
    if (!process.waitForFinished(30000))
        return result;
    result.iExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.sOut = QString::fromUtf8(process.readAllStandardOutput());
    result.sErr = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Malformed sequences are counted in invalidChars, and a sequence cut off at the end leaves
// remainingChars above zero; both must be zero.
bool isValidUtf8(const QByteArray &rBytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(rBytes.constData(), rBytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// The core answer is read once per suite. Each test gets its own temporary directory, and m_Bytes
// keeps the exact bytes last written, so text checks see what the tools read.
class ReportTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_sAnswer = new QString(gui_test::realDcAnswer()); }
    static void TearDownTestSuite()
    {
        delete s_sAnswer;
        s_sAnswer = nullptr;
    }
    // Every call writes the same file name, and the case loop relies on each call replacing the
    // previous report. m_Bytes is set even if the file could not be opened.
    QString writeReport(const Sections &rSections)
    {
        const QString sPath = m_Dir.filePath("tuvo_log.xml");
        QFile file(sPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        m_Bytes = buildReport(rSections).toUtf8();
        file.write(m_Bytes);
        return sPath;
    }
    // The stylesheet is passed to xsltproc explicitly, so rendering does not depend on the href
    // inside the report.
    QString xslt() const { return kestrel_test::sourceDir() + "/plugin/tuvo_log.xsl"; }

    static QString *s_sAnswer;
    QTemporaryDir m_Dir;
    QByteArray m_Bytes;
};
QString *ReportTest::s_sAnswer = nullptr;

TEST_F(ReportTest, TheRealAnswerMakesAWellFormedReportThatShowsHostileValuesAsText)
{
    // Without the host tree in the answer the checks below would test nothing, so the test stops
    // here.
    ASSERT_TRUE(s_sAnswer->contains("<DataElementID>HostDevice</DataElementID>")) << s_sAnswer->toStdString();
    // The last field set to true adds the stylesheet processing instruction; the section test
    // passes false and expects none.
    const QString sReport = writeReport({"CP0123ABCD", s_sUserInfo, s_sResult, *s_sAnswer, true});
    // With --noout xmllint prints only errors, so exit 0 means well-formed.
    const ToolRun lint = run("xmllint", {"--noout", sReport});
    EXPECT_EQ(lint.iExit, 0) << lint.sErr.toStdString();
    EXPECT_TRUE(isValidUtf8(m_Bytes));

    const QString sText = QString::fromUtf8(m_Bytes);
    EXPECT_TRUE(sText.startsWith("<?xml version = \"1.0\" encoding = \"UTF-8\"?>\n"
                                 "<?xml-stylesheet href = 'tuvo_log.xsl' type = 'text/xsl'?>\n<TUVO_LOG>"));
    EXPECT_TRUE(sText.endsWith("</TUVO_DC_TREE>\n</TUVO_LOG>"));
    EXPECT_TRUE(sText.contains("<TUVO_ACTIVE_DEVICE><device>CP0123ABCD</device></TUVO_ACTIVE_DEVICE>\n"));
    // Values are escaped exactly once: markup becomes text, the entity text "&amp;" is escaped
    // again, and "]]>" has its '>' escaped.
    EXPECT_TRUE(sText.contains("<DataValue>&lt;b&gt;bold&lt;/b&gt;</DataValue>"));
    EXPECT_TRUE(sText.contains("<DataValue>&amp;amp;</DataValue>"));
    EXPECT_TRUE(sText.contains("<DataValue>]]&gt;</DataValue>"));
    EXPECT_TRUE(sText.contains("<DataValue>bellhere</DataValue>")) << "a control character cannot be carried";
    EXPECT_TRUE(sText.contains(QString::fromUtf8("caf\xc3\xa9")));
    // The response wrapper is removed; only its nodes go into the tree section.
    EXPECT_FALSE(sText.contains("GetDataElementResponse"));
    EXPECT_TRUE(sText.contains("\n<DataNode><DataElementID>System</DataElementID>\n<Parameter>"));
    // The self-test definition: its version and author only, as text.
    EXPECT_TRUE(sText.contains("<DataElementID>Tree</DataElementID><DataValue>&lt;selftestVersion&gt;1.2&lt;/"
                               "selftestVersion&gt;&lt;selftestAuthor&gt;Kestrel &amp;amp; Co &amp;lt;lab&amp;gt;&lt;/"
                               "selftestAuthor&gt;\n</DataValue>"))
        << sText.toStdString();
    // The test list and the DOCTYPE inside the self-test definition must not reach the report.
    EXPECT_FALSE(sText.contains("SECRET-TEST-LIST"));
    EXPECT_FALSE(sText.contains("DOCTYPE"));

    // xsltproc applies the stylesheet and writes the HTML to standard output.
    const ToolRun html = run("xsltproc", {xslt(), sReport});
    ASSERT_EQ(html.iExit, 0) << html.sErr.toStdString();
    EXPECT_TRUE(html.sOut.contains("&lt;b&gt;bold&lt;/b&gt;")) << html.sOut.toStdString();
    // The escaped markup must stay text in the HTML and never become a live bold element.
    EXPECT_FALSE(html.sOut.contains("<b>bold"));
    EXPECT_TRUE(html.sOut.contains("&amp;amp;"));
    EXPECT_TRUE(html.sOut.contains("]]&gt;"));
    EXPECT_TRUE(html.sOut.contains("say \"hi\" &amp; 'bye'"));
    // The accented text may come out as raw UTF-8 or as an entity, depending on the output
    // encoding the stylesheet chooses.
    EXPECT_TRUE(html.sOut.contains(QString::fromUtf8("caf\xc3\xa9")) || html.sOut.contains("caf&eacute;"));
    EXPECT_TRUE(html.sOut.contains("&lt;selftestVersion&gt;1.2&lt;/selftestVersion&gt;"));
    EXPECT_TRUE(html.sOut.contains("&lt;Gen&amp;ve&gt;"));
    EXPECT_TRUE(html.sOut.contains("<td class=\"Failed\">Failed</td>"));
    EXPECT_TRUE(html.sOut.contains("CP0123ABCD"));
}

TEST_F(ReportTest, EachSectionAppearsOnlyWhenItsElementHasAValue)
{
    // For each case, the three section inputs and whether each section element is expected. An
    // empty string differs from s_sUnknown: the element is still written.
    const struct
    {
        QString sActive, sUser, sResult;
        bool bActive, bUser, bResult;
    } cases[] = {
        {s_sUnknown, s_sUnknown, s_sUnknown, false, false, false},
        {"CP1", s_sUnknown, s_sUnknown, true, false, false},
        {s_sUnknown, s_sUserInfo, s_sUnknown, false, true, false},
        {s_sUnknown, s_sUnknown, s_sResult, false, false, true},
        {"", "", "", true, true, true}, // missing elements: written, empty
    };
    for (const auto &rCase : cases) {
        const QString sReport = writeReport({rCase.sActive, rCase.sUser, rCase.sResult, *s_sAnswer, false});
        const QString sText = QString::fromUtf8(m_Bytes);
        EXPECT_EQ(sText.contains("<TUVO_ACTIVE_DEVICE>"), rCase.bActive) << sText.left(300).toStdString();
        EXPECT_EQ(sText.contains("<TUVO_PERSONAL>"), rCase.bUser);
        EXPECT_EQ(sText.contains("<TUVO_TEST_RESULTS>"), rCase.bResult);
        EXPECT_TRUE(sText.contains("<TUVO_DC_TREE>"));
        // The fixture passes false, so no stylesheet instruction is written.
        EXPECT_FALSE(sText.contains("xml-stylesheet"));
        EXPECT_EQ(run("xmllint", {"--noout", sReport}).iExit, 0);
        const ToolRun html = run("xsltproc", {xslt(), sReport});
        ASSERT_EQ(html.iExit, 0) << html.sErr.toStdString();
        // The HTML headings must follow the sections exactly, while the tree is rendered in every
        // case.
        EXPECT_EQ(html.sOut.contains("Self-test results"), rCase.bResult);
        EXPECT_EQ(html.sOut.contains("Personal information"), rCase.bUser);
        EXPECT_EQ(html.sOut.contains("Active device"), rCase.bActive);
        EXPECT_TRUE(html.sOut.contains("HostDevice"));
    }
}

// Answers without a usable response tree come back escaped as text. "<unknown/>" becomes
// "&lt;unknown/&gt;", an empty answer stays empty, and the undefined "&bogus;" makes the answer
// fail to parse, so even its '&' is escaped.
TEST(ReportTransform, AnswersWithoutATreeStayText)
{
    const struct
    {
        const char *pszAnswer;
        const char *pszContent;
    } cases[] = {
        {"<unknown/>", "&lt;unknown/&gt;"},
        {"<unknown/><Fault><FaultCode>Client</FaultCode></Fault>",
         "&lt;unknown/&gt;&lt;Fault&gt;&lt;FaultCode&gt;Client&lt;/FaultCode&gt;&lt;/Fault&gt;"},
        {"<GetDataElementResponse><DataNode>", "&lt;GetDataElementResponse&gt;&lt;DataNode&gt;"},
        {"", ""},
        {"<GetDataElementResponse>&bogus;</GetDataElementResponse>",
         "&lt;GetDataElementResponse&gt;&amp;bogus;&lt;/GetDataElementResponse&gt;"},
    };
    for (const auto &rCase : cases)
        EXPECT_EQ(transformDcAnswer(rCase.pszAnswer), rCase.pszContent) << rCase.pszAnswer;
}

TEST(ReportTransform, DropsDeclarationsAndKeepsEscapesOutsideTheDefinition)
{
    // The XML declaration, DOCTYPE, processing instruction and comment are dropped, and the
    // wrapper is removed. The parameter starts on a new line, and the escaped Tree value stays as
    // it was.
    EXPECT_EQ(transformDcAnswer("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><GetDataElementResponse>"
                                "<?pi data?><Parameter><DataElementID>Tree</DataElementID><DataValue>&lt;selftest&gt;"
                                "&lt;selftestVersion&gt;9&lt;/selftestVersion&gt;&lt;/selftest&gt;</DataValue>"
                                "</Parameter><!-- note --></GetDataElementResponse>"),
              "\n<Parameter><DataElementID>Tree</DataElementID><DataValue>&lt;selftest&gt;&lt;selftestVersion&gt;9"
              "&lt;/selftestVersion&gt;&lt;/selftest&gt;</DataValue></Parameter>")
        << "a Tree outside AAA.Definition is a value like any other";
    // A root other than selftest leaves the text unchanged. A selftest root keeps only the wanted
    // children, each followed by a newline. A fragment that does not parse is returned unchanged.
    EXPECT_EQ(reduceSelftestDefinition("<notselftest><selftestVersion>1</selftestVersion></notselftest>"),
              "<notselftest><selftestVersion>1</selftestVersion></notselftest>");
    EXPECT_EQ(reduceSelftestDefinition("<selftest><selftestAuthor>A</selftestAuthor></selftest>"),
              "<selftestAuthor>A</selftestAuthor>\n");
    EXPECT_EQ(reduceSelftestDefinition("<selftest><broken></selftest>"), "<selftest><broken></selftest>");
}

TEST(ReportTransform, FragmentsThatAreNotWellFormedGoInAsText)
{
    // Fragments that do not parse are escaped whole: "A&B", mismatched tags, and a lone "]]>".
    const QString sReport = buildReport({"A&B", "<First>a</Second>", "<test>]]>", "<unknown/>", false});
    EXPECT_TRUE(sReport.contains("<device>A&amp;B</device>"));
    EXPECT_TRUE(sReport.contains("<TUVO_PERSONAL>&lt;First&gt;a&lt;/Second&gt;</TUVO_PERSONAL>"));
    EXPECT_TRUE(sReport.contains("<TUVO_TEST_RESULTS>&lt;test&gt;]]&gt;</TUVO_TEST_RESULTS>"));
}

TEST(ReportTransform, StylesheetBesideTheReport)
{
    EXPECT_EQ(stylesheetPath("tuvo_log.xml"), "tuvo_log.xsl");
    EXPECT_EQ(stylesheetPath("log/tuvo_log.xml"), "log/tuvo_log.xsl");
    // Only the last path component is replaced, so a dot in a directory name is kept.
    EXPECT_EQ(stylesheetPath("/tmp/a.b/report"), "/tmp/a.b/tuvo_log.xsl");
}

} // namespace
