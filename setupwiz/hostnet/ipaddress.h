#pragma once
// The PC's addresses as the setup wizard sees them: an IPv4 address with its
// prefix length, lists of them, and hardware addresses. CIpAddress also parses
// and validates what the user types as an address or a mask.
//
// Addresses are 32-bit values in network order (the first octet is the
// lowest byte). A prefix length of 0 means that the class default applies.
#include <cstdint>
#include <string>
#include <vector>

namespace setupwiz {

class CIpAddressException
{
public:
    explicit CIpAddressException(const std::string &text = std::string()) : m_text(text) {}
    virtual ~CIpAddressException() = default;
    const std::string &GetText() const { return m_text; }

private:
    std::string m_text;
};

// Bad address text (also an octet above 255).
class CInvalidIPAddressException : public CIpAddressException
{
public:
    using CIpAddressException::CIpAddressException;
};

// Bad or non-contiguous mask, prefix length out of range.
class CInvalidSubnetMaskException : public CIpAddressException
{
public:
    using CIpAddressException::CIpAddressException;
};

// The address is the network address of its mask.
class CInvalidIPAddressSubnetMaskException : public CIpAddressException
{
public:
    using CIpAddressException::CIpAddressException;
};

class CIpAddress
{
public:
    CIpAddress();
    // SetAddress(text, validate, allowZero).
    explicit CIpAddress(const std::string &text, bool validate = false, bool allowZero = false);
    // SetAddress(address, validate, false), then SetMask(mask, validate).
    CIpAddress(const std::string &address, const std::string &mask, bool validate);
    // A network-order value: valid, prefix 0.
    explicit CIpAddress(std::uint32_t address);
    CIpAddress(const CIpAddress &) = default;
    CIpAddress &operator=(const CIpAddress &) = default;
    virtual ~CIpAddress() = default;

    // Cleared, then SetAddress without validation (which may throw).
    CIpAddress &operator=(const std::string &text);
    CIpAddress &operator=(std::uint32_t address);

    // "a.b.c.d" or "a.b.c.d/n". An empty text changes nothing. A failed
    // validation throws and keeps the parsed value, but not the valid flag.
    void SetAddress(const std::string &text, bool validate, bool allowZero = false);
    void SetMask(const std::string &mask, bool validate);
    void Clear();

    std::uint32_t GetAddress() const { return m_address; }
    bool IsValid() const { return m_valid; }
    // The stored prefix length (0: class default).
    int GetStoredPrefixLength() const { return m_prefix; }
    void SetPrefixLength(int prefix) { m_prefix = static_cast<std::int16_t>(prefix); }
    // The stored prefix, or the class default when it is 0.
    int GetPrefixLength() const;
    int GetClassPrefixLength() const;
    std::string GetMaskString() const;
    // "" when not valid; with prefix "a.b.c.d/n".
    std::string Format(bool withPrefix) const;
    std::string GetAddressString() const { return Format(false); }

    // Valid flags are not compared.
    bool IsEqual(const CIpAddress &other, bool ignorePrefix) const;
    bool operator==(const CIpAddress &other) const { return IsEqual(other, false); }
    bool operator!=(const CIpAddress &other) const { return !IsEqual(other, false); }

    CIpAddress GetNetworkAddress() const;
    CIpAddress GetFirstHostAddress() const;
    CIpAddress GetLastHostAddress() const;

    static std::string AddressToString(std::uint32_t address);
    // Throws CInvalidIPAddressException for a text that begins with "." or
    // holds an octet above 255.
    static std::uint32_t ParseAddress(const std::string &text);
    static void ParseOctets(const std::string &text, unsigned octets[4]);
    static int MaskToPrefixLength(const std::string &mask);
    static std::string PrefixLengthToMask(int prefix);

private:
    std::uint32_t m_address = 0;
    std::int16_t m_prefix = 0;
    bool m_valid = false;
};

class CIpAddressList
{
public:
    CIpAddressList() = default;
    // Empty when the address is not valid.
    explicit CIpAddressList(const CIpAddress &address);
    explicit CIpAddressList(const std::string &text);
    explicit CIpAddressList(const std::vector<std::string> &texts);

    // Replaces the list: pieces separated by ",", " " or ";", parsed without
    // validation; pieces that are no address text are left out.
    void FromString(const std::string &text);

    void Add(const CIpAddress &address) { m_list.push_back(address); }
    void Add(const CIpAddressList &list);
    void AddFirst(const CIpAddress &address);
    // Each address of the list in turn to the front.
    void AddFirst(const CIpAddressList &list);
    // Removes every equal address (with prefix); the position of the last
    // one removed, or -1.
    int Remove(const CIpAddress &address);
    void RemoveAll() { m_list.clear(); }
    // An invalid address outside the list.
    CIpAddress GetAt(int i) const;
    void SetAt(int i, const CIpAddress &address);
    int GetCount() const { return static_cast<int>(m_list.size()); }
    bool IsEmpty() const { return m_list.empty(); }
    const std::vector<CIpAddress> &GetItems() const { return m_list; }

    bool operator==(const CIpAddressList &other) const;
    bool operator!=(const CIpAddressList &other) const { return !(*this == other); }

    std::string Format(const std::string &separator, bool withPrefix) const;
    std::string ToString() const { return Format("; ", false); }
    std::vector<std::string> ToStrings() const;
    std::string FormatMasks(const std::string &separator) const;
    std::vector<std::string> MasksToStrings() const;

private:
    std::vector<CIpAddress> m_list;
};

class CMacAddress
{
public:
    CMacAddress() = default;
    explicit CMacAddress(const unsigned char bytes[6]);
    CMacAddress(const CMacAddress &) = default;
    CMacAddress &operator=(const CMacAddress &) = default;
    virtual ~CMacAddress() = default;

    bool IsEqual(const unsigned char bytes[6]) const;
    // "%02X-%02X-%02X-%02X-%02X-%02X".
    std::string Format() const;
    void SetBytes(const unsigned char bytes[6]);
    const unsigned char *GetBytes() const { return m_bytes; }
    bool IsValid() const { return m_valid; }

private:
    unsigned char m_bytes[6] = {};
    bool m_valid = false;
};

} // namespace setupwiz
