/*
 * Parses, validates and formats IPv4 addresses and masks, and keeps lists and hardware addresses.
 * Texts are split into four octets that are packed into a network-order word. Mask and prefix
 * arithmetic swaps that word to host order so that the network bits are the high ones. Validation
 * throws one of three exception types. List parsing swallows those exceptions and leaves the bad
 * piece out.
 */
#include "setupwiz/hostnet/ipaddress.h"

#include <cstdio>

namespace setupwiz {

namespace {

// Network order <-> a number with the first octet highest.
std::uint32_t Swap(std::uint32_t v)
{
    return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

// Host-order mask of a prefix length; out-of-range lengths are clamped so
// that no shift goes past the word.
std::uint32_t HostMask(int prefix)
{
    // Example: a prefix of 24 gives 0xFFFFFF00.
    if (prefix <= 0)
        return 0;
    if (prefix >= 32)
        return 0xffffffffu;
    return 0xffffffffu << (32 - prefix);
}

// The decimal number at the start of the text; an octet above 255 is not an
// address, so it is refused rather than wrapped.
unsigned ReadOctet(const std::string &text)
{
    // Reading stops at the first non-digit, so "1/24" gives 1 and "" gives 0. The check runs after
    // each digit, so "256" throws, but leading zeros such as "007" pass.
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 255)
            throw CInvalidIPAddressException();
    }
    return static_cast<unsigned>(value);
}

int ReadPrefix(const std::string &text)
{
    // An optional sign, then digits. The value is held at 32767 so that it fits the 16-bit prefix
    // field. A text without digits gives 0, which means the class default.
    long value = 0;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 32767)
            value = 32767;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace

CIpAddress::CIpAddress() = default;

CIpAddress::CIpAddress(const std::string &text, bool validate, bool allowZero)
{
    SetAddress(text, validate, allowZero);
}

CIpAddress::CIpAddress(const std::string &address, const std::string &mask, bool validate)
{
    SetAddress(address, validate, false);
    SetMask(mask, validate);
}

CIpAddress::CIpAddress(std::uint32_t address) : m_address(address), m_valid(true)
{
}

CIpAddress &CIpAddress::operator=(const std::string &text)
{
    Clear();
    SetAddress(text, false, false);
    return *this;
}

CIpAddress &CIpAddress::operator=(std::uint32_t address)
{
    m_address = address;
    m_prefix = 0;
    m_valid = true;
    return *this;
}

void CIpAddress::Clear()
{
    m_address = 0;
    m_prefix = 0;
    m_valid = false;
}

void CIpAddress::ParseOctets(const std::string &text, unsigned octets[4])
{
    // Octets without a dot are not consumed and stay 0. For "10.1" the first piece sets octet 0 to
    // 10, the next two rounds find no dot, and "1" becomes octet 3, giving 10.0.0.1.
    octets[0] = octets[1] = octets[2] = octets[3] = 0;
    if (!text.empty() && text[0] == '.')
        throw CInvalidIPAddressException();
    std::string rest = text;
    for (int i = 0; i < 3; ++i) {
        const auto dot = rest.find('.');
        if (dot == std::string::npos)
            continue;
        octets[i] = ReadOctet(rest.substr(0, dot));
        rest = rest.substr(dot + 1);
    }
    octets[3] = ReadOctet(rest);
}

std::uint32_t CIpAddress::ParseAddress(const std::string &text)
{
    unsigned o[4];
    ParseOctets(text, o);
    // Octet 0 goes to the lowest byte, matching the network-order layout.
    return o[0] | (o[1] << 8) | (o[2] << 16) | (static_cast<std::uint32_t>(o[3]) << 24);
}

void CIpAddress::SetAddress(const std::string &text, bool validate, bool allowZero)
{
    // An empty text leaves address, prefix and valid flag as they were.
    if (text.empty())
        return;
    unsigned o[4];
    ParseOctets(text, o);
    m_address = o[0] | (o[1] << 8) | (o[2] << 16) | (static_cast<std::uint32_t>(o[3]) << 24);
    const auto slash = text.find('/');
    m_prefix = static_cast<std::int16_t>(slash == std::string::npos ? 0 : ReadPrefix(text.substr(slash + 1)));
    if (!validate) {
        m_valid = true;
        return;
    }
    const bool firstOk = (o[0] >= 1 && o[0] <= 126) || (o[0] >= 128 && o[0] <= 223);
    const bool lastOk = (allowZero ? o[3] <= 254 : (o[3] >= 1 && o[3] <= 254));
    // With allowZero, 0.0.x.0 passes for any third octet, including 0.0.0.0.
    const bool zeroOk = allowZero && o[0] == 0 && o[1] == 0 && o[3] == 0;
    if ((firstOk && lastOk) || zeroOk) {
        m_valid = true;
        return;
    }
    throw CInvalidIPAddressException();
}

int CIpAddress::MaskToPrefixLength(const std::string &mask)
{
    if (mask.empty())
        return 0;
    std::uint32_t value;
    try {
        // Invalid mask text is reported as a mask error, not an address error.
        value = Swap(ParseAddress(mask));
    } catch (const CInvalidIPAddressException &) {
        throw CInvalidSubnetMaskException();
    }
    if (value == 0)
        return 0;
    int ones = 0;
    while (ones < 32 && (value & (0x80000000u >> ones)))
        ++ones;
    if (value != HostMask(ones))
        throw CInvalidSubnetMaskException();
    return ones;
}

std::string CIpAddress::PrefixLengthToMask(int prefix)
{
    return AddressToString(Swap(HostMask(prefix)));
}

void CIpAddress::SetMask(const std::string &mask, bool validate)
{
    int prefix;
    // An empty mask takes the class default from the first octet. A bad mask becomes 32, which
    // validation then refuses because it is above 30.
    if (mask.empty()) {
        prefix = GetClassPrefixLength();
    } else {
        try {
            prefix = MaskToPrefixLength(mask);
        } catch (const CInvalidSubnetMaskException &) {
            prefix = 32;
        }
    }
    if (!validate) {
        m_prefix = static_cast<std::int16_t>(prefix < 0 || prefix > 32 ? 32 : prefix);
        return;
    }
    // When either check throws, the stored prefix is left unchanged.
    if (prefix < 4 || prefix > 30)
        throw CInvalidSubnetMaskException();
    if ((Swap(m_address) & ~HostMask(prefix)) == 0)
        throw CInvalidIPAddressSubnetMaskException();
    m_prefix = static_cast<std::int16_t>(prefix);
}

int CIpAddress::GetClassPrefixLength() const
{
    // The first octet is the lowest byte of the network-order value.
    const unsigned first = m_address & 0xffu;
    if (first >= 1 && first <= 126)
        return 8;
    if (first >= 128 && first <= 191)
        return 16;
    if (first >= 192 && first <= 223)
        return 24;
    return 32;
}

int CIpAddress::GetPrefixLength() const
{
    return m_prefix != 0 ? m_prefix : GetClassPrefixLength();
}

std::string CIpAddress::GetMaskString() const
{
    return PrefixLengthToMask(GetPrefixLength());
}

std::string CIpAddress::AddressToString(std::uint32_t address)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", address & 0xffu, (address >> 8) & 0xffu,
                  (address >> 16) & 0xffu, address >> 24);
    return buffer;
}

std::string CIpAddress::Format(bool withPrefix) const
{
    if (!m_valid)
        return std::string();
    std::string text = AddressToString(m_address);
    if (withPrefix)
        text += "/" + std::to_string(GetPrefixLength());
    return text;
}

bool CIpAddress::IsEqual(const CIpAddress &other, bool ignorePrefix) const
{
    return m_address == other.m_address && (ignorePrefix || m_prefix == other.m_prefix);
}

CIpAddress CIpAddress::GetNetworkAddress() const
{
    // This uses the stored prefix, so a stored 0 gives 0.0.0.0. The result has prefix 0.
    return CIpAddress(Swap(Swap(m_address) & HostMask(m_prefix)));
}

CIpAddress CIpAddress::GetFirstHostAddress() const
{
    return CIpAddress(Swap(Swap(GetNetworkAddress().m_address) + 1));
}

CIpAddress CIpAddress::GetLastHostAddress() const
{
    const std::uint32_t broadcast = (Swap(m_address) & HostMask(m_prefix)) | ~HostMask(m_prefix);
    return CIpAddress(Swap(broadcast - 1));
}

// ---- CIpAddressList ----

CIpAddressList::CIpAddressList(const CIpAddress &address)
{
    if (address.IsValid())
        m_list.push_back(address);
}

CIpAddressList::CIpAddressList(const std::string &text)
{
    FromString(text);
}

CIpAddressList::CIpAddressList(const std::vector<std::string> &texts)
{
    for (const std::string &text : texts) {
        try {
            // Each text is parsed without validation, and a text that throws is skipped. An empty
            // text does not throw, so it is kept as an invalid address.
            m_list.emplace_back(text);
        } catch (const CIpAddressException &) {
        }
    }
}

void CIpAddressList::FromString(const std::string &text)
{
    m_list.clear();
    std::string piece;
    // Separators in a row give empty pieces, and those are skipped. "a, b" gives two addresses.
    auto flush = [&] {
        if (piece.empty())
            return;
        try {
            m_list.emplace_back(piece);
        } catch (const CIpAddressException &) {
        }
        piece.clear();
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == ';')
            flush();
        else
            piece += c;
    }
    flush();
}

void CIpAddressList::Add(const CIpAddressList &list)
{
    m_list.insert(m_list.end(), list.m_list.begin(), list.m_list.end());
}

void CIpAddressList::AddFirst(const CIpAddress &address)
{
    m_list.insert(m_list.begin(), address);
}

void CIpAddressList::AddFirst(const CIpAddressList &list)
{
    // Each address goes to the front in turn, so their order is reversed: [a, b] ends up as b, a,
    // followed by the old entries.
    for (const CIpAddress &address : list.m_list)
        AddFirst(address);
}

int CIpAddressList::Remove(const CIpAddress &address)
{
    int last = -1;
    // Walking backwards keeps the unvisited indices stable while erasing. Example: in [a, x, a],
    // removing a returns 2 and leaves [x].
    for (int i = static_cast<int>(m_list.size()) - 1; i >= 0; --i) {
        if (m_list[i] == address) {
            if (last == -1)
                last = i;
            m_list.erase(m_list.begin() + i);
        }
    }
    // The position counted in the list as it was.
    return last;
}

CIpAddress CIpAddressList::GetAt(int i) const
{
    if (i < 0 || i >= GetCount())
        return CIpAddress();
    return m_list[i];
}

void CIpAddressList::SetAt(int i, const CIpAddress &address)
{
    // Any index outside the list, including a negative one, appends.
    if (i >= 0 && i < GetCount())
        m_list[i] = address;
    else
        m_list.push_back(address);
}

bool CIpAddressList::operator==(const CIpAddressList &other) const
{
    if (m_list.size() != other.m_list.size())
        return false;
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        // Entries are compared in order, each with its stored prefix.
        if (m_list[i] != other.m_list[i])
            return false;
    }
    return true;
}

std::string CIpAddressList::Format(const std::string &separator, bool withPrefix) const
{
    std::string text;
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        if (i)
            text += separator;
        // An invalid entry formats as "", so two separators can stand next to each other.
        text += m_list[i].Format(withPrefix);
    }
    return text;
}

std::vector<std::string> CIpAddressList::ToStrings() const
{
    std::vector<std::string> texts;
    for (const CIpAddress &address : m_list)
        texts.push_back(address.Format(false));
    return texts;
}

std::string CIpAddressList::FormatMasks(const std::string &separator) const
{
    std::string text;
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        if (i)
            text += separator;
        // Each mask comes from the effective prefix, so a stored 0 gives the class mask.
        text += m_list[i].GetMaskString();
    }
    return text;
}

std::vector<std::string> CIpAddressList::MasksToStrings() const
{
    std::vector<std::string> texts;
    for (const CIpAddress &address : m_list)
        texts.push_back(address.GetMaskString());
    return texts;
}

// ---- CMacAddress ----

CMacAddress::CMacAddress(const unsigned char bytes[6])
{
    SetBytes(bytes);
}

bool CMacAddress::IsEqual(const unsigned char bytes[6]) const
{
    for (int i = 0; i < 6; ++i) {
        if (m_bytes[i] != bytes[i])
            return false;
    }
    return true;
}

std::string CMacAddress::Format() const
{
    char buffer[18];
    std::snprintf(buffer, sizeof buffer, "%02X-%02X-%02X-%02X-%02X-%02X", m_bytes[0], m_bytes[1], m_bytes[2],
                  m_bytes[3], m_bytes[4], m_bytes[5]);
    return buffer;
}

void CMacAddress::SetBytes(const unsigned char bytes[6])
{
    for (int i = 0; i < 6; ++i)
        m_bytes[i] = bytes[i];
    m_valid = true;
}

} // namespace setupwiz
