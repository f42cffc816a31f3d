/*
 * Wraps one router found by the device finder as a device with cached info and high-level
 * commands. Every command becomes a CAntAction run by ExecAction. ExecAction holds the device lock
 * and a shared lock on the link it shares with the finder, adds the current credentials and sends
 * the action through the finder's endpoint, turning protocol errors into CDeviceException. INFO
 * results are read once and cached until a forced read or a reset, and most getters go through
 * that cache. Commands sent through RunCli count as failed when the router prints anything.
 */
#include "setupwiz/device/device.h"

#include <cstring>

#include "lib/net/base64.h"
#include "setupwiz/device/antaction.h"
#include "setupwiz/device/devicefinder.h"
#include "setupwiz/device/deviceexception.h"
#include "setupwiz/device/mcsexception.h"

namespace setupwiz {

namespace {

// Must follow the order of the Property values, since ReadInfo stores the value of key i in
// m_properties[i].
const char *const s_infoKeys[] = {
    "_COMPANY_NAME", "_PROD_NAME", "_PROD_FRIENDLY_NAME", "_PROD_NUMBER", "_BOARD_SERIAL_NBR", "_BUILD", "_PRL",
    "_BOARD_NAME", "_COMPANY_ID", "_COPYRIGHT", "_UDN", "HOST_SETUP", "CONF_REGION", "CONF_PROVIDER",
    "CONF_SERVICE", "CONF_DESCRIPTION", "CONF_DATE", "DHCP_STATUS", "DHCP_CONFIG",
};

QByteArray Bytes(const std::string &text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

std::string Text(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Pieces between ";"; an empty piece after the last ";" is no entry.
std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    // "a;;b;" gives "a", "" and "b"; an empty text gives an empty list.
    while (start < text.size()) {
        const auto semicolon = text.find(';', start);
        if (semicolon == std::string::npos) {
            list.push_back(text.substr(start));
            break;
        }
        list.push_back(text.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    return list;
}

// Four decimal octets of 0 to 255, nothing else: what may stand in a CLI
// line where the router expects an address.
bool IsDotted(const std::string &text)
{
    int octets = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        unsigned value = 0;
        // At most three digits per octet: "0001.1.1.1" stops after "000", meets '1' instead of a
        // dot and fails. "1.2.3" fails on the count, and "1.2.3.4.5" fails on the fifth dot.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        if (i == start || value > 255)
            return false;
        ++octets;
        if (i == text.size())
            return octets == 4;
        if (text[i] != '.' || octets == 4)
            return false;
        ++i;
    }
}

bool IsPlainWord(const std::string &text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text) {
        // Spaces, control characters, DEL and quotes are refused, so the value stays one word in
        // the CLI line it is put into.
        if (c <= ' ' || c == 0x7f || c == '"')
            return false;
    }
    return true;
}

void Require(bool ok, const std::string &what)
{
    if (!ok)
        throw CDeviceException(CDeviceException::InternalHost, "Invalid value for the router: " + what);
}

} // namespace

CDeviceImpl::CDeviceImpl(CDeviceFinderImpl *finder, const std::string &antId, const std::string &antName,
                         const std::string &tpVersion, unsigned char mdapVersion)
    : m_antId(antId), m_antName(antName), m_tpVersion(tpVersion.empty() ? "1.0.0" : tpVersion),
      m_mdapVersion(mdapVersion)
{
    // A device exists only through a finder; it shares the finder's link and counts itself in
    // registered, and the destructor takes that count back.
    if (!finder)
        throw CDeviceException(CDeviceException::InternalHost, "Direct contruct not allowed");
    m_link = finder->GetLink();
    ++m_link->registered;
}

CDeviceImpl::CDeviceImpl(const CDeviceImpl &other)
    : CDevice(), m_missed(other.m_missed), m_alive(other.m_alive), m_diedLimit(other.m_diedLimit)
{
    // Locks the source while reading it. The lists are split again from their texts instead of
    // being copied.
    std::lock_guard<std::recursive_mutex> lock(other.m_lock);
    m_link = other.m_link;
    m_antId = other.m_antId;
    m_antName = other.m_antName;
    m_tpVersion = other.m_tpVersion;
    m_mdapVersion = other.m_mdapVersion;
    m_userId = other.m_userId;
    m_password = other.m_password;
    m_macAddress = other.m_macAddress;
    m_ipMain = other.m_ipMain;
    m_ipMaskMain = other.m_ipMaskMain;
    m_ipListText = other.m_ipListText;
    m_ipMaskListText = other.m_ipMaskListText;
    m_ipList = SplitList(m_ipListText);
    m_ipMaskList = SplitList(m_ipMaskListText);
    for (int i = 0; i < PropertyCount; ++i)
        m_properties[i] = other.m_properties[i];
    m_infoRead = other.m_infoRead;
    m_infoFailed = other.m_infoFailed;
    m_authenticated = other.m_authenticated;
    m_authenticationKnown = other.m_authenticationKnown;
    ++m_link->registered;
}

CDeviceImpl::~CDeviceImpl()
{
    --m_link->registered;
}

std::unique_ptr<CDevice> CDeviceImpl::Clone() const
{
    return std::make_unique<CDeviceImpl>(*this);
}

std::string CDeviceImpl::ExecAction(CAntAction &action)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The finder can be gone from the link while devices remain, so it is checked under the link's
    // shared lock, which is held for the whole transaction.
    std::shared_lock<std::shared_mutex> finderLock(m_link->lock);
    if (!m_link->finder)
        throw CDeviceException(CDeviceException::Communication, "No deviceFinder available for this device");
    // Credentials are read on each call, so a change made by Login reaches the next action.
    action.SetCredentials(Bytes(m_userId), Bytes(m_password));
    try {
        const QByteArray body = m_link->finder->GetEndpoint().Transact(action);
        // Any completed transaction proves the credentials.
        m_authenticationKnown = true;
        m_authenticated = true;
        return Text(body);
    } catch (const CMcsException &e) {
        // Only a wrong password settles authentication as failed; other codes leave the known
        // state as it was.
        if (e.GetCode() == CMcsException::WrongPassword) {
            m_authenticationKnown = true;
            m_authenticated = false;
        }
        // Every protocol error leaves as MdapFailed, carrying the action's description and the
        // router's code.
        throw CDeviceException(CDeviceException::MdapFailed, Text(action.Describe()), e.GetCode());
    }
}

std::string CDeviceImpl::ExecCli(const std::string &command)
{
    CAntAction action(CAntAction::ExecCli, Bytes(m_antId), Bytes(command));
    return ExecAction(action);
}

void CDeviceImpl::RunCli(const std::string &command)
{
    const std::string reply = ExecCli(command);
    // An empty reply counts as success; any output is raised as the failure text.
    if (!reply.empty())
        throw CDeviceException(CDeviceException::CommandFailed, "cli [" + command + "]: " + reply);
}

std::string CDeviceImpl::InfoValue(const std::string &body, const std::string &key)
{
    const std::string prefix = key + ":";
    std::size_t lineStart = 0;
    while (lineStart < body.size()) {
        std::size_t lineEnd = body.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = body.size();
        if (body.compare(lineStart, prefix.size(), prefix) == 0 && lineStart + prefix.size() <= lineEnd)
            return body.substr(lineStart + prefix.size(), lineEnd - lineStart - prefix.size());
        lineStart = lineEnd + 2;
    }
    return std::string();
}

void CDeviceImpl::ReadInfo(bool force)
{
    // After a failure, unforced reads return at once, so getters return the values cached before
    // without sending another INFO request.
    if (!force && (m_infoRead || m_infoFailed))
        return;
    try {
        CAntAction action(CAntAction::Info, Bytes(m_antId));
        const std::string body = ExecAction(action);
        m_macAddress = InfoValue(body, "_MACADDR");
        m_ipMain = InfoValue(body, "IP_MAIN");
        m_ipMaskMain = InfoValue(body, "IPMASK_MAIN");
        m_ipListText = InfoValue(body, "IP_LIST");
        m_ipMaskListText = InfoValue(body, "IPMASK_LIST");
        m_ipList = SplitList(m_ipListText);
        m_ipMaskList = SplitList(m_ipMaskListText);
        for (int i = 0; i < PropertyCount; ++i)
            m_properties[i] = InfoValue(body, s_infoKeys[i]);
        m_infoRead = true;
        m_infoFailed = false;
    } catch (const CDeviceException &) {
        // Values read before stay in place; only the flag marks the failure.
        m_infoFailed = true;
        throw;
    }
}

std::string CDeviceImpl::Info(Property property)
{
    ReadInfo(false);
    return m_properties[property];
}

void CDeviceImpl::RefreshInfo()
{
    ReadInfo(true);
}

void CDeviceImpl::Login(const std::string &user, const std::string &password)
{
    const std::string oldUser = m_userId;
    const std::string oldPassword = m_password;
    m_userId = user;
    m_password = password;
    try {
        // The INFO read doubles as the login check; on any failure the previous credentials are
        // restored.
        ReadInfo(true);
    } catch (...) {
        m_userId = oldUser;
        m_password = oldPassword;
        throw;
    }
}

bool CDeviceImpl::IsAuthenticated()
{
    // Cached answers come first; only an unknown state costs an INFO read.
    if (m_authenticated)
        return true;
    if (m_authenticationKnown)
        return false;
    try {
        ReadInfo(true);
        return true;
    } catch (const CDeviceException &e) {
        if (e.GetCode() == CDeviceException::Authentication)
            return false;
        throw;
    }
}

void CDeviceImpl::UploadUserIni(const std::string &text)
{
    UploadFile("user.ini", text);
}

std::string CDeviceImpl::DownloadUserIni()
{
    return DownloadFile("user.ini");
}

void CDeviceImpl::UploadFile(const std::string &name, const std::string &text)
{
    CAntAction action(CAntAction::UploadFile, Bytes(m_antId), Bytes(name), Bytes(text));
    ExecAction(action);
}

std::string CDeviceImpl::DownloadFile(const std::string &name)
{
    CAntAction action(CAntAction::DownloadFile, Bytes(m_antId), Bytes(name));
    return ExecAction(action);
}

void CDeviceImpl::UploadBinaryFile(const std::string &name, const CByteStream &data, bool base64)
{
    if (!base64) {
        const std::string text = data.ToString();
        // A plain upload is text: a zero byte would end it, and the router
        // would keep a cut file as if it were whole.
        if (std::memchr(text.data(), 0, text.size()))
            throw CDeviceException(CDeviceException::InternalHost, "Binary data needs the Base64 transfer");
        UploadFile(name, text);
        return;
    }
    // Base64 transfers need MDAP 1.2 or later, which is 12 in the major * 10 + minor form.
    if (m_mdapVersion < 12)
        throw CDeviceException(CDeviceException::NotSupported, "Binary transfer not supported");
    const std::size_t size = Base64EncodedSize(static_cast<std::size_t>(data.GetSize()));
    std::string encoded(size, '\0');
    if (size == 0 || !Base64Encode(data.GetBuffer(), static_cast<std::size_t>(data.GetSize()), &encoded[0], size))
        throw CDeviceException(CDeviceException::InternalHost, "Base64 encoding failed");
    // Trims the string to the text before its first zero byte, dropping whatever part of the
    // buffer Base64Encode left unused.
    encoded.resize(std::strlen(encoded.c_str()));
    CAntAction action(CAntAction::UploadFile, Bytes(m_antId), Bytes(name), Bytes(encoded));
    action.SetBase64(true);
    // Version 12 also raises the segment size, so each chunk holds 1016 characters instead of 344.
    action.SetVersion(12);
    ExecAction(action);
}

void CDeviceImpl::DownloadBinaryFile(const std::string &name, CByteStream &data)
{
    if (m_mdapVersion < 12)
        throw CDeviceException(CDeviceException::NotSupported, "Binary transfer not supported");
    CAntAction action(CAntAction::DownloadFile, Bytes(m_antId), Bytes(name));
    action.SetBase64(true);
    action.SetVersion(12);
    const std::string body = ExecAction(action);
    // Decoded data is never longer than its Base64 text, so this buffer has room. size goes in as
    // the capacity and comes back as the decoded length.
    std::vector<unsigned char> buffer(body.size() + 1);
    std::size_t size = buffer.size();
    if (!Base64Decode(body.c_str(), buffer.data(), &size))
        throw CDeviceException(CDeviceException::InternalHost, "Base64 decoding failed");
    data.SetData(buffer.data(), static_cast<int>(size));
}

void CDeviceImpl::SystemReboot()
{
    try {
        RunCli("system reboot");
    } catch (const CDeviceException &e) {
        // The router restarts instead of answering.
        if (e.GetCode() != CDeviceException::Communication)
            throw;
    }
}

void CDeviceImpl::SystemReset()
{
    // The caches are cleared before the command, so the next read queries the router again,
    // whatever the command's outcome.
    m_infoRead = false;
    m_authenticated = false;
    m_authenticationKnown = false;
    try {
        RunCli("system reset no/yes=yes");
    } catch (const CDeviceException &e) {
        if (e.GetCode() != CDeviceException::Communication)
            throw;
    }
}

void CDeviceImpl::IpApAdd(const std::string &address, const std::string &mask)
{
    Require(IsDotted(address), "address");
    Require(mask.empty() || IsDotted(mask), "mask");
    RunCli("ip apadd addr=" + address + " " + (mask.empty() ? std::string() : "netmask=" + mask) + " intf=eth0");
}

void CDeviceImpl::IpApDelete(const std::string &address)
{
    Require(IsDotted(address), "address");
    RunCli("ip apdelete addr=" + address);
}

void CDeviceImpl::SetMainIpAddress(const std::string &address, const std::string &mask)
{
    // Sends no command when the cached main address and mask already match.
    if (m_ipMain == address && m_ipMaskMain == mask)
        return;
    Require(IsDotted(address), "address");
    Require(mask.empty() || IsDotted(mask), "mask");
    std::string oldMain = m_ipMain;
    for (const std::string &entry : m_ipList) {
        if (entry == address) {
            IpApDelete(address);
            oldMain.clear();
            break;
        }
    }
    RunCli("ip apadd addr=" + address + " " + (mask.empty() ? std::string() : "netmask=" + mask) +
           " intf=eth0 type=1");
    m_ipMain = address;
    m_ipMaskMain = mask;
    if (!oldMain.empty() && IsDotted(oldMain))
        IpApDelete(oldMain);
}

void CDeviceImpl::EnvSet(const std::string &name, const std::string &value)
{
    Require(IsPlainWord(name), "variable name");
    RunCli("env set var=" + name + " value=" + value);
}

void CDeviceImpl::EnableDhcpServer(bool on)
{
    RunCli(on ? "dhcp server start" : "dhcp server stop");
}

void CDeviceImpl::DhcpServerPoolConfig(const std::string &name, const std::string &start, const std::string &end,
                                       const std::string &mask)
{
    Require(IsPlainWord(name), "pool name");
    Require(IsDotted(start) && IsDotted(end), "pool range");
    Require(IsDotted(mask), "pool mask");
    RunCli("dhcp server pool config name=" + name + " poolstart=" + start + " poolend=" + end + " netmask=" + mask);
}

void CDeviceImpl::DhcpServerLeaseFlush(const std::string &pool)
{
    Require(IsPlainWord(pool), "pool name");
    RunCli("dhcp server lease flush pool=" + pool);
}

void CDeviceImpl::LanguageRemoveAll()
{
    // The output is not checked here, unlike in RunCli.
    ExecCli("language remove all");
}

void CDeviceImpl::SystemSetPassword(const std::string &oldPassword, const std::string &newPassword)
{
    // Checked against the password this device holds, without asking the router.
    if (oldPassword != m_password)
        throw CDeviceException(CDeviceException::Authentication, std::string());
    // Only printable characters other than the quote are allowed, as the password is placed
    // between quotes in the command.
    for (unsigned char c : newPassword)
        Require(c >= ' ' && c != 0x7f && c != '"', "password character");
    RunCli("system setpassword password=\"" + newPassword + "\"");
    // Stored only after RunCli returned without error, so later actions log in with the new
    // password.
    m_password = newPassword;
}

void CDeviceImpl::ConfigSave()
{
    RunCli("config save");
}

void CDeviceImpl::ConfigLoad(bool loadAddress, bool persistent)
{
    // Builds starting with "4.2" get a language list first; its output is not checked.
    if (m_properties[Build].compare(0, 3, "4.2") == 0)
        ExecCli("language list");
    std::string command = "config load";
    if (loadAddress)
        command += " load_ip=yes";
    if (persistent)
        command += " persistent=yes";
    const std::string reply = ExecCli(command);
    if (!reply.empty())
        throw CDeviceException(CDeviceException::CommandFailed, "cli [" + command + "]: \r\n" + reply);
}

std::string CDeviceImpl::GetMacAddress()
{
    ReadInfo(false);
    return m_macAddress;
}

std::string CDeviceImpl::GetMainIpAddress()
{
    ReadInfo(false);
    return m_ipMain;
}

std::string CDeviceImpl::GetMainIpMask()
{
    ReadInfo(false);
    return m_ipMaskMain;
}

std::vector<std::string> CDeviceImpl::GetIpList()
{
    ReadInfo(false);
    return m_ipList;
}

std::vector<std::string> CDeviceImpl::GetIpMaskList()
{
    ReadInfo(false);
    return m_ipMaskList;
}

// Each of these reads through Info, so the first call may cost an INFO request.
std::string CDeviceImpl::GetDhcpStatus() { return Info(DhcpStatus); }
std::string CDeviceImpl::GetDhcpConfig() { return Info(DhcpConfig); }
std::string CDeviceImpl::GetCompanyName() { return Info(Company); }
std::string CDeviceImpl::GetProductName() { return Info(ProductName); }
std::string CDeviceImpl::GetProductFriendlyName() { return Info(FriendlyName); }
std::string CDeviceImpl::GetProductNumber() { return Info(ProductNumber); }
std::string CDeviceImpl::GetBoardSerialNumber() { return Info(Serial); }
std::string CDeviceImpl::GetBuild() { return Info(Build); }
std::string CDeviceImpl::GetPrl() { return Info(Prl); }
std::string CDeviceImpl::GetBoardName() { return Info(BoardName); }
std::string CDeviceImpl::GetCompanyId() { return Info(CompanyId); }
std::string CDeviceImpl::GetCopyright() { return Info(Copyright); }
std::string CDeviceImpl::GetUdn() { return Info(Udn); }
std::string CDeviceImpl::GetHostSetup() { return Info(HostSetup); }
std::string CDeviceImpl::GetConfRegion() { return Info(ConfRegion); }
std::string CDeviceImpl::GetConfProvider() { return Info(ConfProvider); }
std::string CDeviceImpl::GetConfService() { return Info(ConfService); }
std::string CDeviceImpl::GetConfDescription() { return Info(ConfDescription); }
std::string CDeviceImpl::GetConfDate() { return Info(ConfDate); }

std::optional<CAdapterInfo> CDeviceImpl::GetHostAdapter() const
{
    std::shared_lock<std::shared_mutex> finderLock(m_link->lock);
    // A device whose finder has gone reports no adapter.
    if (!m_link->finder)
        return std::nullopt;
    return m_link->finder->GetAdapter();
}

} // namespace setupwiz
