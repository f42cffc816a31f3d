// corvudslhost: runs the corvudsl driver on the kernel model, attaches it to
// every modem the USB back-end reports (hotplug starts and removes devices),
// and serves each \DosDevices\CORVUDSL### link as a Unix-domain socket.
#include "driver/udsl/udsl.h"
#include "platform/kernel/device_link.h"
#include "platform/kernel/host.h"
#include "platform/kernel/link_server.h"
#include "sim/modem/sim_modem.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: corvudslhost [--sim] [--link-dir DIR] [--group NAME]\n"
                 "  --sim        serve one simulated modem instead of the USB bus\n"
                 "  --link-dir   folder of the device sockets (default $KESTREL_DEVICE_DIR or /run/kestrel)\n"
                 "  --group      group that may open the devices (default kestrel)\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    bool simulated = false;
    std::string dir = devlink::directory(), group = "kestrel";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--sim")
            simulated = true;
        else if (a == "--link-dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--group" && i + 1 < argc)
            group = argv[++i];
        else
            return usage();
    }

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kernel::startup();
    NTSTATUS status;
    PDRIVER_OBJECT driver = kernel::loadDriver(DriverEntry, "corvudsl", &status);
    if (!driver) {
        std::fprintf(stderr, "corvudslhost: the driver did not load (status 0x%08X)\n", unsigned(status));
        kernel::shutdown();
        return 1;
    }
    kernel::LinkServer links(dir, group);
    std::string error;
    if (!links.start(&error)) {
        std::fprintf(stderr, "corvudslhost: %s\n", error.c_str());
        kernel::unloadDriver(driver);
        kernel::shutdown();
        return 1;
    }
    std::unique_ptr<usb::Backend> backend;
    std::shared_ptr<sim::SimModem> modem;
    if (simulated) {
        auto *s = new sim::SimBackend;
        modem = std::make_shared<sim::SimModem>();
        s->plug(modem);
        backend.reset(s);
    } else {
        backend = usb::makeLibusbBackend(sim::kVendorId, sim::kProductId);
    }
    usb::Bus bus(driver);
    if (!bus.start(backend.get(), &error)) {
        std::fprintf(stderr, "corvudslhost: %s\n", error.c_str());
        links.stop();
        kernel::unloadDriver(driver);
        kernel::shutdown();
        return 1;
    }
    if (!simulated && !backend->hotplug())
        std::fprintf(stderr, "corvudslhost: no hotplug on this system: modems plugged later are not seen\n");
    bus.waitIdle();
    links.sync();
    std::fprintf(stderr, "corvudslhost: serving %s\n", dir.c_str());

    int sig = 0;
    sigwait(&signals, &sig);

    links.stop();
    bus.stop();
    kernel::unloadDriver(driver);
    kernel::shutdown();
    return 0;
}
