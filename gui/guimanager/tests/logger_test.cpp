// The report logger in-process: requests, answers on "Gui.Log.Logging",
// the stylesheet, file modes and every way a report can fail.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "gui/common/tests/fake_ngui.h"
#include "gui/common/tuvoguiplugin.h"
#include "gui/guimanager/tests/dcanswer.h"
#include "gui/guimanager/tuvoguilogger.h"
#include "tests/support/temp_root.h"

using gui_test::FakeNgui;

namespace {

const QString s_sLogging = QStringLiteral("Gui.Log.Logging");
const QString s_sFileName = QStringLiteral("Gui.Log.FileName");
const char *const s_pszFailure = "Cannot write logfile. Access is denied.\n\nMake sure that the disk is not full or "
                                 "write-protected\nand that the file is not currently in use.";

QString answer()
{
    return QStringLiteral("<GetDataElementResponse><DataNode><DataElementID>Dc</DataElementID><Parameter>"
                          "<DataElementID>Name</DataElementID><DataValue>&lt;i&gt;x&lt;/i&gt;</DataValue>"
                          "</Parameter></DataNode></GetDataElementResponse>");
}

int fileMode(const QString &rsPath)
{
    struct stat info{};
    if (::stat(QFile::encodeName(rsPath).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

QString readAll(const QString &rsPath)
{
    QFile file(rsPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class LoggerTest : public ::testing::Test
{
protected:
    LoggerTest()
    {
        m_Ngui.set("Arg.0", "tuvo");
        CTuvoGuiLogger::setPluginFolder(kestrel_test::sourceDir() + "/plugin");
        CTuvoGuiLogger::setAnswerTimeoutMs(20000);
        CTuvoGuiLogger::setMessagePresenter([this](const QString &rsTitle, const QString &rsText) {
            m_Titles << rsTitle;
            m_Messages << rsText;
            m_iLockDuringMessage = guiLockCount();
        });
    }
    ~LoggerTest() override
    {
        m_pLogger.reset();
        CTuvoGuiLogger::setMessagePresenter({});
        CTuvoGuiLogger::setPluginFolder(QString());
        CTuvoGuiLogger::setAnswerTimeoutMs(15000);
    }
    void start() { m_pLogger = std::make_unique<CTuvoGuiLogger>("4", &m_Ngui); }
    std::vector<QString> logging() const { return m_Ngui.writesTo(s_sLogging); }
    // Waits for the end of a report that has started.
    bool ended()
    {
        return kestrel_test::waitFor([&] { return logging().size() >= 3; }, 20000);
    }

    FakeNgui m_Ngui;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTuvoGuiLogger> m_pLogger;
    QStringList m_Titles;
    QStringList m_Messages;
    int m_iLockDuringMessage = -1;
};

TEST_F(LoggerTest, WritesTheReportOnTheNextDcValueAndCopiesTheStylesheet)
{
    start();
    EXPECT_EQ(logging(), std::vector<QString>{"FALSE"});
    EXPECT_EQ(m_Ngui.value("Gui.Widget.4.State"), "widgetCreated");
    const QString sFile = m_Dir.filePath("log/tuvo_log.xml");
    m_Ngui.set(s_sFileName, sFile);
    EXPECT_EQ(logging(), (std::vector<QString>{"FALSE", "TRUE"}));
    EXPECT_TRUE(m_pLogger->isBusy());
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 1);
    m_Ngui.poll("Dc.", gui_test::realDcAnswer());
    EXPECT_EQ(logging(), (std::vector<QString>{"FALSE", "TRUE", "FALSE"}));
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 0) << "the subscription ends with the answer";

    const QString sReport = readAll(sFile);
    EXPECT_TRUE(sReport.contains("<?xml-stylesheet href = 'tuvo_log.xsl' type = 'text/xsl'?>\n"));
    EXPECT_TRUE(sReport.contains("&lt;b&gt;bold&lt;/b&gt;"));
    EXPECT_FALSE(sReport.contains("<TUVO_TEST_RESULTS>")) << "no self-test has run";
    EXPECT_FALSE(sReport.contains("<TUVO_ACTIVE_DEVICE>"));
    EXPECT_EQ(fileMode(sFile), 0600);
    const QString sStylesheet = m_Dir.filePath("log/tuvo_log.xsl");
    EXPECT_EQ(fileMode(sStylesheet), 0600);
    EXPECT_EQ(readAll(sStylesheet), readAll(kestrel_test::sourceDir() + "/plugin/tuvo_log.xsl"));
    EXPECT_TRUE(m_Messages.isEmpty());
}

TEST_F(LoggerTest, SectionsFollowTheElementsAndAnOldFileLosesItsWiderMode)
{
    m_Ngui.set("Gui.Device.Active", "CP0456EFGH");
    m_Ngui.set("Gui.Log.SelftestResult", "<test><testID>1</testID><Status>Passed</Status></test>\n");
    m_Ngui.set("Gui.Log.UserInfo", "<City>Bern</City>");
    const QString sFile = m_Dir.filePath("report.xml");
    QFile old(sFile);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'o'));
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(sFile).constData(), 0644), 0);
    start();
    m_Ngui.set(s_sFileName, sFile);
    m_Ngui.poll("Dc.", answer());
    ASSERT_TRUE(ended());
    EXPECT_EQ(logging().back(), "FALSE");
    const QString sReport = readAll(sFile);
    EXPECT_TRUE(sReport.contains("<TUVO_ACTIVE_DEVICE><device>CP0456EFGH</device></TUVO_ACTIVE_DEVICE>\n"));
    EXPECT_TRUE(sReport.contains("<TUVO_PERSONAL><City>Bern</City></TUVO_PERSONAL>\n"));
    EXPECT_TRUE(sReport.contains("<TUVO_TEST_RESULTS><test><testID>1</testID>"));
    EXPECT_FALSE(sReport.contains("ooo")) << "the old file is replaced";
    EXPECT_EQ(fileMode(sFile), 0600);
}

TEST_F(LoggerTest, ANameWithoutAFolderPutsTheStylesheetInTheCurrentFolder)
{
    const QString sPrevious = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_Dir.path()));
    start();
    m_Ngui.set(s_sFileName, "tuvo_log.xml");
    m_Ngui.poll("Dc.", answer());
    QDir::setCurrent(sPrevious);
    EXPECT_EQ(logging().back(), "FALSE");
    EXPECT_TRUE(QFile::exists(m_Dir.filePath("tuvo_log.xml")));
    EXPECT_TRUE(QFile::exists(m_Dir.filePath("tuvo_log.xsl")));
}

TEST_F(LoggerTest, WithoutAStylesheetToCopyTheReportHasNoStylesheetLine)
{
    QTemporaryDir empty;
    CTuvoGuiLogger::setPluginFolder(empty.path());
    start();
    const QString sFile = m_Dir.filePath("tuvo_log.xml");
    m_Ngui.set(s_sFileName, sFile);
    m_Ngui.poll("Dc.", answer());
    EXPECT_EQ(logging().back(), "FALSE");
    EXPECT_FALSE(readAll(sFile).contains("xml-stylesheet"));
    EXPECT_TRUE(readAll(sFile).startsWith("<?xml version = \"1.0\" encoding = \"UTF-8\"?>\n<TUVO_LOG>"));
}

TEST_F(LoggerTest, ASecondNameWhileBusyIsIgnored)
{
    start();
    m_Ngui.set(s_sFileName, m_Dir.filePath("first.xml"));
    m_Ngui.set(s_sFileName, m_Dir.filePath("second.xml"));
    EXPECT_EQ(logging(), (std::vector<QString>{"FALSE", "TRUE"}));
    m_Ngui.poll("Dc.", answer());
    EXPECT_EQ(logging(), (std::vector<QString>{"FALSE", "TRUE", "FALSE"}));
    // The name is read when the file is written: one report, under the name then held.
    EXPECT_EQ(QDir(m_Dir.path()).entryList({"*.xml"}, QDir::Files), QStringList{"second.xml"});
}

TEST_F(LoggerTest, WithoutANewDcValueTheCurrentOneIsWrittenWithinTheBound)
{
    m_Ngui.poll("Dc.", answer()); // already up to date: no new value will come
    CTuvoGuiLogger::setAnswerTimeoutMs(200);
    start();
    const QString sFile = m_Dir.filePath("tuvo_log.xml");
    m_Ngui.set(s_sFileName, sFile);
    ASSERT_TRUE(ended());
    EXPECT_EQ(logging().back(), "FALSE");
    EXPECT_TRUE(readAll(sFile).contains("&lt;i&gt;x&lt;/i&gt;"));
    EXPECT_EQ(m_Ngui.outsideRefs("Dc."), 0);
}

TEST_F(LoggerTest, EveryFailureIsShownAndEndsFailed)
{
    QFile plain(m_Dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir(m_Dir.path()).mkdir("readonly");
    QDir(m_Dir.path()).mkdir("adir");
    ::chmod(QFile::encodeName(m_Dir.filePath("readonly")).constData(), 0500);
    // Root writes into a folder of mode 0500: a file system that makes no files stands in.
    const QString sReadOnly = ::geteuid() == 0 ? QStringLiteral("/proc/tuvo_log.xml") : m_Dir.filePath("readonly/r.xml");
    const struct
    {
        const char *pszCase;
        QString sFile;
        const char *pszMissing;
    } cases[] = {
        {"read-only folder", sReadOnly, nullptr},
        {"a plain file as folder", m_Dir.filePath("plain/r.xml"), nullptr},
        {"a folder as file", m_Dir.filePath("adir"), nullptr},
        {"no Arg.0", m_Dir.filePath("arg.xml"), "Arg.0"},
        {"no Dc.", m_Dir.filePath("dc.xml"), "Dc."},
    };
    for (const auto &rCase : cases) {
        FakeNgui ngui;
        ngui.set("Arg.0", "tuvo");
        if (rCase.pszMissing)
            ngui.setMissing(rCase.pszMissing);
        m_Messages.clear();
        CTuvoGuiLogger logger("4", &ngui);
        ngui.set(s_sFileName, rCase.sFile);
        ngui.poll("Dc.", answer());
        EXPECT_TRUE(kestrel_test::waitFor([&] { return ngui.writesTo(s_sLogging).size() >= 3; }, 20000))
            << rCase.pszCase;
        EXPECT_EQ(ngui.writesTo(s_sLogging), (std::vector<QString>{"FALSE", "TRUE", "FAILED"})) << rCase.pszCase;
        EXPECT_EQ(m_Messages, QStringList{s_pszFailure}) << rCase.pszCase;
        EXPECT_EQ(m_Titles.last(), "Tuvo Assistant");
        EXPECT_EQ(m_iLockDuringMessage, 1) << "the GUI is locked while the message shows";
        EXPECT_EQ(ngui.writesTo("Gui.Lock"), (std::vector<QString>{"TRUE", "FALSE"})) << rCase.pszCase;
        EXPECT_FALSE(logger.isBusy()) << rCase.pszCase;
        EXPECT_FALSE(QFile::exists(m_Dir.filePath("arg.xml")));
    }
    ::chmod(QFile::encodeName(m_Dir.filePath("readonly")).constData(), 0700);
}

TEST_F(LoggerTest, AnEndedLoggerReleasesEverythingAndEndsAPendingReport)
{
    start();
    m_Ngui.set(s_sFileName, m_Dir.filePath("late.xml"));
    m_pLogger.reset();
    EXPECT_EQ(logging(), (std::vector<QString>{"FALSE", "TRUE", "FAILED"}));
    EXPECT_EQ(m_Ngui.value("Gui.Widget.4.State"), "widgetDestroyed");
    for (const char *pszName : {"Dc.", "Gui.Log.Logging", "Gui.Log.FileName", "Gui.Log.UserInfo",
                                "Gui.Log.SelftestResult", "Gui.Device.Active", "Gui.Widget.4.State"})
        EXPECT_EQ(m_Ngui.outsideRefs(pszName), 0) << pszName;
    m_Ngui.set(s_sFileName, m_Dir.filePath("after.xml"));
    EXPECT_EQ(logging().size(), 3u);
}

} // namespace
