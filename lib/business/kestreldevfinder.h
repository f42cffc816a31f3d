#pragma once
// The list of Kestrel routers present on the LAN. While searching, the finder
// multicasts ANT-SEARCH at a fixed interval, turns every answer (and, when
// asked, every boot loader's BOOTP request) into a CKestrelDev, reports new
// and changed devices with deviceFound and devices that stopped answering
// with deviceDied. Each finder counts its own search ticks.
#include <QMap>
#include <memory>

#include "lib/business/bootloaderclient.h"
#include "lib/business/kestreldev.h"
#include "lib/kernel/winkernel/cobject.h"
#include "lib/net/mdap/mdapclient.h"

class CKestrelDevFinderPrivate;

class CKestrelDevFinder : public CObject
{
    Q_OBJECT

public:
    enum Warning { NoWarning = 0, BootLoaderSearchFailed = 1 };
    Q_ENUM(Warning)
    enum SearchState { NotInitialised = 0, Initialised = 1, Searching = 2, Stopped = 3 };

    explicit CKestrelDevFinder(QObject *parent = nullptr, const char *name = nullptr);
    ~CKestrelDevFinder() override;

    bool init();
    void start(int intervalMs = 1000);
    void stop();
    int searchState() const;
    bool isChanged(const CKestrelDev &device) const;
    void updateDevice(const CKestrelDev &device);
    // The devices now listed, by ANT-ID.
    QList<const CKestrelDev *> devices() const;

    // When not empty, only devices whose ANT-ID contains the text (letter
    // case counts) are reported.
    void setFilter(const QString &filter) { setAntIdFilter(filter); }
    // Left at their initial values by this system's programs.
    void setAntIdFilter(const QString &filter);
    void setInterfaceExclusion(const QString &text);
    void setBootLoaderSearch(bool on);
    void setMdap10Search(bool on);

signals:
    void started();
    void stopped();
    void deviceFound(const CKestrelDev &device);
    void deviceDied(const CKestrelDev &device);
    void warning(CKestrelDevFinder::Warning warning, const QString &text);

public slots:
    void slotMdapDeviceFound(const CMdapReply &reply, const CIpInterface &interface);
    void slotBootLoaderFoundDevice(const CBootLoaderDevice &device);
    void slotBootLoaderStartSearchFailed(CBootLoaderClient::Error error, const QString &text);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void dropUnseen();
    std::unique_ptr<CKestrelDevFinderPrivate> d;
};
