#pragma once
// The lease table of the Windows 9x DHCP client driver.
#include <vector>

#include <QDateTime>
#include <QString>

#include "lib/netcfg/macaddress.h"

class CVdhcpInfo
{
public:
    CVdhcpInfo(); // reads the table
    ~CVdhcpInfo();

    // Reads the table again; without force only when one is held.
    void refresh(bool force);
    bool hasTable() const { return !m_table.empty(); }
    QString domainName() const;
    // Every record's DNS servers as "a.b.c.d," texts, without repeats.
    QString dnsServerText() const;
    bool leaseOf(const CMacAddress &mac, QString *server, QDateTime *leaseStart, QDateTime *leaseEnd) const;

    // Parses a table given as bytes (for the driver's answer and for tests).
    void setTable(const std::vector<unsigned char> &table) { m_table = table; }

private:
    bool word(size_t offset, quint32 *value) const;
    int recordCount() const;

    std::vector<unsigned char> m_table;
};
