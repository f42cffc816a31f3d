#pragma once
// The device incubator: turns what the host collector discovers into the
// device list ("Gui.Device.List") and, per device, its type, interface and
// one connection state ("Gui.Device." + serial + ".Type", ".Itfc", ".State")
// worked out from a fixed decision table.
//
// One CTuvoDeviceController watches each discovery table of the host
// collector; one CTuvoDeviceIncubatorDevice per serial number follows that
// device's access, link and connection elements. GUI thread only; a state is
// written only when it differs from the element's value.
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

#include "gui/common/tuvoguiplugin.h"

class CTuvoAuthenticationThread;
class CTuvoDeviceIncubator;

// The device list text: <device_list><device>serial</device>...</device_list>.
QString makeDeviceListXml(const QStringList &rSerials);
// The serials of a device list; false when the text does not parse.
bool parseDeviceListXml(const QString &rsXml, QStringList &rSerials);
// A serial that could re-address repository elements or settings keys.
bool isUsableSerial(const QString &rsSerial);

class CTuvoDeviceController : public QObject
{
    Q_OBJECT

public:
    CTuvoDeviceController(CTuvoDeviceIncubator *pIncubator, const QString &rsInterface, int iIndex,
                          CTuvoNguiItfc *pNgui);
    ~CTuvoDeviceController() override;
    QString name() const { return m_sName; }

public slots:
    void controllerUpdate(const QString &rsAnswer);

private:
    CTuvoDeviceIncubator *m_pIncubator;
    CTuvoNguiItfc *m_pNgui;
    QString m_sName;
    QStringList m_LastSerials;
    CTuvoNguiDataElement *m_pDiscover = nullptr;
};

class CTuvoDeviceIncubatorDevice : public QObject
{
    Q_OBJECT

public:
    CTuvoDeviceIncubatorDevice(const QString &rsSerial, const QString &rsName, CTuvoNguiItfc *pNgui);
    // Stops and waits for a running authentication thread first.
    ~CTuvoDeviceIncubatorDevice() override;

    QString type() const { return m_sType; }
    QString itfc() const { return m_sItfc; }
    // The six flags joined by "|", as the decision table reads them.
    QString flagText() const;
    // The state of a flag text; "not_connected" when no row matches.
    static QString decide(const QString &rsFlags);

public slots:
    void updateDeviceList(const QString &rsList);
    void updateAuthorization(const QString &rsAnswer);
    void updateLinkStatus(const QString &rsAnswer);
    void updateConnectionService(const QString &rsAnswer);
    void updatePPPStatus(const QString &rsAnswer);

protected:
    void customEvent(QEvent *pEvent) override;

private:
    using Slot = void (CTuvoDeviceIncubatorDevice::*)(const QString &);
    enum class When { AtOnce, WhenItHasAValue };
    void subscribe(CTuvoNguiDataElement *&rpElement, const QString &rsName, Slot slot, const char *pszSlot,
                   When when);
    void release(CTuvoNguiDataElement *&rpElement) { releaseNguiValue(this, rpElement); }
    QString dcPath(const QString &rsSuffix) const;
    void evaluate();
    void stopAuthentication();

    CTuvoNguiItfc *m_pNgui;
    QString m_sType;
    QString m_sSerial;
    QString m_sItfc;
    bool m_bListed = false;
    bool m_bAccessGranted = false;
    bool m_bAccessPending = true;
    bool m_bLinkUp = false;
    bool m_bPppService = false;
    bool m_bPppConnected = false;
    bool m_bServiceMissing = false;
    CTuvoNguiDataElement *m_pState = nullptr;
    CTuvoNguiDataElement *m_pType = nullptr;
    CTuvoNguiDataElement *m_pItfcElement = nullptr;
    CTuvoNguiDataElement *m_pList = nullptr;
    CTuvoNguiDataElement *m_pAccess = nullptr;
    CTuvoNguiDataElement *m_pLink = nullptr;
    CTuvoNguiDataElement *m_pService = nullptr;
    CTuvoNguiDataElement *m_pPppStatus = nullptr;
    std::unique_ptr<CTuvoAuthenticationThread> m_pAuthentication;
};

class CTuvoDeviceIncubator : public QObject, public CTuvoWidget
{
    Q_OBJECT

public:
    CTuvoDeviceIncubator(const QString &rsId, CTuvoNguiItfc *pNgui);
    ~CTuvoDeviceIncubator() override;

    void addDevice(const QString &rsSerial, const QString &rsName, const QString &rsController);
    void removeDevice(const QString &rsSerial, const QString &rsController);

    const std::vector<std::unique_ptr<CTuvoDeviceController>> &controllers() const { return m_Controllers; }
    CTuvoDeviceIncubatorDevice *device(const QString &rsSerial) const;

public slots:
    void discoveredUSBControllers(const QString &rsAnswer);
    void discoveredLANControllers(const QString &rsAnswer);

private:
    void publishList();
    static int readCount(const QString &rsAnswer);

    std::vector<std::unique_ptr<CTuvoDeviceController>> m_Controllers;
    QMap<QString, QString> m_Table; // serial -> controller name
    std::map<QString, std::unique_ptr<CTuvoDeviceIncubatorDevice>> m_Devices;
    CTuvoNguiDataElement *m_pActive = nullptr;
    CTuvoNguiDataElement *m_pUsbCount = nullptr;
    CTuvoNguiDataElement *m_pLanCount = nullptr;
    CTuvoNguiDataElement *m_pList = nullptr;
    // Grows only: a smaller count later must not make the same controllers again.
    int m_iLanControllersMade = 0;
};
