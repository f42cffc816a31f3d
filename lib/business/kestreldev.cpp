/*
 * Represents one device, known by its id, and runs one action on it at a time through a lazily
 * created MDAP client. Discover, reboot and upgrade also use a boot-loader client, because the
 * device may answer from its boot loader. CKestrelDevPrivate holds all state behind d. An action
 * starts from StateIdle: setAction marks it busy, and fail or finish end it through finishAction,
 * which returns it to idle before emitting actionFailed or actionFinished. A one-second tick timer
 * per waiting action adds 1000 ms to its progress; reaching 100 % ends the action with
 * ErrorTimeout. During an upgrade, a lost reply to "software upgrade" hands over to the
 * boot-loader download, and the device found again by MDAP search then completes the action.
 */
#include "lib/business/kestreldev.h"

#include <QPointer>
#include <QTimerEvent>

#include "lib/business/kestreldevtext.h"
#include "lib/netcfg/ipmonitor.h"

namespace {

// kSearchIntervalMs is the period of the repeated MDAP searches. kTickMs is both the tick interval
// and the number of milliseconds each tick adds to an action's progress.
constexpr int kSearchIntervalMs = 2000;
constexpr int kTickMs = 1000;
} // namespace

class CKestrelDevPrivate
{
public:
    explicit CKestrelDevPrivate(CKestrelDev *o) : owner(o) {}
    ~CKestrelDevPrivate()
    {
        dropBootLoaderClient();
        // Either may be inside one of its own signals when the device goes.
        for (CObject *o : std::initializer_list<CObject *>{mdap, monitor}) {
            if (!o)
                continue;
            o->disconnect(owner);
            o->deleteWhenSafe();
        }
    }

    void createMdapClient();
    // An action starts only from idle, with the MDAP client made; false: busy.
    bool beginFromIdle();
    void setState(CKestrelDev::State s);
    void setAction(CKestrelDev::Action a);
    CKestrelDev::Action finishAction();
    void dropBootLoaderClient();
    void search(int interval);
    bool updateProgress(int done, int total);
    CMdapRequest newRequest(int method) const;
    // Sets the action and hands the request over; a refused request ends
    // the action again at once.
    bool run(CKestrelDev::Action action, const CMdapRequest &request);
    bool sendCliCommand(CKestrelDev::Action action, const QString &command);
    bool sendCliKeepingAction(const QString &command);
    bool parseInfo(const QString &text);
    int tpVersionNumber() const;
    // Resets id to 0 in every case, so 0 always means "no timer". search() relies on this when
    // deciding whether to start its timer, and timerEvent relies on it when matching ids.
    void killTimer(int &id)
    {
        if (id)
            owner->killTimer(id);
        id = 0;
    }
    // finishAction runs before the signal, so the device is already idle when actionFailed or
    // actionFinished is emitted, and a receiver may start the next action from its slot.
    void fail(CKestrelDev::Error error, const QString &text)
    {
        const CKestrelDev::Action ran = finishAction();
        emit owner->actionFailed(ran, error, text);
    }
    void finish(const QString &text, const QByteArray &bytes)
    {
        const CKestrelDev::Action ran = finishAction();
        emit owner->actionFinished(ran, text, bytes);
    }

    CKestrelDev *owner;
    // mdap and monitor are created together by createMdapClient. bootLoader is a QPointer, so it
    // reads null once that client object is destroyed.
    CMdapClient *mdap = nullptr;
    CIpMonitor *monitor = nullptr;
    QPointer<CBootLoaderClient> bootLoader;
    CIpInterface hostInterface;
    bool hasHostInterface = false;
    CKestrelDev::State state = CKestrelDev::StateIdle;
    CKestrelDev::Action action = CKestrelDev::ActionNone;
    bool operational = false;
    QString resultText;
    QString deviceName;
    QString antId;
    QMap<QString, QString> info;
    QString user;
    QString password;
    CIpAddressList addresses;
    bool authenticated = false;
    bool infoNotRead = true; // until an INFO reply has been parsed
    // Cache filled by the const localAddressText(), hence mutable; an empty value means it is not
    // computed yet.
    mutable QString localAddressText;
    int mdapVersion = 12;
    // Qt timer ids, 0 when not running. searchTimer repeats the MDAP search; the other three are
    // one-second progress ticks.
    int searchTimer = 0, discoverTimer = 0, rebootTimer = 0, upgradeTimer = 0;
    int discoverTimeout = 10000;
    int discoverProgress = 0;
    int rebootProgress = 0;
    // upgradeTotal is the expected upgrade duration in ms and is used as the divisor of the
    // upgrade percentage. dhcpAllowance, minimumWait and restartTime are also ms and feed that
    // estimate.
    int upgradeTotal = 150000;
    int upgradeProgress = 0;
    QString imageFile;
    int dhcpAllowance = 0;
    int minimumWait = 20000;
    int restartTime = 75000;
};

// The single mdap check guards both objects, so the IP monitor is also created only once.
void CKestrelDevPrivate::createMdapClient()
{
    if (mdap)
        return;
    mdap = new CMdapClient(mdapVersion, nullptr, "kestreldev-mdap");
    QObject::connect(mdap, &CMdapClient::deviceFound, owner, &CKestrelDev::slotMdapDeviceFound);
    QObject::connect(mdap, &CMdapClient::requestFinished, owner, &CKestrelDev::slotMdapRequestFinished);
    QObject::connect(mdap, &CMdapClient::requestProgress, owner, &CKestrelDev::slotMdapRequestProgress);
    QObject::connect(mdap, &CMdapClient::requestFailed, owner, &CKestrelDev::slotMdapRequestFailed);
    monitor = new CIpMonitor();
    QObject::connect(monitor, &CIpMonitor::interfaceRemoved, owner, &CKestrelDev::slotInterfaceRemoved);
}

void CKestrelDevPrivate::setState(CKestrelDev::State s)
{
    if (s == state)
        return;
    state = s;
    emit owner->stateChanged(s);
}

// Starting any action clears resultText. Discover, reboot and upgrade each get a fresh boot-loader
// client, since the device may be found in its boot loader. ActionNone drops the client, and other
// actions leave it alone. Setting the same action again returns early and neither recreates the
// client nor touches the state.
void CKestrelDevPrivate::setAction(CKestrelDev::Action a)
{
    if (a == action)
        return;
    if (a != CKestrelDev::ActionNone)
        resultText.clear();
    if (a == CKestrelDev::Discover || a == CKestrelDev::ActionReboot || a == CKestrelDev::ActionUpgradeSoftware) {
        dropBootLoaderClient();
        bootLoader = new CBootLoaderClient(nullptr, "kestreldev-bootloader");
        QObject::connect(bootLoader, &CBootLoaderClient::downloadAddressAssigned, owner,
                         &CKestrelDev::slotBootLoaderAddressAssigned);
        QObject::connect(bootLoader, &CBootLoaderClient::downloadStarted, owner,
                         &CKestrelDev::slotBootLoaderDownloadStarted);
        QObject::connect(bootLoader, &CBootLoaderClient::downloadFinished, owner,
                         &CKestrelDev::slotBootLoaderDownloadFinished);
        QObject::connect(bootLoader, &CBootLoaderClient::downloadFailed, owner,
                         &CKestrelDev::slotBootLoaderDownloadFailed);
        QObject::connect(bootLoader, &CBootLoaderClient::downloadProgress, owner, &CKestrelDev::slotBootLoaderProgress);
        QObject::connect(bootLoader, &CBootLoaderClient::foundDevice, owner, &CKestrelDev::slotBootLoaderFoundDevice);
    } else if (a == CKestrelDev::ActionNone) {
        dropBootLoaderClient();
    }
    action = a;
    // Only Idle or Busy is set here; reboot() and upgradeSoftware() then set their own state right
    // after.
    setState(a == CKestrelDev::ActionNone ? CKestrelDev::StateIdle : CKestrelDev::StateBusy);
}

void CKestrelDevPrivate::dropBootLoaderClient()
{
    if (!bootLoader)
        return;
    bootLoader->stopSearch();
    bootLoader->stopDownload();
    bootLoader->disconnect(owner);
    bootLoader->deleteWhenSafe();
    bootLoader = nullptr;
}

CKestrelDev::Action CKestrelDevPrivate::finishAction()
{
    // The action is captured before it is cleared, so fail and finish can name the action that
    // ended. All four timers are killed so that no late tick reports progress or a timeout for it.
    const CKestrelDev::Action ran = action;
    killTimer(searchTimer);
    killTimer(discoverTimer);
    killTimer(rebootTimer);
    killTimer(upgradeTimer);
    setAction(CKestrelDev::ActionNone);
    // A copy of a busy device carries the state without the action: it
    // must still come back to idle.
    setState(CKestrelDev::StateIdle);
    return ran;
}

bool CKestrelDevPrivate::beginFromIdle()
{
    if (state != CKestrelDev::StateIdle)
        return false;
    createMdapClient();
    return true;
}

// Sends one search with a fixed version argument. The repeating timer is started only for a
// positive interval when none is running; timerEvent calls search(0) to resend without stacking
// timers.
void CKestrelDevPrivate::search(int interval)
{
    createMdapClient();
    mdap->sendRequest(CMdapRequest(CMdapHeader::MethodAntSearch, 11));
    if (interval > 0 && !searchTimer)
        searchTimer = owner->startTimer(interval);
}

// Turns elapsed ms into a percentage for the current action and emits it. A false result means
// "done or idle", which timerEvent treats as a timeout. Example: discover with 10000 ms reaches
// 100 % after ten ticks. A reboot on a DHCP interface divides by 90000 + 45000, so it allows 135
// ticks.
bool CKestrelDevPrivate::updateProgress(int done, int total)
{
    if (state == CKestrelDev::StateIdle)
        return false;
    int percent = 0;
    switch (action) {
    case CKestrelDev::Discover:
        discoverProgress = done;
        percent = discoverTimeout > 0 ? int(qint64(done) * 100 / discoverTimeout) : 100;
        emit owner->actionProgress(action, percent, 100);
        return percent < 100;
    case CKestrelDev::ActionReboot:
        rebootProgress = done;
        percent = int(qint64(done) * 100 / (dhcpAllowance + 45000));
        emit owner->actionProgress(action, percent, 100);
        return percent < 100;
    case CKestrelDev::ActionUpgradeSoftware:
        upgradeProgress = done;
        // The tick timer passes total 0, so it keeps the last total set by upgradeSoftware or
        // slotBootLoaderDownloadFinished.
        if (total > 0)
            upgradeTotal = total;
        percent = upgradeTotal > 0 ? int(qint64(done) * 100 / upgradeTotal) : 100;
        emit owner->actionProgress(action, percent, 100);
        return percent < 100;
    // Other actions pass the MDAP client's own done and total through unchanged.
    default:
        emit owner->actionProgress(action, done, total);
        return done < total;
    }
}

// Every request is addressed to this device's id and carries the stored credentials and the
// current MDAP version.
CMdapRequest CKestrelDevPrivate::newRequest(int method) const
{
    CMdapRequest r(method, mdapVersion);
    r.setToAnt(antId);
    r.setCredentials(user, password);
    return r;
}

bool CKestrelDevPrivate::run(CKestrelDev::Action a, const CMdapRequest &request)
{
    setAction(a);
    if (mdap->sendRequest(request))
        return true;
    // No actionFailed is emitted here; the caller learns of the refusal only from the false
    // result.
    finishAction(); // refused: the device must not stay busy
    return false;
}

bool CKestrelDevPrivate::sendCliCommand(CKestrelDev::Action a, const QString &command)
{
    CMdapRequest r = newRequest(CMdapHeader::MethodExecCli);
    r.setCliCommand(command);
    return run(a, r);
}

// Unlike sendCliCommand, this does not call setAction, so the action, state and tick timer set by
// reboot() or upgradeSoftware() stay in place.
bool CKestrelDevPrivate::sendCliKeepingAction(const QString &command)
{
    CMdapRequest r = newRequest(CMdapHeader::MethodExecCli);
    r.setCliCommand(command);
    if (mdap->sendRequest(r))
        return true;
    finishAction();
    return false;
}

// Joins the first two dot-separated parts, e.g. "1.2.3" gives "12", giving 12. Fewer than two
// parts or non-digits give 0. Without a _TPVERSION entry, an operational device counts as "1.0.0",
// giving 10, so it fails the ≥ 12 checks.
int CKestrelDevPrivate::tpVersionNumber() const
{
    const QStringList parts = owner->tpVersion().split(QLatin1Char('.'));
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int n = (parts.at(0) + parts.at(1)).toInt(&ok);
    return ok ? quint8(n) : 0;
}

bool CKestrelDevPrivate::parseInfo(const QString &text)
{
    // The client hands the content on as Latin-1 text; the reader takes it back as bytes.
    const CKestrelDevText::InfoResult read = CKestrelDevText::parseInfo(text.toLatin1(), &info);
    // A line without a colon rejects the reply, and addresses stays as it was.
    if (read == CKestrelDevText::InfoLineWithoutColon)
        return false;
    CIpAddressList list;
    // The main address goes first when it passes the check. Listed addresses equal to it are
    // skipped, so it never appears twice.
    const CIpAddress main(info.value(QStringLiteral("IP_MAIN")), info.value(QStringLiteral("IPMASK_MAIN")));
    if (main.check(true) == CIpAddress::CheckOk)
        list.append(main);
    for (const auto &pair : CKestrelDevText::infoAddressList(info)) {
        const CIpAddress a(pair.first, pair.second);
        if (a != main)
            list.append(a);
    }
    addresses = list;
    // The four address keys always exist afterwards, possibly empty, whatever the reply contained.
    for (const char *key : {"IP_MAIN", "IPMASK_MAIN", "IP_LIST", "IPMASK_LIST"})
        if (!info.contains(QLatin1String(key)))
            info.insert(QLatin1String(key), QString());
    // Results other than InfoRead still replace the addresses but report false.
    return read == CKestrelDevText::InfoRead;
}

// ---- construction and values ----

CKestrelDev::CKestrelDev() : CObject(nullptr, nullptr), d(new CKestrelDevPrivate(this))
{
    // Registered so these enums can travel through queued signal connections.
    qRegisterMetaType<CKestrelDev::Action>("CKestrelDev::Action");
    qRegisterMetaType<CKestrelDev::State>("CKestrelDev::State");
    qRegisterMetaType<CKestrelDev::Error>("CKestrelDev::Error");
}

CKestrelDev::CKestrelDev(const QString &deviceName, const QString &antId, bool operational) : CKestrelDev()
{
    setObjectName(antId);
    d->deviceName = deviceName;
    d->antId = antId;
    d->operational = operational;
    // An operational device starts unauthenticated; a device known only from its boot loader
    // counts as authenticated.
    d->authenticated = !operational;
}

CKestrelDev::CKestrelDev(const CKestrelDev &other) : CKestrelDev()
{
    // The parent is taken here because operator= copies data only and leaves the QObject parent
    // alone.
    setParent(other.parent());
    *this = other;
}

// A copy takes identity, info, credentials, state and timing values, but none of the clients,
// timers or the running action. The old private is deleted, and its destructor drops its clients.
CKestrelDev &CKestrelDev::operator=(const CKestrelDev &other)
{
    if (this == &other)
        return *this;
    if (d->action != ActionNone)
        d->finishAction();
    delete d;
    d = new CKestrelDevPrivate(this);
    const CKestrelDevPrivate &o = *other.d;
    d->deviceName = o.deviceName;
    d->antId = o.antId;
    d->state = o.state;
    d->info = o.info;
    d->user = o.user;
    d->password = o.password;
    d->addresses = o.addresses;
    d->authenticated = o.authenticated;
    d->infoNotRead = o.infoNotRead;
    d->operational = o.operational;
    d->mdapVersion = o.mdapVersion;
    d->hostInterface = o.hostInterface;
    d->hasHostInterface = o.hasHostInterface;
    d->restartTime = o.restartTime;
    d->upgradeTotal = o.upgradeTotal;
    d->discoverTimeout = o.discoverTimeout;
    d->dhcpAllowance = o.dhcpAllowance;
    d->minimumWait = o.minimumWait;
    setObjectName(d->antId);
    return *this;
}

CKestrelDev::~CKestrelDev()
{
    // A running action ends with actionFailed before its state is freed.
    handleDeviceDied();
    delete d;
}

QString CKestrelDev::id() const { return d->antId; }
QString CKestrelDev::deviceName() const { return d->deviceName; }
CKestrelDev::State CKestrelDev::state() const { return d->state; }
bool CKestrelDev::isOperational() const { return d->operational; }
int CKestrelDev::mdapVersion() const { return d->mdapVersion; }

void CKestrelDev::setMdapVersion(int version)
{
    d->mdapVersion = version;
    // A client that already exists gets the new version too; otherwise createMdapClient picks it
    // up later.
    if (d->mdap)
        d->mdap->setVersion(version);
}

QString CKestrelDev::tpVersion() const
{
    const QString v = d->info.value(QStringLiteral("_TPVERSION"));
    if (d->info.contains(QStringLiteral("_TPVERSION")) && !v.isEmpty())
        return v;
    return d->operational ? QStringLiteral("1.0.0") : QStringLiteral("?");
}

// Keys are stored in upper case. QMap::operator[] inserts an empty value for a missing key, so
// afterwards hasInfoValue on that key is true.
QString CKestrelDev::infoValue(const QString &key)
{
    return d->info[key.toUpper()];
}

void CKestrelDev::setInfoValue(const QString &key, const QString &value) { d->info.insert(key.toUpper(), value); }
bool CKestrelDev::hasInfoValue(const QString &key) const { return d->info.contains(key.toUpper()); }
const QMap<QString, QString> &CKestrelDev::info() const { return d->info; }
const CIpAddressList &CKestrelDev::addresses() const { return d->addresses; }
CIpInterface CKestrelDev::hostInterface() const { return d->hasHostInterface ? d->hostInterface : CIpInterface(); }
int CKestrelDev::dhcpAllowance() const { return d->dhcpAllowance; }
int CKestrelDev::minimumWait() const { return d->minimumWait; }
int CKestrelDev::restartTime() const { return d->restartTime; }
int CKestrelDev::upgradeTotal() const { return d->upgradeTotal; }

// Stores the boot loader's report under underscore keys and marks the device authenticated. Each
// set flag bit also adds its key with "1"; e.g. flags 0x05 add _BOOTL_REQUEST_CLI and
// _BOOTL_NO_OPER_SOFTWARE. Cleared bits remove nothing stored earlier.
void CKestrelDev::setBootLoaderInfo(const CBootLoaderDevice &b)
{
    d->info.insert(QStringLiteral("_BOARD_NAME"), b.boardName);
    d->info.insert(QStringLiteral("_BUILD"), b.build);
    d->info.insert(QStringLiteral("_MACADDR"), b.macAddress.toString());
    d->info.insert(QStringLiteral("_VERSION_SEA"), QStringLiteral("0x") + QString::number(b.seaVersion, 16));
    d->info.insert(QStringLiteral("_VERSION_BOOTLOADER"),
                   QStringLiteral("%1.%2.%3").arg(b.version[0]).arg(b.version[1]).arg(b.version[2]));
    d->info.insert(QStringLiteral("_BOOTL_FLAGS"), QString::number(b.flags));
    const struct {
        quint8 bit;
        const char *key;
    } flags[] = {{0x01, "_BOOTL_REQUEST_CLI"},      {0x02, "_BOOTL_INVALID_DOWNLOAD"},
                 {0x04, "_BOOTL_NO_OPER_SOFTWARE"}, {0x08, "_BOOTL_FLASHING_FAILED"},
                 {0x10, "_BOOTL_INVALID_RIP"},      {0x20, "_BOOTL_OPER_STARTUP_FAILED"},
                 {0x40, "_BOOTL_REQUEST_BUTTON"}};
    for (const auto &f : flags)
        if (b.flags & f.bit)
            d->info.insert(QLatin1String(f.key), QStringLiteral("1"));
    d->authenticated = true;
}

void CKestrelDev::setInterface(const CIpInterface &interface)
{
    d->hostInterface = interface;
    d->hasHostInterface = true;
    // With DHCP, the allowance is 90000, the minimum wait 90000 and the upgrade total 240000 ms.
    // Without it, they are 0, 20000 and 150000.
    d->dhcpAllowance = interface.isDhcpEnabled() ? 90000 : 0;
    d->minimumWait = qMax(d->dhcpAllowance, 20000);
    d->upgradeTotal = d->dhcpAllowance + 150000;
}

void CKestrelDev::handleDeviceDied()
{
    // Nothing is reported when no action is running. Otherwise the action ends with
    // ErrorCommunication and actionFailed.
    if (d->state == StateIdle && d->action == ActionNone)
        return;
    // The request in flight goes with the action, so the next action is not
    // refused by a busy client.
    if (d->mdap)
        d->mdap->close();
    d->fail(ErrorCommunication, QStringLiteral("Device died"));
}

void CKestrelDev::setAddresses(const CIpAddressList &addresses)
{
    d->addresses = addresses;
    // The cached local address is cleared so the next call chooses again from the new list.
    d->localAddressText.clear();
}

CIpAddress CKestrelDev::ipAddress(int index) const
{
    if (index < 0 || index >= d->addresses.count())
        return CIpAddress::null();
    return d->addresses.at(index);
}

QString CKestrelDev::userId() const { return d->user; }
QString CKestrelDev::password() const { return d->password; }

// Only the name and id count; state, info and addresses are ignored.
bool CKestrelDev::operator==(const CKestrelDev &other) const
{
    return d->deviceName == other.d->deviceName && d->antId == other.d->antId;
}

void CKestrelDev::updateFrom(const CKestrelDev &other)
{
    // A source that still needs info is ignored, so incomplete data does not overwrite what this
    // object holds. State, host interface and timing values are never taken over.
    if (&other == this || other.needsInfo())
        return;
    const CKestrelDevPrivate &o = *other.d;
    d->deviceName = o.deviceName;
    d->info = o.info;
    d->user = o.user;
    d->password = o.password;
    d->addresses = o.addresses;
    d->authenticated = o.authenticated;
    d->infoNotRead = o.infoNotRead;
    d->mdapVersion = o.mdapVersion;
    if (d->mdap)
        d->mdap->setVersion(o.mdapVersion);
    // The device may have moved: its address is chosen again.
    d->localAddressText.clear();
}

bool CKestrelDev::needsInfo() const
{
    // Only operational devices can need info: until an INFO reply is parsed and while _BUILD is
    // missing.
    if (!d->operational)
        return false;
    return d->infoNotRead || !d->info.contains(QStringLiteral("_BUILD"));
}

QString CKestrelDev::boardName() const { return d->info.value(QStringLiteral("_BOARD_NAME")); }

QString CKestrelDev::buildText(bool withVariant) const
{
    QString text = d->info.value(QStringLiteral("_BUILD"));
    const QString variant = d->info.value(QStringLiteral("_BUILDVARIANT"));
    // The variant is appended unless it is empty, "AA" or "--"; e.g. build "2.1" with variant "B1"
    // gives "2.1 (B1)".
    if (withVariant && !variant.isEmpty() && variant != QLatin1String("AA") && variant != QLatin1String("--"))
        text += QStringLiteral(" (") + variant + QLatin1Char(')');
    return text;
}

QString CKestrelDev::localAddressText() const
{
    if (!d->localAddressText.isEmpty())
        return d->localAddressText;
    const CIpInterface host = hostInterface();
    for (const CIpAddress &device : d->addresses) {
        const quint32 mask = device.netmask();
        const quint32 network = device.value() & mask;
        for (const CIpAddress &own : host.addresses()) {
            if ((own.value() & mask) == network) {
                d->localAddressText = device.toString();
                return d->localAddressText;
            }
        }
    }
    if (!d->addresses.isEmpty())
        d->localAddressText = d->addresses.at(0).toString();
    return d->localAddressText;
}

// ---- actions ----

bool CKestrelDev::discover(int timeoutMs)
{
    if (d->state != StateIdle)
        return false;
    // A non-positive timeout becomes 10000 ms. setAction creates the boot-loader client, so an
    // MDAP search repeated every 2 s and a boot-loader search run together, and whichever sees
    // this id first finishes the action.
    d->discoverTimeout = timeoutMs > 0 ? timeoutMs : 10000;
    d->setAction(Discover);
    d->search(kSearchIntervalMs);
    if (d->bootLoader)
        d->bootLoader->startSearch();
    d->discoverTimer = startTimer(kTickMs);
    d->discoverProgress = 0;
    return true;
}

bool CKestrelDev::getInfo()
{
    if (!d->beginFromIdle())
        return false;
    return d->run(ActionGetInfo, d->newRequest(CMdapHeader::MethodInfo));
}

bool CKestrelDev::isAuthenticated() const { return d->authenticated; }

bool CKestrelDev::authenticate(const QString &user, const QString &password)
{
    if (d->state != StateIdle)
        return false;
    // The credentials are stored before the request is built, so the INFO request carries them; a
    // successful reply sets authenticated in slotMdapRequestFinished.
    d->user = user;
    d->password = password;
    d->createMdapClient();
    return d->run(ActionAuthenticate, d->newRequest(CMdapHeader::MethodInfo));
}

bool CKestrelDev::saveConfig()
{
    if (!d->beginFromIdle())
        return false;
    return d->sendCliCommand(ActionSaveConfig, QStringLiteral("config save"));
}

bool CKestrelDev::listConfigs(bool templates)
{
    // Needs a version number of at least 12 from tpVersion; otherwise it returns false before
    // creating the client.
    if (d->state != StateIdle || d->tpVersionNumber() < 12)
        return false;
    d->createMdapClient();
    return d->sendCliCommand(ActionListConfigs,
                             QStringLiteral("config list") + (templates ? QStringLiteral(" templates=yes") : QString()));
}

bool CKestrelDev::uploadFileBase64(const QString &fileName, const QByteArray &bytes)
{
    if (!d->beginFromIdle())
        return false;
    // Base64 transfer needs client version 12 or later. Any refusal here or by setUploadFileBase64
    // returns false before an action starts.
    if (d->mdap->version() < 12)
        return false;
    CMdapRequest r = d->newRequest(CMdapHeader::MethodUploadFile);
    if (!r.setUploadFileBase64(fileName, bytes))
        return false;
    return d->run(ActionUploadFile, r);
}

bool CKestrelDev::uploadFile(const QString &fileName, const QString &text)
{
    if (!d->beginFromIdle())
        return false;
    CMdapRequest r = d->newRequest(CMdapHeader::MethodUploadFile);
    r.setUploadFile(fileName, text);
    return d->run(ActionUploadFile, r);
}

bool CKestrelDev::downloadFile(const QString &fileName)
{
    if (!d->beginFromIdle())
        return false;
    CMdapRequest r = d->newRequest(CMdapHeader::MethodDownloadFile);
    r.setFileName(fileName);
    return d->run(ActionDownloadFile, r);
}

bool CKestrelDev::downloadFileBase64(const QString &fileName)
{
    if (!d->beginFromIdle())
        return false;
    if (d->mdap->version() < 12)
        return false;
    CMdapRequest r = d->newRequest(CMdapHeader::MethodDownloadFile);
    r.setFileName(fileName);
    r.setBase64(true);
    return d->run(ActionDownloadFileBase64, r);
}

bool CKestrelDev::getHttp(const QString &page)
{
    if (!d->beginFromIdle())
        return false;
    CMdapRequest r = d->newRequest(CMdapHeader::MethodGetHttp);
    r.setFileName(page);
    return d->run(ActionGetHttp, r);
}

bool CKestrelDev::listLanguages()
{
    if (d->state != StateIdle || d->tpVersionNumber() < 12)
        return false;
    d->createMdapClient();
    return d->sendCliCommand(ActionListLanguages, QStringLiteral("language list"));
}

bool CKestrelDev::loadConfig()
{
    if (!d->beginFromIdle())
        return false;
    return d->sendCliCommand(ActionLoadConfig, QStringLiteral("config load load_ip=yes persistent=yes"));
}

bool CKestrelDev::reboot(bool upgrade)
{
    if (!d->beginFromIdle())
        return false;
    // The upgrade flag changes only the CLI command; the action stays ActionReboot, with its 45
    // s-plus-DHCP progress scale.
    d->setAction(ActionReboot);
    d->setState(StateRebooting);
    d->rebootTimer = startTimer(kTickMs);
    d->rebootProgress = 0;
    return d->sendCliKeepingAction(upgrade ? QStringLiteral("software upgrade") : QStringLiteral("system reboot"));
}

bool CKestrelDev::resetConfig()
{
    if (!d->beginFromIdle())
        return false;
    return d->sendCliCommand(ActionResetConfig, QStringLiteral("config load defaults=yes"));
}

bool CKestrelDev::upgradeSoftware(const QString &imageFile)
{
    if (!d->beginFromIdle())
        return false;
    // The image is kept for the boot-loader download that follows if the device drops off after
    // "software upgrade". The first updateProgress sets upgradeTotal to dhcpAllowance + 150000 and
    // emits 0 %.
    d->imageFile = imageFile;
    d->setAction(ActionUpgradeSoftware);
    d->setState(StateUpgradeSent);
    d->upgradeTimer = startTimer(kTickMs);
    d->updateProgress(0, d->dhcpAllowance + 150000);
    return d->sendCliKeepingAction(QStringLiteral("software upgrade"));
}

bool CKestrelDev::invokeSoap(const QString &action, const QString &body)
{
    if (!d->beginFromIdle())
        return false;
    CMdapRequest r = d->newRequest(CMdapHeader::MethodExecSoap);
    r.setSoapAction(action, body);
    return d->run(ActionInvokeSoap, r);
}

bool CKestrelDev::executeCli(const QString &command)
{
    if (!d->beginFromIdle())
        return false;
    return d->sendCliCommand(ActionExecuteCli, command);
}

void CKestrelDev::abort()
{
    // Ends the action through finishAction only, so stateChanged is the only signal; neither
    // actionFailed nor actionFinished is emitted.
    if (d->state == StateIdle && d->action == ActionNone)
        return;
    // The request in flight is dropped with the action, so the next action
    // finds the client free.
    if (d->mdap)
        d->mdap->close();
    d->finishAction();
}

// ---- events ----

void CKestrelDev::timerEvent(QTimerEvent *event)
{
    // The search timer resends only while an action that waits for the device is running. Ticks
    // after an action ends are ignored.
    const int id = event->timerId();
    if (id == d->searchTimer) {
        if (d->action == Discover || d->action == ActionReboot || d->action == ActionUpgradeSoftware)
            d->search(0);
        return;
    }
    int *progress = nullptr;
    if (id == d->discoverTimer)
        progress = &d->discoverProgress;
    else if (id == d->rebootTimer)
        progress = &d->rebootProgress;
    else if (id == d->upgradeTimer)
        progress = &d->upgradeProgress;
    else
        return CObject::timerEvent(event);
    // Each tick adds 1000 ms with total 0. A false result while not idle ends the action with
    // ErrorTimeout; the idle check skips ticks for an action already ended.
    if (!d->updateProgress(*progress + kTickMs, 0) && d->state != StateIdle)
        d->fail(ErrorTimeout, QString());
}

void CKestrelDev::slotInterfaceRemoved(const CIpInterface &interface)
{
    // Only the interface with the same index is forgotten. The next MDAP reply or found device
    // supplies a host interface again.
    if (d->hasHostInterface && d->hostInterface.index() == interface.index()) {
        d->hostInterface = CIpInterface();
        d->hasHostInterface = false;
    }
}

void CKestrelDev::slotMdapRequestFinished(const CMdapReply &reply, const CIpInterface &interface, const QString &text,
                                          const QByteArray &bytes)
{
    // Any finished reply proves the device answers with these credentials, so both flags are set
    // even when no action is running.
    d->operational = true;
    d->authenticated = true;
    if (d->state == StateIdle)
        return;
    switch (reply.method()) {
    case CMdapHeader::MethodInfo:
    case CMdapHeader::MethodDownloadFile:
    case CMdapHeader::MethodGetHttp:
    case CMdapHeader::MethodExecCli:
    case CMdapHeader::MethodExecSoap: d->resultText = text; break;
    default: break;
    }
    // List actions replace the raw CLI text with XML. Info and authenticate parse the reply into
    // info and addresses and drop the cached local address.
    if (d->action == ActionListConfigs)
        d->resultText = CKestrelDevText::configListXml(text.toLatin1());
    else if (d->action == ActionListLanguages)
        d->resultText = CKestrelDevText::languageListXml(text.toLatin1());
    else if (d->action == ActionAuthenticate || d->action == ActionGetInfo) {
        d->parseInfo(text);
        d->infoNotRead = false;
        d->localAddressText.clear();
    }
    // The first interface that carries a reply becomes the host interface, if none is known.
    if (!d->hasHostInterface) {
        d->hostInterface = interface;
        d->hasHostInterface = true;
    }
    d->finish(d->resultText, bytes);
}

void CKestrelDev::slotMdapRequestProgress(int done, int total)
{
    if (d->state == StateIdle)
        return;
    // Both actionProgress (through updateProgress) and fileTransferProgress are emitted, the
    // latter with the raw byte counts.
    d->updateProgress(done, total);
    emit fileTransferProgress(d->state, done, total);
}

void CKestrelDev::slotMdapRequestFailed(CMdapClient::Error error, const QString &detail)
{
    if (d->state == StateIdle)
        return;
    // During a reboot, exhausted retries are taken as the device restarting. The MDAP search and
    // the boot-loader search then look for it, bounded by the reboot tick timer.
    if (error == CMdapClient::RetriesExhausted && d->action == ActionReboot && d->state == StateRebooting) {
        // The device went down without a reply: wait for it to come back.
        d->setState(StateWaitForDevice);
        d->search(kSearchIntervalMs);
        if (d->bootLoader)
            d->bootLoader->startSearch();
        return;
    }
    // During an upgrade, exhausted retries hand over to the boot loader, with minimumWait as the
    // time allowed for its first BOOTP request. A refused startDownload fails at once.
    if (error == CMdapClient::RetriesExhausted && d->action == ActionUpgradeSoftware && d->state == StateUpgradeSent) {
        d->setState(StateWaitForBootLoader);
        if (!d->bootLoader || !d->bootLoader->startDownload(d->antId, d->imageFile, d->minimumWait)) {
            d->fail(ErrorBootLoaderSocket, QStringLiteral("Bootloader download failed: ")
                                               + CBootLoaderClient::errorText(CBootLoaderClient::SocketError));
            return;
        }
        d->search(kSearchIntervalMs);
        return;
    }
    // Example: an error named "Timeout" with detail "x" gives the text "Timeout[x]". An
    // authentication failure also clears authenticated.
    QString text = CMdapClient::errorName(error);
    if (!detail.isEmpty())
        text += QLatin1Char('[') + detail + QLatin1Char(']');
    Error mapped = ErrorOther;
    switch (error) {
    case CMdapClient::AuthenticationFailed:
        mapped = ErrorAuthentication;
        d->authenticated = false;
        break;
    case CMdapClient::FileOpenFailed: mapped = ErrorFile; break;
    case CMdapClient::InvalidArgument:
    case CMdapClient::HostInternal:
    case CMdapClient::DeviceInternal:
    case CMdapClient::RetriesExhausted: mapped = ErrorCommunication; break;
    default: break;
    }
    d->fail(mapped, text);
}

void CKestrelDev::slotMdapDeviceFound(const CMdapReply &reply, const CIpInterface &interface)
{
    // Replies for other ids are ignored. A reply for this id proves the device runs operational
    // software.
    if (reply.antId() != d->antId)
        return;
    d->operational = true;
    if (!d->hasHostInterface) {
        d->hostInterface = interface;
        d->hasHostInterface = true;
    }
    if (d->action == Discover) {
        if (d->bootLoader)
            d->bootLoader->stopSearch();
        d->finish(QStringLiteral("operational"), QByteArray());
    } else if (d->action == ActionReboot && d->state == StateWaitForDevice) {
        d->finish(QString(), QByteArray());
    } else if (d->action == ActionUpgradeSoftware && d->state == StateWaitForDevice) {
        // The MDAP-VERSION field is used with its dots removed, e.g. "1.3" gives 13, if that
        // yields a number of at least 10. Otherwise the reply's header version is kept.
        const QString v = reply.field(QStringLiteral("MDAP-VERSION"));
        int version = reply.version();
        if (!v.isEmpty()) {
            bool ok = false;
            const int n = QString(v).remove(QLatin1Char('.')).toInt(&ok);
            if (ok && n >= 10)
                version = n;
        }
        setMdapVersion(version);
        d->finish(QString(), QByteArray());
    }
}

void CKestrelDev::slotBootLoaderAddressAssigned()
{
    if (d->action != ActionUpgradeSoftware)
        return;
    // The device is now in its boot loader. Progress jumps to minimumWait ms on the upgrade scale.
    d->operational = false;
    d->setState(StateAddressAssigned);
    d->updateProgress(d->minimumWait, 0);
}

void CKestrelDev::slotBootLoaderDownloadStarted(const QString &) {}

void CKestrelDev::slotBootLoaderProgress(int done, int total)
{
    if (d->action != ActionUpgradeSoftware || total <= 0)
        return;
    // Once the transfer is complete, the restart time is estimated from the image size: 2048000
    // bytes gives (100 + 10) × 1000 = 110000 ms.
    if (done == total)
        d->restartTime = (total / 20480 + 10) * 1000;
    // The transfer fills 20 s of the scale after minimumWait; e.g. a minimumWait of 20000 with
    // half the bytes sent gives 30000.
    d->updateProgress(int(d->minimumWait + double(done) / total * 20000), 0);
    emit fileTransferProgress(d->state, done, total);
}

void CKestrelDev::slotBootLoaderDownloadFinished()
{
    if (d->action != ActionUpgradeSoftware)
        return;
    d->search(kSearchIntervalMs);
    if (d->bootLoader)
        d->bootLoader->startSearch();
    d->setState(StateWaitForDevice);
    // The total is re-estimated for the restart. Example: no DHCP and a restartTime of 110000 give
    // 185000; progress 40000 then shows 21 %.
    d->updateProgress(d->minimumWait + 20000, d->dhcpAllowance + d->restartTime + d->minimumWait + 55000);
}

void CKestrelDev::slotBootLoaderDownloadFailed(CBootLoaderClient::Error error)
{
    if (d->action != ActionUpgradeSoftware)
        return;
    const QString detail = QStringLiteral("Bootloader download failed: ") + CBootLoaderClient::errorText(error);
    switch (error) {
    // Each boot-loader error maps to a device error with its own text; unlisted errors give
    // ErrorOther with the boot-loader text.
    case CBootLoaderClient::DeviceNotFound: d->fail(ErrorTimeout, QStringLiteral("No response from bootloader")); break;
    case CBootLoaderClient::SocketError: d->fail(ErrorBootLoaderSocket, detail); break;
    case CBootLoaderClient::DownloadTimeout:
        d->fail(ErrorTransferTimeout, QStringLiteral("Timeout during image file transfer"));
        break;
    case CBootLoaderClient::FileError:
        d->fail(ErrorTransferFile, QStringLiteral("File error during image file transfer"));
        break;
    case CBootLoaderClient::NoFreeAddress:
        d->fail(ErrorNoFreeAddress, QStringLiteral("Unable to find free TCP/IP address."));
        break;
    default: d->fail(ErrorOther, detail); break;
    }
}

void CKestrelDev::slotBootLoaderFoundDevice(const CBootLoaderDevice &device)
{
    // Only this id counts. Being seen in the boot loader marks the device as not operational.
    if (device.identification != d->antId)
        return;
    d->operational = false;
    // While waiting for the device after a reboot or upgrade, a boot loader instead means the
    // operational software did not start. Its info is recorded before the failure.
    if (d->state == StateWaitForDevice) {
        setBootLoaderInfo(device);
        d->fail(ErrorUnexpectedBootLoader, QStringLiteral("Unexpected bootloader discovery"));
    } else if (d->action == Discover) {
        if (d->bootLoader)
            d->bootLoader->stopSearch();
        d->finish(QStringLiteral("bootloader"), QByteArray());
    }
}
