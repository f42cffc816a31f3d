/*
 * Reads and writes the variable topics. Each non-empty line up to the next "[" header becomes a
 * "def" declaration, a "set" assignment or a plain command line, and each list keeps file order.
 * Writing puts declarations before assignments. The template form leaves out assignments whose
 * name starts with "%" and writes translation ids; the plain form translates through the profile's
 * localizer. GetVariable, SetVariable and RemoveVariable each act on the first assignment of a
 * name. CWizardTopic writes declarations only in the template form and also writes its command
 * lines.
 */
#include "setupwiz/profile/env_topic.h"

#include "setupwiz/profile/localizer.h"
#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/reader.h"
#include "setupwiz/profile/tag_token.h"
#include "setupwiz/util/text.h"

namespace setupwiz {

CEnvTopic::CEnvTopic(CProfile *profile) : CTopic(profile, "env.ini")
{
}

CEnvTopic::CEnvTopic(CProfile *profile, const std::string &name) : CTopic(profile, name)
{
}

// m_cursor is not copied, so a copy walks its declarations from the start.
CEnvTopic::CEnvTopic(const CEnvTopic &other)
    : CTopic(other), m_definitions(other.m_definitions), m_assignments(other.m_assignments)
{
}

void CEnvTopic::Read(CReader &reader)
{
    std::string raw;
    while (reader.ReadLine(raw)) {
        const std::string line = Trim(raw);
        if (line.empty())
            continue;
        // Conditions are refused outright, unlike in hostwizard.ini.
        if (StartsWith(line, "#if"))
            throw CInvalidProfileException(reader.GetLineNumber(), "Not conditions allowed here!",
                                           std::string(), CInvalidProfileException::KindInvalidLine);
        if (line[0] == '[') {
            // The header line is pushed back so that the reader of the next topic sees it.
            reader.PushBack();
            return;
        }
        // Lines starting with an apostrophe are dropped and are not written back.
        if (line[0] == '\'')
            continue;

        // Parse errors get the reader's current line number and are rethrown; tag errors from
        // CTagToken are not caught here.
        try {
            const std::string word = FirstWord(line);
            if (word == "set") {
                CEnvSet assignment(line);
                CTagToken tags(line);
                assignment.Parse(tags);
                m_assignments.push_back(assignment);
            } else if (word == "def") {
                CEnvDef definition(line);
                CTagToken tags(line);
                definition.Parse(tags);
                m_definitions.push_back(definition);
            } else {
                AddCommand(line);
            }
        } catch (CInvalidProfileException &e) {
            e.SetLine(reader.GetLineNumber());
            throw;
        }
    }
}

void CEnvTopic::Write(std::string &out, bool withIds) const
{
    WriteHeader(out);
    for (const CEnvDef &definition : m_definitions) {
        definition.Write(out, withIds);
        out += "\r\n";
    }
    // Without a profile the empty table is used.
    const CLocalizer &table = m_profile ? m_profile->GetLocalizer() : CLocalizer::Empty();
    for (const CEnvSet &assignment : m_assignments) {
        if (withIds) {
            // Values that only the wizard fills in stay out of the template.
            if (StartsWith(assignment.GetName(), "%"))
                continue;
            // The template form writes ids with the empty table instead of the profile's
            // translations.
            assignment.Write(out, true, CLocalizer::Empty());
        } else {
            assignment.Write(out, false, table);
        }
        out += "\r\n";
    }
    out += "\r\n";
}

std::unique_ptr<CTopic> CEnvTopic::Clone(CProfile *profile) const
{
    auto copy = std::make_unique<CEnvTopic>(*this);
    copy->SetProfile(profile);
    return copy;
}

const CEnvDef *CEnvTopic::GetFirstDef()
{
    // Resets the shared cursor; GetNextDef continues from here.
    m_cursor = 0;
    return m_definitions.empty() ? nullptr : &m_definitions[0];
}

const CEnvDef *CEnvTopic::GetNextDef()
{
    // Example with three declarations: after GetFirstDef (cursor 0), GetNextDef gives indexes 1
    // and 2. Then 2+1>=3, so it answers null and parks the cursor at 3, and later calls stay null.
    // An empty list gives null at once.
    if (m_cursor + 1 >= m_definitions.size()) {
        m_cursor = m_definitions.size();
        return nullptr;
    }
    return &m_definitions[++m_cursor];
}

std::string CEnvTopic::GetVariable(const std::string &name) const
{
    for (const CEnvSet &assignment : m_assignments) {
        if (assignment.GetName() != name)
            continue;
        const CPLString &value = assignment.GetValue();
        // An id of -1 means no translation id; an empty translation falls back to the plain text.
        if (value.GetId() != -1 && m_profile) {
            std::string translated = m_profile->GetString(value.GetId());
            if (!translated.empty())
                return translated;
        }
        return value.GetPlainText();
    }
    return std::string();
}

void CEnvTopic::SetVariable(const std::string &name, const std::string &value)
{
    for (CEnvSet &assignment : m_assignments) {
        if (assignment.GetName() == name) {
            assignment.SetValue(value);
            return;
        }
    }
    // The new assignment is built from the name and the value; if that throws, nothing is
    // appended.
    m_assignments.emplace_back(name, value);
}

void CEnvTopic::RemoveVariable(const std::string &name)
{
    for (auto it = m_assignments.begin(); it != m_assignments.end(); ++it) {
        // Only the first assignment of that name is removed; later duplicates stay.
        if (it->GetName() == name) {
            m_assignments.erase(it);
            return;
        }
    }
}

CWizardTopic::CWizardTopic(CProfile *profile) : CEnvTopic(profile, "wizard.ini")
{
}

void CWizardTopic::Write(std::string &out, bool withIds) const
{
    WriteHeader(out);
    // Declarations go only into the template form, while every assignment, "%" names included, is
    // written in both forms.
    if (withIds) {
        for (const CEnvDef &definition : m_definitions) {
            definition.Write(out, true);
            out += "\r\n";
        }
    }
    const CLocalizer &table = m_profile ? m_profile->GetLocalizer() : CLocalizer::Empty();
    for (const CEnvSet &assignment : m_assignments) {
        assignment.Write(out, withIds, table);
        out += "\r\n";
    }
    for (const CCommand &command : m_commands)
        out += command.GetText() + "\r\n";
    out += "\r\n";
}

std::unique_ptr<CTopic> CWizardTopic::Clone(CProfile *profile) const
{
    auto copy = std::make_unique<CWizardTopic>(*this);
    copy->SetProfile(profile);
    return copy;
}

} // namespace setupwiz
