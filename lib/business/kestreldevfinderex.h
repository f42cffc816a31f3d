#pragma once
// CKestrelDevFinderEx: the router finder with a relay for its users. Every
// device the finder reports found is announced first with updateDeviceItfc,
// so a listener can prepare for the device's interface, then with deviceAdded.
#include "lib/business/kestreldevfinder.h"

class CKestrelDevFinderEx : public CKestrelDevFinder
{
    Q_OBJECT

public:
    explicit CKestrelDevFinderEx(QObject *parent = nullptr, const char *name = nullptr);
    ~CKestrelDevFinderEx() override;

signals:
    void updateDeviceItfc(const CKestrelDev &device);
    void deviceAdded(const CKestrelDev &device);

public slots:
    void slotDeviceFound(const CKestrelDev &device);
};
