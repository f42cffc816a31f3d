/*
 * Parses the host's command line into Options and runs the corvudsl driver host until a signal.
 * run builds everything in one order: kernel model, driver, link server, then the USB back-end and
 * bus. Any failure along the way undoes what already started, in reverse, and returns 1. Once the
 * modems present at the start are served, it blocks in sigwait, then tears down in the same
 * reverse order and returns 0.
 */
#include "driver/host/host.h"
#include "driver/udsl/udsl.h"
#include "platform/kernel/device_link.h"
#include "platform/kernel/host.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>

namespace driverhost {

namespace {

// A whole decimal number from 1 to max.
bool positive(const char *text, long max, long *value)
{
    // errno is cleared first so that an out-of-range value, which strtol clamps, still fails. An
    // empty text (end == text) fails, and so does trailing text (*end); for example "12x" and "0"
    // are refused, while "86400" passes with max 86400.
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 1 || v > max)
        return false;
    *value = v;
    return true;
}

} // namespace

bool parseOptions(int argc, char **argv, const char *program, Options *options)
{
    options->linkDir = devlink::directory();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        long n = 0;
        // Every option takes a value, so an option in last position is refused. A value that fails
        // positive also falls through to the usage: "--idle-timeout 0" prints it and returns
        // false.
        bool ok = i + 1 < argc;
        if (ok && a == "--link-dir")
            options->linkDir = argv[++i];
        else if (ok && a == "--group")
            options->group = argv[++i];
        else if (ok && a == "--max-connections" && positive(argv[i + 1], 100000, &n))
            options->limits.maxConnections = size_t(n), ++i;
        else if (ok && a == "--idle-timeout" && positive(argv[i + 1], 86400, &n))
            options->limits.idleTimeoutSeconds = int(n), ++i;
        else
            ok = false;
        if (!ok) {
            // The printed defaults come from a default-built LinkLimits, so the usage shows the
            // same numbers run would use.
            const kernel::LinkLimits defaults;
            std::fprintf(stderr,
                         "usage: %s [--link-dir DIR] [--group NAME] [--max-connections N] [--idle-timeout S]\n"
                         "  --link-dir          folder of the device sockets (default $KESTREL_DEVICE_DIR or /run/kestrel)\n"
                         "  --group             group that may open the devices (default kestrel)\n"
                         "  --max-connections   open connections served at once, to all devices (default %zu)\n"
                         "  --idle-timeout      seconds after which a silent connection is closed (default %d)\n",
                         program, defaults.maxConnections, defaults.idleTimeoutSeconds);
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
    kernel::LinkLimits limits = options.limits;
    // The log lambda copies the program pointer, which run's caller passes in and which is used
    // for every line the link server logs.
    limits.log = [program](const std::string &text) { std::fprintf(stderr, "%s: %s\n", program, text.c_str()); };
    kernel::LinkServer links(options.linkDir, options.group, limits);
    std::string error;
    if (!links.start(&error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        kernel::unloadDriver(driver);
        kernel::shutdown();
        return 1;
    }
    std::unique_ptr<usb::Backend> backend = makeBackend();
    usb::Bus bus(driver);
    // Each failure path undoes only what has started so far: a bus that fails stops the links,
    // then unloads the driver, then shuts the kernel model down.
    if (!bus.start(backend.get(), &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        links.stop();
        kernel::unloadDriver(driver);
        kernel::shutdown();
        return 1;
    }
    if (!backend->hotplug())
        std::fprintf(stderr, "%s: no hotplug on this system: modems plugged later are not seen\n", program);
    // The bus goes idle first, then the links sync, so the devices of modems present at the start
    // have their links before onServing runs and "serving" is printed.
    bus.waitIdle();
    links.sync();
    if (options.onServing)
        options.onServing();
    std::fprintf(stderr, "%s: serving %s\n", program, options.linkDir.c_str());

    int sig = 0;
    sigwait(&signals, &sig);

    if (options.onStopping)
        options.onStopping();
    // Teardown reverses the start order: links, bus, driver, kernel model.
    links.stop();
    bus.stop();
    kernel::unloadDriver(driver);
    kernel::shutdown();
    return 0;
}

} // namespace driverhost
