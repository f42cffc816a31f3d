// The real library as a program uses it: copied beside a program that loads
// it from its own folder, with and without a host collector beside it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"

using D = CTuvoDcXMLInterfaceDefinitions;

namespace {
// Starts tuvodc_probe from rsFolder with each request as one argument and waits up to 20 seconds
// for it. The exit code goes to *piExit, and the probe's stdout comes back as lines. If the wait
// times out, the expectation fails but the code and output are still read.
QStringList RunProbe(const QString &rsFolder, const QStringList &rRequests, int *piExit)
{
    QProcess probe;
    probe.start(QDir(rsFolder).filePath("tuvodc_probe"), rRequests);
    EXPECT_TRUE(probe.waitForFinished(20000));
    *piExit = probe.exitCode();
    // SkipEmptyParts drops the empty piece after the last newline, so each ERROR or ANSWER line
    // becomes exactly one entry.
    QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return lines;
}

// Copies rsFile into rsFolder under its own file name. Returns false if the copy fails, which
// includes the case where that name already exists there.
bool CopyInto(const QString &rsFile, const QString &rsFolder)
{
    return QFile::copy(rsFile, QDir(rsFolder).filePath(QFileInfo(rsFile).fileName()));
}
} // namespace

// With only the probe and the core in the folder, loading tuvodchost fails while getInstance
// builds the tree, so the ERROR line comes before any answer. The root still lists an empty
// tuvodchost node at depth "1", and a request into it gets the Client fault.
TEST(TuvoDcLibrary, LoadsBesideItsProgramAndReportsAMissingHostCollector)
{
    QTemporaryDir folder;
    ASSERT_TRUE(CopyInto(TUVODC_PROBE, folder.path()));
    ASSERT_TRUE(CopyInto(TUVODC_LIBRARY, folder.path()));
    int iExit = -1;
    const QStringList lines = RunProbe(folder.path(),
                                       {D::MakeGetDataElementRequest("", "1"),
                                        D::MakeGetDataElementRequest("tuvodchost.System")},
                                       &iExit);
    // Exit 0 means the probe counted one answer for each of the two requests before its deadline.
    EXPECT_EQ(iExit, 0);
    EXPECT_EQ(lines, QStringList({"ERROR Unable to load library: tuvodchost",
                                  "ANSWER <GetDataElementResponse><DataNode><DataElementID>Dc</DataElementID>"
                                  "<DataNode><DataElementID>tuvodchost</DataElementID></DataNode></DataNode>"
                                  "</GetDataElementResponse>",
                                  "ANSWER " + D::s_sFaultClient}));
}

TEST(TuvoDcLibrary, LoadsTheHostCollectorFromTheProgramsFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(CopyInto(TUVODC_PROBE, folder.path()));
    ASSERT_TRUE(CopyInto(TUVODC_LIBRARY, folder.path()));
    // With the fake host collector beside the core, the host loads from the program's folder, so
    // no ERROR line is expected.
    ASSERT_TRUE(CopyInto(TUVODC_FAKE_HOST, folder.path()));
    int iExit = -1;
    const QStringList lines = RunProbe(folder.path(),
                                       {D::MakeGetDataElementRequest("HostDevice.System.ReadOnly"),
                                        D::MakeGetDataElementRequest("HostDevice.Slow", "ALL_LEVELS")},
                                       &iExit);
    EXPECT_EQ(iExit, 0);
    // One ANSWER line per request in request order, with no ERROR line before them.
    EXPECT_EQ(lines, QStringList({"ANSWER <GetDataElementResponse><Parameter><DataElementID>ReadOnly"
                                  "</DataElementID><DataValue>fixed</DataValue></Parameter>"
                                  "</GetDataElementResponse>",
                                  "ANSWER <GetDataElementResponse><DataNode><DataElementID>Slow</DataElementID>"
                                  "<Parameter><DataElementID>Value</DataElementID><DataValue>late</DataValue>"
                                  "</Parameter></DataNode></GetDataElementResponse>"}));
}

TEST(TuvoDcLibrary, AProgramTellsAMissingCoreFromOneWithoutItsEntryPoints)
{
    // One run of the probe: a trace name, the file to copy in as the core library, the expected
    // exit code and the expected start of the first output line.
    struct Case
    {
        const char *name;
        QString sStandIn;  // copied as the core library; none: no core at all
        int iExit;
        QString sFirstLine;
    };
    // no_library leaves the core out, so load() fails and the probe prints LOADFAILED with the
    // loader's error and exits 2. no_entry_points puts a library without getDcInstance or
    // destroyDcInstance in its place, which gives NOENTRY and exit 3.
    const Case cases[] = {
        {"no_library", QString(), 2, "LOADFAILED "},
        {"no_entry_points", TUVODC_FAKE_NOENTRY, 3, "NOENTRY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(CopyInto(TUVODC_PROBE, folder.path()));
        if (!c.sStandIn.isEmpty()) {
            // Copied under the core library's file name so the probe's loader, which looks for
            // tuvodc in its own folder, loads this file instead.
            ASSERT_TRUE(QFile::copy(c.sStandIn, QDir(folder.path()).filePath(QFileInfo(TUVODC_LIBRARY).fileName())));
        }
        int iExit = -1;
        const QStringList lines = RunProbe(folder.path(), {D::MakeGetDataElementRequest("")}, &iExit);
        EXPECT_EQ(iExit, c.iExit);
        ASSERT_FALSE(lines.isEmpty());
        // startsWith because the LOADFAILED line carries the loader's error text after the prefix.
        EXPECT_TRUE(lines.first().startsWith(c.sFirstLine)) << lines.first().toStdString();
    }
}
