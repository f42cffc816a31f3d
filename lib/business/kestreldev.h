#pragma once
// One Kestrel router on the LAN, running its operational software (found by
// MDAP) or waiting in its boot loader (found by BOOTP). It holds the device's
// identity, what the device reported and the credentials to use, and runs one
// action at a time against it. Each action ends with exactly one
// actionFinished or actionFailed, both after stateChanged to idle, unless it
// is aborted. A refused action leaves the device idle.
//
// Passwords travel only inside requests to the device; they are never logged.
#include <QByteArray>
#include <QMap>
#include <QString>

#include "lib/business/bootloaderclient.h"
#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/mdap/mdapclient.h"
#include "lib/netcfg/ipaddress.h"
#include "lib/netcfg/ipinterface.h"

class CKestrelDevPrivate;

class CKestrelDev : public CObject
{
    Q_OBJECT

public:
    enum Action {
        ActionNone = 0,
        Discover = 1,
        ActionUploadFile = 2,
        ActionDownloadFile = 3,
        ActionDownloadFileBase64 = 4,
        ActionAuthenticate = 5,
        ActionGetInfo = 6,
        ActionResetConfig = 7,
        ActionSaveConfig = 8,
        ActionListConfigs = 9,
        ActionListLanguages = 10,
        ActionLoadConfig = 11,
        ActionGetHttp = 12,
        ActionInvokeSoap = 13,
        ActionExecuteCli = 14,
        ActionReboot = 15,
        ActionUpgradeSoftware = 16,
    };
    Q_ENUM(Action)
    enum State {
        StateIdle = 0,
        StateBusy = 1,
        StateRebooting = 2,
        StateUpgradeSent = 3,
        StateAddressAssigned = 4,
        StateWaitForBootLoader = 5,
        StateWaitForDevice = 6,
    };
    Q_ENUM(State)
    enum Error {
        ErrorNone = 0,
        ErrorFile = 1,
        ErrorAuthentication = 2,
        ErrorNoFreeAddress = 3,
        ErrorUnexpectedBootLoader = 5,
        ErrorTimeout = 6,
        ErrorTransferTimeout = 7,
        ErrorTransferFile = 8,
        ErrorBootLoaderSocket = 9,
        ErrorCommunication = 10,
        ErrorOther = 11,
    };
    Q_ENUM(Error)

    CKestrelDev();
    CKestrelDev(const QString &deviceName, const QString &antId, bool operational);
    CKestrelDev(const CKestrelDev &other);
    CKestrelDev &operator=(const CKestrelDev &other);
    ~CKestrelDev() override;

    QString id() const;
    QString deviceName() const;
    State state() const;
    bool isOperational() const;
    int mdapVersion() const;
    // The MDAP version the device speaks, as major x 10 + minor (1.2 -> 12).
    void setMdapVersion(int version);
    QString tpVersion() const;
    // Keys are upper-cased; reading a missing key stores it with an empty value.
    QString infoValue(const QString &key);
    void setInfoValue(const QString &key, const QString &value);
    bool hasInfoValue(const QString &key) const;
    const QMap<QString, QString> &info() const;
    const CIpAddressList &addresses() const;
    void setAddresses(const CIpAddressList &addresses);
    // The index-th device address; the null address out of range.
    CIpAddress ipAddress(int index) const;
    // The credentials last given to authenticate.
    QString userId() const;
    QString password() const;
    // Same display name and same ANT-ID.
    bool operator==(const CKestrelDev &other) const;
    bool operator!=(const CKestrelDev &other) const { return !(*this == other); }
    // Takes name, info, credentials, addresses, authenticated flag and MDAP
    // version from a newer sighting of this device, unless that one still
    // needsInfo. The cached local address is recomputed afterwards.
    void updateFrom(const CKestrelDev &other);
    // An operational device whose INFO has not been read or lacks "_BUILD".
    bool needsInfo() const;
    QString boardName() const;
    // "_BUILD"; with the variant, " (B1)" follows unless it is "AA", "--" or empty.
    QString buildText(bool withVariant) const;
    // The device address to use from this PC: the first one on a network of
    // the host interface, else the first one (cached once found).
    QString localAddressText() const;
    void setBootLoaderInfo(const CBootLoaderDevice &device);
    void setInterface(const CIpInterface &interface);
    CIpInterface hostInterface() const;
    void handleDeviceDied();
    // Timings derived from the host interface (ms).
    int dhcpAllowance() const;
    int minimumWait() const;
    int restartTime() const;
    int upgradeTotal() const;

    virtual bool discover(int timeoutMs = 10000);
    virtual bool getInfo();
    virtual bool isAuthenticated() const;
    virtual bool authenticate(const QString &user, const QString &password);
    virtual bool saveConfig();
    virtual bool listConfigs(bool templates = false);
    virtual bool uploadFileBase64(const QString &fileName, const QByteArray &bytes);
    virtual bool uploadFile(const QString &fileName, const QString &text);
    virtual bool downloadFile(const QString &fileName);
    virtual bool downloadFileBase64(const QString &fileName);
    virtual bool getHttp(const QString &page);
    virtual bool listLanguages();
    virtual bool loadConfig();
    virtual bool reboot(bool upgrade = false);
    virtual bool resetConfig();
    virtual bool upgradeSoftware(const QString &imageFile);
    virtual bool invokeSoap(const QString &action, const QString &body);
    virtual bool executeCli(const QString &command);
    virtual void abort();

signals:
    void stateChanged(CKestrelDev::State state);
    void actionFinished(CKestrelDev::Action action, const QString &text, const QByteArray &bytes);
    void actionFailed(CKestrelDev::Action action, CKestrelDev::Error error, const QString &text);
    void actionProgress(CKestrelDev::Action action, int done, int total);
    void fileTransferProgress(CKestrelDev::State state, int done, int total);

public slots:
    void slotInterfaceRemoved(const CIpInterface &interface);
    void slotMdapRequestFinished(const CMdapReply &reply, const CIpInterface &interface, const QString &text,
                                 const QByteArray &bytes);
    void slotMdapRequestProgress(int done, int total);
    void slotMdapRequestFailed(CMdapClient::Error error, const QString &detail);
    void slotMdapDeviceFound(const CMdapReply &reply, const CIpInterface &interface);
    void slotBootLoaderAddressAssigned();
    void slotBootLoaderDownloadStarted(const QString &fileName);
    void slotBootLoaderDownloadFinished();
    void slotBootLoaderDownloadFailed(CBootLoaderClient::Error error);
    void slotBootLoaderProgress(int done, int total);
    void slotBootLoaderFoundDevice(const CBootLoaderDevice &device);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    friend class CKestrelDevPrivate;
    CKestrelDevPrivate *d;
};
