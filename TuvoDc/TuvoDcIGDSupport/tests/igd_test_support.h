#pragma once
// For the IGD support tests: description texts, a gateway whose answers a
// test scripts, and a client that asks a tree through the core's XML request
// handler and flattens the answer into "path -> value".
#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>

#include "TuvoDc/TuvoDcFramework/tuvodcclient.h"
#include "TuvoDc/TuvoDcFramework/tuvodcigddevice.h"
#include "TuvoDc/TuvoDcFramework/tuvodcsoap.h"

class CTuvoDcDataElement;
class CTuvoDcXMLRequestHandler;

namespace igd_test {

struct Description {
    int iConnectionDevices = 1;
    int iPPPConnections = 2;        // per connection device
    bool bLAN = true;
    bool bWAN = true;
    bool bLayer3ForwardingFirst = true;  // listed before DeviceInfo, and the service list before the devices
    QString sDeviceInfoType;        // another service type for DeviceInfo, when set
};
// "uuid:wcd-<i>" is connection device i; PPP connection j has the service ID
// "urn:upnp-org:serviceId:WANPPPConn<j+1>", the IP connection "...:WANIPConn1",
// the transport "...:WANPPPTrans1".
QString MakeDescription(const Description &rOptions = Description());
QString ConnectionReference(int iDevice, const QString &rsServiceId);

// A gateway that answers from scripts, each answer from the event loop.
class ScriptedGateway : public CTuvoDcIGDDevice
{
public:
    // Fills the answer's arguments; false makes the action fail.
    using ActionScript = std::function<bool(int iRun, const TuvoDcSOAPArgumentMap &rIn, TuvoDcSOAPArgumentMap &rOut)>;

    explicit ScriptedGateway(const QString &rsID = QStringLiteral("CP0123ABCD"));
    ~ScriptedGateway() override;

    void InvokeAction(CTuvoDcIGDSOAPClient &rClient, const QString &rsActionPath,
                      const CTuvoDcSOAPMessage &rRequest) override;
    QString GetID() const override { return m_sID; }
    int GetAuthenticationState() const override { return m_iState; }
    bool IsAuthenticationRequired() const override { return m_bLoginRequired; }
    void Authenticate(CTuvoDcIGDDeviceClient &rClient, const QString &rsUser, const QString &rsPassword) override;
    void GetFile(CTuvoDcIGDDeviceClient &rClient, const QString &rsFileName) override;

    // The default script of every action the packages call; counters move with each run.
    void SetScript(const QString &rsAction, ActionScript script) { m_Scripts.insert(rsAction, std::move(script)); }
    void SetDescription(const QString &rsText, bool bOk = true)
    {
        m_sDescription = rsText;
        m_bDescriptionOk = bOk;
    }
    void SetLogin(bool bRequired, int iState, const QString &rsPassword = QString())
    {
        m_bLoginRequired = bRequired;
        m_iState = iState;
        m_sPassword = rsPassword;
    }

    int Runs(const QString &rsAction) const { return m_Runs.value(rsAction); }
    QStringList Actions() const { return m_Actions; }  // action paths, in order
    TuvoDcSOAPArgumentMap LastArguments(const QString &rsAction) const { return m_LastArguments.value(rsAction); }
    int FileRequests() const { return m_iFileRequests; }
    QStringList Logins() const { return m_Logins; }  // user names tried

private:
    QString m_sID;
    QString m_sDescription;
    bool m_bDescriptionOk = true;
    bool m_bLoginRequired = false;
    int m_iState = AUTHENTICATION_GRANTED;
    QString m_sPassword;
    QMap<QString, ActionScript> m_Scripts;
    QMap<QString, int> m_Runs;
    QMap<QString, TuvoDcSOAPArgumentMap> m_LastArguments;
    QStringList m_Actions;
    QStringList m_Logins;
    int m_iFileRequests = 0;
    std::unique_ptr<QObject> m_pContext;  // answers queued on it go with the gateway
};

// Asks a tree with the core's request handler.
class TreeClient : public CTuvoDcClient
{
    Q_OBJECT
public:
    explicit TreeClient(CTuvoDcDataElement &rRoot);
    ~TreeClient() override;

    // The answer text; empty when none came within the bound.
    QString Request(const QString &rsRequest);
    // Every parameter below the element (ALL_LEVELS) by its path below the root.
    QMap<QString, QString> GetAll(const QString &rsPath);
    QString GetValue(const QString &rsPath);
    bool SetValue(const QString &rsPath, const QString &rsValue);

    void HandleRequestFinished(const QString &rsResponse) override;

private:
    std::unique_ptr<CTuvoDcXMLRequestHandler> m_pHandler;
    QStringList m_Answers;
};

// The flattened parameters of a GetDataElementResponse; node paths are
// joined with dots below the first node.
QMap<QString, QString> Flatten(const QString &rsResponse, const QString &rsPrefix);

} // namespace igd_test
