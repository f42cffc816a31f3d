/*
 * Base topic: reads one archive section, keeps the lines no subclass consumes as commands,
 * evaluates conditional blocks against profile variables, and writes the section back. ReadTopic
 * reads a header, lets CreateTopic pick the class by its exact name, and has the topic Read lines
 * until the next header, which is pushed back for the next ReadTopic call. Expand runs later over
 * the kept commands and passes the lines of taken branches to ApplyLine, which subclasses
 * override; the base applies nothing. Write puts out the header, GetBody and an empty line.
 */
#include "setupwiz/profile/topic.h"

#include "setupwiz/profile/dhcp_topic.h"
#include "setupwiz/profile/env_topic.h"
#include "setupwiz/profile/host_topic.h"
#include "setupwiz/profile/ip_topic.h"
#include "setupwiz/profile/language_topic.h"
#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/reader.h"
#include "setupwiz/util/text.h"
#include "setupwiz/util/token.h"

namespace setupwiz {

namespace {

struct Condition
{
    std::string name;
    std::string value;
};

// "NAME=value", "$NAME=value" or "NAME=\"value\"".
Condition ParseCondition(const std::string &text)
{
    Condition condition;
    // Both '$' and '=' end a piece; the first piece is the variable name, the second its expected
    // value.
    CToken pieces(text, "$=");
    if (pieces.HasMoreTokens())
        condition.name = pieces.NextToken();
    if (pieces.HasMoreTokens())
        condition.value = pieces.NextToken();
    // A value beginning with a quote loses its first and last characters: "\"North\"" becomes
    // North, and a lone quote becomes empty.
    if (!condition.value.empty() && condition.value[0] == '"')
        condition.value = condition.value.size() >= 2
                              ? condition.value.substr(1, condition.value.size() - 2)
                              : std::string();
    return condition;
}

} // namespace

CTopic::CTopic(CProfile *profile, const std::string &name) : m_name(name), m_profile(profile)
{
}

// Copies commands, name and profile pointer; Clone then rebinds the copy to its new profile.
CTopic::CTopic(const CTopic &other)
    : m_commands(other.m_commands), m_name(other.m_name), m_profile(other.m_profile)
{
}

CTopic::~CTopic() = default;

std::unique_ptr<CTopic> CTopic::Create(CProfile *profile, const std::string &name) const
{
    return std::make_unique<CTopic>(profile, name);
}

// "#if MODE=a" gives "#if", "set var=X" gives "set".
std::string CTopic::FirstWord(const std::string &line)
{
    CToken words(line, " =");
    return words.HasMoreTokens() ? words.NextToken() : std::string();
}

void CTopic::Read(CReader &reader)
{
    std::string raw;
    while (reader.ReadLine(raw)) {
        const std::string line = Trim(raw);
        // Lines are trimmed first; empty lines and lines starting with an apostrophe are dropped
        // and never kept.
        if (line.empty() || line[0] == '\'')
            continue;
        if (line[0] == '[') {
            // The header belongs to the next topic; pushing it back lets ReadTopic read it.
            reader.PushBack();
            return;
        }
        if (!ConsumeLine(reader, line))
            AddCommand(line);
    }
}

void CTopic::Expand()
{
    // One block at a time (blocks do not nest): a branch is applied only
    // when no earlier branch of its block was.
    bool insideBlock = false;
    bool taken = false;
    bool blockTaken = false;
    Condition condition;

    for (const CCommand &command : m_commands) {
        const std::string line = command.GetText();
        const std::string word = FirstWord(line);
        if (!word.empty() && word[0] == '#') {
            if (word == "#if" || word == "#elif") {
                insideBlock = true;
                const std::string text = line.size() > word.size() + 1 ? line.substr(word.size() + 1)
                                                                       : std::string();
                // A directive with no text keeps the previous condition.
                if (!text.empty())
                    condition = ParseCondition(text);
                const std::string current =
                    m_profile ? m_profile->GetVariable(condition.name, std::string()) : std::string();
                const bool holds = current == condition.value;
                if (word == "#if") {
                    taken = holds;
                    blockTaken = holds;
                } else {
                    // Example: "#if MODE=a" fails, "#elif MODE=b" holds with MODE=b, so its lines
                    // apply; a following #else is then not taken.
                    taken = holds && !blockTaken;
                    blockTaken = blockTaken || holds;
                }
            } else if (word == "#else") {
                taken = !blockTaken;
                blockTaken = true;
            } else if (word == "#endif") {
                insideBlock = false;
                taken = false;
                blockTaken = false;
            }
            continue;
        }
        // Lines outside any block always apply; directives themselves are never passed on.
        if (!insideBlock || taken)
            ApplyLine(line, false);
    }
}

void CTopic::WriteHeader(std::string &out) const
{
    out += "[ " + m_name + " ]\r\n";
}

void CTopic::Write(std::string &out, bool withIds) const
{
    WriteHeader(out);
    out += GetBody(withIds);
    out += "\r\n";
}

void CTopic::AddCommand(const std::string &line)
{
    m_commands.emplace_back(line);
}

std::unique_ptr<CTopic> CTopic::Clone(CProfile *profile) const
{
    auto copy = std::make_unique<CTopic>(*this);
    copy->SetProfile(profile);
    return copy;
}

const std::string &CTopic::GetName() const
{
    return m_name;
}

bool CTopic::IsActive() const
{
    return true;
}

std::string CTopic::GetBody(bool /*withIds*/) const
{
    std::string body;
    for (const CCommand &command : m_commands)
        body += command.GetText() + "\r\n";
    return body;
}

bool CTopic::ConsumeLine(CReader & /*reader*/, const std::string & /*line*/)
{
    return false;
}

bool CTopic::ApplyLine(const std::string & /*line*/, bool /*checkOnly*/)
{
    return false;
}

std::unique_ptr<CTopic> CreateTopic(CProfile *profile, const std::string &name)
{
    // Names are compared exactly, so "ENV.INI" gets a plain CTopic that only keeps and writes back
    // its lines.
    if (name == "env.ini")
        return std::make_unique<CEnvTopic>(profile);
    if (name == "wizard.ini")
        return std::make_unique<CWizardTopic>(profile);
    if (name == "language.ini")
        return std::make_unique<CLanguageTopic>(profile);
    if (name == "ip.ini")
        return std::make_unique<CIpTopic>(profile);
    if (name == "dhcp.ini")
        return std::make_unique<CDhcpTopic>(profile);
    if (name == "hostwizard.ini")
        return std::make_unique<CHostTopic>(profile);
    return std::make_unique<CTopic>(profile, name);
}

std::unique_ptr<CTopic> ReadTopic(CProfile *profile, CReader &reader)
{
    std::string raw;
    // Only lines with no characters are skipped; a line of blanks trims to empty and ends the
    // topic list with no topic.
    do {
        if (!reader.ReadLine(raw))
            return nullptr;
    } while (raw.empty());

    const std::string line = TrimLeft(raw);
    if (line.empty() || line[0] != '[') {
        reader.PushBack();
        return nullptr;
    }
    // The name is the trimmed text between the brackets: "[ env.ini ]" gives "env.ini"; anything
    // after ']' is ignored.
    const auto closing = line.find(']', 1);
    if (closing == std::string::npos)
        throw CInvalidProfileException(reader.GetLineNumber(), Trim(line), std::string(),
                                       CInvalidProfileException::KindInvalidLine);

    auto topic = CreateTopic(profile, Trim(line.substr(1, closing - 1)));
    topic->Read(reader);
    return topic;
}

} // namespace setupwiz
