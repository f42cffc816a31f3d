#pragma once
// IPv4 address with a prefix length, and ordered lists of them.
#include <QHostAddress>
#include <QList>
#include <QString>

class CIpAddress : public QHostAddress
{
public:
    // Not valid, address 0, prefix 0.
    CIpAddress();
    // Dotted text, optionally "/" and a prefix length. A text that does not
    // parse as an IPv4 address leaves the address not valid with value 0.
    explicit CIpAddress(const QString &text);
    CIpAddress(const QString &text, const QString &mask);
    explicit CIpAddress(quint32 value);
    CIpAddress(quint32 value, quint8 prefix);
    CIpAddress(const QHostAddress &address);
    CIpAddress(const CIpAddress &other) = default;
    virtual ~CIpAddress();

    CIpAddress &operator=(const CIpAddress &other) = default;
    CIpAddress &operator=(quint32 value);

    void setAddress(const QString &text);
    void setAddress(quint32 value, quint8 prefix);
    // Stored prefix from a dotted mask (0 when the mask is not contiguous).
    void setMask(const QString &mask);
    static quint8 prefixFromMask(const QString &mask);

    bool isValid() const { return m_valid; }
    // The 32-bit value in host order (first octet most significant).
    quint32 value() const;
    quint8 storedPrefixLength() const { return m_prefix; }
    // By first octet: 8, 16, 24, else 32.
    quint8 classfulPrefixLength() const;
    // The stored prefix, or the classful one when none is stored.
    quint8 prefixLength() const;
    quint32 netmask() const;
    QString maskText() const;
    static QString maskTextFromPrefix(quint8 prefix);

    // Empty for an address that is not valid.
    QString toString(bool withPrefix = false) const;

    bool isEqual(const CIpAddress &other, bool ignorePrefix = false) const;
    bool operator==(const CIpAddress &other) const { return isEqual(other, false); }
    bool operator!=(const CIpAddress &other) const { return !isEqual(other, false); }

    CIpAddress network() const;
    CIpAddress firstHost() const;
    CIpAddress lastHost() const;
    // The next address of the subnet, wrapping from the last host to the first.
    CIpAddress nextHost() const;

    enum Check { CheckOk = 0, CheckBadAddress = 1, CheckBadPrefix = 2 };
    int check(bool hostAddress) const;

    // The shared not-valid address that out-of-range look-ups give.
    static const CIpAddress &null();

private:
    quint8 m_prefix = 0;
    bool m_valid = false;
};

// Ordered list of addresses; copies share storage until one changes.
class CIpAddressList
{
public:
    CIpAddressList() = default;
    explicit CIpAddressList(const QString &text);
    CIpAddressList &operator=(const CIpAddress &address);

    // Addresses separated by commas, blanks or semicolons.
    void fromString(const QString &text);
    void clear() { m_list.clear(); }
    void append(const CIpAddress &address) { m_list.append(address); }
    void prepend(const CIpAddress &address) { m_list.prepend(address); }
    const CIpAddress &at(int i) const { return m_list.at(i); }
    int count() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    QString join(const QString &separator, bool withPrefix) const;
    // Joined with "; ", without prefixes.
    QString toString() const { return join(QStringLiteral("; "), false); }

    QList<CIpAddress>::const_iterator begin() const { return m_list.cbegin(); }
    QList<CIpAddress>::const_iterator end() const { return m_list.cend(); }

    bool isSharedWith(const CIpAddressList &other) const { return m_list.isSharedWith(other.m_list); }

private:
    QList<CIpAddress> m_list;
};

#include <QMetaType>
Q_DECLARE_METATYPE(CIpAddress)
