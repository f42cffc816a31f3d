#include "driver/host/host.h"
#include "driver/udsl/udsl.h"
#include "platform/kernel/device_link.h"
#include "platform/kernel/host.h"
#include "platform/kernel/link_server.h"

#include <csignal>
#include <cstdio>

namespace driverhost {

bool parseOptions(int argc, char **argv, const char *program, Options *options)
{
    options->linkDir = devlink::directory();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--link-dir" && i + 1 < argc) {
            options->linkDir = argv[++i];
        } else if (a == "--group" && i + 1 < argc) {
            options->group = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--link-dir DIR] [--group NAME]\n"
                         "  --link-dir   folder of the device sockets (default $KESTREL_DEVICE_DIR or /run/kestrel)\n"
                         "  --group      group that may open the devices (default kestrel)\n",
                         program);
            return false;
        }
    }
    return true;
}

int run(const char *program, const Options &options,
        const std::function<std::unique_ptr<usb::Backend>()> &makeBackend)
{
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
        std::fprintf(stderr, "%s: the driver did not load (status 0x%08X)\n", program, unsigned(status));
        kernel::shutdown();
        return 1;
    }
    kernel::LinkServer links(options.linkDir, options.group);
    std::string error;
    if (!links.start(&error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        kernel::unloadDriver(driver);
        kernel::shutdown();
        return 1;
    }
    std::unique_ptr<usb::Backend> backend = makeBackend();
    usb::Bus bus(driver);
    if (!bus.start(backend.get(), &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        links.stop();
        kernel::unloadDriver(driver);
        kernel::shutdown();
        return 1;
    }
    if (!backend->hotplug())
        std::fprintf(stderr, "%s: no hotplug on this system: modems plugged later are not seen\n", program);
    bus.waitIdle();
    links.sync();
    std::fprintf(stderr, "%s: serving %s\n", program, options.linkDir.c_str());

    int sig = 0;
    sigwait(&signals, &sig);

    links.stop();
    bus.stop();
    kernel::unloadDriver(driver);
    kernel::shutdown();
    return 0;
}

} // namespace driverhost
