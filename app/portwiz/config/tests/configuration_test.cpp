/*
 * Exercises CConfiguration against files written into a temporary folder: lookups by path and
 * context, translation from the file's own localization element and from a compiled translation
 * file, locate's order of candidates, and the state and error place left by each kind of broken
 * file. kConfig is shared by several tests and laid out to reach the edge cases of the lookup and
 * translation code.
 */
#include "app/portwiz/config/configuration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The root is named in mixed case, the MapFile key has only an unfinished translation, a second
// lang element uses an upper-case language value, and the French lang sits one level deeper with a
// comment before its NAT Manager message.
const char kConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <settings><language>de</language></settings>
  <apptitle>tr("NAT Manager")</apptitle>
  <appicon></appicon>
  <MapFile>tr("missing")</MapFile>
  <images><logo>logo.png</logo></images>
  <localization>
    <lang language="de">
      <message><source>NAT Manager</source><translation>NAT-Verwaltung</translation></message>
      <message><source>missing</source><translation type="unfinished">fehlt</translation></message>
    </lang>
    <lang language="DE">
      <message><source>NAT Manager</source><translation>GROSS</translation></message>
    </lang>
    <group>
      <lang language="fr">
        <message><source>x</source><translation>y</translation></message>
        <!-- the scan ends here -->
        <message><source>NAT Manager</source><translation>Gestionnaire NAT</translation></message>
      </lang>
    </group>
  </localization>
</Configuration>
)";

class ConfigurationTest : public ::testing::Test
{
protected:
    // Creates any missing parent folders; an open failure marks the test failed but still returns
    // the path.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QTemporaryDir m_dir;
    CConfiguration m_config;
};

TEST_F(ConfigurationTest, ValuesAreFoundBelowTheRootAndKeepEmptyTexts)
{
    ASSERT_TRUE(m_config.load(write(QStringLiteral("portwiz.config"), kConfig), QString()));
    EXPECT_EQ(m_config.state(), CConfiguration::eLoaded);
    // "Language" is lowered and searched at any depth below the root, so it finds
    // settings/language.
    EXPECT_EQ(m_config.resource(QStringLiteral("Language"), QStringLiteral("default")), QStringLiteral("de"));
    // An empty element gives an empty string, not the default.
    EXPECT_EQ(m_config.resource(QStringLiteral("appicon"), QStringLiteral("default")), QString());
    EXPECT_EQ(m_config.resource(QStringLiteral("nothing"), QStringLiteral("default")), QStringLiteral("default"));
    // Letter case is ignored, so IMAGES finds images; the result is the context for the next
    // lookup.
    const CDomNode images = m_config.findChild(CDomNode(), QStringLiteral("IMAGES"));
    EXPECT_EQ(m_config.resource(QStringLiteral("logo"), QString(), images), QStringLiteral("logo.png"));
    // No language chosen: a translated value gives its key.
    EXPECT_EQ(m_config.resource(QStringLiteral("apptitle")), QStringLiteral("NAT Manager"));
}

TEST_F(ConfigurationTest, TranslationsComeFromTheLocalizationElement)
{
    ASSERT_TRUE(m_config.load(write(QStringLiteral("portwiz.config"), kConfig), QString()));
    // Each row loads a language on the same object, then checks the title, the map file value and
    // the localization state.
    const struct
    {
        const char *language;
        const char *title;
        const char *mapFile;
        int state;
    } cases[] = {
        {"de", "NAT-Verwaltung", "missing", 1}, // unfinished translation skipped
        {"DE", "NAT-Verwaltung", "missing", 1}, // the code is lowered; the element with "DE" never matches
        {"fr", "NAT Manager", "missing", 1},    // a comment ends the scan
        {"it", "NAT Manager", "missing", 2},    // neither in the file nor a translation file
    };
    for (const auto &c : cases) {
        // Each call clears the previous language's source before choosing a new one.
        m_config.loadLocalization(QString::fromLatin1(c.language));
        EXPECT_EQ(m_config.resource(QStringLiteral("apptitle")), QString::fromUtf8(c.title)) << c.language;
        EXPECT_EQ(m_config.resource(QStringLiteral("mapfile")), QString::fromLatin1(c.mapFile)) << c.language;
        EXPECT_EQ(m_config.localizationState(), c.state) << c.language;
    }
    EXPECT_EQ(m_config.localize(QStringLiteral("plain text")), QStringLiteral("plain text"));
}

TEST_F(ConfigurationTest, TranslationFileBesideTheResources)
{
    // lrelease turns the .ts source into the .qm file QTranslator loads.
    const QString lrelease = QStandardPaths::findExecutable(QStringLiteral("lrelease"));
    if (lrelease.isEmpty())
        GTEST_SKIP() << "lrelease (qttools5-dev-tools) is not installed";
    // Named after the configuration file plus _nl and placed in the resource folder, with context
    // configuration, the pair localize looks up.
    const QString ts = write(QStringLiteral("res/portwiz.config_nl.ts"),
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS><TS version=\"2.1\" language=\"nl\">"
                             "<context><name>configuration</name><message><source>NAT Manager</source>"
                             "<translation>NAT-beheer</translation></message></context></TS>");
    ASSERT_EQ(QProcess::execute(lrelease, {QStringLiteral("-silent"), ts}), 0);
    // The program need not exist; locate uses only its name and folder.
    const QString program = m_dir.filePath(QStringLiteral("bin/portwiz"));
    write(QStringLiteral("res/portwiz.config"), kConfig);
    ASSERT_TRUE(m_config.locate(program, m_dir.filePath(QStringLiteral("res")), QStringLiteral("nl")));
    // kConfig has no nl localization, so the translation file is used.
    m_config.loadLocalization(QStringLiteral("nl"));
    EXPECT_EQ(m_config.localizationState(), 1);
    EXPECT_EQ(m_config.resource(QStringLiteral("apptitle")), QStringLiteral("NAT-beheer"));
    // The mapfile key is not in the translation file, so the key itself comes back.
    EXPECT_EQ(m_config.resource(QStringLiteral("mapfile")), QStringLiteral("missing"));
}

TEST_F(ConfigurationTest, LocateTakesTheFirstCandidateThatExists)
{
    // The .exe extension is dropped, so the candidates are named portwiz.
    const QString program = m_dir.filePath(QStringLiteral("bin/portwiz.exe"));
    const QString res = m_dir.filePath(QStringLiteral("res"));
    const QString xml = m_dir.filePath(QStringLiteral("bin/portwiz.xml"));

    // None: the last candidate, and no file is a valid configuration.
    EXPECT_TRUE(m_config.locate(program, res, QString()));
    EXPECT_EQ(m_config.fileName(), xml);
    EXPECT_EQ(m_config.state(), CConfiguration::eNoFile);
    EXPECT_EQ(m_config.resource(QStringLiteral("MapFile"), QStringLiteral("ApplPortMaps.xml")),
              QStringLiteral("ApplPortMaps.xml"));

    // The .config beside the program beats the .xml, and the resource folder's file then beats
    // both.
    write(QStringLiteral("bin/portwiz.xml"), "<configuration><apptitle>xml</apptitle></configuration>");
    write(QStringLiteral("bin/portwiz.config"), "<configuration><apptitle>beside</apptitle></configuration>");
    EXPECT_TRUE(m_config.locate(program, res, QString()));
    EXPECT_EQ(m_config.resource(QStringLiteral("apptitle")), QStringLiteral("beside"));
    write(QStringLiteral("res/portwiz.config"), "<configuration><apptitle>resources</apptitle></configuration>");
    EXPECT_TRUE(m_config.locate(program, res, QString()));
    EXPECT_EQ(m_config.resource(QStringLiteral("apptitle")), QStringLiteral("resources"));
}

TEST_F(ConfigurationTest, BrokenFilesGiveTheirStateAndPlace)
{
    const QString broken = write(QStringLiteral("broken.config"),
                                 "<configuration>\n<a/>\n<b/>\n<c/>\n<d/>\n<e/>\n<f></g>\n</configuration>\n");
    EXPECT_FALSE(m_config.load(broken, QString()));
    EXPECT_EQ(m_config.state(), CConfiguration::eParseError);
    EXPECT_EQ(m_config.errorLine(), 7);
    EXPECT_TRUE(m_config.errorText().startsWith(broken + QStringLiteral(":7:"))) << m_config.errorText().toStdString();
    // The failed load left no root, so lookups give their defaults.
    EXPECT_EQ(m_config.resource(QStringLiteral("a"), QStringLiteral("default")), QStringLiteral("default"));

    EXPECT_FALSE(m_config.load(write(QStringLiteral("other.config"), "<settings><a>1</a></settings>"), QString()));
    EXPECT_EQ(m_config.state(), CConfiguration::eNoRoot);
    EXPECT_EQ(m_config.resource(QStringLiteral("a"), QStringLiteral("default")), QStringLiteral("default"));

    // The temporary folder is a folder, not a file, so it cannot be opened.
    EXPECT_FALSE(m_config.load(m_dir.path(), QString()));
    EXPECT_EQ(m_config.state(), CConfiguration::eNotOpened);

    // An empty file is not XML, so it is a parse error rather than a missing file.
    EXPECT_FALSE(m_config.load(write(QStringLiteral("empty.config"), ""), QString()));
    EXPECT_EQ(m_config.state(), CConfiguration::eParseError);

    // A later good load forgets the failure.
    EXPECT_TRUE(m_config.load(write(QStringLiteral("good.config"), kConfig), QString()));
    EXPECT_TRUE(m_config.errorText().isEmpty());
    EXPECT_EQ(m_config.resource(QStringLiteral("language")), QStringLiteral("de"));
}

} // namespace
