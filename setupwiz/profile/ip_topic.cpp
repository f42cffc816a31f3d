/*
 * Holds two helpers for the topics. UsesRouterCommands picks between router command lines and
 * profile variables, and JoinTags rebuilds a line from its tags. In command mode the IP topic
 * parses "apadd" lines into CIpApadd, which keeps every tag and the parsed address. The LAN
 * address is the first line of type 1, else the first line. In variable mode it reads and writes
 * KR_LAN_IP_ADDR and KR_LAN_NET_MASK.
 */
#include "setupwiz/profile/ip_topic.h"

#include "setupwiz/profile/profile.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/reader.h"
#include "setupwiz/util/text.h"

namespace setupwiz {

bool UsesRouterCommands(const CProfile *profile)
{
    // An empty CONF_TPVERSION means variable mode whatever the version numbers say. Example: major
    // 1 with minor 2 also gives false.
    if (!profile || profile->GetVariable("CONF_TPVERSION").empty())
        return false;
    return profile->GetTemplateMajorVersion() == 1 &&
           (profile->GetTemplateMinorVersion() == 0 || profile->GetTemplateMinorVersion() == 1);
}

std::string JoinTags(const std::vector<CTag> &tags)
{
    std::string text;
    // Each tag is followed by one blank, the last one too; an empty list gives "".
    for (const CTag &tag : tags)
        text += tag.ToString() + " ";
    return text;
}

// ---- CIpApadd ----

CIpApadd::CIpApadd(const std::string &line) : CCommand(line)
{
}

CIpApadd::CIpApadd(const CIpAddress &address) : CCommand(std::string()), m_address(address)
{
    // A new line is marked type 1 so that GetLanAddress finds it as the LAN address.
    m_tags = {CTag("apadd", std::string()), CTag("addr", address.Format(true)), CTag("intf", "eth0"),
              CTag("type", "1")};
    m_text = GetText();
}

void CIpApadd::Parse(CTagToken &tags)
{
    while (tags.HasMoreTags()) {
        CTag tag = tags.NextTag();
        // If there are several "addr" tags, the last one wins. A bad address can throw
        // CIpAddressException, which ConsumeLine turns into a profile error. Every tag is kept, in
        // order.
        if (tag.IsName("addr")) {
            CIpAddress address;
            address.SetAddress(tag.GetValue(), false);
            m_address = address;
        }
        m_tags.push_back(tag);
    }
}

std::string CIpApadd::GetText() const
{
    return JoinTags(m_tags);
}

int CIpApadd::GetType() const
{
    // The first "type" tag counts; without one the type is 0.
    for (const CTag &tag : m_tags) {
        if (tag.GetName() == "type")
            return ReadNumber(tag.GetValue());
    }
    return 0;
}

void CIpApadd::SetAddress(const CIpAddress &address)
{
    *this = CIpApadd(address);
}

// ---- CIpTopic ----

CIpTopic::CIpTopic(CProfile *profile) : CTopic(profile, "ip.ini")
{
}

bool CIpTopic::ConsumeLine(CReader &reader, const std::string &line)
{
    // Only "apadd" lines in command mode are taken; everything else stays with the base topic.
    if (!UsesRouterCommands(m_profile) || FirstWord(line) != "apadd")
        return false;
    try {
        CIpApadd apadd(line);
        CTagToken tags(line);
        apadd.Parse(tags);
        m_addresses.push_back(apadd);
    } catch (const CIpAddressException &) {
        // Address errors become generic profile errors with no message text.
        throw CInvalidProfileException(reader.GetLineNumber(), line, std::string(),
                                       CInvalidProfileException::KindGeneric);
    } catch (const CInvalidTagException &) {
        throw CInvalidProfileException(reader.GetLineNumber(), line, "Invalid tag",
                                       CInvalidProfileException::KindInvalidLine);
    }
    return true;
}

void CIpTopic::Write(std::string &out, bool withIds) const
{
    if (!UsesRouterCommands(m_profile)) {
        CTopic::Write(out, withIds);
        return;
    }
    WriteHeader(out);
    for (const CIpApadd &apadd : m_addresses)
        out += apadd.GetText() + "\r\n";
    for (const CCommand &command : m_commands)
        out += command.GetText() + "\r\n";
    out += "\r\n";
}

std::unique_ptr<CTopic> CIpTopic::Clone(CProfile *profile) const
{
    auto copy = std::make_unique<CIpTopic>(*this);
    copy->SetProfile(profile);
    return copy;
}

CIpAddress CIpTopic::GetLanAddress() const
{
    if (!UsesRouterCommands(m_profile)) {
        CIpAddress address;
        if (!m_profile)
            return address;
        try {
            // Any bad address or mask gives an empty address, even when the address alone was
            // valid.
            address.SetAddress(m_profile->GetVariable("KR_LAN_IP_ADDR"), false);
            address.SetMask(m_profile->GetVariable("KR_LAN_NET_MASK"), false);
        } catch (const CIpAddressException &) {
            // Looking up the LAN address never fails: a bad value is no address.
            return CIpAddress();
        }
        return address;
    }
    for (const CIpApadd &apadd : m_addresses) {
        if (apadd.GetType() == 1)
            return apadd.GetAddress();
    }
    // With no type 1 line, the first line is used; with no lines, the answer is an empty address.
    return m_addresses.empty() ? CIpAddress() : m_addresses.front().GetAddress();
}

void CIpTopic::SetLanAddress(const CIpAddress &address)
{
    if (!UsesRouterCommands(m_profile)) {
        if (!m_profile)
            return;
        m_profile->SetVariable("KR_LAN_IP_ADDR", address.Format(false));
        // The mask is written from the prefix length of the address.
        m_profile->SetVariable("KR_LAN_NET_MASK", CIpAddress::PrefixLengthToMask(address.GetPrefixLength()));
        return;
    }
    for (CIpApadd &apadd : m_addresses) {
        // The matching line is rebuilt completely, so its other tags are dropped and it becomes an
        // eth0 line of type 1. Without a match a new line is appended.
        if (apadd.GetType() == 1 || apadd.GetAddress().IsEqual(address, true)) {
            apadd.SetAddress(address);
            return;
        }
    }
    m_addresses.emplace_back(address);
}

} // namespace setupwiz
