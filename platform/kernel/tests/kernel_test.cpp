// The kernel model: pool accounting, IRQL, timers on the test clock, DPCs,
// work items, waits with bounds, IRP completion and cancel, names and links.
#include "platform/kernel/host.h"
#include "tests/support/temp_root.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The tag the pool tests count their blocks under.
constexpr ULONG kTag = KeMakeTag("Ktst");

// Each test gets a fresh kernel model on a ManualClock, so time moves only when a test calls
// advanceClockMs.
class KernelTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override { kernel::startup(std::make_unique<kernel::ManualClock>()); }
    // Queues are drained first, so work a test posted has run before shutdown.
    void TearDown() override
    {
        kernel::drainQueues();
        kernel::shutdown();
    }
};

TEST_F(KernelTest, PoolBlocksAreZeroFilledAndCountedPerTag)
{
    // Two tags are used so that the counts of one can be checked apart from the other.
    auto *a = static_cast<unsigned char *>(ExAllocatePoolWithTag(NonPagedPool, 100, kTag));
    auto *b = ExAllocatePoolWithTag(NonPagedPool, 8, KeMakeTag("Koth"));
    ASSERT_TRUE(a && b);
    // The pool fills each block with zeros through calloc.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a[i], 0);
    EXPECT_EQ(kernel::outstandingBlocks(kTag), 1);
    EXPECT_EQ(kernel::tagText(kTag), "Ktst");
    ExFreePoolWithTag(a, kTag);
    EXPECT_EQ(kernel::outstandingBlocks(kTag), 0);
    // The block left behind shows up under its own tag.
    auto left = kernel::outstandingPool();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(kernel::tagText(left[0].tag), "Koth");
    ExFreePool(b);
    EXPECT_TRUE(kernel::outstandingPool().empty());
    // A zero-byte request fails and is not counted.
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 0, kTag), nullptr);
}

TEST_F(KernelTest, PoolFailureInjectionFailsAfterTheGivenCount)
{
    // One allocation is let through and the next one fails.
    kernel::failPoolAllocations(kTag, 1);
    void *first = ExAllocatePoolWithTag(NonPagedPool, 4, kTag);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 4, kTag), nullptr);
    // -1 turns injection off again before the free.
    kernel::failPoolAllocations(kTag, -1);
    ExFreePoolWithTag(first, kTag);
}

// Filled in by recordDpc and workRoutine, which run on other threads, hence the atomics.
struct DpcRecord {
    std::atomic<int> runs{0};
    std::atomic<int> irql{-1};
};

void recordDpc(PKDPC, PVOID ctx, PVOID, PVOID)
{
    auto *r = static_cast<DpcRecord *>(ctx);
    r->irql = KeGetCurrentIrql();
    ++r->runs;
}

TEST_F(KernelTest, TimersFireOnlyWhenTheTestClockReachesThem)
{
    KTIMER timer;
    KDPC dpc;
    DpcRecord rec;
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, recordDpc, &rec);
    LARGE_INTEGER due;
    // Negative due times are relative, in 100 ns units: 500000 × 100 ns is 50 ms.
    due.QuadPart = -500000; // 50 ms
    // False means the timer was not already set.
    EXPECT_FALSE(KeSetTimer(&timer, due, &dpc));
    // One millisecond short of due, so nothing may run. The next 1 ms reaches the due time, and
    // the DPC must have run at DISPATCH_LEVEL by the time advanceClockMs returns.
    kernel::advanceClockMs(49);
    EXPECT_EQ(rec.runs, 0);
    kernel::advanceClockMs(1);
    EXPECT_EQ(rec.runs, 1);
    EXPECT_EQ(rec.irql, DISPATCH_LEVEL);
    // A cancelled timer never queues its DPC.
    KeSetTimer(&timer, due, &dpc);
    EXPECT_TRUE(KeCancelTimer(&timer));
    kernel::advanceClockMs(100);
    EXPECT_EQ(rec.runs, 1);
    // A timer that is no longer set reports false.
    EXPECT_FALSE(KeCancelTimer(&timer));
}

TEST_F(KernelTest, WaitsEndAtTheirBoundOnTheTestClock)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::atomic<bool> finished{false};
    ULONGLONG started = 0, ended = 0;
    // The wait is bounded at 1 s on the test clock. The main thread moves the clock 100 ms at a
    // time until the waiter finishes, so the bound is reached only through those advances.
    std::thread waiter([&] {
        LARGE_INTEGER t;
        t.QuadPart = -10000000; // 1 s
        started = KeQueryTimeMs();
        result = KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &t);
        ended = KeQueryTimeMs();
        finished = true;
    });
    while (!finished)
        kernel::advanceClockMs(100);
    waiter.join();
    EXPECT_EQ(result, STATUS_TIMEOUT);
    // At least 1000 ms of test time passed; the last 100 ms step may carry it past.
    EXPECT_GE(ended - started, 1000u);

    // A set event ends the wait with success; a synchronization event resets.
    KEVENT sync;
    // The event starts signalled. The first zero-bound wait takes the signal and resets it, so the
    // second wait finds it clear and times out at once.
    KeInitializeEvent(&sync, SynchronizationEvent, TRUE);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    EXPECT_EQ(KeWaitForSingleObject(&sync, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&sync, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
}

TEST_F(KernelTest, SpinLockRaisesToDispatchAndAWaitThereIsRefused)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    // Acquiring the lock raises IRQL to DISPATCH_LEVEL and keeps the old level in old for the
    // release.
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    int before = kernel::violationCount();
    LARGE_INTEGER t;
    // 10000 × 100 ns makes a 1 ms bound.
    t.QuadPart = -10000;
    // A wait at DISPATCH_LEVEL is counted as one violation and answered with STATUS_TIMEOUT
    // instead of blocking.
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
    EXPECT_EQ(kernel::violationCount(), before + 1);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

// A two-driver stack: the lower one pends every request until told to finish.
struct Stack {
    // The upper device's extension holds the lower device it forwards to.
    PDRIVER_OBJECT lowerDriver = nullptr, upperDriver = nullptr;
    PDEVICE_OBJECT lower = nullptr, upper = nullptr;
};

// The request lowerDispatch holds pending; it is cleared when the request is cancelled or when the
// test completes it.
PIRP g_pending = nullptr;
std::vector<std::string> g_order;

// Cancel routines are entered holding the cancel spin lock, so it is released at the IRQL saved in
// the IRP before completing.
void cancelPending(PDEVICE_OBJECT, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    g_pending = nullptr;
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Records the call order, marks the IRP pending and arms cancelPending, so the IRP stays
// outstanding until the test completes or cancels it.
NTSTATUS lowerDispatch(PDEVICE_OBJECT, PIRP irp)
{
    g_order.push_back("lower");
    IoMarkIrpPending(irp);
    g_pending = irp;
    IoSetCancelRoutine(irp, cancelPending);
    return STATUS_PENDING;
}

// Checks that the context given in upperDispatch is the upper device. When PendingReturned is set
// it is passed up with IoMarkIrpPending.
NTSTATUS upperDone(PDEVICE_OBJECT device, PIRP irp, PVOID ctx)
{
    g_order.push_back("upper-done");
    EXPECT_EQ(device, static_cast<PDEVICE_OBJECT>(ctx));
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

// Copies its stack location to the next one and sets upperDone for success, error and cancel
// alike, then forwards to the device stored in its extension.
NTSTATUS upperDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    g_order.push_back("upper");
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, upperDone, device, TRUE, TRUE, TRUE);
    auto *ext = static_cast<PDEVICE_OBJECT *>(device->DeviceExtension);
    return IoCallDriver(*ext, irp);
}

TEST_F(KernelTest, RequestsRunDownTheStackAndCompleteUpwardsOrAreCancelled)
{
    Stack s;
    s.lowerDriver = kernel::createDriverObject("lower");
    s.upperDriver = kernel::createDriverObject("upper");
    s.lowerDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = lowerDispatch;
    s.upperDriver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = upperDispatch;
    std::u16string name = KeUtf8ToUtf16("\\Device\\upper0"), link = KeUtf8ToUtf16("\\DosDevices\\UP1");
    UNICODE_STRING uName, uLink;
    RtlInitUnicodeString(&uName, name.c_str());
    RtlInitUnicodeString(&uLink, link.c_str());
    ASSERT_EQ(IoCreateDevice(s.lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &s.lower),
              STATUS_SUCCESS);
    // The upper device's extension is just big enough for one device pointer, which is filled from
    // the attach result.
    ASSERT_EQ(IoCreateDevice(s.upperDriver, sizeof(PDEVICE_OBJECT), &uName, FILE_DEVICE_UNKNOWN, 0,
                             FALSE, &s.upper),
              STATUS_SUCCESS);
    *static_cast<PDEVICE_OBJECT *>(s.upper->DeviceExtension) =
        IoAttachDeviceToDeviceStack(s.upper, s.lower);
    // Attaching above the lower device's one stack location gives the upper device two.
    EXPECT_EQ(s.upper->StackSize, 2);
    ASSERT_EQ(IoCreateSymbolicLink(&uLink, &uName), STATUS_SUCCESS);
    // A second link with the same name is refused.
    EXPECT_EQ(IoCreateSymbolicLink(&uLink, &uName), STATUS_OBJECT_NAME_COLLISION);
    // Lookup ignores case; the link was made as "\DosDevices\UP1".
    EXPECT_EQ(kernel::lookupDevice("\\dosdevices\\up1"), s.upper);

    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    unsigned char out[4] = {};
    // A buffered control request with 4 output bytes and no input. Completion signals done and
    // fills iosb.
    PIRP irp = IoBuildDeviceIoControlRequest(0x1234, s.upper, nullptr, 0, out, 4, FALSE, &done,
                                             &iosb);
    EXPECT_EQ(IoCallDriver(s.upper, irp), STATUS_PENDING);
    EXPECT_EQ((std::vector<std::string>{"upper", "lower"}), g_order);
    ASSERT_NE(g_pending, nullptr);
    // Completion runs the upper routine and fills the caller's buffer.
    PIRP p = g_pending;
    g_pending = nullptr;
    // The cancel routine is cleared first, so a cancel cannot also complete this IRP.
    IoSetCancelRoutine(p, nullptr);
    // The bytes go into the system buffer, and completion copies them back to out.
    std::memcpy(p->AssociatedIrp.SystemBuffer, "\x01\x02\x03\x04", 4);
    p->IoStatus.Status = STATUS_SUCCESS;
    p->IoStatus.Information = 4;
    IoCompleteRequest(p, IO_NO_INCREMENT);
    // A signalled event reads as 1.
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    EXPECT_EQ(iosb.Information, 4u);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(g_order.back(), "upper-done");

    // Cancel reaches the lower driver's cancel routine.
    KeClearEvent(&done);
    // No buffers this time; the IRP is pended and left for IoCancelIrp.
    irp = IoBuildDeviceIoControlRequest(0x1234, s.upper, nullptr, 0, nullptr, 0, FALSE, &done, &iosb);
    IoCallDriver(s.upper, irp);
    // TRUE means a cancel routine was set; cancelPending completes with STATUS_CANCELLED and
    // clears g_pending.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(iosb.Status, STATUS_CANCELLED);
    EXPECT_EQ(g_pending, nullptr);

    EXPECT_EQ(IoDeleteSymbolicLink(&uLink), STATUS_SUCCESS);
    EXPECT_EQ(kernel::lookupDevice("\\DosDevices\\UP1"), nullptr);
    // Detaches from the lower device before either device is deleted, and deletes the driver
    // objects last.
    IoDetachDevice(s.lower);
    IoDeleteDevice(s.upper);
    IoDeleteDevice(s.lower);
    kernel::deleteDriverObject(s.upperDriver);
    kernel::deleteDriverObject(s.lowerDriver);
}

void workRoutine(PDEVICE_OBJECT, PVOID ctx)
{
    auto *r = static_cast<DpcRecord *>(ctx);
    r->irql = KeGetCurrentIrql();
    ++r->runs;
}

TEST_F(KernelTest, WorkItemsRunAtPassiveLevelOnAWorkerThread)
{
    PDRIVER_OBJECT d = kernel::createDriverObject("w");
    PDEVICE_OBJECT dev;
    ASSERT_EQ(IoCreateDevice(d, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &dev), STATUS_SUCCESS);
    PIO_WORKITEM item = IoAllocateWorkItem(dev);
    DpcRecord rec;
    KIRQL old;
    // Queued at DISPATCH_LEVEL, the routine must still run at PASSIVE_LEVEL on a worker;
    // drainQueues waits for it.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoQueueWorkItem(item, workRoutine, DelayedWorkQueue, &rec);
    KeLowerIrql(old);
    kernel::drainQueues();
    EXPECT_EQ(rec.runs, 1);
    EXPECT_EQ(rec.irql, PASSIVE_LEVEL);
    IoFreeWorkItem(item);
    IoDeleteDevice(dev);
    kernel::deleteDriverObject(d);
}

void threadBody(PVOID ctx) { ++*static_cast<std::atomic<int> *>(ctx); }

TEST_F(KernelTest, SystemThreadObjectIsSignalledWhenTheThreadEnds)
{
    std::atomic<int> ran{0};
    HANDLE h;
    ASSERT_EQ(PsCreateSystemThread(&h, 0, nullptr, nullptr, nullptr, threadBody, &ran),
              STATUS_SUCCESS);
    // The reference keeps the thread object after ZwClose drops the handle. The unbounded wait
    // returns once the thread has ended, and ObDereferenceObject then releases it.
    PVOID thread;
    ASSERT_EQ(ObReferenceObjectByHandle(h, 0, nullptr, KernelMode, &thread, nullptr),
              STATUS_SUCCESS);
    ZwClose(h);
    EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    ObDereferenceObject(thread);
    EXPECT_EQ(ran, 1);
}

TEST_F(KernelTest, RegistryValuesRoundTripAsUtf16AndEnumerate)
{
    std::u16string path = KeUtf8ToUtf16("\\Registry\\Machine\\Software\\KernelTest\\Sub");
    UNICODE_STRING uPath;
    RtlInitUnicodeString(&uPath, path.c_str());
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &uPath, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS_NT, &oa, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
    std::u16string text = KeUtf8ToUtf16("Grüße");
    // The terminator is part of the value: "Grüße" is 5 UTF-16 units, 6 with it, which makes 12
    // bytes.
    text.push_back(0);
    std::u16string nm = KeUtf8ToUtf16("Text");
    UNICODE_STRING uName;
    RtlInitUnicodeString(&uName, nm.c_str());
    ASSERT_EQ(ZwSetValueKey(key, &uName, 0, REG_SZ, text.data(), ULONG(text.size() * 2)),
              STATUS_SUCCESS);
    // Room for the 12-byte header plus the 12 data bytes.
    union {
        KEY_VALUE_PARTIAL_INFORMATION info;
        unsigned char raw[64];
    } buf;
    ULONG got = 0;
    ASSERT_EQ(ZwQueryValueKey(key, &uName, KeyValuePartialInformation, &buf, sizeof(buf), &got),
              STATUS_SUCCESS);
    EXPECT_EQ(buf.info.Type, ULONG(REG_SZ));
    EXPECT_EQ(buf.info.DataLength, text.size() * 2);
    EXPECT_EQ(std::memcmp(buf.info.Data, text.data(), text.size() * 2), 0);
    // Too small a buffer reports the size needed.
    EXPECT_EQ(ZwQueryValueKey(key, &uName, KeyValuePartialInformation, &buf, 14, &got),
              STATUS_BUFFER_OVERFLOW);
    // A 14-byte buffer holds the header but not the data, so the call overflows and got is set to
    // 24.
    EXPECT_EQ(got, 12 + text.size() * 2);
    ZwClose(key);

    // Enumerate the parent's subkeys.
    std::u16string parent = KeUtf8ToUtf16("\\Registry\\Machine\\Software\\KernelTest");
    // oa still points at uPath, so changing uPath changes what the same attributes name.
    RtlInitUnicodeString(&uPath, parent.c_str());
    ASSERT_EQ(ZwOpenKey(&key, KEY_READ_NT, &oa), STATUS_SUCCESS);
    union {
        KEY_BASIC_INFORMATION info;
        unsigned char raw[128];
    } kb;
    // Index 0 is the only subkey, "Sub". NameLength is in bytes with no terminator, so a
    // UNICODE_STRING is built straight from it.
    ASSERT_EQ(ZwEnumerateKey(key, 0, KeyBasicInformation, &kb, sizeof(kb), &got), STATUS_SUCCESS);
    UNICODE_STRING sub{USHORT(kb.info.NameLength), USHORT(kb.info.NameLength), kb.info.Name};
    EXPECT_EQ(KeUnicodeToUtf8(&sub), "Sub");
    // Index 1 is past the end.
    EXPECT_EQ(ZwEnumerateKey(key, 1, KeyBasicInformation, &kb, sizeof(kb), &got),
              STATUS_NO_MORE_ENTRIES);
    ZwClose(key);
}

TEST_F(KernelTest, WaitingForSeveralObjectsAnswersTheFirstSignalledOrTheBound)
{
    KEVENT a, b;
    KTIMER timer;
    KeInitializeEvent(&a, NotificationEvent, FALSE);
    KeInitializeEvent(&b, SynchronizationEvent, FALSE);
    KeInitializeTimer(&timer);
    // A status of STATUS_WAIT_0 + i names objects[i].
    PVOID objects[] = {&timer, &a, &b};
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // Nothing is signalled, so a zero bound times out at once.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_TIMEOUT);
    KeSetEvent(&b, 0, FALSE);
    // b, at index 2, is the only object signalled.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_WAIT_0 + 2);
    // The synchronization event was consumed by that wait.
    EXPECT_EQ(KeReadStateEvent(&b), 0);
    // WaitAll needs all three, but the timer and a are still clear and b was consumed.
    EXPECT_EQ(KeWaitForMultipleObjects(3, objects, WaitAll, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_TIMEOUT);

    // A timer due on the test clock wakes a waiter that blocks without a bound.
    LARGE_INTEGER due;
    // The timer is set 100 ms ahead with no DPC, so the timer itself becomes signalled.
    due.QuadPart = -1000000; // 100 ms
    KeSetTimer(&timer, due, nullptr);
    std::atomic<NTSTATUS> result{STATUS_PENDING};
    std::thread waiter([&] {
        result = KeWaitForMultipleObjects(3, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
    });
    // 99 ms is short of due. The main thread then steps 1 ms at a time until the waiter returns.
    kernel::advanceClockMs(99);
    EXPECT_EQ(result, STATUS_PENDING);
    while (result == STATUS_PENDING)
        kernel::advanceClockMs(1);
    waiter.join();
    // The timer, at index 0, ended the wait.
    EXPECT_EQ(result, STATUS_WAIT_0);
    // A count of zero is refused.
    EXPECT_EQ(KeWaitForMultipleObjects(0, objects, WaitAny, Executive, KernelMode, FALSE, &zero, nullptr),
              STATUS_INVALID_PARAMETER);
}

class KernelFileTest : public KernelTest
{
protected:
    // Under the temp root, builds a folder "c" holding a 5000-byte file, a link leading out to
    // "outside/secret", a relative link that stays inside and a FIFO, then maps the folder as
    // drive C.
    void SetUp() override
    {
        KernelTest::SetUp();
        m_drive = m_root.filePath("c").toStdString();
        m_outside = m_root.filePath("outside").toStdString();
        ::mkdir(m_drive.c_str(), 0700);
        ::mkdir((m_drive + "/fw").c_str(), 0700);
        ::mkdir(m_outside.c_str(), 0700);
        write(m_drive + "/fw/phase1.bin", std::string(5000, 'a'));
        write(m_outside + "/secret", "secret");
        ::symlink((m_outside + "/secret").c_str(), (m_drive + "/fw/out").c_str());
        ::symlink("phase1.bin", (m_drive + "/fw/in").c_str());
        ::mkfifo((m_drive + "/fw/fifo").c_str(), 0600);
        kernel::mapDriveC(m_drive);
    }
    void TearDown() override
    {
        // Unmaps drive C before the base teardown shuts the model down.
        kernel::mapDriveC({});
        KernelTest::TearDown();
    }
    static void write(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Opens an existing file for reading (FILE_OPEN) and refuses directories; returns the status
    // ZwCreateFile gives.
    static NTSTATUS open(const std::string &name, HANDLE *h)
    {
        std::u16string wide = KeUtf8ToUtf16(name);
        UNICODE_STRING u;
        RtlInitUnicodeString(&u, wide.c_str());
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        IO_STATUS_BLOCK iosb;
        return ZwCreateFile(h, GENERIC_READ_NT | SYNCHRONIZE_NT, &oa, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL,
                            FILE_SHARE_READ, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE,
                            nullptr, 0);
    }
    std::string m_drive, m_outside;
};

// A link is followed only when its target stays in the folder. ".." and empty components are
// refused as invalid names. A directory, a FIFO, another drive letter and a \Device path each get
// their own status.
TEST_F(KernelFileTest, FilesOpenOnlyBeneathTheFolderMappedToDriveC)
{
    struct Case {
        const char *name;
        NTSTATUS status;
    } cases[] = {
        {"\\DosDevices\\C:\\fw\\phase1.bin", STATUS_SUCCESS},
        {"\\dosdevices\\c:\\fw\\in", STATUS_SUCCESS}, // a link that stays inside
        {"\\DosDevices\\C:\\fw\\out", STATUS_ACCESS_DENIED},
        {"\\DosDevices\\C:\\fw\\..\\..\\outside\\secret", STATUS_OBJECT_NAME_INVALID},
        {"\\DosDevices\\C:\\fw\\\\phase1.bin", STATUS_OBJECT_NAME_INVALID},
        {"\\DosDevices\\C:\\fw", STATUS_FILE_IS_A_DIRECTORY},
        {"\\DosDevices\\C:\\fw\\fifo", STATUS_ACCESS_DENIED},
        {"\\DosDevices\\C:\\fw\\missing", STATUS_OBJECT_NAME_NOT_FOUND},
        {"\\DosDevices\\D:\\fw\\phase1.bin", STATUS_OBJECT_PATH_NOT_FOUND},
        {"\\Device\\corvudsl0", STATUS_OBJECT_PATH_NOT_FOUND},
    };
    // Each successful open is closed, so no handle outlives its case.
    for (const Case &c : cases) {
        HANDLE h = nullptr;
        EXPECT_EQ(open(c.name, &h), c.status) << c.name;
        if (NT_SUCCESS(c.status)) {
            EXPECT_EQ(ZwClose(h), STATUS_SUCCESS) << c.name;
        }
    }
    // Once drive C is unmapped, C: paths are not found at all.
    kernel::mapDriveC({});
    HANDLE h = nullptr;
    EXPECT_EQ(open("\\DosDevices\\C:\\fw\\phase1.bin", &h), STATUS_OBJECT_PATH_NOT_FOUND);
}

TEST_F(KernelFileTest, ReadsGoOnFromTheFilePositionAndEndWithEndOfFile)
{
    HANDLE h = nullptr;
    ASSERT_EQ(open("\\DosDevices\\C:\\fw\\phase1.bin", &h), STATUS_SUCCESS);
    std::vector<char> buf(4096);
    IO_STATUS_BLOCK iosb;
    // The 5000 bytes are read in 4096-byte pieces: 4096, then the remaining 904, then
    // STATUS_END_OF_FILE with nothing read. Each read starts where the last one ended.
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf.data(), 4096, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 4096u);
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf.data(), 4096, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 904u);
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf.data(), 4096, nullptr, nullptr),
              STATUS_END_OF_FILE);
    EXPECT_EQ(iosb.Information, 0u);
    EXPECT_EQ(ZwClose(h), STATUS_SUCCESS);
    // After the close the handle is unknown, so both a read and a second close answer
    // STATUS_INVALID_PARAMETER.
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf.data(), 4096, nullptr, nullptr),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZwClose(h), STATUS_INVALID_PARAMETER);
}

} // namespace
