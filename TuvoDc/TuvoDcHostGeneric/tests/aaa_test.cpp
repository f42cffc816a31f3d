// HostDevice.AAA.Definition: the file's exact text, read once per name, and
// only from the program's plugin folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TuvoDc/TuvoDcHostGeneric/tests/host_test_support.h"

using namespace host_test;

namespace {
// Returns true only when the file opens and every byte is written. A short write counts as
// failure.
bool WriteFile(const QString &rsPath, const QByteArray &rBytes)
{
    QFile f(rsPath);
    return f.open(QIODevice::WriteOnly) && f.write(rBytes) == rBytes.size();
}

class Definition : public HostFixture
{
protected:
    // Each test gets its own temporary program folder with a plugin subfolder. The package is told
    // to use that folder, then added to the fixture's root so that paths such as
    // AAA.Definition.File resolve.
    Definition()
    {
        QDir(m_Program.path()).mkpath("plugin");
        m_pAAA = std::make_unique<CTuvoDcHostAAAPackage>();
        m_pAAA->Provider().Command().SetProgramFolder(m_Program.path());
        m_Root.AddChild(*m_pAAA);
    }
    ~Definition() override { m_pAAA.reset(); }
    QString Plugin(const QString &rsName) const { return QDir(m_Program.path()).filePath("plugin/" + rsName); }
    // Writes the file name, then reads Tree. A failed write is recorded as a failure, but the read
    // still runs.
    QString SetAndRead(const QString &rsFile)
    {
        EXPECT_TRUE(Write(m_Root, "AAA.Definition.File", rsFile));
        return Read(m_Root, "AAA.Definition.Tree");
    }

    QTemporaryDir m_Program;
    std::unique_ptr<CTuvoDcHostAAAPackage> m_pAAA;
};
} // namespace

TEST_F(Definition, TheTreeIsTheFilesTextAndTheSameNameIsNotReadAgain)
{
    const QByteArray text = "<SelfTest name=\"Ü\">\n  <Step/>\n</SelfTest>\n";
    ASSERT_TRUE(WriteFile(Plugin("selftest.xml"), text));
    // The text is compared after UTF-8 decoding, so the non-ASCII attribute and the line breaks
    // must come back unchanged.
    EXPECT_EQ(SetAndRead("plugin/selftest.xml"), QString::fromUtf8(text));
    ASSERT_TRUE(WriteFile(Plugin("selftest.xml"), "changed"));
    // The file changed on disk but the name stayed the same, so the text read the first time is
    // expected again.
    EXPECT_EQ(SetAndRead("plugin/selftest.xml"), QString::fromUtf8(text));
    EXPECT_EQ(Children(m_Root, "AAA.Definition"), QStringList({"File", "Tree"}));
}

TEST_F(Definition, AMissingFileEmptiesTheTreeAndIsReadOnceItExists)
{
    ASSERT_TRUE(WriteFile(Plugin("a.xml"), "A"));
    EXPECT_EQ(SetAndRead("plugin/a.xml"), "A");
    // A missing file empties the tree. Because nothing was read, the same name is tried again once
    // the file exists.
    EXPECT_EQ(SetAndRead("plugin/later.xml"), "");
    ASSERT_TRUE(WriteFile(Plugin("later.xml"), "L"));
    EXPECT_EQ(SetAndRead("plugin/later.xml"), "L");
}

TEST_F(Definition, FilesOutsideThePluginFolderOrTooLargeAreNotRead)
{
    QTemporaryDir outside;
    ASSERT_TRUE(WriteFile(outside.filePath("secret"), "secret"));
    ASSERT_TRUE(WriteFile(QDir(m_Program.path()).filePath("beside.xml"), "beside"));
    ASSERT_TRUE(QFile::link(outside.filePath("secret"), Plugin("link.xml")));
    ASSERT_TRUE(WriteFile(Plugin("big.xml"), QByteArray(1024 * 1024 + 1, 'x')));
    int i = 0;
    // Each of these names must be refused: an absolute path outside the program, a file beside the
    // plugin folder, a path that climbs out with "..", a link pointing outside, a file of 1 MiB
    // plus one byte, and the folder itself.
    for (const QString &rsName : {outside.filePath("secret"), QString("beside.xml"), QString("plugin/../beside.xml"),
                                  QString("plugin/link.xml"), QString("plugin/big.xml"), QString("plugin")}) {
        // A good file between the refusals, so each refusal empties the tree.
        const QString sOk = QStringLiteral("ok%1.xml").arg(++i);
        ASSERT_TRUE(WriteFile(Plugin(sOk), "ok"));
        EXPECT_EQ(SetAndRead("plugin/" + sOk), "ok");
        EXPECT_EQ(SetAndRead(rsName), "") << rsName.toStdString();
    }
    // Exactly 1 MiB is accepted, and is given here as an absolute path inside the plugin folder,
    // which is also allowed.
    ASSERT_TRUE(WriteFile(Plugin("max.xml"), QByteArray(1024 * 1024, 'm')));
    EXPECT_EQ(SetAndRead(Plugin("max.xml")).size(), 1024 * 1024);
}
