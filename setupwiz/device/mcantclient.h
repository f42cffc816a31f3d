#pragma once
// What an MDAP endpoint reports to the one that uses it (the device finder):
// search replies, datagrams that are not for one of its actions, log lines.
// Called on the endpoint's receive thread and, for log lines of a running
// action, on the thread that runs the action.
#include <QByteArray>

namespace setupwiz {

class CMcANTClient
{
public:
    virtual void OnLog(const QByteArray &sText) = 0;
    // sSender is "a.b.c.d:port".
    virtual void OnOtherDatagram(const QByteArray &sText, const QByteArray &sSender) = 0;
    virtual void OnDeviceAlive(const QByteArray &sSender, const QByteArray &sAntId, const QByteArray &sAntName,
                               const QByteArray &sTpVersion, unsigned char uMdapVersion) = 0;

protected:
    ~CMcANTClient() = default;
};

} // namespace setupwiz
