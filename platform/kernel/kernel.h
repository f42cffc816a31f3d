#pragma once
// A user-mode model of the NT kernel that drivers are written against:
// status codes, IRQL per thread, spin locks, events, timers and DPCs on a
// clock that tests can drive, work items and system threads, zero-filled pool
// counted per tag, driver and device objects, IRPs with stack locations and
// completion routines, pending and cancel, device names and symbolic links,
// and registry access over platform/registry.
//
// The calls keep their NT names and argument order. What the host side of the
// model offers (loading a driver, Plug and Play, opening devices, the clock)
// is in platform/kernel/host.h.
#include "platform/com/com.h"           // GUID
#include "platform/registry/registry.h" // value types (REG_DWORD...)
#include "platform/win32/windef.h"

#include <cstdint>
#include <string>

// ---------------------------------------------------------------- basic types
using NTSTATUS = std::int32_t;
using UCHAR = std::uint8_t;
using PUCHAR = UCHAR *;
using USHORT = std::uint16_t;
using CHAR = char;
using CCHAR = char;
using SHORT = std::int16_t;
using BOOLEAN = std::uint8_t;
using KIRQL = UCHAR;
using PKIRQL = KIRQL *;
using WCHAR = char16_t;
using PWCHAR = WCHAR *;
using PWSTR = WCHAR *;
using PCWSTR = const WCHAR *;
using PVOID = void *;
using HANDLE = void *;
using PHANDLE = HANDLE *;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using PULONG = ULONG *;
using ACCESS_MASK = ULONG;

union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER *;

constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }

// ---------------------------------------------------------------- status codes
constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
constexpr NTSTATUS STATUS_WAIT_0 = 0x00000000;
constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
constexpr NTSTATUS STATUS_PENDING = 0x00000103;
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = (NTSTATUS)0xC0000016;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = (NTSTATUS)0xC0000001;
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = (NTSTATUS)0xC0000002;
constexpr NTSTATUS STATUS_INVALID_PARAMETER = (NTSTATUS)0xC000000D;
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = (NTSTATUS)0xC000000E;
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = (NTSTATUS)0xC0000010;
constexpr NTSTATUS STATUS_NO_MEMORY = (NTSTATUS)0xC0000017;
constexpr NTSTATUS STATUS_NONCONTINUABLE_EXCEPTION = (NTSTATUS)0xC0000025;
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = (NTSTATUS)0xC0000023;
constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = (NTSTATUS)0xC0000024;
constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = (NTSTATUS)0xC0000033;
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = (NTSTATUS)0xC0000034;
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = (NTSTATUS)0xC0000035;
constexpr NTSTATUS STATUS_DATA_ERROR = (NTSTATUS)0xC000003E;
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = (NTSTATUS)0xC000009A;
constexpr NTSTATUS STATUS_DEVICE_NOT_READY = (NTSTATUS)0xC00000A3;
constexpr NTSTATUS STATUS_IO_TIMEOUT = (NTSTATUS)0xC00000B5;
constexpr NTSTATUS STATUS_NOT_SUPPORTED = (NTSTATUS)0xC00000BB;
constexpr NTSTATUS STATUS_DEVICE_BUSY = (NTSTATUS)0x80000011;
constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = (NTSTATUS)0x8000001A;
constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = (NTSTATUS)0x80000005;
constexpr NTSTATUS STATUS_CANCELLED = (NTSTATUS)0xC0000120;
constexpr NTSTATUS STATUS_DELETE_PENDING = (NTSTATUS)0xC0000056;
constexpr NTSTATUS STATUS_DEVICE_CONFIGURATION_ERROR = (NTSTATUS)0xC0000182;
constexpr NTSTATUS STATUS_DEVICE_REMOVED = (NTSTATUS)0xC00002B6;
constexpr NTSTATUS STATUS_ACCESS_DENIED = (NTSTATUS)0xC0000022;
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = (NTSTATUS)0xC000009D;
constexpr NTSTATUS STATUS_END_OF_FILE = (NTSTATUS)0xC0000011;
constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = (NTSTATUS)0xC000003A;
constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = (NTSTATUS)0xC00000BA;
constexpr NTSTATUS STATUS_NOT_FOUND = (NTSTATUS)0xC0000225;
constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = (NTSTATUS)0xC000009C;
constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = (NTSTATUS)0xC0000184;
constexpr NTSTATUS STATUS_NAME_TOO_LONG = (NTSTATUS)0xC0000106;

// ---------------------------------------------------------------- IRQL
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);

// Internal checks of the model are warnings, not stops: they print and go on.
void KeReportViolation(const char *what, const char *file, int line);
#define KE_CHECK(cond)                                                                             \
    do {                                                                                           \
        if (!(cond))                                                                               \
            KeReportViolation(#cond, __FILE__, __LINE__);                                          \
    } while (0)

// ---------------------------------------------------------------- pool
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// Zero-filled. Counted per tag; a block that is never freed keeps its tag's
// count above zero, which the tests check.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);

// Four characters to a tag as the kernel writes them ('KRuz' in memory order).
constexpr ULONG KeMakeTag(const char (&t)[5])
{
    return ULONG(UCHAR(t[0])) | ULONG(UCHAR(t[1])) << 8 | ULONG(UCHAR(t[2])) << 16 |
           ULONG(UCHAR(t[3])) << 24;
}

// ---------------------------------------------------------------- interlocked
LONG InterlockedIncrement(volatile LONG *v);
LONG InterlockedDecrement(volatile LONG *v);
LONG InterlockedExchange(volatile LONG *v, LONG value);
LONG InterlockedExchangeAdd(volatile LONG *v, LONG value);
LONG InterlockedCompareExchange(volatile LONG *v, LONG exchange, LONG comparand);
PVOID InterlockedExchangePointer(PVOID volatile *target, PVOID value);

// ---------------------------------------------------------------- spin locks
// A real spin lock on one word, so it may live in zero-filled pool blocks.
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK *;
void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql);
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);
// The system's cancel spin lock; may be taken again by the thread holding it.
void IoAcquireCancelSpinLock(PKIRQL oldIrql);
void IoReleaseCancelSpinLock(KIRQL oldIrql);

// ---------------------------------------------------------------- lists
struct LIST_ENTRY {
    LIST_ENTRY *Flink;
    LIST_ENTRY *Blink;
};
using PLIST_ENTRY = LIST_ENTRY *;
inline void InitializeListHead(PLIST_ENTRY h) { h->Flink = h->Blink = h; }
inline bool IsListEmpty(const LIST_ENTRY *h) { return h->Flink == h; }
inline void InsertTailList(PLIST_ENTRY h, PLIST_ENTRY e)
{
    e->Flink = h;
    e->Blink = h->Blink;
    h->Blink->Flink = e;
    h->Blink = e;
}
inline void RemoveEntryList(PLIST_ENTRY e)
{
    e->Blink->Flink = e->Flink;
    e->Flink->Blink = e->Blink;
    e->Flink = e->Blink = e;
}
#define CONTAINING_RECORD(address, type, field)                                                    \
    ((type *)((char *)(address)-offsetof(type, field)))

// ---------------------------------------------------------------- dispatcher objects
enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0 };
enum KPROCESSOR_MODE { KernelMode = 0, UserMode = 1 };

// Every waitable object begins with this header.
struct DISPATCHER_HEADER {
    UCHAR Type; // 0 notification event, 1 synchronization event, 6 thread, 8 timer
    LONG SignalState;
};
struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT *;
void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PKEVENT event, LONG increment, BOOLEAN wait);
void KeClearEvent(PKEVENT event);
LONG KeReadStateEvent(PKEVENT event);
// timeout: null waits without end; a negative value is relative, in 100-ns
// units of the kernel clock. Above APC_LEVEL only a zero time-out is allowed.
// Answers STATUS_SUCCESS or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);
// Waits for any one of count objects (WaitAny) or for all of them (WaitAll).
// WaitAny answers STATUS_WAIT_0 + the index of the first signalled object.
enum WAIT_TYPE { WaitAll = 0, WaitAny = 1 };
constexpr ULONG MAXIMUM_WAIT_OBJECTS = 64;
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType,
                                  KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                  PLARGE_INTEGER timeout, PVOID waitBlocks);
// Sleeps on the kernel clock (relative negative interval, 100-ns units).
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);

// ---------------------------------------------------------------- DPCs and timers
struct KDPC;
using PKDPC = KDPC *;
using PKDEFERRED_ROUTINE = void (*)(PKDPC dpc, PVOID context, PVOID arg1, PVOID arg2);
struct KDPC {
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    LONG Inserted;
};
void KeInitializeDpc(PKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context);
// Runs the routine on the DPC thread at DISPATCH_LEVEL; false if already queued.
BOOLEAN KeInsertQueueDpc(PKDPC dpc, PVOID arg1, PVOID arg2);
BOOLEAN KeRemoveQueueDpc(PKDPC dpc);
// Waits until every DPC queued so far has run (PASSIVE_LEVEL).
void KeFlushQueuedDpcs();

struct KTIMER {
    DISPATCHER_HEADER Header;
    LONGLONG DueTime; // absolute, kernel clock
    PKDPC Dpc;
    LONG Inserted;
};
using PKTIMER = KTIMER *;
void KeInitializeTimer(PKTIMER timer);
// dueTime negative: relative in 100-ns units; positive: absolute kernel time.
// Answers whether the timer was already set.
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
// Answers whether the timer was still set (so its DPC will not be queued).
BOOLEAN KeCancelTimer(PKTIMER timer);
// Kernel time in 100-ns units since the clock's start.
void KeQuerySystemTime(PLARGE_INTEGER now);
// Kernel time in milliseconds (for frame numbers and the like).
ULONGLONG KeQueryTimeMs();

// ---------------------------------------------------------------- strings
struct UNICODE_STRING {
    USHORT Length;        // bytes, without a terminator
    USHORT MaximumLength; // bytes
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING *;
using PCUNICODE_STRING = const UNICODE_STRING *;
// Points the string at a zero-terminated text (no copy).
void RtlInitUnicodeString(PUNICODE_STRING s, PCWSTR text);
// Conversions for the host and for tests (UTF-8 outside, UTF-16 inside).
std::string KeUnicodeToUtf8(PCUNICODE_STRING s);
std::u16string KeUtf8ToUtf16(const std::string &text);

// ---------------------------------------------------------------- objects
struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
struct IO_STACK_LOCATION;
struct FILE_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT *;
using PDEVICE_OBJECT = DEVICE_OBJECT *;
using PIRP = IRP *;
using PIO_STACK_LOCATION = IO_STACK_LOCATION *;
using PFILE_OBJECT = FILE_OBJECT *;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driver);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT device, PIRP irp);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp, PVOID context);
using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

constexpr int IRP_MJ_MAXIMUM_FUNCTION = 0x1b;
constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_QUERY_INFORMATION = 0x05;
constexpr UCHAR IRP_MJ_SET_INFORMATION = 0x06;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0e;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0f;
constexpr UCHAR IRP_MJ_SHUTDOWN = 0x10;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1b;

constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
constexpr UCHAR IRP_MN_QUERY_DEVICE_RELATIONS = 0x07;
constexpr UCHAR IRP_MN_QUERY_INTERFACE = 0x08;
constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;
constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;
constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

enum SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking,
    PowerSystemSleeping1,
    PowerSystemSleeping2,
    PowerSystemSleeping3,
    PowerSystemHibernate,
    PowerSystemShutdown,
    PowerSystemMaximum
};
enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
    PowerDeviceMaximum
};
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
union POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
};
enum DEVICE_RELATION_TYPE { BusRelations = 0, EjectionRelations, PowerRelations, RemovalRelations,
                            TargetDeviceRelation };

// Capabilities as the bus reports them; Version 1 is the full (64-byte) record,
// a smaller Size the short one that older systems use.
struct DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    ULONG DeviceD1 : 1, DeviceD2 : 1, LockSupported : 1, EjectSupported : 1, Removable : 1,
        DockDevice : 1, UniqueID : 1, SilentInstall : 1, RawDeviceOK : 1, SurpriseRemovalOK : 1,
        Reserved : 22;
    ULONG Address;
    ULONG UINumber;
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    ULONG D1Latency, D2Latency, D3Latency;
};
using PDEVICE_CAPABILITIES = DEVICE_CAPABILITIES *;

// The head of every interface a bus hands out through IRP_MN_QUERY_INTERFACE.
using PINTERFACE_REFERENCE = void (*)(PVOID context);
using PINTERFACE_DEREFERENCE = void (*)(PVOID context);
struct INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
};
using PINTERFACE = INTERFACE *;

struct IO_STATUS_BLOCK {
    NTSTATUS Status;
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK *;

constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

enum FILE_INFORMATION_CLASS {
    FileStandardInformation = 5,
    FilePositionInformation = 14,
    FileEndOfFileInformation = 20
};

struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read, Write;
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            ULONG Length;
            FILE_INFORMATION_CLASS FileInformationClass;
        } QueryFile, SetFile;
        struct {
            DEVICE_RELATION_TYPE Type;
        } QueryDeviceRelations;
        struct {
            PDEVICE_CAPABILITIES Capabilities;
        } DeviceCapabilities;
        struct {
            const GUID *InterfaceType;
            USHORT Size;
            USHORT Version;
            struct INTERFACE *Interface;
            PVOID InterfaceSpecificData;
        } QueryInterface;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            ULONG ShutdownType;
        } Power;
        struct {
            PVOID Argument1, Argument2, Argument3, Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};

struct IRP {
    IO_STATUS_BLOCK IoStatus;
    CCHAR StackCount;
    CCHAR CurrentLocation; // StackCount + 1 before the first IoCallDriver
    BOOLEAN PendingReturned;
    BOOLEAN Cancel;
    KIRQL CancelIrql;
    PDRIVER_CANCEL CancelRoutine;
    struct {
        PVOID SystemBuffer; // buffered I/O: the one buffer of in and out
    } AssociatedIrp;
    PVOID UserBuffer;  // direct I/O: the caller's data
    PKEVENT UserEvent; // set at completion when the I/O manager built the IRP
    PIO_STATUS_BLOCK UserIosb;
    PFILE_OBJECT FileObject;
    BOOLEAN ThreadIrp; // built by IoBuild...: freed by the I/O manager at completion
    struct {
        struct {
            PIO_STACK_LOCATION CurrentStackLocation;
            PVOID DriverContext[4];
        } Overlay;
    } Tail;
    IO_STACK_LOCATION *Stack; // StackCount entries, [0] is the lowest driver
};

struct DRIVER_EXTENSION {
    PDRIVER_OBJECT DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
};

struct DRIVER_OBJECT {
    PDEVICE_OBJECT DeviceObject; // first of the driver's devices, through NextDevice
    ULONG Flags;
    DRIVER_EXTENSION *DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

using DEVICE_TYPE = ULONG;
constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;
constexpr DEVICE_TYPE FILE_DEVICE_NETWORK = 0x12;
constexpr DEVICE_TYPE FILE_DEVICE_BUS_EXTENDER = 0x2a;

struct DEVICE_OBJECT {
    SHORT Type;
    PDRIVER_OBJECT DriverObject;
    PDEVICE_OBJECT NextDevice;     // next device of the same driver
    PDEVICE_OBJECT AttachedDevice; // the device attached on top of this one
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;
    DEVICE_TYPE DeviceType;
    CCHAR StackSize;
    LONG ReferenceCount;
};

struct FILE_OBJECT {
    PDEVICE_OBJECT DeviceObject;
    UNICODE_STRING FileName;
    PVOID FsContext;
    PVOID FsContext2;
};

// ---------------------------------------------------------------- objects and names
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name,
                        DEVICE_TYPE type, ULONG characteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT *device);
void IoDeleteDevice(PDEVICE_OBJECT device);
// Attaches source on top of the stack that holds target; answers the device it
// was attached to (the former top), or null.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
void IoDetachDevice(PDEVICE_OBJECT target);
// The top of the stack that holds device, with a reference (ObDereferenceObject).
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT device);
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target);
NTSTATUS IoCreateUnprotectedSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link);

// ---------------------------------------------------------------- IRPs
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoFreeIrp(PIRP irp);
void IoReuseIrp(PIRP irp, NTSTATUS status);
// Builds a buffered device-control IRP for the I/O manager to free at
// completion; the event is set and the status block filled then.
PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID in, ULONG inLength,
                                   PVOID out, ULONG outLength, BOOLEAN internal, PKEVENT event,
                                   PIO_STATUS_BLOCK status);
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp);
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);
constexpr CCHAR IO_NO_INCREMENT = 0;
BOOLEAN IoCancelIrp(PIRP irp);
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp)
{
    return irp->Tail.Overlay.CurrentStackLocation;
}
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp)
{
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}
inline void IoSkipCurrentIrpStackLocation(PIRP irp)
{
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
}
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN onSuccess, BOOLEAN onError, BOOLEAN onCancel);
inline void IoMarkIrpPending(PIRP irp)
{
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}

// ---------------------------------------------------------------- power
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp);
void PoStartNextPowerIrp(PIRP irp);
POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state);
using PREQUEST_POWER_COMPLETE = void (*)(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state,
                                         PVOID context, PIO_STATUS_BLOCK status);
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP *irp);

// ---------------------------------------------------------------- work items and threads
struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM *;
using PIO_WORKITEM_ROUTINE = void (*)(PDEVICE_OBJECT device, PVOID context);
enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1 };
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device);
void IoFreeWorkItem(PIO_WORKITEM item);
// Runs the routine on a system worker thread at PASSIVE_LEVEL.
void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queue,
                     PVOID context);

using PKSTART_ROUTINE = void (*)(PVOID context);
// ObReferenceObjectByHandle gives the thread object, which is signalled when
// the thread ends; ObDereferenceObject and ZwClose release object and handle.
NTSTATUS PsCreateSystemThread(PHANDLE thread, ULONG access, PVOID attributes, HANDLE process,
                              PVOID clientId, PKSTART_ROUTINE routine, PVOID context);
// Records the exit status; the thread routine then returns (no unwinding here).
NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, PVOID type,
                                   KPROCESSOR_MODE mode, PVOID *object, PVOID info);

// ---------------------------------------------------------------- registry
constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;
constexpr ACCESS_MASK KEY_READ_NT = 0x20019;
constexpr ACCESS_MASK KEY_ALL_ACCESS_NT = 0xF003F;
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x200;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES *;
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES a, PUNICODE_STRING name, ULONG attr,
                                       HANDLE root, PVOID)
{
    a->Length = sizeof(*a);
    a->RootDirectory = root;
    a->ObjectName = name;
    a->Attributes = attr;
}

enum KEY_VALUE_INFORMATION_CLASS { KeyValueBasicInformation = 0, KeyValueFullInformation = 1,
                                   KeyValuePartialInformation = 2 };
enum KEY_INFORMATION_CLASS { KeyBasicInformation = 0 };
struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};
struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength; // bytes
    WCHAR Name[1];    // followed by the data at DataOffset
};
struct KEY_BASIC_INFORMATION {
    LARGE_INTEGER LastWriteTime;
    ULONG TitleIndex;
    ULONG NameLength; // bytes
    WCHAR Name[1];
};

// The PDO's driver key (PLUGPLAY_REGKEY_DRIVER) or device key.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT pdo, ULONG keyType, ACCESS_MASK access,
                                 PHANDLE key);
// Names are "\Registry\Machine\..." (or relative to RootDirectory).
NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                     ULONG titleIndex, PUNICODE_STRING className, ULONG options,
                     PULONG disposition);
NTSTATUS ZwClose(HANDLE handle);
NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS cls,
                         PVOID info, ULONG length, PULONG resultLength);
NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG titleIndex, ULONG type,
                       PVOID data, ULONG size);
NTSTATUS ZwDeleteValueKey(HANDLE key, PUNICODE_STRING name);
NTSTATUS ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS cls, PVOID info,
                        ULONG length, PULONG resultLength);
NTSTATUS ZwEnumerateValueKey(HANDLE key, ULONG index, KEY_VALUE_INFORMATION_CLASS cls,
                             PVOID info, ULONG length, PULONG resultLength);

// ---------------------------------------------------------------- files
// Files of the folder that the host maps to "\DosDevices\C:" (kernel::mapDriveC);
// every other name is not found. Opened only beneath that folder: no "..",
// no link that leads out, regular files only.
constexpr ACCESS_MASK GENERIC_READ_NT = 0x80000000;
constexpr ACCESS_MASK SYNCHRONIZE_NT = 0x00100000;
constexpr ULONG FILE_SHARE_READ = 0x00000001;
constexpr ULONG FILE_OPEN = 0x00000001;
constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x00000020;
constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x00000040;
constexpr ULONG FILE_ATTRIBUTE_NORMAL = 0x00000080;
NTSTATUS ZwCreateFile(PHANDLE file, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                      PIO_STATUS_BLOCK status, PLARGE_INTEGER allocationSize, ULONG fileAttributes,
                      ULONG shareAccess, ULONG createDisposition, ULONG createOptions, PVOID eaBuffer,
                      ULONG eaLength);
// Synchronous: reads at the file position (or at byteOffset when given);
// STATUS_END_OF_FILE with 0 bytes at the end.
NTSTATUS ZwReadFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                    PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER byteOffset,
                    PULONG key);

// ---------------------------------------------------------------- handle table
// Records laid out as 32-bit words keep that layout: an address stored in one
// becomes a 32-bit handle from this table.
ULONG KeHandleInsert(PVOID object);
PVOID KeHandleLookup(ULONG handle);
void KeHandleRemove(ULONG handle);

// ---------------------------------------------------------------- I/O control codes
constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG CTL_CODE(ULONG type, ULONG function, ULONG method, ULONG access)
{
    return (type << 16) | (access << 14) | (function << 2) | method;
}
