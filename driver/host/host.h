#pragma once
// The driver host: runs the corvudsl driver on the kernel model, attaches it
// to every modem a USB back-end reports (hotplug starts and removes devices),
// and serves each \DosDevices\CORVUDSL### link as a Unix-domain socket until
// SIGINT or SIGTERM. The back-end is the caller's: corvudslhost passes libusb,
// the simulated host under sim/modem its simulated modems.
#include "platform/kernel/link_server.h"
#include "platform/usb/usb.h"

#include <functional>
#include <memory>
#include <string>

namespace driverhost {

struct Options {
    std::string linkDir;            // folder of the device sockets
    std::string group = "kestrel";  // group that may open the devices
    kernel::LinkLimits limits;      // connections to all devices together
    // Called once the modems present at the start are served, and before
    // serving stops (a simulated host pairs its peers there).
    std::function<void()> onServing;
    std::function<void()> onStopping;
};

// Reads the options every host program takes. False (after printing the
// usage to stderr) on anything it does not know.
bool parseOptions(int argc, char **argv, const char *program, Options *options);

// Serves until SIGINT or SIGTERM: 0 then, 1 when the driver, the links or the
// back-end could not start (the reason printed to stderr). makeBackend runs
// once the signals are blocked, so every thread it starts inherits the mask.
int run(const char *program, const Options &options,
        const std::function<std::unique_ptr<usb::Backend>()> &makeBackend);

} // namespace driverhost
