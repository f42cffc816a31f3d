#pragma once
// Tags of a profile command line: name, name=value, or name="value". Inside
// a quoted value a backslash escapes the next character and stays in the
// value (UnescapeText removes it where a value is used).
#include <string>

namespace setupwiz {

class CTag
{
public:
    CTag() = default;
    CTag(const std::string &name, const std::string &value) : m_name(name), m_value(value) {}
    virtual ~CTag() = default;

    const std::string &GetName() const { return m_name; }
    const std::string &GetValue() const { return m_value; }
    // Names compare without regard to case.
    bool IsName(const std::string &name) const;
    // name, or name=value when there is a value; no quotes are added.
    std::string ToString() const;

private:
    std::string m_name;
    std::string m_value;
};

class CTagToken
{
public:
    // Names and values are kept whole, however long: a cut-off part
    // starting a tag of its own could change what a line declares.
    explicit CTagToken(const std::string &line);
    virtual ~CTagToken() = default;

    // Throws CInvalidTagException for a quoted value without its closing quote.
    virtual CTag NextTag();
    virtual bool HasMoreTags() const;

private:
    std::string m_line;
    std::string m_rest;
};

} // namespace setupwiz
