#pragma once
// Port numbers and protocols as the NAT manager carries them: a port of an
// application (CPortDef), a port forwarded to a LAN host (CPortDefEx) and
// lists of those (CPortDefExList).
#include <QList>
#include <QMetaType>
#include <QString>

class CPortDef
{
public:
    CPortDef() = default;
    CPortDef(quint16 nPort, const QString &sProtocol) : m_nPort(nPort), m_sProtocol(sProtocol) {}

    quint16 port() const { return m_nPort; }
    const QString &protocol() const { return m_sProtocol; }
    void setPort(quint16 nPort) { m_nPort = nPort; }
    void setProtocol(const QString &sProtocol) { m_sProtocol = sProtocol; }

    // By port, then by protocol text.
    bool operator<(const CPortDef &rOther) const;
    bool operator==(const CPortDef &rOther) const;
    bool operator!=(const CPortDef &rOther) const { return !(*this == rOther); }

protected:
    quint16 m_nPort = 0;
    QString m_sProtocol; // "TCP" or "UDP"; empty for the default inbound host
};

class CPortDefEx : public CPortDef
{
public:
    CPortDefEx() = default;
    CPortDefEx(quint16 nPort, const QString &sProtocol, const QString &sHost);
    // The router's default inbound host: no port, no protocol.
    explicit CPortDefEx(const QString &sHost);
    CPortDefEx(const CPortDef &rPortDef, const QString &sHost);

    const QString &host() const { return m_sHost; }
    void setHost(const QString &sHost) { m_sHost = sHost; }
    bool isDefServer() const { return m_nDefServer != 0; }
    void setDefServer(bool bDefServer) { m_nDefServer = bDefServer ? 1 : 0; }
    // True for an entry that exists or is to be created, false for one to delete.
    bool isAdd() const { return m_nAdd != 0; }
    void setAdd(bool bAdd) { m_nAdd = bAdd ? 1 : 0; }

    // Port, protocol and host; the flags do not take part.
    bool operator==(const CPortDefEx &rOther) const;
    bool operator!=(const CPortDefEx &rOther) const { return !(*this == rOther); }

private:
    QString m_sHost;
    int m_nDefServer = 0;
    int m_nAdd = 1;
};

using CPortDefExList = QList<CPortDefEx>;

Q_DECLARE_METATYPE(CPortDef)
Q_DECLARE_METATYPE(CPortDefEx)
