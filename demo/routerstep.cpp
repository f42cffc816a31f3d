// Finding the router over MDAP with the device finder, then logging in and
// reading its identity with the router object, as the setup programs do.
#include <QMetaEnum>
#include <memory>

#include "demo/demo.h"
#include "lib/business/kestreldevfinder.h"

namespace demo {

namespace {

// Limits for the LAN search and for one router action such as the log-in.
const int kSearchMs = 10000;
const int kActionMs = 20000;

// Takes the first non-empty of friendly name, adapter name and description, and otherwise the
// index, for example "#7".
QString interfaceName(const CIpInterface &interface)
{
    for (const QString &name : {interface.friendlyName(), interface.adapterName(), interface.description()})
        if (!name.isEmpty())
            return name;
    return QStringLiteral("#%1").arg(interface.index());
}

// The tens digit becomes the major and the units digit the minor part: 12 gives "1.2", 105 gives
// "10.5".
QString mdapVersionText(int version) { return QStringLiteral("%1.%2").arg(version / 10).arg(version % 10); }

} // namespace

bool findRouter(const Settings &settings, Router &router)
{
    step(QStringLiteral("Searching the LAN for Kestrel routers (MDAP ANT-SEARCH to group 224.0.0.103, port 3235)"));
    CKestrelDevFinder finder;
    std::unique_ptr<CKestrelDev> device;
    // Only the first operational device is kept; later answers and non-operational devices are
    // ignored.
    QObject::connect(&finder, &CKestrelDevFinder::deviceFound, &finder, [&device](const CKestrelDev &found) {
        if (!device && found.isOperational())
            device = std::make_unique<CKestrelDev>(found);
    });
    // The router's own end of the wire is an interface of this host too; a
    // real router's is not. What it loops back to the host is no answer.
    if (!settings.routerInterface.isEmpty())
        finder.setInterfaceExclusion(settings.routerInterface);
    // init() comes before start(), and the search ends at the first kept device or after
    // kSearchMs.
    finder.init();
    finder.start(1000);
    const bool found = waitUntil([&] { return device != nullptr; }, kSearchMs);
    // Stopping before the device is read means no later answer can reach the lambda.
    finder.stop();
    if (!found)
        return fail(QStringLiteral("no router answered within %1 s").arg(kSearchMs / 1000));
    router.name = device->deviceName();
    router.antId = device->id();
    const CIpInterface pcSide = device->hostInterface();
    // With no address on the answering interface, pcAddress stays empty: it prints as "?", and
    // forwardPorts later refuses to continue.
    if (pcSide.addressCount() > 0)
        router.pcAddress = pcSide.address(0).toString();
    detail(QStringLiteral("found \"%1\", ANT-ID %2, speaking MDAP %3, software %4")
               .arg(router.name, router.antId, mdapVersionText(device->mdapVersion()),
                    device->tpVersion()));
    detail(QStringLiteral("it answered on interface %1, where this PC is %2")
               .arg(interfaceName(pcSide), router.pcAddress.isEmpty() ? QStringLiteral("?") : router.pcAddress));

    step(QStringLiteral("Logging in to the router as \"%1\" and reading its identity (MDAP INFO)").arg(settings.user));
    bool done = false, ok = false;
    QString why;
    // Both handlers set done; only actionFinished sets ok, and the failure handler builds a reason
    // from the error's enum name followed by the text.
    QObject::connect(device.get(), &CKestrelDev::actionFinished, device.get(),
                     [&](CKestrelDev::Action, const QString &, const QByteArray &) { done = ok = true; });
    QObject::connect(device.get(), &CKestrelDev::actionFailed, device.get(),
                     [&](CKestrelDev::Action, CKestrelDev::Error error, const QString &text) {
                         done = true;
                         why = QString::fromLatin1(QMetaEnum::fromType<CKestrelDev::Error>().valueToKey(error));
                         if (!text.isEmpty())
                             why += QStringLiteral(": ") + text;
                     });
    // A false return means the log-in never started, so no signal will come and there is nothing
    // to wait for.
    if (!device->authenticate(settings.user, settings.password))
        return fail(QStringLiteral("the router object refused to start the log-in"));
    if (!waitUntil([&] { return done; }, kActionMs))
        return fail(QStringLiteral("the log-in did not end within %1 s").arg(kActionMs / 1000));
    if (!ok)
        return fail(QStringLiteral("the router refused: %1").arg(why));
    detail(QStringLiteral("logged in; the router says about itself:"));
    const QMap<QString, QString> info = device->info();
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        detail(QStringLiteral("  %1 = %2").arg(it.key(), it.value()));
    // The first of the reported addresses becomes the router's address, which forwardPorts
    // connects to.
    if (device->addresses().isEmpty())
        return fail(QStringLiteral("the router named no main address (IP_MAIN, IPMASK_MAIN)"));
    router.address = device->addresses().at(0).toString();
    detail(QStringLiteral("its main address is %1").arg(router.address));
    return true;
}

} // namespace demo
