/*
 * Parameterised tests of CDomNode path queries against one fixed document, run from its
 * configuration element. Each case gives a path and the ids of the expected matches, comma-joined
 * in document order. selectNodes must return exactly those ids, and selectNode must be null
 * exactly when the case expects none. A separate test checks that a null node matches nothing.
 */
#include "app/portwiz/config/domnode.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Every element carries an id so a match list compares as one string. "Item" with a capital and
// the nested i3 let the cases expect name matching without regard to case and matches below the
// first level. flag="" backs the empty-value case.
const char kDocument[] = R"(<root id="r">
  <configuration id="c">
    <language id="l1">de</language>
    <group id="g1">
      <Item id="i1" kind="a"/>
      <item id="i2" kind="B">
        <item id="i3" kind="a"/>
      </item>
    </group>
    <group id="g2">
      <item id="i4" kind="a"/>
    </group>
    <marker id="m" flag=""/>
  </configuration>
</root>)";

struct QueryCase
{
    const char *path;
    const char *ids; // ids of the matches, in order
};

class DomNodeQuery : public ::testing::TestWithParam<QueryCase>
{
protected:
    // An empty match list joins to an empty string, which equals an empty ids field.
    static QString ids(const QList<CDomNode> &nodes)
    {
        QStringList out;
        for (const CDomNode &n : nodes)
            out << n.toElement().attribute(QStringLiteral("id"));
        return out.join(QLatin1Char(','));
    }
};

const QueryCase kQueries[] = {
    {"item", "i1,i2,i3,i4"},
    {"./item", "i1,i2,i3,i4"},
    {"ITEM", "i1,i2,i3,i4"},
    {"group/item", "i1,i2,i3"},       // the first group only: no backtracking
    {"group/*", "i1,i2,i3"},
    {"nothere/item", ""},
    {"@kind='a'", "i1,i3,i4"},
    {"item[@kind='a']", "i1,i3,i4"},
    {"item[@kind='B']", ""},           // the path is lowered, the document's value is not
    {"@flag", "m"},                    // no value given: matches an empty value
    {"item[kind]", ""},                // no attribute inside the brackets
    {"/root", "r"},
    {"/configuration", ""},            // not a direct child of the document
    {"//language", "l1"},
    {"../configuration", "c"},
    {"", ""},
    {"/", ""},
    {"//", ""},
};

TEST_P(DomNodeQuery, SelectsInDocumentOrder)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray(kDocument)));
    // Queries start at configuration, the first child element of root. So "../configuration" has
    // to climb to root and come back down to c.
    const CDomNode configuration(document.documentElement().firstChildElement());
    const QueryCase &c = GetParam();
    EXPECT_EQ(ids(configuration.selectNodes(QString::fromLatin1(c.path))), QString::fromLatin1(c.ids)) << c.path;
    const CDomNode first = configuration.selectNode(QString::fromLatin1(c.path));
    // selectNode must agree with selectNodes: null exactly when no id is expected.
    EXPECT_EQ(first.isNull(), QString::fromLatin1(c.ids).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, DomNodeQuery, ::testing::ValuesIn(kQueries));

TEST(DomNode, NullNodeMatchesNothing)
{
    EXPECT_TRUE(CDomNode::null().selectNodes(QStringLiteral("item")).isEmpty());
    EXPECT_TRUE(CDomNode::null().selectNode(QStringLiteral("//item")).isNull());
}

} // namespace
