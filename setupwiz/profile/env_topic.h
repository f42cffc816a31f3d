#pragma once
// The variable topics: "env.ini" (the router's environment, the profile's
// variables) and "wizard.ini" (the wizard's own declarations and values).
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/profile/command.h"
#include "setupwiz/profile/topic.h"

namespace setupwiz {

class CEnvTopic : public CTopic
{
public:
    explicit CEnvTopic(CProfile *profile);
    CEnvTopic(const CEnvTopic &other);

    void Read(CReader &reader) override;
    void Write(std::string &out, bool withIds) const override;
    std::unique_ptr<CTopic> Clone(CProfile *profile) const override;

    // Walk the declarations in file order; none at the end.
    const CEnvDef *GetFirstDef();
    const CEnvDef *GetNextDef();

    // The value of the first assignment of that name ("" when none); a
    // value with a translation id answers its text in the current language.
    std::string GetVariable(const std::string &name) const;
    // Sets the first assignment of that name, or appends one. Throws
    // CInvalidProfileException when the value cannot be written inside
    // double quotes (a double quote that is not escaped, CR or LF).
    void SetVariable(const std::string &name, const std::string &value);
    void RemoveVariable(const std::string &name);

    const std::vector<CEnvDef> &GetDefinitions() const { return m_definitions; }
    const std::vector<CEnvSet> &GetAssignments() const { return m_assignments; }

protected:
    CEnvTopic(CProfile *profile, const std::string &name);

    std::vector<CEnvDef> m_definitions;
    std::vector<CEnvSet> m_assignments;
    std::size_t m_cursor = 0;
};

// Same data and grammar as env.ini; written in its own way.
class CWizardTopic : public CEnvTopic
{
public:
    explicit CWizardTopic(CProfile *profile);
    CWizardTopic(const CWizardTopic &other) = default;

    void Write(std::string &out, bool withIds) const override;
    std::unique_ptr<CTopic> Clone(CProfile *profile) const override;
};

} // namespace setupwiz
