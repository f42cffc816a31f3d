// corvudslhost-sim: the driver host on one simulated modem, for tests and the
// demo; it takes the same options as corvudslhost. Each modem present at the
// start gets a stand-in upper ATM driver bound to its service interface, and
// the modem sends it AAL5 frames, so the OID codes answer with a link record
// whose counters rise.
#include "driver/host/host.h"
#include "driver/unic/unic.h"
#include "platform/kernel/host.h"
#include "sim/modem/sim_modem.h"
#include "sim/upperatm/upper_atm.h"

#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

namespace {

struct Pairing {
    std::shared_ptr<sim::SimModem> modem;
    std::unique_ptr<sim::UpperAtm> upper;
    std::thread traffic;
    std::atomic<bool> running{true};

    // The data interface on its first (bulk) setting, the stand-in bound and opened.
    void bind(PDEVICE_OBJECT fdo)
    {
        NTSTATUS s;
        if (auto file = kernel::File::open("\\DosDevices\\CORVUDSL1", &s)) {
            ULONG setting = 1, info = 0;
            file->deviceControl(TVEXUNIC_IOCTL_ALT_SETTING, &setting, 4, nullptr, 0, &info);
        }
        upper = std::make_unique<sim::UpperAtm>();
        TVEXUNIC_BindComplete(nullptr, TVEXUDSL_State(fdo), STATUS_SUCCESS, FALSE, nullptr, upper->handle(),
                              reinterpret_cast<const TVEXUNIC_UpperTable *>(upper->upperTable()));
        if (!NT_SUCCESS(upper->start(fdo, reinterpret_cast<const ULONG *>(TVEXUNIC_GetServiceTable(fdo))))) {
            std::fprintf(stderr, "corvudslhost-sim: the stand-in upper driver could not open the modem\n");
            return;
        }
        std::fprintf(stderr, "corvudslhost-sim: a stand-in upper ATM driver is bound to CORVUDSL1\n");
        std::vector<UCHAR> frame = sim::UpperAtm::aal5Cells(upper->vpi(), upper->vci(), std::vector<UCHAR>(200, 0x5A));
        traffic = std::thread([this, frame] {
            while (running) {
                modem->feed(sim::kEpRxBulk, frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    void stop()
    {
        running = false;
        if (traffic.joinable())
            traffic.join();
        if (upper)
            upper->stop();
    }
};

} // namespace

int main(int argc, char **argv)
{
    const char *program = "corvudslhost-sim";
    driverhost::Options options;
    if (!driverhost::parseOptions(argc, argv, program, &options))
        return 2;
    Pairing pairing;
    pairing.modem = std::make_shared<sim::SimModem>();
    options.onServing = [&] {
        if (PDEVICE_OBJECT fdo = kernel::lookupDevice("\\DosDevices\\CORVUDSL1"))
            pairing.bind(fdo);
    };
    options.onStopping = [&] { pairing.stop(); };
    return driverhost::run(program, options, [&] {
        auto backend = std::make_unique<sim::SimBackend>();
        backend->plug(pairing.modem);
        return std::unique_ptr<usb::Backend>(std::move(backend));
    });
}
