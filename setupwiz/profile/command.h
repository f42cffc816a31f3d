#pragma once
// Command lines kept by the topics of a profile: the plain line, and the
// variable declarations ("def") and assignments ("set") of the variable topics.
#include <string>

#include "setupwiz/profile/pl_string.h"
#include "setupwiz/util/token.h"

namespace setupwiz {

class CLocalizer;
class CTagToken;

class CCommand
{
public:
    explicit CCommand(const std::string &line) : m_text(line) {}
    CCommand(const CCommand &) = default;
    CCommand &operator=(const CCommand &) = default;
    virtual ~CCommand() = default;

    virtual std::string GetText() const { return m_text; }

protected:
    std::string m_text;
};

// A command about one variable.
class CEnvCmd : public CCommand
{
public:
    explicit CEnvCmd(const std::string &line) : CCommand(line) {}
    const std::string &GetName() const { return m_name; }

protected:
    std::string m_name;
};

// Variable types of a declaration.
enum EnvVarType {
    VarTypeUnknown = 0,
    VarTypeNone = 1,
    VarTypeString = 2,
    VarTypePassw = 3,
    VarTypePasswCheck = 4,
    VarTypeBool = 5,
    VarTypeInteger = 6,
    VarTypeIpAddr = 7,
    VarTypeIpMask = 8,
    VarTypeList = 9,
    VarTypeCombo = 10,
    VarTypeRadio = 11,
    VarTypeRadioGrp = 12,
    VarTypeRadioSet = 13,
    VarTypeLabel = 14,
    VarTypeGrp = 15,
};

// A "def" line: the declaration of a variable shown as a custom field.
class CEnvDef : public CEnvCmd
{
public:
    explicit CEnvDef(const std::string &line);
    CEnvDef(const CEnvDef &) = default;
    CEnvDef &operator=(const CEnvDef &) = default;

    // Reads the tags and checks the declaration; throws CInvalidProfileException
    // (kind 3, no line number, the line as text).
    void Parse(CTagToken &tags);
    void Write(std::string &out, bool withIds) const;
    // A copy whose translatable texts are in the table's current language,
    // without translation ids.
    CEnvDef GetTranslated(const CLocalizer &table) const;

    static int GetTypeFromName(const std::string &name);
    static std::string GetTypeName(int type);

    // Value lists: items separated by comma, blank, tab or semicolon, an
    // item may be enclosed in apostrophes.
    CToken GetDataAliasTokens() const;
    std::string GetDataAlias(int n) const;
    std::string GetData(int n) const;
    std::string GetDataOfAlias(const std::string &text) const;

    const std::string &GetGroup() const { return m_group; }
    const CPLString &GetAlias() const { return m_alias; }
    const CPLString &GetHelp() const { return m_help; }
    const std::string &GetDefault() const { return m_default; }
    const std::string &GetDataList() const { return m_data; }
    const CPLString &GetDataAliasList() const { return m_dalias; }
    const std::string &GetLinkVar() const { return m_linkvar; }
    int GetType() const { return m_type; }
    const CPLString &GetDescription() const { return m_desc; }
    int GetMin() const { return m_min; }
    int GetMax() const { return m_max; }
    bool IsRequired() const { return m_required; }
    bool HasMin() const { return m_hasMin; }
    bool HasMax() const { return m_hasMax; }
    const std::string &GetCalc() const { return m_calc; }

private:
    std::string m_group;
    CPLString m_alias;
    CPLString m_help;
    std::string m_default;
    std::string m_data;
    CPLString m_dalias;
    std::string m_linkvar;
    int m_type = VarTypeNone;
    CPLString m_desc;
    int m_min = 0;
    int m_max = 0;
    bool m_required = false;
    bool m_hasMin = false;
    bool m_hasMax = false;
    std::string m_calc;
};

// A "set" line: the value of a variable.
class CEnvSet : public CEnvCmd
{
public:
    // Values longer than this (without a "tr(" wrapper) are refused.
    static constexpr std::size_t kMaxValueLength = 200;

    explicit CEnvSet(const std::string &line);
    // The value text is parsed as a translatable text; throws
    // CInvalidProfileException when it cannot be written inside double quotes.
    CEnvSet(const std::string &name, const std::string &value);

    // Throws CInvalidProfileException (kind 3, no line number, the line as text).
    void Parse(CTagToken &tags);
    void Write(std::string &out, bool withIds, const CLocalizer &table) const;

    const CPLString &GetValue() const { return m_value; }
    // Parses the textual form; throws CInvalidProfileException (kind 3, no
    // line number) when it cannot be written inside double quotes.
    void SetValue(const std::string &value);

private:
    CPLString m_value;
};

} // namespace setupwiz
