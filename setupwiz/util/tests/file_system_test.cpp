/*
 * Tests CFileSystem's path splitting, wildcard search, attribute reads and error keeping. They run
 * against the folder m_root supplied by the fixture, and Touch makes each file with one byte of
 * content.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

#include "setupwiz/util/file_system.h"
#include "tests/support/temp_root.h"

using setupwiz::CFileSystem;

namespace {

TEST(FileSystem, NameParts)
{
    struct Case
    {
        const char *path, *name, *directory, *extension, *title;
    };
    // The extension is what follows the last dot of the name. It is empty when the dot ends the
    // name or opens it, so .hidden keeps its dot in its title. archive.tar.gz gives gz with title
    // archive.tar. The directory keeps its closing slash.
    const Case cases[] = {
        {"/opt/kestrel/Provider.INI", "Provider.INI", "/opt/kestrel/", "INI", "Provider"},
        {"name.", "name.", "", "", "name"},
        {"/x/.hidden", ".hidden", "/x/", "", ".hidden"},
        {"/x/archive.tar.gz", "archive.tar.gz", "/x/", "gz", "archive.tar"},
        {"noext", "noext", "", "", "noext"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CFileSystem::GetFileName(c.path), c.name) << c.path;
        EXPECT_EQ(CFileSystem::GetDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(CFileSystem::GetExtension(CFileSystem::GetFileName(c.path)), c.extension) << c.path;
        EXPECT_EQ(CFileSystem::GetFileTitle(c.path), c.title) << c.path;
    }
}

class FileSystemSearch : public kestrel_test::TempRootTest
{
protected:
    std::string Path(const char *name) const { return m_root.filePath(name).toStdString(); }
    void Touch(const char *name) const { std::ofstream(Path(name)) << "x"; }
};

TEST_F(FileSystemSearch, FindFilesMatchesThePatternWithFullPaths)
{
    Touch("b.ini");
    Touch("a.ini");
    Touch("c.tpl");
    ::mkdir(Path("dir.ini").c_str(), 0755);
    CFileSystem fs;
    const std::string folder = m_root.path().toStdString() + "/";
    // By default only files match, so the folder dir.ini is left out. Names come back as full
    // paths, with a.ini before b.ini although b.ini was made first.
    EXPECT_EQ(fs.FindFiles(folder + "*.ini"),
              (std::vector<std::string>{folder + "a.ini", folder + "b.ini"}));
    // With FILE_ATTRIBUTE_DIRECTORY given, only the folder matches.
    EXPECT_EQ(fs.FindFiles(folder + "*.ini", FILE_ATTRIBUTE_DIRECTORY),
              (std::vector<std::string>{folder + "dir.ini"}));
    EXPECT_EQ(fs.FindFiles(folder + "*.cfg").size(), 0u);
    // A search with no match records the name of the failing call as the error text.
    EXPECT_EQ(fs.GetErrorText(), "FindFirstFile");
}

TEST_F(FileSystemSearch, FindFileWalksOneMatchAtATime)
{
    Touch("one.ini");
    Touch("two.ini");
    CFileSystem fs;
    const std::string folder = m_root.path().toStdString() + "/";
    EXPECT_EQ(fs.FindFile(folder + "*.ini"), "one.ini");
    // An empty pattern continues the earlier search. FindFile answers bare names, and "" once no
    // match is left.
    EXPECT_EQ(fs.FindFile(""), "two.ini");
    EXPECT_EQ(fs.FindFile(""), "");
}

TEST_F(FileSystemSearch, ExistsAndAttributes)
{
    Touch("file.ini");
    unsigned attributes = 0;
    EXPECT_TRUE(CFileSystem::Exists(Path("file.ini")));
    EXPECT_FALSE(CFileSystem::Exists(Path("missing.ini")));
    ASSERT_TRUE(CFileSystem::GetAttributes(Path("file.ini"), attributes));
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ASSERT_TRUE(CFileSystem::GetAttributes(m_root.path().toStdString(), attributes));
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(CFileSystem::GetAttributes(Path("missing.ini"), attributes));
}

TEST(FileSystem, FirstErrorIsKept)
{
    CFileSystem fs;
    EXPECT_EQ(fs.FindFile("/nonexistent-folder-kestrel/*.ini"), "");
    EXPECT_EQ(fs.GetErrorText(), "FindFirstFile");
    EXPECT_NE(fs.GetErrorCode(), 0);
    // A later SetError does not replace the error already recorded.
    fs.SetError("later");
    EXPECT_EQ(fs.GetErrorText(), "FindFirstFile");
}

} // namespace
