// The router's INFO, "config list" and "language list" texts: a table of
// worked answers, and mutations of them checked against what the readers promise.
#include "lib/business/kestreldevtext.h"
#include "tests/support/mutate.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

using Values = QMap<QString, QString>;

// One worked INFO answer: the raw bytes, the result code expected, and every pair read before
// reading stopped.
struct InfoCase
{
    const char *name;
    QByteArray text;
    CKestrelDevText::InfoResult result;
    Values values;
};

// Only "\r\n" ends a line, and the first colon splits a line into name and value, so later colons
// stay in the value. Values may be empty. Bytes are read as Latin-1, so "\xe9" becomes é. A line
// without a colon stops reading but keeps the pairs already read.
const InfoCase kInfoCases[] = {
    {"names_upper_cased_and_both_sides_stripped", "IP_MAIN:192.0.2.2\r\n  ipmask_main : 255.255.255.0 \r\n",
     CKestrelDevText::InfoRead, {{"IP_MAIN", "192.0.2.2"}, {"IPMASK_MAIN", "255.255.255.0"}}},
    {"a_value_holds_further_colons", "TO:a:b:c\r\n", CKestrelDevText::InfoRead, {{"TO", "a:b:c"}}},
    {"later_pair_replaces_earlier", "NAME:a\r\nname:b\r\n", CKestrelDevText::InfoRead, {{"NAME", "b"}}},
    {"blank_lines_skipped", "\r\n\r\nA:1\r\n\r\nB:\r\n", CKestrelDevText::InfoRead, {{"A", "1"}, {"B", ""}}},
    {"stops_at_a_line_without_colon", "A:1\r\nbroken\r\nB:2\r\n", CKestrelDevText::InfoLineWithoutColon,
     {{"A", "1"}}},
    {"a_lone_line_feed_does_not_end_a_line", "A:1\nB:2\r\n", CKestrelDevText::InfoRead, {{"A", "1\nB:2"}}},
    {"latin1_values", "NAME:Caf\xe9\r\n", CKestrelDevText::InfoRead, {{"NAME", QStringLiteral("Caf\u00e9")}}},
    {"empty", "", CKestrelDevText::InfoEmpty, {}},
    {"only_layout", " \r\n\t\r\n", CKestrelDevText::InfoEmpty, {}},
};

class InfoText : public ::testing::TestWithParam<InfoCase>
{
};

TEST_P(InfoText, ReadsAsTheTableSays)
{
    Values values;
    // The map is compared whole, so a key read beyond the table's also fails the case.
    EXPECT_EQ(CKestrelDevText::parseInfo(GetParam().text, &values), GetParam().result);
    EXPECT_EQ(values, GetParam().values);
}

// Test names come from the name field, so each must be unique and made only of letters, digits and
// underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Answers, InfoText, ::testing::ValuesIn(kInfoCases),
                         [](const ::testing::TestParamInfo<InfoCase> &info) { return std::string(info.param.name); });

TEST(InfoAddressList, PairsByPositionAndDropsTheRest)
{
    const Values values{{"IP_LIST", " 192.0.2.2 ;203.0.113.9;;198.51.100.7"}, {"IPMASK_LIST", "255.255.255.0;255.0.0.0"}};
    const QList<QPair<QString, QString>> expected{{"192.0.2.2", "255.255.255.0"}, {"203.0.113.9", "255.0.0.0"}};
    EXPECT_EQ(CKestrelDevText::infoAddressList(values), expected);
    // Without the two keys the list is empty.
    EXPECT_TRUE(CKestrelDevText::infoAddressList(Values()).isEmpty());
}

// One answer read both as a configuration list and as a language list.
struct ListCase
{
    const char *name;
    QByteArray text;
    QStringList configFiles;
    QStringList languages;
};

const ListCase kListCases[] = {
    {"factory_line_ends_the_config_list", "user.ini\r\n mytemplate.tpl \r\nFactory defaults\r\nother.ini\r\n",
     {"user.ini", "mytemplate.tpl"}, {"us", "my", "Fa", "ot"}},
    {"header_and_unknown_languages_skipped", "CODE  NAME\r\nen English\r\n?? none\r\nde Deutsch\r\n", {},
     {"en", "de"}},
    {"other_lines_are_not_files", "Name  Size\r\nuser.ini 120\r\nreadme.txt\r\n", {"user.ini 120"},
     {"Na", "us", "re"}},
    {"short_line_gives_what_it_has", "x\r\n", {}, {"x"}},
    {"nothing", "", {}, {}},
};

class ListText : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(ListText, ReadsAsTheTableSays)
{
    // Both readers see the same text, so one row checks how they differ.
    EXPECT_EQ(CKestrelDevText::configFiles(GetParam().text), GetParam().configFiles);
    EXPECT_EQ(CKestrelDevText::languages(GetParam().text), GetParam().languages);
}

INSTANTIATE_TEST_SUITE_P(Answers, ListText, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

TEST(ListXml, WorkedDocuments)
{
    // Every tag is followed by "\n\r", and entries keep list order.
    EXPECT_EQ(CKestrelDevText::configListXml("user.ini\r\n mytemplate.tpl \r\nFactory defaults\r\nother.ini\r\n"),
              QStringLiteral("<?xml version=\"1.0\"?>\n\r<data>\n\r<configList>\n\r<file>user.ini</file>\n\r"
                             "<file>mytemplate.tpl</file>\n\r</configList>\n\r</data>\n\r"));
    EXPECT_EQ(CKestrelDevText::languageListXml("CODE  NAME\r\nen English\r\n?? none\r\nde Deutsch\r\n"),
              QStringLiteral("<?xml version=\"1.0\"?>\n\r<data>\n\r<languageList>\n\r<language>en</language>\n\r"
                             "<language>de</language>\n\r</languageList>\n\r</data>\n\r"));
    // A device's file name cannot break the document.
    EXPECT_TRUE(CKestrelDevText::configListXml("a<b>&.ini").contains(QStringLiteral("a&lt;b&gt;&amp;.ini")));
}

// The entries of one element kind in a list document, as an XML reader sees them.
::testing::AssertionResult ReadEntries(const QString &xml, const QString &entry, QStringList *entries)
{
    // Collects the text of every start element with the given name. A parse error fails the
    // assertion and prints the whole document.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == entry)
            entries->append(reader.readElementText());
    }
    // The reader reports an ill-formed document only once reading has ended.
    if (reader.hasError())
        return ::testing::AssertionFailure() << reader.errorString().toStdString() << "\n" << xml.toStdString();
    return ::testing::AssertionSuccess();
}

// What an XML reader makes of line ends inside an entry.
QStringList WithXmlLineEnds(QStringList entries)
{
    // An XML reader turns "\r\n" and a lone "\r" into "\n". "\r\n" is replaced first, otherwise
    // "\r\n" would become "\n\n".
    for (QString &e : entries)
        e.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return entries;
}

// XML 1.0 has no place for control characters other than tab and line ends.
bool HasControlCharacter(const QByteArray &text)
{
    // Tab, carriage return and line feed are the only characters below 0x20 that are allowed.
    for (char c : text)
        if (uchar(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return true;
    return false;
}

} // namespace

TEST(KestrelDevTextFuzz, MutatedAnswersKeepTheReadersPromises)
{
    const QByteArray seeds[] = {
        "ANT-ID:CP0123ABCD\r\nIP_MAIN:192.0.2.2\r\nIPMASK_MAIN:255.255.255.0\r\nIP_LIST:192.0.2.2;203.0.113.9\r\n"
        "IPMASK_LIST:255.255.255.0;255.0.0.0\r\n_TPVERSION:4.2.1\r\n",
        "user.ini\r\n mytemplate.tpl \r\nFactory defaults\r\nother.ini\r\n",
        "CODE  NAME\r\nen English\r\n?? none\r\nde Deutsch\r\n",
    };
    kestrel_test::Mutator mutate(1103, kestrel_test::Mutator::tokens("\r\n", "\n", "\r", ":", ";", " ", "\t", ".ini",
                                                                     ".tpl", "Factory", "CODE", "??", "<", "&", "\0",
                                                                     "\xe9", "\xff"));
    int pairs = 0, files = 0, languages = 0;
    // The rounds cycle through the three seeds, one kind of answer per round.
    for (int round = 0; round < 20000; ++round) {
        const QByteArray text = mutate(seeds[round % 3]);

        Values values;
        const CKestrelDevText::InfoResult read = CKestrelDevText::parseInfo(text, &values);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // Every key is trimmed, upper-cased and holds no colon or "\r\n", whatever the
            // mutation did.
            ASSERT_EQ(it.key(), it.key().trimmed().toUpper());
            ASSERT_FALSE(it.key().contains(QLatin1Char(':')) || it.key().contains(QLatin1String("\r\n")));
            ASSERT_EQ(it.value(), it.value().trimmed());
            ASSERT_FALSE(it.value().contains(QLatin1String("\r\n")));
        }
        // InfoEmpty is returned exactly when the Latin-1 text trims to nothing.
        ASSERT_EQ(read == CKestrelDevText::InfoEmpty, QString::fromLatin1(text).trimmed().isEmpty());
        if (read == CKestrelDevText::InfoRead) {
            // A successful read always yields at least one pair.
            ASSERT_FALSE(values.isEmpty());
        }
        pairs += values.size();
        // Address pairs come from splitting on ';', so no part may keep one.
        for (const auto &pair : CKestrelDevText::infoAddressList(values))
            ASSERT_FALSE(pair.first.contains(QLatin1Char(';')) || pair.second.contains(QLatin1Char(';')));

        const QStringList fileList = CKestrelDevText::configFiles(text);
        for (const QString &file : fileList) {
            // Configuration entries keep the promises of the table: a file extension, no "Factory"
            // line, no outer spaces.
            ASSERT_TRUE(file.contains(QLatin1String(".tpl")) || file.contains(QLatin1String(".ini")));
            ASSERT_FALSE(file.contains(QLatin1String("Factory")));
            ASSERT_EQ(file, file.trimmed());
        }
        const QStringList languageList = CKestrelDevText::languages(text);
        for (const QString &language : languageList) {
            // A language is at most two characters and starts where the stripped line does.
            ASSERT_LE(language.size(), 2);
            ASSERT_TRUE(language.isEmpty() || !language.at(0).isSpace()) << "the start of a stripped line";
        }
        files += fileList.size();
        languages += languageList.size();

        // The documents hold exactly these entries, whatever the names hold.
        if (HasControlCharacter(text))
            continue;
        QStringList read1, read2;
        ASSERT_TRUE(ReadEntries(CKestrelDevText::configListXml(text), QStringLiteral("file"), &read1));
        ASSERT_TRUE(ReadEntries(CKestrelDevText::languageListXml(text), QStringLiteral("language"), &read2));
        // The documents must hold exactly the readers' lists, which shows escaping keeps every
        // name intact.
        ASSERT_EQ(read1, WithXmlLineEnds(fileList));
        ASSERT_EQ(read2, WithXmlLineEnds(languageList));
    }
    // The lower bounds show that the mutated texts still produce pairs, files and languages,
    // rather than being refused early.
    EXPECT_GT(pairs, 10000);
    EXPECT_GT(files, 3000);
    EXPECT_GT(languages, 3000);
}
