#pragma once
// The "hostwizard.ini" topic: what the wizard does on the PC once the router
// is configured (a program to run and the page that waits for it, messages
// for its exit values, further files to upload, the reboot setting). It is
// the one topic that evaluates "#if" blocks against the profile's variables:
// CProfile::GetHostTopic evaluates it anew each time. The template form
// writes its lines as read; the plain form writes the resulting settings.
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/profile/pl_string.h"
#include "setupwiz/profile/tag_token.h"
#include "setupwiz/profile/topic.h"

namespace setupwiz {

class CRunPageCmd
{
public:
    CRunPageCmd() = default;
    CRunPageCmd(const CRunPageCmd &) = default;
    CRunPageCmd &operator=(const CRunPageCmd &) = default;
    virtual ~CRunPageCmd() = default;

    // Reads "desc", "name", "help" and "timeout"; other tags are ignored.
    void Parse(CTagToken &tags);

    CPLString m_desc;
    CPLString m_name;
    CPLString m_help;
    int m_timeout = 60; // seconds
};

class CRunPageErr
{
public:
    CRunPageErr() = default;
    CRunPageErr(const CRunPageErr &) = default;
    CRunPageErr &operator=(const CRunPageErr &) = default;
    virtual ~CRunPageErr() = default;

    // Reads "value" and "msg"; other tags are ignored.
    void Parse(CTagToken &tags);

    int m_value = 0;
    CPLString m_message;
};

class CHostTopic : public CTopic
{
public:
    // Longest "includefile" name.
    static constexpr std::size_t kMaxIncludeFileLength = 14;

    explicit CHostTopic(CProfile *profile);
    CHostTopic(const CHostTopic &other) = default;

    std::unique_ptr<CTopic> Create(CProfile *profile, const std::string &name) const override;
    void Expand() override;
    void Write(std::string &out, bool withIds) const override;
    std::unique_ptr<CTopic> Clone(CProfile *profile) const override;
    // Checks every line that is not a directive and keeps every line.
    bool ConsumeLine(CReader &reader, const std::string &line) override;
    // In check-only mode nothing is stored and a rejected line throws
    // CInvalidProfileException; otherwise a rejected line answers false.
    bool ApplyLine(const std::string &line, bool checkOnly) override;

    const std::string &GetRunPath() const { return m_runPath; }
    bool IsRunAtEnd() const { return m_runAtEnd; }
    const CRunPageCmd &GetRunPage() const { return m_runPage; }
    const std::string &GetReboot() const { return m_reboot; }
    bool IsIncludeTemplate() const { return m_includeTemplate; }
    // The message for a program exit value, empty when there is none.
    CPLString GetRunPageErrorText(int value) const;
    int GetIncludeFileCount() const { return static_cast<int>(m_includeFiles.size()); }
    // "" past the end.
    std::string GetIncludeFile(int n) const;

private:
    void ResetSettings();
    std::string SettingsText() const;

    std::string m_runPath;
    bool m_runAtEnd = false;
    CRunPageCmd m_runPage;
    std::vector<CRunPageErr> m_errors;
    std::vector<std::string> m_includeFiles;
    std::string m_reboot;
    bool m_includeTemplate = true;
};

} // namespace setupwiz
