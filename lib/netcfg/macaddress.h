#pragma once
// A six-byte hardware address.
#include <QString>

class CMacAddress
{
public:
    // All zero, not valid.
    CMacAddress();
    explicit CMacAddress(const unsigned char bytes[6]);
    // "00-11-22-33-44-55" or "00:11:22:33:44:55"; any other text gives an
    // all-zero address that is not valid.
    explicit CMacAddress(const QString &text);
    CMacAddress(const CMacAddress &other) = default;
    CMacAddress &operator=(const CMacAddress &other) = default;
    virtual ~CMacAddress();

    void setBytes(const unsigned char bytes[6]);
    const unsigned char *bytes() const { return m_bytes; }
    bool isValid() const { return m_valid; }
    // The bytes only; the valid flags are not compared.
    bool operator==(const CMacAddress &other) const;
    bool operator!=(const CMacAddress &other) const { return !(*this == other); }
    // "%02X-%02X-%02X-%02X-%02X-%02X", whatever the valid flag.
    QString toString() const;

private:
    unsigned char m_bytes[6] = {0, 0, 0, 0, 0, 0};
    bool m_valid = false;
};
