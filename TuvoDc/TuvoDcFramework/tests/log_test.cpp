// The log module: named mutex objects shared by name, and its small text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLibrary>
#include <cstring>

#include "TuvoDc/TuvoDcFramework/tuvodclog.h"

TEST(LogModule, ObjectsOfOneNameShareOneMutex)
{
    const int iBefore = CTuvoLogMutex::HandleCount(TUVODC_LOGFILE_NAME);
    EXPECT_GE(iBefore, 1) << "the module's own log objects exist while it is loaded";
    {
        CTuvoLogFile a(TUVODC_LOGFILE_NAME), b(TUVODC_LOGFILE_NAME);
        EXPECT_EQ(CTuvoLogMutex::HandleCount(TUVODC_LOGFILE_NAME), iBefore + 2);
        EXPECT_EQ(a.GetLevel(), 2);
        CTuvoLogFile other("TuvoNgui_logfile.txt");
        EXPECT_EQ(CTuvoLogMutex::HandleCount("TuvoNgui_logfile.txt"), 1);
    }
    EXPECT_EQ(CTuvoLogMutex::HandleCount(TUVODC_LOGFILE_NAME), iBefore);
    EXPECT_EQ(CTuvoLogMutex::HandleCount("TuvoNgui_logfile.txt"), 0);
}

TEST(LogModule, ModulesLoadedIntoTheProgramShareTheMutexOfTheirName)
{
    // Each data-collector module links its own copy of the framework and holds
    // two log objects; loading one adds handles to the one mutex of the name.
    // Copies under names of their own, so no earlier load can have left them in.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QList<QLibrary *> modules;
    for (const char *pszModule : {"libtuvodchost.so", "libtuvodcfakedev.so"}) {
        const QString sCopy = folder.filePath(QString("logprobe_") + pszModule);
        ASSERT_TRUE(QFile::copy(QDir(TUVODC_TEST_MODULE_DIR).filePath(pszModule), sCopy));
        modules.append(new QLibrary(sCopy));
    }
    const int iBefore = CTuvoLogMutex::HandleCount(TUVODC_LOGFILE_NAME);
    for (QLibrary *pModule : modules)
        ASSERT_TRUE(pModule->load()) << pModule->errorString().toStdString();
    EXPECT_EQ(CTuvoLogMutex::HandleCount(TUVODC_LOGFILE_NAME), iBefore + 4);
    for (QLibrary *pModule : modules)
        pModule->unload();
    EXPECT_GE(CTuvoLogMutex::HandleCount(TUVODC_LOGFILE_NAME), iBefore);
    qDeleteAll(modules);
}

TEST(LogModule, CharStringEditsKeepTheTerminator)
{
    struct Case { const char *pszStart; std::size_t nPosition; const char *pszInsert; const char *pszExpected; };
    const Case cases[] = {
        {"abc", 1, "XY", "aXYbc"},
        {"abc", 99, "Z", "abcZ"},   // beyond the end appends
        {"abc", 0, "", "abc"},      // empty text changes nothing
        {"abc", 0, nullptr, "abc"},
        {"", 0, "q", "q"},
    };
    for (const Case &c : cases) {
        CTuvoCharString s;
        s = c.pszStart;
        const std::size_t nLength = s.Insert(c.nPosition, c.pszInsert);
        EXPECT_STREQ(s.Data(), c.pszExpected);
        EXPECT_EQ(nLength, std::strlen(c.pszExpected));
    }
    CTuvoCharString a;
    a = "head";
    CTuvoCharString b = a + "-tail";
    EXPECT_STREQ(b.Data(), "head-tail");
    EXPECT_STREQ(a.Data(), "head");
    b = b.Data() + 5;  // assigning a text that lies inside the buffer itself
    EXPECT_STREQ(b.Data(), "tail");
    b.Assign(nullptr);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_STREQ(b.Data(), "");
}
