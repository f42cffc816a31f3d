// corvudslhost-sim: the driver host on one simulated modem, for tests and the
// demo; it takes the same options as corvudslhost.
#include "driver/host/host.h"
#include "sim/modem/sim_modem.h"

int main(int argc, char **argv)
{
    const char *program = "corvudslhost-sim";
    driverhost::Options options;
    if (!driverhost::parseOptions(argc, argv, program, &options))
        return 2;
    return driverhost::run(program, options, [] {
        auto backend = std::make_unique<sim::SimBackend>();
        backend->plug(std::make_shared<sim::SimModem>());
        return std::unique_ptr<usb::Backend>(std::move(backend));
    });
}
