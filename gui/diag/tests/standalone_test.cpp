// The real program in the standalone self-test mode: it runs the self-test,
// writes the report and ends by itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/temp_root.h"

namespace {

TEST(DiagStandalone, TheToolEndsAfterWritingTheReport)
{
    kestrel_test::TempRoot root;
    QTemporaryDir work;
    QProcess tuvo;
    tuvo.setWorkingDirectory(work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    tuvo.setProcessEnvironment(environment);
    tuvo.setProcessChannelMode(QProcess::MergedChannels);
    const QString sReport = work.filePath("report.xml");
    tuvo.start(QDir(kestrel_test::binDir()).filePath("tuvo"), {"-o", "Diagnostics", "-s", "-LOG", sReport});
    ASSERT_TRUE(tuvo.waitForStarted(10000));
    const bool bEnded = tuvo.waitForFinished(90000);
    if (!bEnded) {
        tuvo.kill();
        tuvo.waitForFinished(5000);
    }
    ASSERT_TRUE(bEnded) << tuvo.readAll().toStdString();
    EXPECT_EQ(tuvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tuvo.exitCode(), 0) << tuvo.readAll().toStdString();
    QFile report(sReport);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.contains("<TUVO_TEST_RESULTS><tested_device>")) << text.left(400).toStdString();
    // No definition is named: the run ends as unreadable.
    EXPECT_TRUE(text.contains("<test><testID>0</testID><Status>Failed</Status><Error>1</Error></test>"));
}

} // namespace
