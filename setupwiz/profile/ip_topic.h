#pragma once
// The router's LAN address ("ip.ini") and DHCP server ("dhcp.ini") topics.
// Templates 1.0 and 1.1 keep these settings as router commands in the two
// topics ("apadd"; "pool", "start", "stop"), which are parsed and rewritten;
// every other template keeps them as env.ini variables, and the two topics
// then behave like any router file. The template version is looked up at
// every call, so the choice follows the profile's current CONF_TPVERSION.
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/hostnet/ipaddress.h"
#include "setupwiz/profile/command.h"
#include "setupwiz/profile/tag_token.h"
#include "setupwiz/profile/topic.h"

namespace setupwiz {

// True for templates 1.0 and 1.1, whose LAN and DHCP settings are router
// commands; false for every other version, also for none.
bool UsesRouterCommands(const CProfile *profile);

// Each tag as name or name=value followed by one blank: how the wizard
// writes the router command lines it rewrites.
std::string JoinTags(const std::vector<CTag> &tags);

// One "apadd" line.
class CIpApadd : public CCommand
{
public:
    explicit CIpApadd(const std::string &line);
    // "apadd addr=<address/prefix> intf=eth0 type=1".
    explicit CIpApadd(const CIpAddress &address);
    CIpApadd(const CIpApadd &) = default;
    CIpApadd &operator=(const CIpApadd &) = default;

    // Appends every tag; "addr" (any case) also sets the address, without
    // validation. Throws CInvalidIPAddressException, CInvalidTagException.
    void Parse(CTagToken &tags);
    // Each tag followed by one blank.
    std::string GetText() const override;
    // The number of the first tag named exactly "type", 0 without one.
    int GetType() const;
    // Replaces the whole line by the one the address constructor makes.
    void SetAddress(const CIpAddress &address);
    const CIpAddress &GetAddress() const { return m_address; }
    const std::vector<CTag> &GetTags() const { return m_tags; }

private:
    CIpAddress m_address;
    std::vector<CTag> m_tags;
};

class CIpTopic : public CTopic
{
public:
    explicit CIpTopic(CProfile *profile);
    CIpTopic(const CIpTopic &other) = default;

    // In templates 1.0 and 1.1 the "apadd" lines are parsed; every other
    // line stays a command line.
    bool ConsumeLine(CReader &reader, const std::string &line) override;
    void Write(std::string &out, bool withIds) const override;
    std::unique_ptr<CTopic> Clone(CProfile *profile) const override;

    // The first "type 1" address line's address, else the first line's; an
    // empty address without lines. In the variable mode from the env.ini
    // variables KR_LAN_IP_ADDR and KR_LAN_NET_MASK.
    CIpAddress GetLanAddress() const;
    void SetLanAddress(const CIpAddress &address);

    const std::vector<CIpApadd> &GetAddressLines() const { return m_addresses; }

private:
    std::vector<CIpApadd> m_addresses;
};

} // namespace setupwiz
