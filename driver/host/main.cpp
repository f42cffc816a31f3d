// corvudslhost: the driver host on the modems libusb reports.
#include "driver/host/host.h"
#include "driver/udsl/udsl.h"

int main(int argc, char **argv)
{
    const char *program = "corvudslhost";
    driverhost::Options options;
    if (!driverhost::parseOptions(argc, argv, program, &options))
        return 2;
    return driverhost::run(program, options,
                           [] { return usb::makeLibusbBackend(TVEXUDSL_VendorId, TVEXUDSL_ProductId); });
}
