// The libusb back-end on a machine without the modem: it starts, reports no
// modem, registers for hotplug where the library offers it, and a bus on it
// starts and stops with nothing left behind.
#include "platform/kernel/host.h"
#include "platform/usb/usb.h"
#include "tests/support/temp_root.h"

#include <libusb.h>

namespace {

class Recorder : public usb::Backend::Listener
{
public:
    void deviceArrived(std::shared_ptr<usb::Device>) override { ++arrived; }
    void deviceLeft(usb::Device *) override { ++left; }
    int arrived = 0;
    int left = 0;
};

TEST(LibusbBackend, FindsNoModemAndRegistersForHotplug)
{
    // The modem's ids; no such device is on this machine.
    auto backend = usb::makeLibusbBackend(0x06B9, 0x4061);
    Recorder r;
    std::string error;
    bool started = backend->start(&r, &error);
    if (!started) {
        // Without any USB access the back-end says why instead of pretending.
        EXPECT_FALSE(error.empty());
        GTEST_SKIP() << "libusb cannot run here: " << error;
    }
    EXPECT_EQ(r.arrived, 0);
    EXPECT_EQ(backend->hotplug(), libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0);
    backend->stop();
    EXPECT_EQ(r.left, 0);
    // Stop is idempotent and a second start works.
    backend->stop();
    EXPECT_TRUE(backend->start(&r, &error));
    backend->stop();
}

TEST(LibusbBackend, ABusOnItStartsAndStopsCleanly)
{
    kestrel_test::TempRoot root;
    kernel::startup();
    PDRIVER_OBJECT driver = kernel::createDriverObject("none");
    {
        usb::Bus bus(driver);
        auto backend = usb::makeLibusbBackend(0x06B9, 0x4061);
        std::string error;
        if (bus.start(backend.get(), &error)) {
            bus.waitIdle();
            EXPECT_TRUE(bus.pdos().empty());
        }
        bus.stop();
    }
    kernel::deleteDriverObject(driver);
    EXPECT_TRUE(kernel::outstandingPool().empty());
    kernel::shutdown();
}

} // namespace
