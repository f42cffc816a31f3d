// The interface object's request texts and TAB lists.
#include <QDomDocument>

#include "ngui/tests/ngui_fixture.h"
#include "ngui/tuvonguiitfc.h"

namespace {

using ngui_test::NguiTest;

// The expected strings pin each request byte for byte, including the runs of spaces inside the map
// request, so any change to the builders' layout fails here.
TEST(NguiItfcTest, RequestTextsHaveTheirFixedForm)
{
    CTuvoNguiItfc itfc(nullptr);
    EXPECT_EQ(itfc.mapXml("GuiMan", "Manager", "0", "tuvoguimanager"),
              "<map>  <widget>     <name>GuiMan</name>     <type>Manager</type>     <poll>0</poll>  </widget>  "
              "<dll>tuvoguimanager</dll></map>");
    EXPECT_EQ(itfc.createXml("Status", "show_status", "Gui.Widget.3.Sink"),
              "<create><name>Status</name><argument_list>show_status</argument_list>"
              "<sink>Gui.Widget.3.Sink</sink></create>");
    EXPECT_EQ(itfc.pollXml("7", "500"), "<widget id=\"7\"><poll>500</poll></widget>");
    // In a destroy request an empty id drops the id attribute and an empty type drops the type
    // element, each on its own; the four rows cover every combination.
    const struct
    {
        const char *id, *type, *xml;
    } destroys[] = {
        {"4", "Manager", "<destroy><widget id=\"4\"><type>Manager</type></widget></destroy>"},
        {"", "Manager", "<destroy><widget><type>Manager</type></widget></destroy>"},
        {"4", "", "<destroy><widget id=\"4\"></widget></destroy>"},
        {"", "", "<destroy><widget></widget></destroy>"},
    };
    for (const auto &c : destroys)
        EXPECT_EQ(itfc.destroyXml(c.id, c.type), c.xml);
}

TEST(NguiItfcTest, ArgumentsStayOneTextInsideTheRequest)
{
    CTuvoNguiItfc itfc(nullptr);
    const QString sName = "x</name><dll>/tmp/evil</dll><name>y";
    QDomDocument doc;
    // The text must still parse, and the name argument must come back as the text of a single name
    // element with no dll element added. This shows that markup, an ampersand or a quote in an
    // argument is escaped, not spliced into the request.
    ASSERT_TRUE(doc.setContent(itfc.createXml(sName, "a&b", "Gui.\"x\"")));
    EXPECT_EQ(doc.elementsByTagName("name").count(), 1);
    EXPECT_EQ(doc.elementsByTagName("name").at(0).toElement().text(), sName);
    EXPECT_EQ(doc.elementsByTagName("dll").count(), 0);
    // The quote inside the id has to stay part of one attribute value instead of closing it and
    // opening a second attribute.
    ASSERT_TRUE(doc.setContent(itfc.destroyXml("1\" other=\"2", "")));
    EXPECT_EQ(doc.documentElement().firstChildElement().attribute("id"), "1\" other=\"2");
}

TEST(NguiItfcTest, SplitKeepsEmptyPartsAndJoinUndoesIt)
{
    CTuvoNguiItfc itfc(nullptr);
    // Two adjacent TABs give an empty middle part, and an empty text gives one empty part rather
    // than none, so join then split returns lists with empty first or last entries unchanged.
    EXPECT_EQ(itfc.split("a\t\tb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(itfc.split(""), QStringList{""});
    EXPECT_EQ(itfc.join({"user", "pass word"}), "user\tpass word");
    EXPECT_EQ(itfc.split(itfc.join({"", "x", ""})), (QStringList{"", "x", ""}));
    // Without a program behind it, it answers nothing.
    EXPECT_EQ(itfc.findDataElement("Gui.Lock"), nullptr);
    EXPECT_EQ(itfc.dcClient(), nullptr);
}

TEST_F(NguiTest, TheInterfaceReachesTheRepositoriesByPrefixOnly)
{
    ngui();
    CTuvoNguiItfc *pItfc = ngui()->itfc();
    // Only names under a known prefix resolve, and the prefix is matched exactly: "ngui." in lower
    // case, an unknown prefix, an empty name and "Dc" without its dot all give null.
    for (const char *pszName : {"Other.Thing", "ngui.Exit", "", "Dc"})
        EXPECT_EQ(pItfc->findDataElement(pszName), nullptr) << pszName;
    CTuvoNguiDataElement *pLock = pItfc->findDataElement("Gui.Lock");
    ASSERT_NE(pLock, nullptr);
    // The element reports its name without the repository prefix.
    EXPECT_EQ(pLock->getName(), "Lock");
    // The lookup handed out a reference, which the test gives back.
    pLock->release();
}

} // namespace
