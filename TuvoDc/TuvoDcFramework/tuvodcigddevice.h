#pragma once
// The device side of the data collector: the base of device implementations
// and the gateway interface that the IGD support and the SOAP command talk to.
#include <QObject>
#include <QString>

class CTuvoDcSOAPMessage;

// A device answers a SOAP action through this client.
class CTuvoDcIGDSOAPClient
{
public:
    virtual ~CTuvoDcIGDSOAPClient() = default;
    virtual void SOAPActionFinished(const CTuvoDcSOAPMessage &rResponse, bool bOk) = 0;
};

// A device answers a file request or a log-in through this client.
class CTuvoDcIGDDeviceClient
{
public:
    virtual ~CTuvoDcIGDDeviceClient() = default;
    virtual void ActionFinished(const bool bOk, const QString &rsActionResult) = 0;
};

class CTuvoDcDevice : public QObject
{
public:
    virtual void InvokeAction(CTuvoDcIGDSOAPClient &rClient, const QString &rsActionPath,
                              const CTuvoDcSOAPMessage &rRequest) = 0;
};

enum TuvoDcAuthenticationState {
    AUTHENTICATION_UNKNOWN = 0,
    AUTHENTICATION_GRANTED = 1,
    AUTHENTICATION_DENIED = 2,
};

class CTuvoDcIGDDevice : public CTuvoDcDevice
{
public:
    virtual QString GetID() const = 0;
    virtual int GetAuthenticationState() const
    {
        return IsAuthenticationRequired() ? AUTHENTICATION_UNKNOWN : AUTHENTICATION_GRANTED;
    }
    virtual bool IsAuthenticationRequired() const { return false; }
    virtual void Authenticate(CTuvoDcIGDDeviceClient &, const QString &, const QString &) {}
    virtual void GetFile(CTuvoDcIGDDeviceClient &rClient, const QString &rsFileName) = 0;
};
