/*
 * Loads a profile archive into a list of topic objects and writes it back as text. Load reads
 * topics until "[ endofarch ]", checks the required variables and drops the closing topic, which
 * GetText appends again; after a successful load the list holds no closing topic. Variables,
 * translations, the LAN address and the DHCP server are reached through lookups that search the
 * topic list at every call, so a topic added later is found at once. The setters create a missing
 * env.ini, ip.ini or dhcp.ini topic at the end of the list.
 */
#include "setupwiz/profile/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <typeinfo>

#include "setupwiz/profile/reader.h"
#include "setupwiz/profile/tag_token.h"
#include "setupwiz/util/file_system.h"
#include "setupwiz/util/text.h"
#include "setupwiz/util/token.h"

namespace setupwiz {

namespace {

// Matches the exact dynamic type. The wizard topic converts to CEnvTopic, but it is not returned
// when env.ini is asked for.
template <typename T>
T *FindTopic(const std::vector<std::unique_ptr<CTopic>> &topics)
{
    for (const auto &topic : topics) {
        if (typeid(*topic) == typeid(T))
            return static_cast<T *>(topic.get());
    }
    return nullptr;
}

CInvalidProfileException MissingVariable(const char *name)
{
    return CInvalidProfileException(-1, std::string("Missing or empty environment variable: '") + name + "'",
                                    std::string(), CInvalidProfileException::KindGeneric);
}

// Splits the version at dots into at most two words. An empty word ends the split, and a single
// word is doubled: "1.2" gives 1 and 2, "2" gives 2 and 2, "3.4.5" gives 3 and 4. An empty version
// gives no words.
std::vector<std::string> VersionWords(const std::string &version)
{
    std::vector<std::string> words;
    CToken tokens(version, ".");
    while (words.size() < 2 && tokens.HasMoreTokens()) {
        std::string word = tokens.NextToken();
        if (word.empty())
            break;
        words.push_back(word);
    }
    if (words.size() == 1)
        words.push_back(words[0]);
    return words;
}

} // namespace

CProfile::CProfile() = default;

CProfile::CProfile(const CProfile &other)
{
    CopyFrom(other);
}

CProfile &CProfile::operator=(const CProfile &other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CProfile::~CProfile() = default;

void CProfile::CopyFrom(const CProfile &other)
{
    // Clones into a local vector first, so a throwing Clone leaves this profile's topics as they
    // were. Each clone is pointed at this profile.
    std::vector<std::unique_ptr<CTopic>> topics;
    topics.reserve(other.m_topics.size());
    for (const auto &topic : other.m_topics)
        topics.push_back(topic->Clone(this));
    m_topics = std::move(topics);
    m_path = other.m_path;
    m_default = other.m_default;
}

void CProfile::Load(const std::string &path)
{
    // Binary mode hands the CR LF line ends to the reader unchanged.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        throw CInvalidProfileException(-1,
                                       "Cannot open '" + path + "': " + std::strerror(errno),
                                       std::string(), CInvalidProfileException::KindGeneric);
    // The path is taken and the old topics dropped only once the file is open, so a file that
    // cannot be opened leaves the profile unchanged.
    m_path = path;
    RemoveAllTopics();

    CReader reader(file);
    while (!reader.IsEof()) {
        std::unique_ptr<CTopic> topic = ReadTopic(this, reader);
        // No topic could start here. The offending line is read so that the error carries it and
        // its line number.
        if (!topic) {
            std::string line;
            reader.ReadLine(line);
            throw CInvalidProfileException(reader.GetLineNumber(), line, std::string(),
                                           CInvalidProfileException::KindGeneric);
        }
        const bool end = topic->GetName() == "endofarch";
        m_topics.push_back(std::move(topic));
        if (end && !reader.IsEof()) {
            // Only a header can follow the lines of the closing topic; the
            // archive ends at the first "[ endofarch ]".
            std::string line;
            reader.ReadLine(line);
            throw CInvalidProfileException(reader.GetLineNumber(), line, std::string(),
                                           CInvalidProfileException::KindGeneric);
        }
    }
    // bad() marks a read error; reaching the end of the file only sets eof.
    if (file.bad())
        throw CInvalidProfileException(-1, "Cannot read '" + path + "'", std::string(),
                                       CInvalidProfileException::KindGeneric);

    // The variables are checked before the closing topic, so a missing variable is reported first.
    // An empty file ends here: without an env.ini topic GetVariable returns "", so CONF_SERVICE is
    // reported missing. CONF_TPVERSION is required only when ".tpl" appears anywhere in the path.
    if (GetVariable("CONF_SERVICE").empty())
        throw MissingVariable("CONF_SERVICE");
    if (GetVariable("CONF_REGION").empty())
        throw MissingVariable("CONF_REGION");
    if (GetVariable("CONF_PROVIDER").empty())
        throw MissingVariable("CONF_PROVIDER");
    if (GetVariable("CONF_TPVERSION").empty() && path.find(".tpl") != std::string::npos)
        throw MissingVariable("CONF_TPVERSION");

    if (m_topics.empty() || m_topics.back()->GetName() != "endofarch")
        throw CInvalidProfileException(-1, "Missing '[ endofarch ]' topic", std::string(),
                                       CInvalidProfileException::KindGeneric);
    m_topics.pop_back();
}

void CProfile::RemoveAllTopics()
{
    m_topics.clear();
}

void CProfile::AddTopic(std::unique_ptr<CTopic> topic)
{
    topic->SetProfile(this);
    m_topics.push_back(std::move(topic));
}

std::string CProfile::GetText(bool withIds) const
{
    std::string text;
    for (const auto &topic : m_topics) {
        // The router reads up to the first "[ endofarch ]": the archive ends
        // once, after every topic.
        if (topic->GetName() != "endofarch")
            topic->Write(text, withIds);
    }
    text += "[ endofarch ]\r\n";
    return text;
}

std::string CProfile::GetTemplateText() const
{
    return GetText(true);
}

std::string CProfile::GetIniText() const
{
    return GetText(false);
}

std::string CProfile::GetStorableTemplateText() const
{
    return StripSecrets(GetText(true));
}

std::string CProfile::GetStorableIniText() const
{
    return StripSecrets(GetText(false));
}

bool CProfile::IsSecretVariable(const std::string &name) const
{
    // The router login names are secret whatever their declaration. Any other name is secret only
    // when the env.ini or wizard.ini topic declares it with a password type.
    if (name == "%KR_SYS_USERNAME" || name == "%KR_SYS_PASSWORD")
        return true;
    // The casts give both pointers one type so that they fit one initializer list. A missing topic
    // is skipped.
    for (const CEnvTopic *topic : {static_cast<const CEnvTopic *>(GetEnvTopic()),
                                   static_cast<const CEnvTopic *>(GetWizardTopic())}) {
        if (!topic)
            continue;
        for (const CEnvDef &definition : topic->GetDefinitions()) {
            if (definition.GetName() == name &&
                (definition.GetType() == VarTypePassw || definition.GetType() == VarTypePasswCheck))
                return true;
        }
    }
    return false;
}

// Splits the text into lines, each with its CR LF, including a last line without one. It drops
// each "set" line whose last "var" tag names a secret variable, in whatever topic it stands. For
// example, set var=%KR_SYS_PASSWORD value="x" is left out together with its line end. Every other
// line is copied as it is.
std::string CProfile::StripSecrets(const std::string &text) const
{
    std::string out;
    out.reserve(text.size());
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        const std::string line = text.substr(start, end - start);
        start = end;

        const std::string trimmed = Trim(line);
        if (CTopic::FirstWord(trimmed) == "set") {
            std::string name;
            try {
                CTagToken tags(trimmed);
                while (tags.HasMoreTags()) {
                    const CTag tag = tags.NextTag();
                    if (tag.IsName("var"))
                        name = tag.GetValue();
                }
            } catch (const CInvalidTagException &) {
            }
            if (!name.empty() && IsSecretVariable(name))
                continue;
        }
        out += line;
    }
    return out;
}

bool CProfile::operator==(const CProfile &other) const
{
    // Only the path and three env.ini values are compared. Profiles that agree on these but differ
    // in their topics count as equal.
    return m_path == other.m_path && GetRegion() == other.GetRegion() &&
           GetProvider() == other.GetProvider() && GetService() == other.GetService();
}

std::string CProfile::GetFileName() const
{
    return ToLower(CFileSystem::GetFileTitle(m_path) + "." + CFileSystem::GetExtension(m_path));
}

std::string CProfile::GetFolder() const
{
    return CFileSystem::GetDirectory(m_path);
}

int CProfile::GetTemplateMajorVersion() const
{
    const auto words = VersionWords(GetVariable("CONF_TPVERSION"));
    return words.empty() ? 0 : ReadNumber(words[0]);
}

int CProfile::GetTemplateMinorVersion() const
{
    const auto words = VersionWords(GetVariable("CONF_TPVERSION"));
    return words.empty() ? 0 : ReadNumber(words[1]);
}

std::uint16_t CProfile::GetTemplateVersion() const
{
    const auto words = VersionWords(GetVariable("CONF_TPVERSION"));
    // The words are joined before the number is read, so "1.10" gives 110.
    return words.empty() ? 0 : static_cast<std::uint16_t>(ReadNumber(words[0] + words[1]));
}

std::string CProfile::GetVariable(const std::string &name, const std::string &defaultValue) const
{
    const CEnvTopic *env = GetEnvTopic();
    return env ? env->GetVariable(name) : defaultValue;
}

CEnvTopic *CProfile::GetOrCreateEnvTopic()
{
    if (CEnvTopic *env = GetEnvTopic())
        return env;
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. The new
    // topic goes to the end of the list and so is written last.
    auto env = std::make_unique<CEnvTopic>(this);
    CEnvTopic *raw = env.get();
    m_topics.push_back(std::move(env));
    return raw;
}

void CProfile::SetVariable(const std::string &name, const std::string &value, bool keepEmpty)
{
    // Removing a variable never creates an env.ini topic.
    if (value.empty() && !keepEmpty) {
        if (CEnvTopic *env = GetEnvTopic())
            env->RemoveVariable(name);
        return;
    }
    // Check before a missing env.ini topic is made, so a refused value
    // leaves the profile as it was.
    CEnvSet check(name, value);
    GetOrCreateEnvTopic()->SetVariable(name, value);
}

void CProfile::SetDate(std::time_t time)
{
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm local;
    // If the time cannot be converted, CONF_DATE is left as it was.
    if (localtime_r(&time, &local) == nullptr)
        return;
    char text[32];
    // The fifth of March comes out as "05 Mar", followed by the year padded to four digits. The
    // modulo keeps the month index inside the table.
    std::snprintf(text, sizeof text, "%02d %s %04d", local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900);
    SetVariable("CONF_DATE", text);
}

CEnvTopic *CProfile::GetVarDefTopic() const
{
    if (CWizardTopic *wizard = GetWizardTopic())
        return wizard;
    return GetEnvTopic();
}

const CEnvDef *CProfile::GetFirstVarDef()
{
    CEnvTopic *topic = GetVarDefTopic();
    return topic ? topic->GetFirstDef() : nullptr;
}

const CEnvDef *CProfile::GetNextVarDef()
{
    // The topic is chosen again at each call and keeps its own position. GetNextVarDef therefore
    // continues from the last GetFirstVarDef on that same topic.
    CEnvTopic *topic = GetVarDefTopic();
    return topic ? topic->GetNextDef() : nullptr;
}

void CProfile::SetLanguage(const std::string &code)
{
    // The code is stored even without a language topic. Only an active language topic's table gets
    // it as its current language.
    m_language = code;
    if (CLanguageTopic *language = GetLanguageTopic())
        language->GetLocalizer().SetCurrentLanguage(code);
}

std::string CProfile::GetConfigLanguage() const
{
    const CLanguageTopic *language = GetLanguageTopic();
    return language ? language->GetConfigLanguage() : std::string();
}

void CProfile::SetDefaultConfigLanguage(const std::string &code)
{
    CLanguageTopic *language = GetLanguageTopic();
    if (language && language->GetConfigLanguage().empty())
        language->SetConfigLanguage(code);
}

const CLocalizer &CProfile::GetLocalizer() const
{
    const CLanguageTopic *language = GetLanguageTopic();
    return language ? language->GetLocalizer() : CLocalizer::Empty();
}

std::string CProfile::GetString(int id) const
{
    return GetLocalizer().Translate(id);
}

CEnvTopic *CProfile::GetEnvTopic() const
{
    return FindTopic<CEnvTopic>(m_topics);
}

CWizardTopic *CProfile::GetWizardTopic() const
{
    return FindTopic<CWizardTopic>(m_topics);
}

CLanguageTopic *CProfile::GetLanguageTopic() const
{
    for (const auto &topic : m_topics) {
        // Unlike FindTopic, this accepts topics derived from CLanguageTopic, and it skips inactive
        // ones.
        if (auto *language = dynamic_cast<CLanguageTopic *>(topic.get()); language && language->IsActive())
            return language;
    }
    return nullptr;
}

CIpTopic *CProfile::GetIpTopic() const
{
    for (const auto &topic : m_topics) {
        if (auto *ip = dynamic_cast<CIpTopic *>(topic.get()))
            return ip;
    }
    return nullptr;
}

CDhcpTopic *CProfile::GetDhcpTopic() const
{
    for (const auto &topic : m_topics) {
        if (auto *dhcp = dynamic_cast<CDhcpTopic *>(topic.get()))
            return dhcp;
    }
    return nullptr;
}

CHostTopic *CProfile::GetHostTopic()
{
    for (const auto &topic : m_topics) {
        if (auto *host = dynamic_cast<CHostTopic *>(topic.get())) {
            host->Expand();
            return host;
        }
    }
    return nullptr;
}

CIpAddress CProfile::GetLanAddress() const
{
    if (CIpTopic *ip = GetIpTopic())
        return ip->GetLanAddress();
    // Without the topic the variables still hold it in the newer templates.
    return CIpTopic(const_cast<CProfile *>(this)).GetLanAddress();
}

void CProfile::SetLanAddress(const CIpAddress &address)
{
    // When validity, address and prefix length already match, nothing changes and no ip.ini topic
    // is created.
    const CIpAddress current = GetLanAddress();
    if (current.IsValid() == address.IsValid() && current.IsEqual(address, true) &&
        current.GetPrefixLength() == address.GetPrefixLength())
        return;
    CIpTopic *ip = GetIpTopic();
    if (!ip) {
        // Looked up again, since the new topic's pointer was moved into the list.
        AddTopic(std::make_unique<CIpTopic>(this));
        ip = GetIpTopic();
    }
    ip->SetLanAddress(address);
}

bool CProfile::IsDhcpServerActive() const
{
    CDhcpTopic *dhcp = GetDhcpTopic();
    return dhcp && dhcp->IsServerActive();
}

void CProfile::SetDhcpServerActive(bool on)
{
    CDhcpTopic *dhcp = GetDhcpTopic();
    // A new topic always gets the state set, even one it may already have. An existing topic is
    // left alone when it already has the state.
    if (!dhcp) {
        AddTopic(std::make_unique<CDhcpTopic>(this));
        dhcp = GetDhcpTopic();
    } else if (dhcp->IsServerActive() == on) {
        return;
    }
    dhcp->SetServerActive(on);
}

void CProfile::SetDhcpPool(const std::string &name, const CIpAddress &start, const CIpAddress &end,
                           int prefixLength)
{
    CDhcpTopic *dhcp = GetDhcpTopic();
    if (!dhcp) {
        AddTopic(std::make_unique<CDhcpTopic>(this));
        dhcp = GetDhcpTopic();
    }
    // Start and end go in as text from Format(false), and the prefix length as the mask from
    // PrefixLengthToMask. The pool is set even when nothing changes.
    dhcp->SetPool(name, start.Format(false), end.Format(false), CIpAddress::PrefixLengthToMask(prefixLength));
}

} // namespace setupwiz
