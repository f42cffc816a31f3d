/*
 * Keeps the router's DHCP server settings in one of two forms, chosen on each call by
 * UsesRouterCommands. In template 1.0 and 1.1 profiles, "start", "stop" and "pool" lines become a
 * server flag and a list of CDhcpPool. They are written back before the remaining command lines.
 * Otherwise the base topic reads and writes the lines, and the server flag and pool range live in
 * the profile variables KR_DHCP_SRV_ACTIVE, KR_DHCP_POOL_START and KR_DHCP_POOL_END. CDhcpPool
 * keeps a pool line as its ordered tags and rebuilds its text from them.
 */
#include "setupwiz/profile/dhcp_topic.h"

#include "setupwiz/profile/ip_topic.h"
#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/reader.h"
#include "setupwiz/util/text.h"

namespace setupwiz {


namespace {

// AddDefaultLines adds these in this order as plain command lines, ahead of any pool lines it is
// paired with.
const char *const s_defaultLines[] = {
    "config spoofing=off autodhcp=off scantime=20 trace=off",
    "policy verifyfirst=off trustclient=on",
    "spoof failtime=4 errorlt=60 dodlt=10",
};

} // namespace

// ---- CDhcpPool ----

CDhcpPool::CDhcpPool() : CCommand(std::string())
{
}

CDhcpPool::CDhcpPool(const std::string &name) : CCommand(std::string())
{
    m_tags = {CTag("pool", std::string()), CTag("add", std::string()), CTag("name", name)};
    // The base text is set from the tags so that m_text and GetText agree from the start; JoinTags
    // ends the text with a blank.
    m_text = GetText();
}

CDhcpPool::CDhcpPool(const std::string &name, const std::string &start, const std::string &end,
                     const std::string &mask)
    : CCommand(std::string())
{
    m_tags = {CTag("pool", std::string()), CTag("config", std::string()), CTag("name", name),
              CTag("poolstart", start), CTag("poolend", end), CTag("netmask", mask)};
    m_text = GetText();
}

// Keeps every tag in order, the leading words included, and checks no names; the tags are
// appended, so this expects a default-constructed pool.
void CDhcpPool::Parse(CTagToken &tags)
{
    while (tags.HasMoreTags())
        m_tags.push_back(tags.NextTag());
}

std::string CDhcpPool::GetText() const
{
    return JoinTags(m_tags);
}

std::string CDhcpPool::GetName() const
{
    // The first "name" tag wins; a pool without one answers "".
    for (const CTag &tag : m_tags) {
        if (tag.GetName() == "name")
            return tag.GetValue();
    }
    return std::string();
}

bool CDhcpPool::IsConfig() const
{
    // A line counts as a "config" line by its poolstart tag alone, whatever its second word is.
    for (const CTag &tag : m_tags) {
        if (tag.GetName() == "poolstart")
            return true;
    }
    return false;
}

void CDhcpPool::SetRange(const std::string &start, const std::string &end, const std::string &mask)
{
    // Only tags already present are replaced, in place; a missing poolend or netmask tag is not
    // added.
    for (CTag &tag : m_tags) {
        if (tag.GetName() == "poolstart")
            tag = CTag("poolstart", start);
        else if (tag.GetName() == "poolend")
            tag = CTag("poolend", end);
        else if (tag.GetName() == "netmask")
            tag = CTag("netmask", mask);
    }
}

// ---- CDhcpTopic ----

CDhcpTopic::CDhcpTopic(CProfile *profile) : CTopic(profile, "dhcp.ini")
{
}

bool CDhcpTopic::ConsumeLine(CReader &reader, const std::string &line)
{
    // Answering false leaves the line to the base topic, so in the variable mode these words stay
    // plain command lines.
    if (!UsesRouterCommands(m_profile))
        return false;
    const std::string word = FirstWord(line);
    if (word == "start") {
        // Only "start" changes the flag, which begins false, so a topic with neither line writes
        // "stop".
        m_serverActive = true;
    } else if (word == "stop") {
        // Written back from the server flag.
    } else if (word == "pool") {
        try {
            CDhcpPool pool;
            CTagToken tags(line);
            pool.Parse(tags);
            m_pools.push_back(pool);
        } catch (const CInvalidTagException &) {
            // Tag errors become profile errors that carry the reader's line number.
            throw CInvalidProfileException(reader.GetLineNumber(), line, "Invalid tag",
                                           CInvalidProfileException::KindInvalidLine);
        }
    } else {
        return false;
    }
    return true;
}

void CDhcpTopic::Write(std::string &out, bool withIds) const
{
    if (!UsesRouterCommands(m_profile)) {
        CTopic::Write(out, withIds);
        return;
    }
    WriteHeader(out);
    for (const CDhcpPool &pool : m_pools)
        out += pool.GetText() + "\r\n";
    for (const CCommand &command : m_commands)
        out += command.GetText() + "\r\n";
    // The server state is always the last line of the topic, after the pools and the other
    // commands.
    out += m_serverActive ? "start\r\n" : "stop\r\n";
    out += "\r\n";
}

std::unique_ptr<CTopic> CDhcpTopic::Clone(CProfile *profile) const
{
    auto copy = std::make_unique<CDhcpTopic>(*this);
    copy->SetProfile(profile);
    return copy;
}

bool CDhcpTopic::IsServerActive() const
{
    if (!UsesRouterCommands(m_profile))
        return m_profile && ReadNumber(m_profile->GetVariable("KR_DHCP_SRV_ACTIVE")) == 1;
    return m_serverActive;
}

void CDhcpTopic::AddDefaultLines()
{
    for (const char *line : s_defaultLines)
        AddCommand(line);
}

void CDhcpTopic::SetServerActive(bool on)
{
    if (!UsesRouterCommands(m_profile)) {
        if (m_profile)
            m_profile->SetVariable("KR_DHCP_SRV_ACTIVE", on ? "1" : "0");
        return;
    }
    if (on && !m_serverActive && m_commands.empty()) {
        AddDefaultLines();
        m_pools.emplace_back("LAN_private");
        m_pools.emplace_back("LAN_private", "10.0.0.1", "10.255.255.254", "255.0.0.0");
    }
    m_serverActive = on;
}

void CDhcpTopic::SetPool(const std::string &name, const std::string &start, const std::string &end,
                         const std::string &mask)
{
    // The variable mode stores only the start and end of the range; the name and mask are not used
    // there.
    if (!UsesRouterCommands(m_profile)) {
        if (m_profile) {
            m_profile->SetVariable("KR_DHCP_POOL_START", start);
            m_profile->SetVariable("KR_DHCP_POOL_END", end);
        }
        return;
    }
    // Only the first config line with that name is changed; the matching "add" line needs no
    // change.
    for (CDhcpPool &pool : m_pools) {
        if (pool.GetName() == name && pool.IsConfig()) {
            pool.SetRange(start, end, mask);
            return;
        }
    }
    if (m_commands.empty())
        AddDefaultLines();
    // With no matching pool, an "add" line and then its "config" line are appended.
    m_pools.emplace_back(name);
    m_pools.emplace_back(name, start, end, mask);
}

} // namespace setupwiz
