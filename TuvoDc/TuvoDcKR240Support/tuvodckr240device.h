#pragma once
// A Kestrel router as a gateway of the IGD support: its SOAP actions, its
// description file and its login travel to the router as actions of the
// router device (CKestrelDev) over MDAP, one at a time, first in first out.
//
// A router that lets an action run into the reply time-out is rediscovered:
// until it answers a search again, every action fails at once, so a silent
// router never holds up the collector. Every queued action ends with exactly
// one answer to its client, unless the client went first.
#include <QList>
#include <QPointer>
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodcigddevice.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsoap.h"
#include "lib/business/kestreldev.h"

class CTuvoDcKR240DeviceImpl;

// A client that may go while its action waits: answered only while it lives.
template <typename T>
class CTuvoDcKR240ClientRef
{
public:
    explicit CTuvoDcKR240ClientRef(T &rClient) : m_pClient(&rClient), m_pObject(dynamic_cast<QObject *>(&rClient))
    {
        m_bGuarded = m_pObject != nullptr;
    }
    T *Get() const { return (m_bGuarded && !m_pObject) ? nullptr : m_pClient; }

private:
    T *m_pClient;
    QPointer<QObject> m_pObject;
    bool m_bGuarded;
};

class CTuvoDcKR240DeviceAction : public QObject
{
    Q_OBJECT
public:
    explicit CTuvoDcKR240DeviceAction(CTuvoDcKR240DeviceImpl &rImpl);

    // Fails at once (error 0) while the router is rediscovered.
    virtual void Start();
    virtual void Abort();
    virtual bool HasDeviceAnswered() const { return false; }
    virtual void Execute() = 0;
    virtual void Finished(const QString &rsResult) = 0;
    virtual void Failed(int iError) = 0;

public slots:
    void ActionFinished(CKestrelDev::Action eActionID, const QString &rsText, const QByteArray &rData);
    void ActionFailed(CKestrelDev::Action eActionID, CKestrelDev::Error eError, const QString &rsText);

protected:
    CTuvoDcKR240DeviceImpl &Impl() { return m_rImpl; }
    CKestrelDev &Router();
    // The router refused to start the call: this action fails on its own, later.
    void Refused();

private:
    CTuvoDcKR240DeviceImpl &m_rImpl;
};

class CTuvoDcKR240DeviceActionInvokeSoap : public CTuvoDcKR240DeviceAction
{
    Q_OBJECT
public:
    CTuvoDcKR240DeviceActionInvokeSoap(CTuvoDcKR240DeviceImpl &rImpl, CTuvoDcIGDSOAPClient &rClient,
                                       const QString &rsActionPath, const CTuvoDcSOAPMessage &rRequest);
    void Execute() override;
    void Finished(const QString &rsResponse) override;
    void Failed(int iError) override;

private:
    QString m_sActionPath;
    CTuvoDcSOAPMessage m_Request;
    CTuvoDcKR240ClientRef<CTuvoDcIGDSOAPClient> m_Client;
};

class CTuvoDcKR240DeviceActionAuthenticate : public CTuvoDcKR240DeviceAction
{
    Q_OBJECT
public:
    CTuvoDcKR240DeviceActionAuthenticate(CTuvoDcKR240DeviceImpl &rImpl, CTuvoDcIGDDeviceClient &rClient,
                                         const QString &rsUserName, const QString &rsPassword);
    bool HasDeviceAnswered() const override { return m_bAnswered; }
    void Execute() override;
    void Finished(const QString &rsResult) override;
    void Failed(int iError) override;

private:
    QString m_sUserName;
    QString m_sPassword;
    bool m_bAnswered = false;
    CTuvoDcKR240ClientRef<CTuvoDcIGDDeviceClient> m_Client;
};

class CTuvoDcKR240DeviceActionGetFile : public CTuvoDcKR240DeviceAction
{
    Q_OBJECT
public:
    CTuvoDcKR240DeviceActionGetFile(CTuvoDcKR240DeviceImpl &rImpl, CTuvoDcIGDDeviceClient &rClient,
                                    const QString &rsFileName);
    void Execute() override;
    void Finished(const QString &rsResult) override;
    void Failed(int iError) override;

private:
    QString m_sFileName;
    CTuvoDcKR240ClientRef<CTuvoDcIGDDeviceClient> m_Client;
};

class CTuvoDcKR240DeviceImpl : public QObject
{
    Q_OBJECT
public:
    explicit CTuvoDcKR240DeviceImpl(const CKestrelDev &rDevice);
    ~CTuvoDcKR240DeviceImpl() override;

    // Takes the action; it runs when those before it are done.
    void Enqueue(CTuvoDcKR240DeviceAction *pAction);
    CKestrelDev &GetRouter() { return m_Device; }
    const CKestrelDev &GetRouter() const { return m_Device; }
    bool IsReady() const { return m_bReady; }
    bool IsLoginAnswered() const { return m_bLoginAnswered; }
    int GetQueueLength() const { return m_Queue.count(); }
    const QString &GetDefaultConnectionService() const { return m_sDefaultConnectionService; }

    // The shared answer of the router's SOAP actions, cleared before each parse.
    const CTuvoDcSOAPMessage &ParseResponse(const QString &rsResponse);
    // The router's own answer text, with the description's default connection
    // service put into an empty one and taken from a description.
    QString TakeAnswer(const QString &rsText);
    // The reference "<UDN>:<device type tail>,<service ID>" of the service
    // listed after the first WANDSLLinkConfig; empty when a part is missing.
    static QString DefaultConnectionServiceOf(const QString &rsDescription);

    // Called once by the running action, from its own slot.
    void ActionDone(CTuvoDcKR240DeviceAction &rAction, bool bSuccess);
    void ConnectRouter(CTuvoDcKR240DeviceAction &rAction);
    void DisconnectRouter();

public slots:
    // Rediscovery only.
    void ActionFinished(CKestrelDev::Action eActionID, const QString &rsText, const QByteArray &rData);
    void ActionFailed(CKestrelDev::Action eActionID, CKestrelDev::Error eError, const QString &rsText);

private:
    void Process();
    void Rediscover();
    void Discover();
    void DisconnectDiscovery();

    QList<CTuvoDcKR240DeviceAction *> m_Queue;
    bool m_bRunning = false;
    CTuvoDcSOAPMessage m_Response;
    CTuvoDcSOAPMessageBuilder m_Builder{m_Response};
    CTuvoDcSOAPResponseParser m_Parser{m_Builder};
    bool m_bReady = true;
    CKestrelDev m_Device;
    QString m_sDefaultConnectionService;
    bool m_bLoginAnswered = false;
    QList<QMetaObject::Connection> m_RouterConnections;     // to the running action
    QList<QMetaObject::Connection> m_DiscoveryConnections;  // to this object, while rediscovering
};

class CTuvoDcKR240Device : public CTuvoDcIGDDevice
{
public:
    explicit CTuvoDcKR240Device(const CKestrelDev &rDevice);
    ~CTuvoDcKR240Device() override;

    void InvokeAction(CTuvoDcIGDSOAPClient &rClient, const QString &rsActionPath,
                      const CTuvoDcSOAPMessage &rRequest) override;
    QString GetID() const override;
    // 0 until the router answered a login since it was found or rediscovered.
    int GetAuthenticationState() const override;
    bool IsAuthenticationRequired() const override { return true; }
    void Authenticate(CTuvoDcIGDDeviceClient &rClient, const QString &rsUserName, const QString &rsPassword) override;
    void GetFile(CTuvoDcIGDDeviceClient &rClient, const QString &rsFileName) override;

    CTuvoDcKR240DeviceImpl &GetImpl() { return *m_pImpl; }

private:
    std::unique_ptr<CTuvoDcKR240DeviceImpl> m_pImpl;
};
