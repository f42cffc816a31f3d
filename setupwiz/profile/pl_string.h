#pragma once
// A profile text that may carry a translation id. Its textual form is
// "tr(" id "," text ")", "tr(" text ")" or the plain text.
#include <string>

namespace setupwiz {

class CPLString
{
public:
    CPLString() = default;
    // Parses the textual form.
    CPLString(const std::string &textualForm); // NOLINT: profiles hand texts around freely
    CPLString(const CPLString &) = default;
    CPLString &operator=(const CPLString &) = default;
    virtual ~CPLString() = default;

    // "tr(id,text)" when withIds and the text has an id, else the text.
    std::string GetText(bool withIds) const;
    const std::string &GetPlainText() const { return m_text; }
    int GetId() const { return m_id; }
    bool IsEmpty() const { return m_text.empty(); }

    void SetText(const std::string &text) { m_text = text; }
    void SetId(int id) { m_id = id; }

private:
    std::string m_text;
    int m_id = -1;
};

} // namespace setupwiz
