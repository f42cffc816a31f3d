#pragma once
// The host side of the kernel model: what the I/O manager, the Plug and Play
// manager and the clock do for a driver, offered to the driver host program
// and to tests that host a driver in-process.
#include "platform/kernel/kernel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kernel {

// The clock behind timers, waits and delays.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual LONGLONG now() const = 0; // 100-ns units since start
    // True when time only moves by advance(): waits then sleep until woken.
    virtual bool manual() const = 0;
};

// Brings the model up with a clock (null: the machine's monotonic clock).
// Starts the DPC, worker and Plug and Play threads. One system per process;
// shutdown() stops the threads and forgets every name and link.
void startup(std::unique_ptr<Clock> clock = nullptr);
void shutdown();
bool running();

// A clock that moves only when told: tests drive timers with it.
class ManualClock : public Clock
{
public:
    LONGLONG now() const override;
    bool manual() const override { return true; }
};
// Moves the manual clock on (100-ns units), fires the timers that fall due,
// and returns when their DPCs have run, and the work items too unless told
// not to (a work item may itself wait on the clock).
void advanceClock(LONGLONG delta, bool waitForWorkers = true);
inline void advanceClockMs(LONGLONG ms, bool waitForWorkers = true) { advanceClock(ms * 10000, waitForWorkers); }
// Waits until the DPC and worker queues are empty (nothing queued, nothing running).
void drainQueues();

// Pool accounting per tag.
struct PoolTagCount {
    ULONG tag;
    LONGLONG blocks;
    LONGLONG bytes;
};
std::vector<PoolTagCount> outstandingPool(); // tags with blocks still allocated
LONGLONG outstandingBlocks(ULONG tag);
std::string tagText(ULONG tag);
// Lets afterCount more allocations with this tag succeed and fails every
// one after them (0: the next one fails); -1 ends the failures.
void failPoolAllocations(ULONG tag, int afterCount);
// Number of checks of the model that failed (KE_CHECK, waits above APC_LEVEL...).
int violationCount();

// Registry root that \Registry\Machine maps to (HKEY_LOCAL_MACHINE by default).
// Each PDO names its driver key below it.

// ---------------------------------------------------------------- drivers
// Creates the driver object and runs its entry; null result and the status on failure.
PDRIVER_OBJECT loadDriver(PDRIVER_INITIALIZE entry, const std::string &name,
                          NTSTATUS *status = nullptr);
// Calls the driver's unload routine and frees the driver object.
void unloadDriver(PDRIVER_OBJECT driver);

// A driver of the model's own (bus drivers): a driver object without an entry.
PDRIVER_OBJECT createDriverObject(const std::string &name);
void deleteDriverObject(PDRIVER_OBJECT driver);

// The driver key path (below HKEY_LOCAL_MACHINE) of a PDO; set by its bus.
void setDriverKeyPath(PDEVICE_OBJECT pdo, const std::string &path);
std::string driverKeyPath(PDEVICE_OBJECT pdo);

// ---------------------------------------------------------------- Plug and Play
// Each runs on the Plug and Play thread at PASSIVE_LEVEL and returns its status.
// addDevice: AddDevice of the function driver, then start.
NTSTATUS pnpAddAndStart(PDRIVER_OBJECT functionDriver, PDEVICE_OBJECT pdo);
NTSTATUS pnpStop(PDEVICE_OBJECT pdo);  // query-stop then stop
NTSTATUS pnpStart(PDEVICE_OBJECT pdo); // start again after a stop
// Orderly removal: query-remove then remove.
NTSTATUS pnpRemove(PDEVICE_OBJECT pdo);
// Surprise removal then remove, as when the device is pulled.
NTSTATUS pnpSurpriseRemove(PDEVICE_OBJECT pdo);
// A system power request (set power) to the stack of pdo.
NTSTATUS pnpSetSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state);
// Any other Plug and Play or power request to the stack of pdo, filled by fill.
NTSTATUS pnpSendRequest(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor,
                        const std::function<void(PIO_STACK_LOCATION)> &fill = {});
// Runs work on the Plug and Play thread and waits for it.
NTSTATUS runOnPnpThread(const std::function<NTSTATUS()> &work);

// ---------------------------------------------------------------- files
// The folder that "\DosDevices\C:" stands for in ZwCreateFile (empty: none).
// Names below it resolve only inside it.
void mapDriveC(const std::string &folder);

// ---------------------------------------------------------------- names
std::vector<std::string> symbolicLinks(); // "\DosDevices\..." names
// Resolves a link (or a device name) to its device object; null if none.
PDEVICE_OBJECT lookupDevice(const std::string &name);

// ---------------------------------------------------------------- files
// An open file on a device: create, device control, read, write, close.
class File
{
public:
    ~File(); // cleanup and close
    // name: "\DosDevices\X" or "\Device\x", optionally followed by a file name
    // that starts with a backslash ("\DosDevices\X\1\1\2\0").
    static std::unique_ptr<File> open(const std::string &name, NTSTATUS *status);
    NTSTATUS deviceControl(ULONG code, const void *in, ULONG inLength, void *out, ULONG outLength,
                           ULONG *information);
    NTSTATUS read(void *buffer, ULONG length, ULONG *information);
    NTSTATUS write(const void *buffer, ULONG length, ULONG *information);
    PFILE_OBJECT fileObject() const { return m_file; }

private:
    File() = default;
    NTSTATUS send(PIRP irp);
    PFILE_OBJECT m_file = nullptr;
    PDEVICE_OBJECT m_top = nullptr;
    void *m_nameStore = nullptr;
    ULONG_PTR m_lastInformation = 0;
};

} // namespace kernel
