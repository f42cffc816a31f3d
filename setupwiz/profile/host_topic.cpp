/*
 * Keeps the settings of hostwizard.ini. Reading keeps every line as a command and runs each line
 * that does not start with '#' through ApplyLine in check-only mode, so a bad line fails while it
 * is read, with the reader's line number. The settings are filled only by Expand, which first
 * clears them and then leaves the expansion to the base topic. The template form writes the kept
 * lines; the plain form writes the settings of an expanded copy, so Write leaves this object
 * unchanged. CRunPageCmd and CRunPageErr turn one tag list each into fields.
 */
#include "setupwiz/profile/host_topic.h"

#include "setupwiz/profile/localizer.h"
#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/reader.h"
#include "setupwiz/util/text.h"

namespace setupwiz {

namespace {

std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// A file name the wizard uploads beside the profile: short, no blank, and
// no path of its own.
bool IsPlainFileName(const std::string &name)
{
    // Example: "setup.exe" (9 characters) passes. "my file.txt" fails on its blank, "a/b" and
    // "..x" fail on the path checks, and any name longer than 14 characters fails.
    return name.size() <= CHostTopic::kMaxIncludeFileLength && name.find_first_of(" \t/\\") == std::string::npos &&
           name.find("..") == std::string::npos;
}

} // namespace

void CRunPageCmd::Parse(CTagToken &tags)
{
    // A later tag of the same name overwrites an earlier one; the numbers go through ReadNumber.
    while (tags.HasMoreTags()) {
        const CTag tag = tags.NextTag();
        if (tag.IsName("desc"))
            m_desc = CPLString(tag.GetValue());
        else if (tag.IsName("name"))
            m_name = CPLString(tag.GetValue());
        else if (tag.IsName("help"))
            m_help = CPLString(tag.GetValue());
        else if (tag.IsName("timeout"))
            m_timeout = ReadNumber(tag.GetValue());
    }
}

void CRunPageErr::Parse(CTagToken &tags)
{
    while (tags.HasMoreTags()) {
        const CTag tag = tags.NextTag();
        if (tag.IsName("value"))
            m_value = ReadNumber(tag.GetValue());
        else if (tag.IsName("msg"))
            m_message = CPLString(tag.GetValue());
    }
}

CHostTopic::CHostTopic(CProfile *profile) : CTopic(profile, "hostwizard.ini")
{
}

std::unique_ptr<CTopic> CHostTopic::Create(CProfile *profile, const std::string & /*name*/) const
{
    return std::make_unique<CHostTopic>(profile);
}

std::unique_ptr<CTopic> CHostTopic::Clone(CProfile *profile) const
{
    auto copy = std::make_unique<CHostTopic>(*this);
    copy->SetProfile(profile);
    return copy;
}

bool CHostTopic::ConsumeLine(CReader &reader, const std::string &line)
{
    // The line is expected to be non-empty, since its first character is read. '#' directive lines
    // are kept without a check.
    if (line[0] != '#') {
        try {
            // In check-only mode nothing is stored while reading; the settings come from Expand.
            ApplyLine(line, true);
        } catch (CInvalidProfileException &e) {
            e.SetLine(reader.GetLineNumber());
            throw;
        }
    }
    AddCommand(line);
    return true;
}

bool CHostTopic::ApplyLine(const std::string &line, bool checkOnly)
{
    // Lines with any other first word pass without effect and answer true.
    const std::string word = FirstWord(line);
    try {
        if (word == "run") {
            CTagToken tags(line);
            // "run page adderr" must be tested before "run page", which it also contains. Both are
            // searched for anywhere in the line.
            if (line.find("run page adderr") != std::string::npos) {
                CRunPageErr error;
                error.Parse(tags);
                if (!checkOnly)
                    m_errors.push_back(error);
            } else if (line.find("run page") != std::string::npos) {
                CRunPageCmd page;
                page.Parse(tags);
                if (!checkOnly)
                    m_runPage = page;
            } else {
                // In check-only mode the tags are still walked so that CTagToken can report a bad
                // tag.
                while (tags.HasMoreTags()) {
                    const CTag tag = tags.NextTag();
                    if (checkOnly)
                        continue;
                    if (tag.IsName("path"))
                        m_runPath = tag.GetValue();
                    else if (tag.IsName("runAtEnd"))
                        m_runAtEnd = tag.GetValue() == "enabled";
                }
            }
        } else if (word == "includefile") {
            CTagToken tags(line);
            // Only the first "name" tag is used; the loop stops after it.
            while (tags.HasMoreTags()) {
                const CTag tag = tags.NextTag();
                if (!tag.IsName("name"))
                    continue;
                if (!IsPlainFileName(tag.GetValue())) {
                    if (checkOnly)
                        throw CInvalidProfileException(-1, line, "Filename to long or contains spaces",
                                                       CInvalidProfileException::KindInvalidCommand);
                    // Outside check-only mode a rejected name is skipped with false, and nothing
                    // is stored.
                    return false;
                }
                if (!checkOnly)
                    m_includeFiles.push_back(tag.GetValue());
                break;
            }
        } else if (word == "config") {
            CTagToken tags(line);
            while (tags.HasMoreTags()) {
                const CTag tag = tags.NextTag();
                if (checkOnly)
                    continue;
                if (tag.IsName("reboot")) {
                    m_reboot = tag.GetValue();
                } else if (tag.IsName("includeTemplate")) {
                    const std::string &v = tag.GetValue();
                    // The comparison is exact, so "yes" or "enabled" in lower case give false.
                    m_includeTemplate = v == "Yes" || v == "Enabled" || v == "1";
                }
            }
        }
    } catch (const CInvalidTagException &) {
        if (checkOnly)
            throw CInvalidProfileException(-1, line, "Invalid tag", CInvalidProfileException::KindInvalidLine);
        return false;
    }
    return true;
}

void CHostTopic::ResetSettings()
{
    m_runPath.clear();
    m_runAtEnd = false;
    m_runPage = CRunPageCmd();
    m_errors.clear();
    m_includeFiles.clear();
    m_reboot.clear();
    // includeTemplate starts true, as the member initialiser does.
    m_includeTemplate = true;
}

void CHostTopic::Expand()
{
    // Clearing first matters because errors and include files are appended, so a second expansion
    // would otherwise repeat them.
    ResetSettings();
    CTopic::Expand();
}

CPLString CHostTopic::GetRunPageErrorText(int value) const
{
    for (const CRunPageErr &error : m_errors) {
        if (error.m_value == value)
            return error.m_message;
    }
    return CPLString();
}

std::string CHostTopic::GetIncludeFile(int n) const
{
    // Negative or too-large indexes answer "" rather than failing.
    if (n < 0 || n >= GetIncludeFileCount())
        return std::string();
    return m_includeFiles[n];
}

std::string CHostTopic::SettingsText() const
{
    const CLocalizer &table = m_profile ? m_profile->GetLocalizer() : CLocalizer::Empty();
    std::string text;
    // Each part is written only when set. The run page line needs a name, a timeout of 0 is left
    // out and the default 60 is written.
    if (!m_runPath.empty()) {
        text += "run path=" + Quoted(m_runPath);
        if (m_runAtEnd)
            text += " runAtEnd=enabled";
        text += "\r\n";
    }
    if (!m_runPage.m_name.IsEmpty()) {
        text += "run page name=" + Quoted(table.Translate(m_runPage.m_name));
        if (!m_runPage.m_desc.IsEmpty())
            text += " desc=" + Quoted(table.Translate(m_runPage.m_desc));
        if (!m_runPage.m_help.IsEmpty())
            text += " help=" + Quoted(table.Translate(m_runPage.m_help));
        if (m_runPage.m_timeout != 0)
            text += " timeout=" + std::to_string(m_runPage.m_timeout);
        text += "\r\n";
    }
    for (const CRunPageErr &error : m_errors)
        text += "run page adderr value=" + std::to_string(error.m_value) + " msg=" +
                Quoted(table.Translate(error.m_message)) + "\r\n";
    for (const std::string &name : m_includeFiles)
        text += "includefile name=" + name + "\r\n";
    text += "config";
    // includeTemplate is written only with an explicit reboot. Example: reboot "none" with
    // includeTemplate false gives "config reboot=none includeTemplate=no"; with no reboot the line
    // is "config reboot=normal".
    if (!m_reboot.empty())
        text += " reboot=" + m_reboot + (m_includeTemplate ? " includeTemplate=yes" : " includeTemplate=no");
    else
        text += " reboot=normal";
    text += "\r\n";
    return text;
}

void CHostTopic::Write(std::string &out, bool withIds) const
{
    if (withIds) {
        CTopic::Write(out, true);
        return;
    }
    // Expanding a copy lets Write stay const and leaves this topic's settings as they were.
    CHostTopic expanded(*this);
    expanded.Expand();
    WriteHeader(out);
    out += expanded.SettingsText();
    out += "\r\n";
}

} // namespace setupwiz
