/*
 * Tests single command lines and their parts without a profile: tr() strings, def lines with their
 * tags, checks and value lists, and set lines with their length and quoting limits. Also covers
 * the report text of CInvalidProfileException. Each helper gives a command and its CTagToken the
 * same line, so any error quotes that line.
 */
#include <gtest/gtest.h>

#include <string>

#include "setupwiz/profile/command.h"
#include "setupwiz/profile/localizer.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/tag_token.h"

using namespace setupwiz;

namespace {

CEnvDef Def(const std::string &line)
{
    CEnvDef def(line);
    CTagToken tags(line);
    def.Parse(tags);
    return def;
}

CEnvSet Set(const std::string &line)
{
    CEnvSet set(line);
    CTagToken tags(line);
    set.Parse(tags);
    return set;
}

std::string Written(const CEnvDef &def, bool withIds)
{
    std::string out;
    def.Write(out, withIds);
    return out;
}

TEST(PLString, TextualForms)
{
    struct Case
    {
        const char *form;
        int id;
        const char *text;
        const char *template_form;
    };
    // A numeric id keeps the tr() wrapper in template form and trims the text. "tr( Hello )" has
    // no numeric id, so it gets id -1 and loses the wrapper. Anything short of a full tr(...)
    // form, such as "tr(" or "xtr(1,a)", stays plain text. Only the first comma splits, so
    // "tr(5,a,b)" keeps "a,b".
    const Case cases[] = {
        {"tr(12,  Hello world  )", 12, "Hello world", "tr(12,Hello world)"},
        {"tr( Hello )", -1, "Hello", "Hello"},
        {"plain text", -1, "plain text", "plain text"},
        {"tr(5,a,b)", 5, "a,b", "tr(5,a,b)"},
        {"tr(", -1, "tr(", "tr("},
        {"xtr(1,a)", -1, "xtr(1,a)", "xtr(1,a)"},
    };
    for (const Case &c : cases) {
        const CPLString s(c.form);
        EXPECT_EQ(s.GetId(), c.id) << c.form;
        EXPECT_EQ(s.GetText(false), c.text) << c.form;
        EXPECT_EQ(s.GetText(true), c.template_form) << c.form;
    }
}

TEST(EnvDef, ReadsEveryTagAndWritesThemInItsOwnOrder)
{
    // Tags may come in any order. Write puts them in a fixed order, trims tr() texts and leaves
    // out tags that were absent.
    const CEnvDef def = Def("def linkvar=L calc=net var=IP type=ipaddr req=yes default=\"10.0.0.1\" "
                            "desc=\"tr(3,Address)\" help=\"Help \\\"me\\\"\" alias=\"tr(4, LAN address )\" "
                            "grp=lan data=\"a,b\" dalias=\"tr(5,A,B)\" min=1 max=9");
    EXPECT_EQ(def.GetName(), "IP");
    EXPECT_EQ(def.GetType(), VarTypeIpAddr);
    EXPECT_TRUE(def.IsRequired());
    EXPECT_EQ(def.GetAlias().GetId(), 4);
    EXPECT_EQ(def.GetAlias().GetPlainText(), "LAN address");
    // Help keeps its backslashes, because CTagToken leaves them in quoted values.
    EXPECT_EQ(def.GetHelp().GetPlainText(), "Help \\\"me\\\"");
    EXPECT_EQ(Written(def, true),
              "def var=IP type=ipaddr req=yes alias=\"tr(4,LAN address)\" help=\"Help \\\"me\\\"\" "
              "desc=\"tr(3,Address)\" grp=lan data=\"a,b\" dalias=\"tr(5,A,B)\" default=\"10.0.0.1\" "
              "min=1 max=9 calc=net linkvar=L");
    // Written without ids, each tr() wrapper gives way to its trimmed text.
    EXPECT_EQ(Written(def, false),
              "def var=IP type=ipaddr req=yes alias=\"LAN address\" help=\"Help \\\"me\\\"\" "
              "desc=\"Address\" grp=lan data=\"a,b\" dalias=\"A,B\" default=\"10.0.0.1\" "
              "min=1 max=9 calc=net linkvar=L");
}

TEST(EnvDef, LaterTagsReplaceEarlierAndUnknownTypesAreKept)
{
    // The last var wins, an unknown type is stored as VarTypeUnknown and written "unknown", and
    // req only counts when it reads yes in lower case.
    const CEnvDef def = Def("def var=A var=B type=fancy req=YES");
    EXPECT_EQ(def.GetName(), "B");
    EXPECT_EQ(def.GetType(), VarTypeUnknown);
    EXPECT_FALSE(def.IsRequired());
    EXPECT_EQ(Written(def, true), "def var=B type=unknown");
}

TEST(EnvDef, Checks)
{
    struct Case
    {
        const char *line;
        const char *message;
    };
    // Each refused line throws kind 3 with line -1 and the whole line as text. The archive tests
    // show the loader then reports the file line. "tr(1,x\)" fails because its text ends in a
    // backslash that would escape the closing quote once written without the wrapper.
    const Case cases[] = {
        {"def var=A", "Missing name and/or type"},
        {"def var=A type=", "Missing name and/or type"},
        {"def type=string", "Missing name and/or type"},
        {"def var=G type=grp grp=x", "Grp type doesn't need grp tag"},
        {"def var=G type=radiogrp radiogrp=x", "Grp type doesn't need grp tag"},
        {"def var=N type=integer min=1", "Missing min or max tag"},
        {"def var=N type=integer max=1", "Missing min or max tag"},
        {"def var=L type=list", "Missing data tag"},
        {"def var=L type=combo data=", "Missing data tag"},
        {"def var=S type=string calc=x", "'calc' only allowed on ipaddr"},
        {"def var=S type=string desc=\"open", "Invalid tag"},
        {"def var=S type=string default=a\"b", "value holds a line break or a double quote that is not escaped"},
        {"def var=S type=string alias=\"tr(1,x\\)\"", "value holds a line break or a double quote that is not escaped"},
    };
    for (const Case &c : cases) {
        try {
            Def(c.line);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const CInvalidProfileException &e) {
            EXPECT_EQ(e.GetMessage(), c.message) << c.line;
            EXPECT_EQ(e.GetText(), c.line);
            EXPECT_EQ(e.GetLine(), -1);
            EXPECT_EQ(e.GetKind(), 3);
        }
    }
    // min and max must come together or not at all, and calc is accepted on ipaddr.
    EXPECT_NO_THROW(Def("def var=N type=integer min=1 max=2"));
    EXPECT_NO_THROW(Def("def var=N type=integer"));
    EXPECT_NO_THROW(Def("def var=G type=grp"));
    EXPECT_NO_THROW(Def("def var=I type=ipaddr calc=x"));
}

TEST(EnvDef, ValueLists)
{
    const CEnvDef flag = Def("def var=B type=bool");
    // A bool with no data gets "no, yes". An index past the list gives the index as text for data
    // and an empty alias.
    EXPECT_EQ(flag.GetDataList(), "no, yes");
    EXPECT_EQ(flag.GetData(0), "no");
    EXPECT_EQ(flag.GetData(1), "yes");
    EXPECT_EQ(flag.GetData(2), "2");
    EXPECT_EQ(flag.GetDataAlias(1), "yes");
    EXPECT_EQ(flag.GetDataAlias(2), "");

    // Items split at commas, semicolons and blanks, empty items drop out and single quotes group
    // words. GetDataOfAlias returns the data at the alias's place, or the alias itself when
    // nothing matches.
    const CEnvDef list =
        Def("def var=M type=list data=\"pppoe;pppoa,,'ip over atm'\" dalias=\"'PPP over Ethernet' PPPoA\"");
    EXPECT_EQ(list.GetData(2), "ip over atm");
    EXPECT_EQ(list.GetDataAlias(0), "PPP over Ethernet");
    EXPECT_EQ(list.GetDataOfAlias("PPPoA"), "pppoa");
    EXPECT_EQ(list.GetDataOfAlias("unknown"), "unknown");
    CToken aliases = list.GetDataAliasTokens();
    EXPECT_EQ(aliases.NextToken(), "PPP over Ethernet");

    // Alias y sits where data has no item, so y comes back unchanged.
    const CEnvDef shortData = Def("def var=M type=list data=a dalias=\"x y\"");
    EXPECT_EQ(shortData.GetDataOfAlias("y"), "y");
}

TEST(EnvDef, GetTranslatedDropsIds)
{
    CLocalizer table;
    table.AddTranslation("de", "1", "Adresse");
    table.SetCurrentLanguage("de");
    const CEnvDef def = Def("def var=IP type=ipaddr alias=\"tr(1,Address)\" help=\"tr(2,Help)\"");
    // The translated copy takes texts from the current language, or keeps its own text where the
    // table has no entry (help stays Help), and drops ids either way. The original keeps its ids.
    const CEnvDef translated = def.GetTranslated(table);
    EXPECT_EQ(translated.GetAlias().GetPlainText(), "Adresse");
    EXPECT_EQ(translated.GetAlias().GetId(), -1);
    EXPECT_EQ(translated.GetHelp().GetText(true), "Help");
    EXPECT_EQ(def.GetAlias().GetId(), 1);
}

TEST(EnvSet, ParseAndWrite)
{
    CLocalizer table;
    table.AddTranslation("de", "7", "Nord");
    table.SetCurrentLanguage("de");

    const CEnvSet set = Set("set var=REGION value=\"tr(7 , North )\"");
    EXPECT_EQ(set.GetName(), "REGION");
    std::string out;
    // CLocalizer::Empty() translates nothing. The template form keeps tr() with id and text
    // trimmed, and the plain form shows the text itself.
    set.Write(out, true, CLocalizer::Empty());
    EXPECT_EQ(out, "set var=REGION value=\"tr(7,North)\"");
    out.clear();
    set.Write(out, false, table);
    EXPECT_EQ(out, "set var=REGION value=\"Nord\"");
    out.clear();
    set.Write(out, false, CLocalizer::Empty());
    EXPECT_EQ(out, "set var=REGION value=\"North\"");
}

TEST(EnvSet, ValueLengthIsMeasuredWithoutTheWrapper)
{
    const std::string v200(200, 'v');
    // Length counts only the text inside tr(): 200 characters fit with or without the wrapper, and
    // 201 fail.
    EXPECT_NO_THROW(Set("set var=A value=\"" + v200 + "\""));
    EXPECT_NO_THROW(Set("set var=A value=\"tr(1," + v200 + ")\""));
    try {
        Set("set var=A value=\"" + v200 + "v\"");
        ADD_FAILURE();
    } catch (const CInvalidProfileException &e) {
        EXPECT_EQ(e.GetMessage(), "the value exceed max of 200 characters");
    }
}

TEST(EnvSet, Errors)
{
    struct Case
    {
        const char *line;
        const char *message;
    };
    const Case cases[] = {
        {"set value=x", "the name tag is empty"},
        {"set var=A value=\"open", "invalid tag"},
        {"set var=A value=a\"b", "value holds a line break or a double quote that is not escaped"},
        {"set var=A value=\"x\\r\"", nullptr},
    };
    for (const Case &c : cases) {
        // A null message marks a line that must load, here one whose backslash-r is two characters
        // rather than a carriage return.
        if (c.message == nullptr) {
            EXPECT_NO_THROW(Set(c.line)) << c.line;
            continue;
        }
        try {
            Set(c.line);
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const CInvalidProfileException &e) {
            EXPECT_EQ(e.GetMessage(), c.message) << c.line;
            EXPECT_EQ(e.GetKind(), 3);
            EXPECT_EQ(e.GetText(), c.line);
        }
    }
}

TEST(EnvSet, SetValueRefusesWhatWouldEndTheQuotedValue)
{
    CEnvSet set("A", "start");
    // A refused value leaves the old one in place. A trailing backslash, and one just before
    // tr()'s closing parenthesis, are refused like quotes and line breaks.
    for (const char *bad : {"a\"b", "line\nbreak", "cr\rhere", "ends\\", "tr(1,x\\)"}) {
        EXPECT_THROW(set.SetValue(bad), CInvalidProfileException) << bad;
        EXPECT_EQ(set.GetValue().GetPlainText(), "start");
    }
    // Escaped backslashes and quotes pass and are stored exactly as written.
    set.SetValue("C:\\\\path \\\"quoted\\\"");
    EXPECT_EQ(set.GetValue().GetPlainText(), "C:\\\\path \\\"quoted\\\"");
}

TEST(InvalidProfileException, ErrorText)
{
    // With a line number the report gives kind, message, line and text on tab-indented CR LF
    // lines. Kind 5 is unknown, so its name is empty.
    const CInvalidProfileException withLine(12, "def x", "Missing data tag", 3);
    EXPECT_EQ(withLine.GetErrorText(),
              "\tInvalid line: invalid 'env' command: Missing data tag\r\n\tline: 12\r\n\ttext: def x");
    const CInvalidProfileException noMessage(3, "[ env.ini", "", 2);
    EXPECT_EQ(noMessage.GetErrorText(), "\tInvalid line: invalid line: \r\n\tline: 3\r\n\ttext: [ env.ini");
    const CInvalidProfileException noLine(-1, "Missing '[ endofarch ]' topic", "", 1);
    EXPECT_EQ(noLine.GetErrorText(), "\tMissing '[ endofarch ]' topic");
    const char *kinds[] = {"none", "generic", "invalid line", "invalid 'env' command", "invalid command", ""};
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ(CInvalidProfileException(1, "", "", kind).GetKindText(), kinds[kind]);
}

} // namespace
