#pragma once
// The 300-byte BOOTP message (RFC 951) and its 64-byte vendor area, in which
// a Kestrel boot loader names itself through vendor option 43: the marker
// "KR" and fixed-size sub-options without length bytes.
#include <QByteArray>
#include <QString>

#include "lib/netcfg/ipaddress.h"

class CBootpVendorArea
{
public:
    static constexpr int size = 64;
    static constexpr int subOptionCount = 8;

    CBootpVendorArea();

    // Stores the area (at most 64 bytes) and reads option 43.
    void parse(const unsigned char *bytes, int length);
    // True for the vendor area of a Kestrel boot loader.
    bool check() const;
    // The option's data (its length is the array's size); false when absent
    // or running past the used length.
    bool findOption(quint8 code, QByteArray *data) const;
    // Only the magic cookie.
    void clear();
    // Appends code, length and data; false (nothing appended) when they do
    // not fit into the 64 bytes.
    bool addOption(quint8 code, const QByteArray &data);
    // The end code 255 as one byte; false when the area is full.
    bool addEnd();
    // Sub-option 11 as "a.b.c.d.e", or "?" when its first byte is 255.
    QString buildText() const;

    QByteArray raw() const { return QByteArray(reinterpret_cast<const char *>(m_raw), size); }
    int usedLength() const { return m_used; }
    bool isBad() const { return m_bad; }
    int subOptionsRead() const { return m_read; }

    quint16 subOption5() const { return quint16(m_sub5[0] << 8 | m_sub5[1]); }
    QByteArray bootLoaderVersion() const { return bytes(m_version, 3); }
    quint8 flags() const { return m_flags; }
    // The 16 identification characters up to the first zero byte.
    QString identification() const;
    quint16 seaVersion() const { return quint16(m_sea[0] << 8 | m_sea[1]); }
    QByteArray subOption10() const { return bytes(m_sub10, 12); }
    QByteArray build() const { return bytes(m_build, 8); }
    quint8 subOption12() const { return m_sub12; }
    bool hasMarker() const { return m_marker; }

    // Writers for a boot loader's request (the simulated router sends them).
    struct BootLoaderFields {
        quint16 subOption5 = 0;
        quint8 version[3] = {1, 0, 0};
        quint8 flags = 0x04;
        QString identification;
        quint16 seaVersion = 0;
        quint8 subOption10[12] = {};
        quint8 build[8] = {};
    };
    void setBootLoaderFields(const BootLoaderFields &fields);

private:
    static QByteArray bytes(const unsigned char *p, int n) { return QByteArray(reinterpret_cast<const char *>(p), n); }

    unsigned char m_raw[size] = {};
    int m_used = 0;
    unsigned char m_sub5[2] = {};
    unsigned char m_version[3] = {};
    unsigned char m_flags = 0;
    unsigned char m_ident[17] = {};
    unsigned char m_sea[2] = {};
    unsigned char m_sub10[12] = {};
    unsigned char m_build[8] = {};
    unsigned char m_sub12 = 0;
    bool m_bad = false;
    bool m_marker = false;
    int m_read = 0;
};

class CBootpDatagram
{
public:
    static constexpr int size = 300;
    enum Op { Request = 1, Reply = 2 };

    // A reply with htype 1, hlen 6, everything else 0.
    CBootpDatagram();
    // Parses 300 bytes; any other size, op or hardware type gives an invalid datagram.
    CBootpDatagram(const unsigned char *bytes, int length);
    explicit CBootpDatagram(const QByteArray &bytes);

    bool isValid() const { return m_valid; }
    QByteArray toByteArray() const;

    quint8 op() const { return m_op; }
    void setOp(quint8 op) { m_op = op; }
    quint8 htype() const { return m_htype; }
    void setHtype(quint8 t) { m_htype = t; }
    quint8 hlen() const { return m_hlen; }
    quint8 hops() const { return m_hops; }
    void setHops(quint8 h) { m_hops = h; }
    quint32 xid() const { return m_xid; }
    void setXid(quint32 x) { m_xid = x; }
    quint16 secs() const { return m_secs; }
    void setSecs(quint16 s) { m_secs = s; }
    quint16 flags() const { return m_flags; }
    void setFlags(quint16 f) { m_flags = f; }
    CIpAddress ciaddr() const { return CIpAddress(m_ciaddr); }
    void setCiaddr(const CIpAddress &a) { m_ciaddr = a.value(); }
    CIpAddress yiaddr() const { return CIpAddress(m_yiaddr); }
    void setYiaddr(const CIpAddress &a) { m_yiaddr = a.value(); }
    CIpAddress siaddr() const { return CIpAddress(m_siaddr); }
    void setSiaddr(const CIpAddress &a) { m_siaddr = a.value(); }
    CIpAddress giaddr() const { return CIpAddress(m_giaddr); }
    void setGiaddr(const CIpAddress &a) { m_giaddr = a.value(); }
    QByteArray chaddr() const { return QByteArray(reinterpret_cast<const char *>(m_chaddr), 16); }
    // At most 16 bytes; hlen becomes their number.
    void setChaddr(const QByteArray &bytes);
    QString sname() const { return m_sname; }
    void setSname(const QString &name) { m_sname = name.left(63); }
    QString file() const { return m_file; }
    void setFile(const QString &name) { m_file = name.left(127); }
    const CBootpVendorArea &vendorArea() const { return m_vend; }
    CBootpVendorArea &vendorArea() { return m_vend; }

private:
    quint8 m_op = Reply;
    quint8 m_htype = 1;
    quint8 m_hlen = 6;
    quint8 m_hops = 0;
    quint32 m_xid = 0;
    quint16 m_secs = 0;
    quint16 m_flags = 0;
    quint32 m_ciaddr = 0, m_yiaddr = 0, m_siaddr = 0, m_giaddr = 0;
    unsigned char m_chaddr[16] = {};
    QString m_sname;
    QString m_file;
    CBootpVendorArea m_vend;
    bool m_valid = true;
};
