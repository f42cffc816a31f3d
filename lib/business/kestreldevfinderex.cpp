/*
 * Relays each deviceFound of the finder, through a self-connection made in the constructor, as
 * updateDeviceItfc and then deviceAdded.
 */
#include "lib/business/kestreldevfinderex.h"

CKestrelDevFinderEx::CKestrelDevFinderEx(QObject *parent, const char *name) : CKestrelDevFinder(parent, name)
{
    connect(this, &CKestrelDevFinder::deviceFound, this, &CKestrelDevFinderEx::slotDeviceFound);
}

CKestrelDevFinderEx::~CKestrelDevFinderEx() = default;

void CKestrelDevFinderEx::slotDeviceFound(const CKestrelDev &device)
{
    emit updateDeviceItfc(device);
    emit deviceAdded(device);
}
