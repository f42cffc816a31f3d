#pragma once
// A provider profile: one text file bundling the router's configuration
// files and the wizard's settings for one internet service, as an archive
// of topics:
//
//   [ env.ini ]
//   set var=CONF_PROVIDER value="..."
//   ...
//   [ endofarch ]
//
// It loads from its file, has its variables read and changed, and writes
// itself back in two forms: the template form keeps translation ids, the
// plain form has every text in the current language.
#include <ctime>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "setupwiz/hostnet/ipaddress.h"
#include "setupwiz/profile/command.h"
#include "setupwiz/profile/dhcp_topic.h"
#include "setupwiz/profile/env_topic.h"
#include "setupwiz/profile/host_topic.h"
#include "setupwiz/profile/ip_topic.h"
#include "setupwiz/profile/language_topic.h"
#include "setupwiz/profile/localizer.h"
#include "setupwiz/profile/profile_exception.h"
#include "setupwiz/profile/topic.h"

namespace setupwiz {

class CProfile
{
public:
    CProfile();
    // Topics are cloned; the path and the default flag are copied, the
    // language code is not.
    CProfile(const CProfile &other);
    CProfile &operator=(const CProfile &other);
    virtual ~CProfile();

    // Reads the archive. Throws CInvalidProfileException for a syntax or
    // content error and for a file that cannot be opened or read. A failed
    // load leaves the topics read so far.
    void Load(const std::string &path);
    void RemoveAllTopics();

    // The whole profile as text, template form (with translation ids) and
    // plain form (texts translated). These are what the router gets: they
    // hold every variable, the router login and passwords included.
    std::string GetTemplateText() const;
    std::string GetIniText() const;
    // The same texts for files kept on the PC: every assignment of a secret
    // variable (see IsSecretVariable) is left out.
    std::string GetStorableTemplateText() const;
    std::string GetStorableIniText() const;
    // The router login ("%KR_SYS_USERNAME", "%KR_SYS_PASSWORD") and every
    // variable declared as a password ("passw", "passwcheck").
    bool IsSecretVariable(const std::string &name) const;

    // Same path and the same region, provider and service.
    bool operator==(const CProfile &other) const;
    bool operator!=(const CProfile &other) const { return !(*this == other); }

    const std::string &GetPath() const { return m_path; }
    // File title and extension, lower-cased (for comparisons such as
    // "default.ini"; use GetPath to open the file).
    std::string GetFileName() const;
    // The folder of the path with its trailing '/'. Case is kept: file
    // names on this system are case-sensitive.
    std::string GetFolder() const;
    bool IsDefault() const { return m_default; }
    void SetDefault(bool on) { m_default = on; }

    int GetTemplateMajorVersion() const;
    int GetTemplateMinorVersion() const;
    // "1.2" gives 12; "2" gives 22; 0 when there is no version.
    std::uint16_t GetTemplateVersion() const;

    // The env.ini value of a variable ("" when it has none); the default
    // only when the profile has no env.ini topic.
    std::string GetVariable(const std::string &name, const std::string &defaultValue = std::string()) const;
    // A non-empty value (or any, with keepEmpty) is set in env.ini, which
    // is created when missing; an empty value otherwise removes the
    // variable. Throws CInvalidProfileException when the value cannot be
    // written inside double quotes (a double quote that is not escaped, CR
    // or LF); the profile is then unchanged.
    void SetVariable(const std::string &name, const std::string &value, bool keepEmpty = false);

    std::string GetDescription() const { return GetVariable("CONF_DESCRIPTION"); }
    std::string GetProvider() const { return GetVariable("CONF_PROVIDER"); }
    std::string GetRegion() const { return GetVariable("CONF_REGION"); }
    std::string GetService() const { return GetVariable("CONF_SERVICE"); }
    // CONF_DATE = the local date of the time as "%d %b %Y" (English months).
    void SetDate(std::time_t time);

    // The "def" declarations of wizard.ini, else of env.ini; none at the end.
    const CEnvDef *GetFirstVarDef();
    const CEnvDef *GetNextVarDef();

    // Makes the two-letter UI language code the current language of the
    // translation table.
    void SetLanguage(const std::string &code);
    const std::string &GetLanguage() const { return m_language; }
    std::string GetConfigLanguage() const;
    // Fills the configuration language only when it is empty.
    void SetDefaultConfigLanguage(const std::string &code);
    // The language topic's table, else the empty one.
    const CLocalizer &GetLocalizer() const;
    // The text of a translation id in the current language, "" when none.
    std::string GetString(int id) const;

    // The router's LAN address and DHCP server (ip.ini and dhcp.ini, or the
    // env.ini variables; see ip_topic.h). The setters create the topic when
    // it is missing and change nothing that already has the wanted value.
    CIpAddress GetLanAddress() const;
    void SetLanAddress(const CIpAddress &address);
    // False without a dhcp.ini topic.
    bool IsDhcpServerActive() const;
    void SetDhcpServerActive(bool on);
    void SetDhcpPool(const std::string &name, const CIpAddress &start, const CIpAddress &end, int prefixLength);

    CEnvTopic *GetEnvTopic() const;
    CWizardTopic *GetWizardTopic() const;
    CLanguageTopic *GetLanguageTopic() const;
    CIpTopic *GetIpTopic() const;
    CDhcpTopic *GetDhcpTopic() const;
    // The host topic evaluated against the current variables, else none.
    CHostTopic *GetHostTopic();

    const std::vector<std::unique_ptr<CTopic>> &GetTopics() const { return m_topics; }
    void AddTopic(std::unique_ptr<CTopic> topic);

private:
    void CopyFrom(const CProfile &other);
    CEnvTopic *GetOrCreateEnvTopic();
    CEnvTopic *GetVarDefTopic() const;
    std::string GetText(bool withIds) const;
    std::string StripSecrets(const std::string &text) const;

    std::vector<std::unique_ptr<CTopic>> m_topics;
    std::string m_path;
    bool m_default = false;
    std::string m_language;
};

} // namespace setupwiz
