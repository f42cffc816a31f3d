// The ATM cell paths in process CPU time: a delivered block to the upper
// driver's indication (aligned, and with a slip every 100 blocks), the whole
// receive path through the bulk stream on a simulated modem, and sends of 64
// cells and of one cell to their send-complete.
#include "driver/unic/unic.h"
#include "driver/usbcore/corvwh.h"
#include "platform/kernel/host.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "sim/modem/sim_modem.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

// Builds n 53-byte cells back to back. Each body is filled with the cell index (wrapping at 256)
// and given fixed header bytes and a HEC, so the receive side sees valid cells.
std::vector<UCHAR> cells(int n)
{
    UCHAR table[256];
    TVEXUNIC_BuildHecTable(table);
    std::vector<UCHAR> out;
    for (int i = 0; i < n; ++i) {
        std::vector<UCHAR> c(53, UCHAR(i));
        c[1] = 0x08;
        c[3] = UCHAR(i << 4);
        // The fifth byte is the HEC computed over the header bytes before it.
        c[4] = TVEXUNIC_Hec(table, c.data());
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// The upper driver: each returned buffer is posted again at once.
struct Reposter {
    PDEVICE_OBJECT fdo;
    // Atomic because the benchmark loop reads the counts while the callbacks add to them.
    std::atomic<long long> cells{0};
    std::atomic<long long> sent{0};
    // Counts whole cells, filled / 53, then reposts the same ref at full size, 3392 = 64 × 53
    // bytes. The driver therefore never runs out of receive buffers.
    static void receive(PVOID upper, PVOID ref, ULONG filled, NTSTATUS)
    {
        auto *r = static_cast<Reposter *>(upper);
        r->cells += filled / 53;
        TVEXUNIC_PostReceiveBuffer(r->fdo, ref, 3392);
    }
    static void sendComplete(PVOID upper, PVOID, ULONG bytes, NTSTATUS)
    {
        static_cast<Reposter *>(upper)->sent += bytes / 53;
    }
};

// The callbacks go in as kernel handles, send-complete before receive, between the table's tag and
// size and its end marker.
TVEXUNIC_UpperTable tableFor()
{
    return {TVEXUNIC_UPPER_TAG,
            TVEXUNIC_UPPER_SIZE,
            KeHandleInsert(reinterpret_cast<PVOID>(&Reposter::sendComplete)),
            KeHandleInsert(reinterpret_cast<PVOID>(&Reposter::receive)),
            0,
            0,
            0,
            TVEXUNIC_UPPER_END};
}

void DeliveryToIndication(benchmark::State &state)
{
    // Argument 1 turns on the slipped blocks, argument 0 keeps every block aligned.
    const bool slips = state.range(0) != 0;
    kernel::startup();
    // No modem is present: the device object, its extension and the modem state are plain locals
    // linked by pointers, just enough for the cell code.
    DEVICE_OBJECT fdo{};
    TVEXUSB_DeviceExtension ext{};
    TVEXUDSL_DeviceState st{};
    ext.ModemState = &st;
    fdo.DeviceExtension = &ext;
    KeInitializeSpinLock(&st.StatsLock);
    st.Unic = TVEXUNIC_Create(&fdo);
    Reposter upper;
    upper.fdo = &fdo;
    TVEXUNIC_UpperTable table = tableFor();
    TVEXUNIC_BindComplete(nullptr, &st, STATUS_SUCCESS, FALSE, nullptr, &upper, &table);
    // Receive is marked running by hand since no start path is run.
    st.Unic->RxRunning = 1;
    std::vector<std::vector<UCHAR>> areas(256, std::vector<UCHAR>(3392));
    std::vector<PUCHAR> refs;
    for (auto &a : areas)
        refs.push_back(a.data());
    // Each ref is the address of an element of refs, which is already full, so these addresses do
    // not move while the driver holds them.
    for (PUCHAR &r : refs)
        TVEXUNIC_PostReceiveBuffer(&fdo, &r, 3392);
    // 64 cells, 3392 bytes, exactly one receive buffer.
    std::vector<UCHAR> block = cells(64);
    // Dropping the first 5 bytes leaves 3387 bytes, so the cell boundaries fall off by 5 and the
    // receiver has to resync.
    std::vector<UCHAR> slipped(block.begin() + 5, block.end());
    long blocks = 0;
    for (auto _ : state) {
        // With slips on, blocks 99, 199, 299 and so on are the slipped one: one in every 100.
        std::vector<UCHAR> &b = slips && blocks % 100 == 99 ? slipped : block;
        KIRQL old;
        // Delivery runs at DISPATCH_LEVEL.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        TVEXUNIC_DeliverCells(&fdo, b.data(), ULONG(b.size()), st.Unic);
        KeLowerIrql(old);
        // Queued work is run every 128 blocks, so buffers come back and get reposted before all
        // 256 are used.
        if (++blocks % 128 == 0)
            kernel::drainQueues();
    }
    // A last drain so every indication is counted before the items are reported.
    kernel::drainQueues();
    state.SetItemsProcessed(upper.cells);
    // The resync and dropped-block counts show what the slipped blocks cost.
    state.counters["resyncs"] = st.Stats.RxResyncs;
    state.counters["dropped"] = st.Unic->BlocksDropped;
    TVEXUNIC_Destroy(st.Unic);
    kernel::shutdown();
}
BENCHMARK(DeliveryToIndication)->Arg(0)->Arg(1)->ArgName("slips")->MeasureProcessCPUTime();

// A simulated modem hosted for the whole-path and send benchmarks.
struct Hosted {
    std::string root;
    sim::SimBackend backend;
    PDRIVER_OBJECT driver = nullptr;
    std::unique_ptr<usb::Bus> bus;
    std::shared_ptr<sim::SimModem> modem;
    PDEVICE_OBJECT fdo = nullptr;
    Reposter upper;
    TVEXUNIC_UpperTable table{};

    bool up()
    {
        // Each run has its own temporary root, given to the code through KESTREL_ROOT and removed
        // by the destructor.
        char templ[] = "/tmp/kestrel-cellpath-bench-XXXXXX";
        root = mkdtemp(templ);
        setenv("KESTREL_ROOT", root.c_str(), 1);
        TVEXWH_SetSystemVersion(3);
        kernel::startup();
        driver = kernel::loadDriver(DriverEntry, "corvudsl");
        bus = std::make_unique<usb::Bus>(driver);
        if (!driver || !bus->start(&backend, nullptr))
            return false;
        modem = std::make_shared<sim::SimModem>();
        backend.plug(modem);
        // Waits for the bus to finish handling the plugged modem before looking up its device.
        bus->waitIdle();
        fdo = kernel::lookupDevice("\\DosDevices\\CORVUDSL1");
        if (!fdo)
            return false;
        upper.fdo = fdo;
        table = tableFor();
        TVEXUNIC_BindComplete(nullptr, TVEXUDSL_State(fdo), STATUS_SUCCESS, FALSE, nullptr, &upper, &table);
        // The setting is marked as given before data setting 1 is selected.
        TVEXUDSL_State(fdo)->SettingGiven = TRUE;
        TVEXUDSL_SelectDataSetting(fdo, 1);
        // up() succeeds only if the device opens for the upper driver.
        return NT_SUCCESS(TVEXUNIC_OpenDevice(fdo, 0, nullptr, nullptr));
    }
    // Tears down in reverse: closes the device, stops and frees the bus, unloads the driver, then
    // shuts the kernel down before the registry store and the folder go.
    ~Hosted()
    {
        if (fdo)
            TVEXUNIC_CloseDevice(fdo, 0, nullptr, nullptr);
        if (bus)
            bus->stop();
        bus.reset();
        if (driver)
            kernel::unloadDriver(driver);
        kernel::shutdown();
        RegCloseStoreForTesting();
        std::filesystem::remove_all(root);
    }
};

void WholePathThroughBulkStream(benchmark::State &state)
{
    Hosted h;
    if (!h.up()) {
        state.SkipWithError("the simulated modem did not start");
        return;
    }
    // The bulk-stream settings are changed between StopRx and StartRx, so receive restarts with
    // them.
    TVEXUNIC_StopRx(h.fdo);
    TVEXUDSL_State(h.fdo)->Settings.EnableRxBulkStream = 1;
    TVEXUDSL_State(h.fdo)->Settings.nRxBulkStreamObjects = 8;
    TVEXUNIC_StartRx(h.fdo);
    std::vector<std::vector<UCHAR>> areas(64, std::vector<UCHAR>(3392));
    std::vector<PUCHAR> refs;
    for (auto &a : areas)
        refs.push_back(a.data());
    for (PUCHAR &r : refs)
        TVEXUNIC_PostReceiveBuffer(h.fdo, &r, 3392);
    std::vector<UCHAR> block = cells(64);
    for (auto _ : state) {
        // feed() can refuse while the endpoint is busy; the loop retries, yielding the thread,
        // until the block is taken.
        while (!h.modem->feed(sim::kEpRxBulk, block))
            std::this_thread::yield();
    }
    kernel::drainQueues();
    state.SetItemsProcessed(h.upper.cells);
}
// The number of iterations is fixed so each run sends the same amount through the simulated modem.
BENCHMARK(WholePathThroughBulkStream)->Iterations(20000)->MeasureProcessCPUTime()->UseRealTime();

void SendsToSendComplete(benchmark::State &state)
{
    Hosted h;
    if (!h.up()) {
        state.SkipWithError("the simulated modem did not start");
        return;
    }
    // Cells per send: 64 or 1 in the registered runs.
    const int n = int(state.range(0));
    std::vector<UCHAR> data = cells(n);
    long long issued = 0;
    for (auto _ : state) {
        TVEXUNIC_Send(h.fdo, data.data(), ULONG(data.size()), 0);
        issued += n;
        // Keeps at most 64 × 32 = 2048 cells sent but not yet completed before the next send.
        while (h.upper.sent + 64 * 32 < issued)
            std::this_thread::yield();
    }
    // Counts no item until every send has been reported complete.
    while (h.upper.sent < issued)
        std::this_thread::yield();
    state.SetItemsProcessed(issued);
}
// The simulated modem keeps all it was sent: the runs are bounded.
BENCHMARK(SendsToSendComplete)->Arg(64)->Iterations(20000)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(SendsToSendComplete)->Arg(1)->Iterations(200000)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
