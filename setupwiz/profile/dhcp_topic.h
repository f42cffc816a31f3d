#pragma once
// The router's DHCP server topic "dhcp.ini"; see ip_topic.h for the two
// ways a profile keeps these settings.
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/profile/command.h"
#include "setupwiz/profile/tag_token.h"
#include "setupwiz/profile/topic.h"

namespace setupwiz {

// One "pool" line.
class CDhcpPool : public CCommand
{
public:
    CDhcpPool();
    // "pool add name=<name>".
    explicit CDhcpPool(const std::string &name);
    // "pool config name= poolstart= poolend= netmask=".
    CDhcpPool(const std::string &name, const std::string &start, const std::string &end,
              const std::string &mask);
    CDhcpPool(const CDhcpPool &) = default;
    CDhcpPool &operator=(const CDhcpPool &) = default;

    void Parse(CTagToken &tags);
    std::string GetText() const override;
    std::string GetName() const;
    bool IsConfig() const;
    void SetRange(const std::string &start, const std::string &end, const std::string &mask);
    const std::vector<CTag> &GetTags() const { return m_tags; }

private:
    std::vector<CTag> m_tags;
};

class CDhcpTopic : public CTopic
{
public:
    explicit CDhcpTopic(CProfile *profile);
    CDhcpTopic(const CDhcpTopic &other) = default;

    // In templates 1.0 and 1.1 "start", "stop" and "pool" lines are parsed;
    // every other line stays a command line.
    bool ConsumeLine(CReader &reader, const std::string &line) override;
    void Write(std::string &out, bool withIds) const override;
    std::unique_ptr<CTopic> Clone(CProfile *profile) const override;

    // Switching on a topic without other lines adds the router's default
    // DHCP settings and the "LAN_private" pool.
    void SetServerActive(bool on);
    // In the variable mode: KR_DHCP_SRV_ACTIVE is 1.
    bool IsServerActive() const;
    void SetPool(const std::string &name, const std::string &start, const std::string &end,
                 const std::string &mask);
    const std::vector<CDhcpPool> &GetPools() const { return m_pools; }

private:
    void AddDefaultLines();

    bool m_serverActive = false;
    std::vector<CDhcpPool> m_pools;
};

} // namespace setupwiz
