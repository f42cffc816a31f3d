/*
 * Keeps the list of routers found on the LAN, keyed by ANT-ID. start creates the MDAP clients (and
 * the optional MDAP 1.0 and boot loader ones) through init, sends an ANT-SEARCH and starts the
 * interval timer. Each reply or boot loader sighting becomes a CKestrelDev that updateDevice adds,
 * keeps or replaces, marking its entry seen. Every fourth timer tick, dropUnseen removes entries
 * not seen since the previous drop, and then the timer sends the next search. stop closes the
 * clients and empties the list without deviceDied.
 */
#include "lib/business/kestreldevfinder.h"

#include <QTimerEvent>

// One listed device. seen is set by each sighting and cleared after each dropUnseen pass, so an
// entry survives a pass only if it was sighted in between.
struct DeviceEntry {
    std::unique_ptr<CKestrelDev> device;
    bool seen = false;
};

class CKestrelDevFinderPrivate
{
public:
    // Holds a CKestrelDevFinder::SearchState value.
    int state = CKestrelDevFinder::NotInitialised;
    // The clients get no Qt parent; the destructor disposes of them. mdap10 exists only if MDAP
    // 1.0 search was on when init ran.
    CMdapClient *mdap11 = nullptr;
    CMdapClient *mdap10 = nullptr;
    CBootLoaderClient *bootLoader = nullptr;
    int timerId = 0;
    // Ordered by ANT-ID, which also gives devices() its order.
    std::map<QString, DeviceEntry> devices;
    QString antIdFilter;
    QString interfaceExclusion;
    bool bootLoaderSearch = false;
    bool mdap10Search = false;
    int ticks = 0; // this finder's own
};

CKestrelDevFinder::CKestrelDevFinder(QObject *parent, const char *name)
    : CObject(parent, name), d(std::make_unique<CKestrelDevFinderPrivate>())
{
}

CKestrelDevFinder::~CKestrelDevFinder()
{
    if (d->timerId)
        killTimer(d->timerId);
    // The list is emptied without deviceDied signals.
    d->devices.clear();
    // Each client is first disconnected from this finder, so none of its later signals reaches the
    // slots of the finder being destroyed.
    for (CObject *o : std::initializer_list<CObject *>{d->mdap11, d->mdap10, d->bootLoader}) {
        if (!o)
            continue;
        o->disconnect(this);
        o->deleteWhenSafe();
    }
}

bool CKestrelDevFinder::init()
{
    // Creates only the clients that do not exist yet. Calling init again after turning on boot
    // loader or MDAP 1.0 search adds those clients; it never removes one.
    if (!d->mdap11) {
        d->mdap11 = new CMdapClient(11, nullptr, "finder-mdap11");
        connect(d->mdap11, &CMdapClient::deviceFound, this, &CKestrelDevFinder::slotMdapDeviceFound);
    }
    if (d->mdap10Search && !d->mdap10) {
        d->mdap10 = new CMdapClient(10, nullptr, "finder-mdap10");
        connect(d->mdap10, &CMdapClient::deviceFound, this, &CKestrelDevFinder::slotMdapDeviceFound);
    }
    if (d->bootLoaderSearch && !d->bootLoader) {
        d->bootLoader = new CBootLoaderClient(nullptr, "finder-bootloader");
        connect(d->bootLoader, &CBootLoaderClient::foundDevice, this, &CKestrelDevFinder::slotBootLoaderFoundDevice);
        connect(d->bootLoader, &CBootLoaderClient::startSearchFailed, this,
                &CKestrelDevFinder::slotBootLoaderStartSearchFailed);
    }
    d->state = Initialised;
    return true;
}

void CKestrelDevFinder::start(int intervalMs)
{
    // Only the first start initialises. After stop the state is Stopped, so search settings
    // changed since then need an explicit init.
    if (d->state == NotInitialised)
        init();
    if (d->bootLoader)
        d->bootLoader->startSearch();
    d->mdap11->sendRequest(CMdapRequest(CMdapHeader::MethodAntSearch, 11));
    if (d->mdap10)
        d->mdap10->sendRequest(CMdapRequest(CMdapHeader::MethodAntSearch, 10));
    // A repeated start replaces the timer, so only one search timer runs.
    if (d->timerId)
        killTimer(d->timerId);
    d->timerId = startTimer(intervalMs);
    d->state = Searching;
    emit started();
}

void CKestrelDevFinder::stop()
{
    if (d->timerId)
        killTimer(d->timerId);
    d->timerId = 0;
    // The timer is killed in any state, but the clients are closed and the list emptied only while
    // searching. No deviceDied is emitted for the cleared devices.
    if (d->state != Searching)
        return;
    if (d->bootLoader)
        d->bootLoader->stopSearch();
    d->mdap11->close();
    if (d->mdap10)
        d->mdap10->close();
    d->state = Stopped;
    d->devices.clear();
    emit stopped();
}

int CKestrelDevFinder::searchState() const { return d->state; }

bool CKestrelDevFinder::isChanged(const CKestrelDev &device) const
{
    // An unlisted device counts as unchanged. Only the operational and authenticated flags are
    // compared, so a new name or address alone is not a change.
    const auto it = d->devices.find(device.id());
    if (it == d->devices.end())
        return false;
    const CKestrelDev &stored = *it->second.device;
    return stored.isOperational() != device.isOperational() || stored.isAuthenticated() != device.isAuthenticated();
}

QList<const CKestrelDev *> CKestrelDevFinder::devices() const
{
    QList<const CKestrelDev *> out;
    for (const auto &e : d->devices)
        out << e.second.device.get();
    return out;
}

void CKestrelDevFinder::setAntIdFilter(const QString &filter) { d->antIdFilter = filter; }
void CKestrelDevFinder::setInterfaceExclusion(const QString &text) { d->interfaceExclusion = text; }
void CKestrelDevFinder::setBootLoaderSearch(bool on) { d->bootLoaderSearch = on; }
void CKestrelDevFinder::setMdap10Search(bool on) { d->mdap10Search = on; }

void CKestrelDevFinder::updateDevice(const CKestrelDev &device)
{
    if (!d->antIdFilter.isEmpty() && !device.id().contains(d->antIdFilter))
        return;
    std::unique_ptr<CKestrelDev> old; // a replaced device, kept until its successor is announced
    auto it = d->devices.find(device.id());
    if (it != d->devices.end()) {
        // An unchanged sighting only marks the stored entry seen; the stored copy keeps its older
        // data.
        if (!isChanged(device)) {
            it->second.seen = true;
            return;
        }
        // A changed device is announced as died, then stored anew and announced as found, so
        // listeners see deviceDied before deviceFound for the same ANT-ID.
        old = std::move(it->second.device);
        d->devices.erase(it);
        old->handleDeviceDied();
        emit deviceDied(*old);
    }
    auto copy = std::make_unique<CKestrelDev>(device);
    // Detached from any parent; the entry's unique_ptr holds it.
    copy->setParent(nullptr);
    DeviceEntry &e = d->devices[device.id()];
    e.device = std::move(copy);
    e.seen = true;
    emit deviceFound(*e.device);
}

void CKestrelDevFinder::slotMdapDeviceFound(const CMdapReply &reply, const CIpInterface &interface)
{
    // Only ANT-SEARCH answers become devices. Replies on an interface whose description contains
    // the exclusion text are ignored.
    if (reply.method() != CMdapHeader::MethodAntSearch)
        return;
    if (!d->interfaceExclusion.isEmpty() && interface.description().contains(d->interfaceExclusion))
        return;
    CKestrelDev device(reply.field(QStringLiteral("ANT-NAME")), reply.antId(), true);
    // MDAP-VERSION overrides the reply's version when its digits parse. For example, "1.2" loses
    // its dot and becomes 12; an unparsable field keeps reply.version().
    int version = reply.version();
    const QString v = reply.field(QStringLiteral("MDAP-VERSION"));
    if (!v.isEmpty()) {
        bool ok = false;
        const int n = QString(v).remove(QLatin1Char('.')).toInt(&ok);
        if (ok)
            version = n;
    }
    device.setMdapVersion(version);
    device.setInterface(interface);
    device.setInfoValue(QStringLiteral("_TPVERSION"), reply.field(QStringLiteral("TP-VERSION")));
    device.setInfoValue(QStringLiteral("_IGDXVERSION"), reply.field(QStringLiteral("IGDX-VERSION")));
    updateDevice(device);
}

void CKestrelDevFinder::slotBootLoaderFoundDevice(const CBootLoaderDevice &bootLoader)
{
    // A boot loader without identification gets a fixed placeholder ANT-ID, so all such boot
    // loaders share one entry.
    const QString id = bootLoader.identification.isEmpty() ? QStringLiteral("<?????}") : bootLoader.identification;
    CKestrelDev device(QStringLiteral("Kestrel"), id, false);
    device.setBootLoaderInfo(bootLoader);
    device.setMdapVersion(11);
    device.setInterface(bootLoader.interface);
    updateDevice(device);
}

void CKestrelDevFinder::slotBootLoaderStartSearchFailed(CBootLoaderClient::Error, const QString &text)
{
    emit warning(BootLoaderSearchFailed, text);
}

void CKestrelDevFinder::dropUnseen()
{
    // The walk restarts after each removal because erasing invalidates the iterator. The loop ends
    // once a full pass removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        for (auto it = d->devices.begin(); it != d->devices.end(); ++it) {
            if (it->second.seen)
                continue;
            std::unique_ptr<CKestrelDev> gone = std::move(it->second.device);
            d->devices.erase(it);
            gone->handleDeviceDied();
            emit deviceDied(*gone);
            removed = true;
            break; // the walk starts again after each removal
        }
    }
    // Flags are cleared only after the pass, so every remaining entry must be sighted again before
    // the next drop.
    for (auto &e : d->devices)
        e.second.seen = false;
}

void CKestrelDevFinder::timerEvent(QTimerEvent *event)
{
    // Timers other than the search timer go to the base class.
    if (event->timerId() != d->timerId)
        return CObject::timerEvent(event);
    // ticks runs 1, 2, 3, 4; at 4 it resets and unseen devices are dropped before this tick's
    // search goes out. With the default 1000 ms interval, a device that falls silent is dropped 4
    // to 8 seconds after its last answer.
    if (++d->ticks > 3) {
        d->ticks = 0;
        dropUnseen();
    }
    d->mdap11->sendRequest(CMdapRequest(CMdapHeader::MethodAntSearch, 11));
    if (d->mdap10)
        d->mdap10->sendRequest(CMdapRequest(CMdapHeader::MethodAntSearch, 10));
}
