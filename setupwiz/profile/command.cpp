/*
 * Reads and writes the profile's environment commands: CEnvDef declares a variable with a type,
 * and CEnvSet assigns a variable a value. Parse consumes tags from a CTagToken and turns tag
 * errors into CInvalidProfileException carrying the line text. It then checks the required tag
 * combinations, and checks that every value Write will later put in double quotes reads back
 * unchanged. Write rebuilds the command text from the fields. Type names map to numeric codes
 * through a table indexed by code. Data and alias lists are split on comma, blank, tab and
 * semicolon, with single quotes as the quote character.
 */
#include "setupwiz/profile/command.h"

#include "setupwiz/profile/localizer.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/quoted_value.h"
#include "setupwiz/profile/tag_token.h"
#include "setupwiz/util/text.h"

namespace setupwiz {

namespace {

// Indexed by type code, so the order must match the VarType values. Both lookups start at
// VarTypeString, so the slots before it are not read.
const char *const kTypeNames[] = {
    nullptr,  nullptr, "string", "passw", "passwcheck", "bool",     "integer",  "ipaddr",
    "ipmask", "list",  "combo",  "radio", "radiogrp",   "radioset", "label",    "grp",
};
// One past the last type code (16 here).
constexpr int kTypeCount = static_cast<int>(sizeof kTypeNames / sizeof kTypeNames[0]);

const char *const kDataDelimiters = ", \t;";

CInvalidProfileException EnvError(const std::string &line, const std::string &message)
{
    // The line number is -1, so the error carries only the line text and the kind.
    return CInvalidProfileException(-1, line, message, CInvalidProfileException::KindInvalidEnvCommand);
}

// A translatable text is written inside quotes in both forms.
void CheckQuotableText(const CPLString &text, const std::string &line)
{
    CheckQuotable(text.GetPlainText(), line);
    CheckQuotable(text.GetText(true), line);
}

// Bare values are quoted on writing when they hold a blank.
void CheckBareValue(const std::string &value, const std::string &line)
{
    if (NeedsQuotes(value))
        CheckQuotable(value, line);
}

// Returns the 0-based n-th token. An empty token ends the list. found is set to false when the
// list holds fewer than n + 1 items.
std::string NthItem(const std::string &list, int n, bool &found)
{
    CToken tokens(list, kDataDelimiters, '\'');
    for (int i = 0; tokens.HasMoreTokens(); ++i) {
        std::string item = tokens.NextToken();
        if (item.empty())
            break;
        if (i == n) {
            found = true;
            return item;
        }
    }
    found = false;
    return std::string();
}

} // namespace

// ---- CEnvDef ----

CEnvDef::CEnvDef(const std::string &line) : CEnvCmd(line)
{
}

// An empty name gives VarTypeNone, which Parse rejects. An unmatched name gives VarTypeUnknown,
// which passes the "Missing name and/or type" check.
int CEnvDef::GetTypeFromName(const std::string &name)
{
    if (name.empty())
        return VarTypeNone;
    for (int type = VarTypeString; type < kTypeCount; ++type) {
        if (name == kTypeNames[type])
            return type;
    }
    return VarTypeUnknown;
}

std::string CEnvDef::GetTypeName(int type)
{
    // Any code outside [VarTypeString, kTypeCount) is written as "unknown".
    if (type < VarTypeString || type >= kTypeCount)
        return "unknown";
    return kTypeNames[type];
}

void CEnvDef::Parse(CTagToken &tags)
{
    try {
        // Unrecognised tags are ignored, and for a repeated tag the last value wins.
        while (tags.HasMoreTags()) {
            const CTag tag = tags.NextTag();
            const std::string &value = tag.GetValue();
            if (tag.IsName("var")) {
                m_name = value;
            } else if (tag.IsName("data")) {
                m_data = value;
            } else if (tag.IsName("grp") || tag.IsName("radiogrp")) {
                m_group = value;
            } else if (tag.IsName("desc")) {
                m_desc = CPLString(value);
            } else if (tag.IsName("alias")) {
                m_alias = CPLString(value);
            } else if (tag.IsName("dalias")) {
                m_dalias = CPLString(value);
            } else if (tag.IsName("help")) {
                m_help = CPLString(value);
            } else if (tag.IsName("default")) {
                m_default = value;
            } else if (tag.IsName("type")) {
                m_type = GetTypeFromName(value);
            } else if (tag.IsName("linkvar")) {
                m_linkvar = value;
            } else if (tag.IsName("min")) {
                m_min = ReadNumber(value);
                // The number is stored whatever the text, but m_hasMin records only whether a
                // value was given. Write and the integer check use that flag.
                m_hasMin = !value.empty();
            } else if (tag.IsName("max")) {
                m_max = ReadNumber(value);
                m_hasMax = !value.empty();
            } else if (tag.IsName("req")) {
                // Any value other than exactly "yes" leaves the variable optional.
                m_required = value == "yes";
            } else if (tag.IsName("calc")) {
                m_calc = value;
            }
        }
    } catch (const CInvalidTagException &) {
        // A profile exception raised while reading tags keeps its kind and message, but gets this
        // command's line text before it is rethrown.
        throw EnvError(m_text, "Invalid tag");
    } catch (CInvalidProfileException &e) {
        e.SetText(m_text);
        throw;
    }

    if (m_name.empty() || m_type == VarTypeNone)
        throw EnvError(m_text, "Missing name and/or type");
    // The grp and radiogrp types name a group themselves, so a grp tag on them is rejected.
    if ((m_type == VarTypeGrp || m_type == VarTypeRadioGrp) && !m_group.empty())
        throw EnvError(m_text, "Grp type doesn't need grp tag");
    // An integer needs both bounds or neither.
    if (m_type == VarTypeInteger && m_hasMin != m_hasMax)
        throw EnvError(m_text, "Missing min or max tag");
    if ((m_type == VarTypeList || m_type == VarTypeCombo) && m_data.empty())
        throw EnvError(m_text, "Missing data tag");
    if (!m_calc.empty() && m_type != VarTypeIpAddr)
        throw EnvError(m_text, "'calc' only allowed on ipaddr");
    // A bool with no data gets "no, yes", so data item 0 is "no" and item 1 is "yes".
    if (m_type == VarTypeBool && m_data.empty())
        m_data = "no, yes";

    // Everything the writer puts inside double quotes must read back as it is.
    CheckBareValue(m_name, m_text);
    CheckBareValue(m_group, m_text);
    CheckBareValue(m_calc, m_text);
    CheckBareValue(m_linkvar, m_text);
    CheckQuotableText(m_alias, m_text);
    CheckQuotableText(m_help, m_text);
    CheckQuotableText(m_desc, m_text);
    CheckQuotableText(m_dalias, m_text);
    CheckQuotable(m_data, m_text);
    CheckQuotable(m_default, m_text);
}

// Tags are written in a fixed order. Bare values go through TagValue, while texts, data and
// default are wrapped in double quotes, which is why Parse checked them. min and max appear only
// when they were given.
void CEnvDef::Write(std::string &out, bool withIds) const
{
    out += "def var=" + TagValue(m_name) + " type=" + GetTypeName(m_type);
    if (m_required)
        out += " req=yes";
    if (!m_alias.IsEmpty())
        out += " alias=\"" + m_alias.GetText(withIds) + "\"";
    if (!m_help.IsEmpty())
        out += " help=\"" + m_help.GetText(withIds) + "\"";
    if (!m_desc.IsEmpty())
        out += " desc=\"" + m_desc.GetText(withIds) + "\"";
    if (!m_group.empty())
        out += " grp=" + TagValue(m_group);
    if (!m_data.empty())
        out += " data=\"" + m_data + "\"";
    if (!m_dalias.IsEmpty())
        out += " dalias=\"" + m_dalias.GetText(withIds) + "\"";
    if (!m_default.empty())
        out += " default=\"" + m_default + "\"";
    if (m_hasMin)
        out += " min=" + std::to_string(m_min);
    if (m_hasMax)
        out += " max=" + std::to_string(m_max);
    if (!m_calc.empty())
        out += " calc=" + TagValue(m_calc);
    if (!m_linkvar.empty())
        out += " linkvar=" + TagValue(m_linkvar);
}

// Copies every field and replaces only the four display texts with their translations through the
// table.
CEnvDef CEnvDef::GetTranslated(const CLocalizer &table) const
{
    CEnvDef copy(*this);
    copy.m_alias = CPLString();
    copy.m_alias.SetText(table.Translate(m_alias));
    copy.m_desc = CPLString();
    copy.m_desc.SetText(table.Translate(m_desc));
    copy.m_help = CPLString();
    copy.m_help.SetText(table.Translate(m_help));
    copy.m_dalias = CPLString();
    copy.m_dalias.SetText(table.Translate(m_dalias));
    return copy;
}

CToken CEnvDef::GetDataAliasTokens() const
{
    // When there is no dalias, the data items themselves serve as their display aliases.
    const std::string &list = m_dalias.IsEmpty() ? m_data : m_dalias.GetPlainText();
    return CToken(list, kDataDelimiters, '\'');
}

std::string CEnvDef::GetDataAlias(int n) const
{
    bool found = false;
    return NthItem(m_dalias.IsEmpty() ? m_data : m_dalias.GetPlainText(), n, found);
}

std::string CEnvDef::GetData(int n) const
{
    bool found = false;
    std::string item = NthItem(m_data, n, found);
    // A missing item yields the index as text; for example, n = 3 with two data items gives "3".
    return found ? item : std::to_string(n);
}

// Maps a display alias to the data item at the same position. Text that is not an alias, or an
// alias with no matching data item, is returned unchanged.
std::string CEnvDef::GetDataOfAlias(const std::string &text) const
{
    if (m_dalias.IsEmpty())
        return text;
    CToken aliases(m_dalias.GetPlainText(), kDataDelimiters, '\'');
    for (int i = 0; aliases.HasMoreTokens(); ++i) {
        const std::string alias = aliases.NextToken();
        if (alias.empty())
            break;
        if (alias == text) {
            bool found = false;
            std::string item = NthItem(m_data, i, found);
            return found ? item : text;
        }
    }
    return text;
}

// ---- CEnvSet ----

CEnvSet::CEnvSet(const std::string &line) : CEnvCmd(line)
{
}

// There is no source line, so the error text passed to the name check names the variable instead.
CEnvSet::CEnvSet(const std::string &name, const std::string &value) : CEnvCmd(std::string())
{
    m_name = name;
    CheckBareValue(name, "Invalid variable name '" + name + "': " + kUnquotableValueMessage);
    SetValue(value);
}

void CEnvSet::Parse(CTagToken &tags)
{
    try {
        while (tags.HasMoreTags()) {
            const CTag tag = tags.NextTag();
            if (tag.IsName("var"))
                m_name = tag.GetValue();
            else if (tag.IsName("value"))
                m_value = CPLString(tag.GetValue());
        }
    } catch (const CInvalidTagException &) {
        throw EnvError(m_text, "invalid tag");
    }
    if (m_name.empty())
        throw EnvError(m_text, "the name tag is empty");
    // The limit applies to the plain text, not to the form with ids.
    if (m_value.GetPlainText().size() > kMaxValueLength)
        throw EnvError(m_text, "the value exceed max of 200 characters");
    CheckBareValue(m_name, m_text);
    CheckQuotableText(m_value, m_text);
}

void CEnvSet::SetValue(const std::string &value)
{
    CPLString parsed(value);
    // This message stands in as the line text of any error the check raises.
    const std::string text = "Invalid value of variable '" + m_name + "': " + kUnquotableValueMessage;
    CheckQuotableText(parsed, text);
    // m_value is replaced only after the check passes, so a rejected value leaves the old one in
    // place.
    m_value = parsed;
}

void CEnvSet::Write(std::string &out, bool withIds, const CLocalizer &table) const
{
    // With ids the stored text is written as it is; otherwise the text is translated through the
    // table.
    const std::string value = withIds ? m_value.GetText(true) : table.Translate(m_value);
    out += "set var=" + TagValue(m_name) + " value=\"" + value + "\"";
}

} // namespace setupwiz
