/*
 * Compares port definitions: ordering by port number, then by protocol text, lets CPortDef be a
 * QMap key, and CPortDefEx equality adds the host but ignores the default-server and add flags.
 */
#include "app/portwiz/portmap/portdef.h"

bool CPortDef::operator<(const CPortDef &rOther) const
{
    if (m_nPort != rOther.m_nPort)
        return m_nPort < rOther.m_nPort;
    return m_sProtocol < rOther.m_sProtocol;
}

bool CPortDef::operator==(const CPortDef &rOther) const
{
    return m_nPort == rOther.m_nPort && m_sProtocol == rOther.m_sProtocol;
}

CPortDefEx::CPortDefEx(quint16 nPort, const QString &sProtocol, const QString &sHost)
    : CPortDef(nPort, sProtocol), m_sHost(sHost)
{
}

// Only this constructor sets the default-server flag; the port stays 0 and the protocol empty.
CPortDefEx::CPortDefEx(const QString &sHost) : m_sHost(sHost), m_nDefServer(1)
{
}

CPortDefEx::CPortDefEx(const CPortDef &rPortDef, const QString &sHost)
    : CPortDef(rPortDef), m_sHost(sHost)
{
}

bool CPortDefEx::operator==(const CPortDefEx &rOther) const
{
    return CPortDef::operator==(rOther) && m_sHost == rOther.m_sHost;
}
