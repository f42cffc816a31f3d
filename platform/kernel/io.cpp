// The I/O manager of the kernel model: driver and device objects, names and
// links, IRPs with their stack locations, completion and cancel, power calls.
#include "platform/kernel/system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

using namespace kernel::detail;

namespace kernel::detail {
// ObReferenceObject, ObDereferenceObject and ZwClose ask isThread first and hand thread objects to
// these calls; anything else is taken as a device object.
bool isThread(void *p);
void referenceThread(void *p);
void dereferenceThread(void *p);
} // namespace kernel::detail

namespace {

struct DeviceNode {
    DEVICE_OBJECT object; // first: a PDEVICE_OBJECT is a DeviceNode*
    std::string name;
    // Set by IoDeleteDevice under the table lock. The node is freed only once it is deleted and
    // its ReferenceCount is zero, by whichever of IoDeleteDevice or ObDereferenceObject sees that
    // last.
    bool deleted = false;
};

// One mutex guards all four maps. IoAttachDeviceToDeviceStack, IoDetachDevice,
// IoGetAttachedDeviceReference and ObDereferenceObject also take it around AttachedDevice walks
// and reference drops. Both create calls refuse a name already in either map, so a name is a
// device or a link, never both.
struct NameTables {
    std::mutex lock;
    std::map<std::string, DeviceNode *> devices; // lower-case name
    std::map<std::string, std::pair<std::string, std::string>> links; // lower -> (name, target)
    // Driver key path per PDO, set by setDriverKeyPath and erased when the device is deleted.
    std::map<PDEVICE_OBJECT, std::string> driverKeys;
    // Owns the UTF-16 text that DriverName.Buffer points into, so the text lives exactly as long
    // as the driver object.
    std::map<PDRIVER_OBJECT, std::unique_ptr<std::u16string>> driverNames;
};

NameTables &names()
{
    // A function-local static is built on first use, so the tables exist before any caller touches
    // them.
    static NameTables t;
    return t;
}

std::string lower(std::string s)
{
    // Folds byte by byte. The cast to unsigned char keeps bytes above 127 out of tolower's
    // undefined negative range.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Default for every MajorFunction slot. It completes at once, so an unhandled request still runs
// the completion routines and wakes a waiter.
NTSTATUS invalidRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// The extension came from calloc in IoCreateDevice and is null when no extension was asked for;
// free on null does nothing.
void freeDevice(DeviceNode *node)
{
    std::free(node->object.DeviceExtension);
    delete node;
}

// What the I/O manager keeps with an IRP it built for buffered transfer.
struct IrpExtra {
    // Caller's output buffer; the system buffer is copied into it when the IRP completes.
    void *out = nullptr;
    // Cap on the copy-back, whatever Information the driver reports.
    ULONG outLength = 0;
    // Set only for buffered device controls, and cleared after the copy-back so a later completion
    // pass does not copy or free twice.
    bool copyBack = false;
};

// The IRP comes first so blockOf can cast a PIRP back. stack[1] is a trailing array that
// IoAllocateIrp sizes, and calloc starts extra at zero. blockOf is valid only for IRPs from
// IoAllocateIrp.
struct IrpBlock {
    IRP irp;
    IrpExtra extra;
    IO_STACK_LOCATION stack[1];
};

IrpBlock *blockOf(PIRP irp) { return reinterpret_cast<IrpBlock *>(irp); }

} // namespace

namespace kernel::detail {
// Forgets device names, links and driver keys without freeing any device node. driverNames stays,
// since each entry owns the text of a live driver's DriverName.
void resetNames()
{
    NameTables &t = names();
    std::lock_guard<std::mutex> lock(t.lock);
    t.devices.clear();
    t.links.clear();
    t.driverKeys.clear();
}
} // namespace kernel::detail

// ---------------------------------------------------------------- device objects
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name,
                        DEVICE_TYPE type, ULONG characteristics, BOOLEAN, PDEVICE_OBJECT *device)
{
    *device = nullptr;
    // A null or empty name makes an unnamed device: no checks, and no entry in the device table.
    std::string text = name ? KeUnicodeToUtf8(name) : std::string();
    NameTables &t = names();
    std::lock_guard<std::mutex> lock(t.lock);
    if (!text.empty()) {
        // Names must start with a backslash; "\Device\Foo" is accepted, "Device\Foo" answers
        // STATUS_OBJECT_NAME_INVALID.
        if (text[0] != '\\')
            return STATUS_OBJECT_NAME_INVALID;
        // The comparison ignores case, so "\Device\FOO" collides with an existing "\device\foo",
        // whether a device or a link.
        if (t.devices.count(lower(text)) || t.links.count(lower(text)))
            return STATUS_OBJECT_NAME_COLLISION;
    }
    auto *node = new DeviceNode;
    std::memset(&node->object, 0, sizeof(node->object));
    node->name = text;
    node->object.Type = 3;
    node->object.DriverObject = driver;
    node->object.DeviceType = type;
    node->object.Characteristics = characteristics;
    // A lone device needs one stack location; IoAttachDeviceToDeviceStack raises this for devices
    // put on top.
    node->object.StackSize = 1;
    node->object.Flags = DO_DEVICE_INITIALIZING;
    if (extensionSize) {
        // The extension is zero-filled. On failure the node is dropped before any table entry or
        // list link exists, so there is nothing else to undo.
        node->object.DeviceExtension = std::calloc(1, extensionSize);
        if (!node->object.DeviceExtension) {
            delete node;
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    if (!text.empty())
        t.devices[lower(text)] = node;
    // New devices go to the front of the driver's list, as the I/O manager does.
    node->object.NextDevice = driver->DeviceObject;
    driver->DeviceObject = &node->object;
    *device = &node->object;
    return STATUS_SUCCESS;
}

// Removes the name, the driver key and the driver-list entry under the lock, then marks the node
// deleted. Links that named the device stay, but lookupDevice no longer resolves through them to
// this device.
void IoDeleteDevice(PDEVICE_OBJECT device)
{
    auto *node = reinterpret_cast<DeviceNode *>(device);
    NameTables &t = names();
    {
        std::lock_guard<std::mutex> lock(t.lock);
        if (!node->name.empty())
            t.devices.erase(lower(node->name));
        t.driverKeys.erase(device);
        // A pointer-to-pointer walk removes the head and a middle entry with the same code. A
        // device not found on the list leaves the list as it is.
        PDEVICE_OBJECT *p = &device->DriverObject->DeviceObject;
        while (*p && *p != device)
            p = &(*p)->NextDevice;
        if (*p)
            *p = device->NextDevice;
        node->deleted = true;
    }
    // Frees at once only when nobody holds a reference; otherwise the ObDereferenceObject that
    // brings the count to zero frees it.
    if (__atomic_load_n(&device->ReferenceCount, __ATOMIC_SEQ_CST) == 0)
        freeDevice(node);
}

// Walks AttachedDevice to the current top and puts source above it. Example: a PDO with StackSize
// 1 gets an FDO with StackSize 2, and a filter over that gets 3. The former top is returned as the
// device the attaching driver passes IRPs to.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target)
{
    std::lock_guard<std::mutex> lock(names().lock);
    PDEVICE_OBJECT top = target;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    top->AttachedDevice = source;
    source->StackSize = CCHAR(top->StackSize + 1);
    return top;
}

// Clears only target's AttachedDevice link. The detached device keeps its StackSize.
void IoDetachDevice(PDEVICE_OBJECT target)
{
    std::lock_guard<std::mutex> lock(names().lock);
    target->AttachedDevice = nullptr;
}

// The reference is taken under the lock, while the walk is current. The caller must drop it with
// ObDereferenceObject.
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT device)
{
    std::lock_guard<std::mutex> lock(names().lock);
    PDEVICE_OBJECT top = device;
    while (top->AttachedDevice)
        top = top->AttachedDevice;
    __atomic_add_fetch(&top->ReferenceCount, 1, __ATOMIC_SEQ_CST);
    return top;
}

void ObReferenceObject(PVOID object)
{
    if (isThread(object)) {
        referenceThread(object);
        return;
    }
    // Anything not a thread is taken to be a DEVICE_OBJECT; only its ReferenceCount changes.
    auto *device = static_cast<PDEVICE_OBJECT>(object);
    __atomic_add_fetch(&device->ReferenceCount, 1, __ATOMIC_SEQ_CST);
}

void ObDereferenceObject(PVOID object)
{
    if (isThread(object)) {
        dereferenceThread(object);
        return;
    }
    auto *device = static_cast<PDEVICE_OBJECT>(object);
    auto *node = reinterpret_cast<DeviceNode *>(device);
    bool free;
    {
        std::lock_guard<std::mutex> lock(names().lock);
        // The decrement and the test of deleted happen under the same lock that IoDeleteDevice
        // holds while setting deleted; the free itself happens outside the lock.
        LONG refs = __atomic_sub_fetch(&device->ReferenceCount, 1, __ATOMIC_SEQ_CST);
        free = refs == 0 && node->deleted;
    }
    if (free)
        freeDevice(node);
}

NTSTATUS ZwClose(HANDLE handle);
namespace kernel::detail {
NTSTATUS closeKey(HANDLE handle, bool *wasKey);
NTSTATUS closeFile(HANDLE handle, bool *wasFile);
}

// Tries thread, then registry key, then file. Each close helper reports through its flag whether
// the handle was its kind; a handle of none of them answers STATUS_INVALID_PARAMETER.
NTSTATUS ZwClose(HANDLE handle)
{
    if (isThread(handle)) {
        dereferenceThread(handle);
        return STATUS_SUCCESS;
    }
    bool wasKey = false;
    NTSTATUS s = closeKey(handle, &wasKey);
    if (wasKey)
        return s;
    bool wasFile = false;
    s = closeFile(handle, &wasFile);
    return wasFile ? s : STATUS_INVALID_PARAMETER;
}

// ---------------------------------------------------------------- links
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target)
{
    std::string l = KeUnicodeToUtf8(link), tg = KeUnicodeToUtf8(target);
    // Only the link name is checked; the target text is stored as given and resolved only at
    // lookup time.
    if (l.empty() || l[0] != '\\')
        return STATUS_OBJECT_NAME_INVALID;
    NameTables &t = names();
    std::lock_guard<std::mutex> lock(t.lock);
    // A link may not shadow a device or another link, compared without case.
    if (t.links.count(lower(l)) || t.devices.count(lower(l)))
        return STATUS_OBJECT_NAME_COLLISION;
    // Keyed by the lower-case name; symbolicLinks reports the name in its original case, and the
    // value keeps the target as given.
    t.links[lower(l)] = {l, tg};
    return STATUS_SUCCESS;
}

NTSTATUS IoCreateUnprotectedSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target)
{
    // The model draws no difference between protected and unprotected links.
    return IoCreateSymbolicLink(link, target);
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link)
{
    NameTables &t = names();
    std::lock_guard<std::mutex> lock(t.lock);
    // Only links are removed, matched without case; an unknown name answers
    // STATUS_OBJECT_NAME_NOT_FOUND.
    return t.links.erase(lower(KeUnicodeToUtf8(link))) ? STATUS_SUCCESS
                                                        : STATUS_OBJECT_NAME_NOT_FOUND;
}

// ---------------------------------------------------------------- IRPs
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN)
{
    // Sizes below 1, including negative CCHAR values, become 1, so every IRP has at least one
    // location.
    if (stackSize < 1)
        stackSize = 1;
    // The stack starts at offsetof, so stackSize 3 gives the header, the IrpExtra and three whole
    // locations.
    size_t bytes = offsetof(IrpBlock, stack) + sizeof(IO_STACK_LOCATION) * size_t(stackSize);
    auto *b = static_cast<IrpBlock *>(std::calloc(1, bytes));
    if (!b)
        return nullptr;
    PIRP irp = &b->irp;
    irp->StackCount = stackSize;
    irp->Stack = b->stack;
    // Leaves CurrentLocation at StackCount + 1 and CurrentStackLocation one past the end, so
    // IoGetNextIrpStackLocation gives the top entry.
    IoReuseIrp(irp, STATUS_SUCCESS);
    return irp;
}

void IoFreeIrp(PIRP irp) { std::free(blockOf(irp)); }

// Keeps StackCount, Stack, UserEvent, UserIosb, ThreadIrp, SystemBuffer and IrpExtra, and zeroes
// every location. With count 2, CurrentLocation becomes 3 and the next location is stack[1].
void IoReuseIrp(PIRP irp, NTSTATUS status)
{
    CCHAR count = irp->StackCount;
    IO_STACK_LOCATION *stack = irp->Stack;
    std::memset(stack, 0, sizeof(IO_STACK_LOCATION) * size_t(count));
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    irp->PendingReturned = FALSE;
    irp->Cancel = FALSE;
    irp->CancelRoutine = nullptr;
    irp->CurrentLocation = CCHAR(count + 1);
    irp->Tail.Overlay.CurrentStackLocation = stack + count;
}

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID in, ULONG inLength,
                                   PVOID out, ULONG outLength, BOOLEAN internal, PKEVENT event,
                                   PIO_STATUS_BLOCK status)
{
    // device->StackSize covers the device and every device below it in its stack.
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    if (!irp)
        return nullptr;
    // ThreadIrp makes IoCompleteRequest free the IRP after filling the status block and before
    // setting the event.
    irp->ThreadIrp = TRUE;
    irp->UserEvent = event;
    irp->UserIosb = status;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = inLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outLength;
    // Internal controls pass the caller's pointers through: the input as Type3InputBuffer and the
    // output as UserBuffer, with no copying.
    if (internal) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = in;
        irp->UserBuffer = out;
    } else {
        // Buffered controls share one system buffer of the larger length. For example, in 8 and
        // out 16 give 16 zeroed bytes whose first 8 hold the input; with both lengths zero, no
        // buffer is made.
        ULONG size = std::max(inLength, outLength);
        if (size) {
            irp->AssociatedIrp.SystemBuffer = std::calloc(1, size);
            if (in && inLength)
                std::memcpy(irp->AssociatedIrp.SystemBuffer, in, inLength);
        }
        // Remembers where IoCompleteRequest must copy the output.
        IrpExtra &x = blockOf(irp)->extra;
        x.out = out;
        x.outLength = outLength;
        x.copyBack = true;
    }
    return irp;
}

// Steps one location down and dispatches on that location's MajorFunction to the device's driver.
// The caller must have filled the next location before calling.
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
    // A CurrentLocation of 0 means the IRP ran below stack[0], for example an IRP of StackSize 1
    // passed down twice. The step is undone so completion walks from a real location.
    if (irp->CurrentLocation <= 0) {
        KeReportViolation("IRP has no stack location left", __FILE__, __LINE__);
        irp->CurrentLocation++;
        irp->Tail.Overlay.CurrentStackLocation++;
        irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_PARAMETER;
    }
    PIO_STACK_LOCATION loc = irp->Tail.Overlay.CurrentStackLocation;
    // Recorded so that IoCompleteRequest can hand this device to the completion routine set by the
    // driver above.
    loc->DeviceObject = device;
    return device->DriverObject->MajorFunction[loc->MajorFunction](device, irp);
}

// Copies everything before CompletionRoutine to the lower location. Control and the routine are
// cleared so the lower location does not rerun the upper driver's routine or inherit its pending
// mark.
void IoCopyCurrentIrpStackLocationToNext(PIRP irp)
{
    PIO_STACK_LOCATION cur = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = cur - 1;
    std::memcpy(next, cur, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    next->Control = 0;
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
}

// The routine goes in the lower location. It runs when IoCompleteRequest pops that location, and
// receives the caller's own device. Control starts at 0, so only the requested flags are set.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN onSuccess, BOOLEAN onError, BOOLEAN onCancel)
{
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (onSuccess)
        next->Control |= SL_INVOKE_ON_SUCCESS;
    if (onError)
        next->Control |= SL_INVOKE_ON_ERROR;
    if (onCancel)
        next->Control |= SL_INVOKE_ON_CANCEL;
}

// Walks up one location per turn. Each turn notes the popped location's pending mark, takes the
// device of the location above and runs the popped location's routine if its flags match.
// STATUS_MORE_PROCESSING_REQUIRED stops the walk and leaves the IRP to that routine.
void IoCompleteRequest(PIRP irp, CCHAR)
{
    // Both checks only report; completion goes on either way.
    KE_CHECK(irp->IoStatus.Status != STATUS_PENDING);
    KE_CHECK(irp->CancelRoutine == nullptr);
    // Example: StackCount 2, called top then lower, CurrentLocation 1. The first turn pops
    // stack[0] and runs its routine with stack[1]'s device; the second pops stack[1] with a null
    // device.
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION loc = irp->Tail.Overlay.CurrentStackLocation;
        irp->PendingReturned = (loc->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        PIO_COMPLETION_ROUTINE routine = loc->CompletionRoutine;
        PVOID ctx = loc->Context;
        UCHAR control = loc->Control;
        irp->CurrentLocation++;
        irp->Tail.Overlay.CurrentStackLocation++;
        PDEVICE_OBJECT upper = irp->CurrentLocation <= irp->StackCount
                                   ? irp->Tail.Overlay.CurrentStackLocation->DeviceObject
                                   : nullptr;
        NTSTATUS s = irp->IoStatus.Status;
        // The cancel case is tested apart from success and error, so a routine asked only for
        // cancel still runs on a cancelled IRP whatever its status.
        bool invoke = routine && ((NT_SUCCESS(s) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(s) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            if (routine(upper, irp, ctx) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    // Past the top: the I/O manager's part.
    IrpExtra &x = blockOf(irp)->extra;
    if (x.copyBack) {
        if (x.out && irp->AssociatedIrp.SystemBuffer) {
            // At most outLength bytes are copied: Information 20 with outLength 16 copies 16. The
            // system buffer is freed even when there is no output buffer.
            ULONG n = ULONG(std::min<ULONG_PTR>(irp->IoStatus.Information, x.outLength));
            std::memcpy(x.out, irp->AssociatedIrp.SystemBuffer, n);
        }
        std::free(irp->AssociatedIrp.SystemBuffer);
        irp->AssociatedIrp.SystemBuffer = nullptr;
        x.copyBack = false;
    }
    // Filled before the IRP may be freed below.
    if (irp->UserIosb)
        *irp->UserIosb = irp->IoStatus;
    // Read first, because a ThreadIrp is gone after the next line.
    PKEVENT event = irp->UserEvent;
    // IRPs built by IoBuildDeviceIoControlRequest are freed here; sendPnp and File::send leave
    // ThreadIrp FALSE and free their IRPs themselves.
    if (irp->ThreadIrp)
        IoFreeIrp(irp);
    if (event)
        KeSetEvent(event, 0, FALSE);
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine)
{
    // The exchange hands back the previous routine, so between a canceller and a driver clearing
    // the routine, only one of them receives it.
    return __atomic_exchange_n(&irp->CancelRoutine, routine, __ATOMIC_SEQ_CST);
}

BOOLEAN IoCancelIrp(PIRP irp)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Cancel is set even when there is no routine, so the driver can still see the request was
    // cancelled.
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (!routine) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    // The routine receives the IRQL in CancelIrql to pass to IoReleaseCancelSpinLock.
    irp->CancelIrql = irql;
    // The routine releases the cancel spin lock; the IRP may be gone after it.
    routine(irp->Tail.Overlay.CurrentStackLocation->DeviceObject, irp);
    return TRUE;
}

// ---------------------------------------------------------------- power
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IoCallDriver(device, irp); }

// Power IRPs are not serialised in this model, so there is nothing to start.
void PoStartNextPowerIrp(PIRP) {}

// Keeps no power state and hands back the state it was given.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT, POWER_STATE_TYPE, POWER_STATE state) { return state; }

namespace {
// Heap context carried through the IRP to powerRequestDone. device is the one the caller named,
// not the stack top, and holds its own reference until completion.
struct PowerRequest {
    PREQUEST_POWER_COMPLETE completion;
    PVOID context;
    POWER_STATE state;
    UCHAR minor;
    PDEVICE_OBJECT device;
};

// Runs as the routine of the request's extra top location. STATUS_MORE_PROCESSING_REQUIRED stops
// IoCompleteRequest before it touches the IRP this routine has just freed.
NTSTATUS powerRequestDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto *r = static_cast<PowerRequest *>(context);
    if (r->completion)
        r->completion(r->device, r->minor, r->state, r->context, &irp->IoStatus);
    ObDereferenceObject(r->device);
    delete r;
    IoFreeIrp(irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
} // namespace

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP *irpOut)
{
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(device);
    // One location more than the stack needs; that extra top location holds powerRequestDone.
    PIRP irp = IoAllocateIrp(CCHAR(top->StackSize + 1), FALSE);
    if (!irp) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto *r = new PowerRequest{completion, context, state, minor, device};
    ObReferenceObject(device);
    // The request's own top location holds the completion.
    IoSetCompletionRoutine(irp, powerRequestDone, r, TRUE, TRUE, TRUE);
    // Steps down by hand. Example: top StackSize 2 gives count 3 with the routine in stack[2] and
    // the power request in stack[1]. On completion, popping stack[1] runs nothing, and popping
    // stack[2] runs powerRequestDone.
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_POWER;
    next->MinorFunction = minor;
    next->Parameters.Power.Type = DevicePowerState;
    next->Parameters.Power.State = state;
    // A driver that passes the IRP on without setting a status completes it with
    // STATUS_NOT_SUPPORTED.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // The IRP pointer is valid only until powerRequestDone frees it.
    if (irpOut)
        *irpOut = irp;
    // Sent from a worker thread, so the caller always gets STATUS_PENDING. The top reference is
    // dropped after IoCallDriver returns.
    sys().workers->post([top, irp] {
        IoCallDriver(top, irp);
        ObDereferenceObject(top);
    });
    return STATUS_PENDING;
}

// ---------------------------------------------------------------- host side
namespace kernel {

void setDriverKeyPath(PDEVICE_OBJECT pdo, const std::string &path)
{
    std::lock_guard<std::mutex> lock(names().lock);
    // Replaces any earlier path for the same PDO.
    names().driverKeys[pdo] = path;
}

std::string driverKeyPath(PDEVICE_OBJECT pdo)
{
    std::lock_guard<std::mutex> lock(names().lock);
    auto it = names().driverKeys.find(pdo);
    // An empty string means no path was set.
    return it == names().driverKeys.end() ? std::string() : it->second;
}

std::vector<std::string> symbolicLinks()
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> lock(names().lock);
    // Original-case link names, in the order of their lower-case keys.
    for (auto &[key, value] : names().links)
        out.push_back(value.first);
    return out;
}

PDEVICE_OBJECT lookupDevice(const std::string &name)
{
    NameTables &t = names();
    std::lock_guard<std::mutex> lock(t.lock);
    std::string key = lower(name);
    // Follows links through at most 8 hops, e.g. "\DosDevices\X" to "\Device\X" to the device.
    // Longer chains, loops and links to unknown names answer null.
    for (int hops = 0; hops < 8; ++hops) {
        auto d = t.devices.find(key);
        if (d != t.devices.end())
            return &d->second->object;
        auto l = t.links.find(key);
        if (l == t.links.end())
            return nullptr;
        key = lower(l->second.second);
    }
    return nullptr;
}

PDRIVER_OBJECT createDriverObject(const std::string &name)
{
    auto *driver = new DRIVER_OBJECT;
    std::memset(driver, 0, sizeof(*driver));
    // AddDevice starts null; a driver's entry sets it.
    driver->DriverExtension = new DRIVER_EXTENSION{driver, nullptr};
    auto *text = new std::u16string(KeUtf8ToUtf16("\\Driver\\" + name));
    driver->DriverName.Buffer = text->data();
    // Length counts bytes without a terminator: "foo" gives "\Driver\foo", 11 units, 22 bytes.
    driver->DriverName.Length = USHORT(text->size() * 2);
    driver->DriverName.MaximumLength = driver->DriverName.Length;
    for (auto &f : driver->MajorFunction)
        f = invalidRequest;
    std::lock_guard<std::mutex> lock(names().lock);
    names().driverNames[driver].reset(text);
    return driver;
}

void deleteDriverObject(PDRIVER_OBJECT driver)
{
    if (!driver)
        return;
    // A warning only: the driver is deleted even with devices left on it.
    KE_CHECK(driver->DeviceObject == nullptr);
    {
        std::lock_guard<std::mutex> lock(names().lock);
        names().driverNames.erase(driver);
    }
    delete driver->DriverExtension;
    delete driver;
}

PDRIVER_OBJECT loadDriver(PDRIVER_INITIALIZE entry, const std::string &name, NTSTATUS *status)
{
    PDRIVER_OBJECT driver = createDriverObject(name);
    std::u16string path =
        KeUtf8ToUtf16("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + name);
    UNICODE_STRING registryPath;
    // registryPath points into the local path, so it is valid only during the entry call.
    registryPath.Buffer = path.data();
    registryPath.Length = USHORT(path.size() * 2);
    registryPath.MaximumLength = registryPath.Length;
    // The entry runs on the PnP thread while this thread waits. On failure the driver object is
    // deleted and null returned; the status is reported either way.
    NTSTATUS s = runOnPnpThread([&] { return entry(driver, &registryPath); });
    if (status)
        *status = s;
    if (!NT_SUCCESS(s)) {
        deleteDriverObject(driver);
        return nullptr;
    }
    return driver;
}

void unloadDriver(PDRIVER_OBJECT driver)
{
    if (!driver)
        return;
    // DriverUnload is optional; the object is deleted after it returns.
    runOnPnpThread([&] {
        if (driver->DriverUnload)
            driver->DriverUnload(driver);
        return STATUS_SUCCESS;
    });
    deleteDriverObject(driver);
}

NTSTATUS runOnPnpThread(const std::function<NTSTATUS()> &work)
{
    // Posts the work and blocks until it has run. The locals captured by reference stay valid
    // because this frame waits, and done guards against spurious wakeups.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    sys().pnp->post([&] {
        NTSTATUS r = work();
        std::lock_guard<std::mutex> lock(m);
        result = r;
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    return result;
}

namespace {

// Sends one request to the top of a stack and waits for it.
NTSTATUS sendPnp(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor,
                 const std::function<void(PIO_STACK_LOCATION)> &fill = {})
{
    // Refers the top of the stack and builds an IRP of its StackSize. Event and status block live
    // in this frame. ThreadIrp stays FALSE, so completion leaves the IRP for this function to
    // free.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    irp->UserEvent = &done;
    irp->UserIosb = &iosb;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    if (fill)
        fill(next);
    NTSTATUS s = IoCallDriver(top, irp);
    // Only a pending answer waits for the event and takes the status from the status block;
    // otherwise IoCallDriver's own return is the result.
    if (s == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        s = iosb.Status;
    }
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return s;
}

} // namespace

NTSTATUS pnpAddAndStart(PDRIVER_OBJECT functionDriver, PDEVICE_OBJECT pdo)
{
    return runOnPnpThread([&] {
        // AddDevice must be set by the driver's entry. A failed start is followed by a remove, and
        // the start status is returned.
        NTSTATUS s = functionDriver->DriverExtension->AddDevice(functionDriver, pdo);
        if (!NT_SUCCESS(s))
            return s;
        s = sendPnp(pdo, IRP_MJ_PNP, IRP_MN_START_DEVICE);
        if (!NT_SUCCESS(s))
            sendPnp(pdo, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
        return s;
    });
}

NTSTATUS pnpStart(PDEVICE_OBJECT pdo)
{
    return runOnPnpThread([&] { return sendPnp(pdo, IRP_MJ_PNP, IRP_MN_START_DEVICE); });
}

NTSTATUS pnpStop(PDEVICE_OBJECT pdo)
{
    return runOnPnpThread([&] {
        // A refused query is answered with a cancel, and the query's status is returned; otherwise
        // the stop's status.
        NTSTATUS s = sendPnp(pdo, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE);
        if (!NT_SUCCESS(s)) {
            sendPnp(pdo, IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE);
            return s;
        }
        return sendPnp(pdo, IRP_MJ_PNP, IRP_MN_STOP_DEVICE);
    });
}

NTSTATUS pnpRemove(PDEVICE_OBJECT pdo)
{
    return runOnPnpThread([&] {
        NTSTATUS s = sendPnp(pdo, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE);
        if (!NT_SUCCESS(s)) {
            sendPnp(pdo, IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE);
            return s;
        }
        return sendPnp(pdo, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    });
}

NTSTATUS pnpSurpriseRemove(PDEVICE_OBJECT pdo)
{
    return runOnPnpThread([&] {
        // The surprise removal's status is ignored; the remove's is returned.
        sendPnp(pdo, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
        return sendPnp(pdo, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    });
}

NTSTATUS pnpSendRequest(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor,
                        const std::function<void(PIO_STACK_LOCATION)> &fill)
{
    return runOnPnpThread([&] { return sendPnp(pdo, major, minor, fill); });
}

NTSTATUS pnpSetSystemPower(PDEVICE_OBJECT pdo, SYSTEM_POWER_STATE state)
{
    return runOnPnpThread([&] {
        // A system power set with ShutdownType 0, sent to the top of the PDO's stack and waited
        // for.
        return sendPnp(pdo, IRP_MJ_POWER, IRP_MN_SET_POWER, [&](PIO_STACK_LOCATION loc) {
            loc->Parameters.Power.Type = SystemPowerState;
            loc->Parameters.Power.State.SystemState = state;
            loc->Parameters.Power.ShutdownType = 0;
        });
    });
}

// ---------------------------------------------------------------- files
namespace {
struct FileNameStore {
    // Holds the UTF-16 text that FileName.Buffer points into; the destructor deletes it.
    std::u16string text;
};
} // namespace

std::unique_ptr<File> File::open(const std::string &name, NTSTATUS *status)
{
    // The longest prefix that names a device or a link; the rest is the file name.
    PDEVICE_OBJECT device = nullptr;
    std::string rest;
    // Tries the whole name, then each shorter prefix ending before a backslash. "\Device\Foo\bar"
    // tries itself, then "\Device\Foo", leaving "\bar". An exact device name leaves an empty rest.
    for (size_t cut = name.size(); cut > 0; cut = name.rfind('\\', cut - 1)) {
        device = lookupDevice(name.substr(0, cut));
        if (device) {
            rest = name.substr(cut);
            break;
        }
        if (cut == 0 || cut == std::string::npos)
            break;
    }
    if (!device) {
        if (status)
            *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    std::unique_ptr<File> f(new File);
    // Requests go to the top of the stack, while the FILE_OBJECT names the device that was looked
    // up.
    f->m_top = IoGetAttachedDeviceReference(device);
    f->m_file = new FILE_OBJECT{};
    f->m_file->DeviceObject = device;
    auto *store = new FileNameStore{KeUtf8ToUtf16(rest)};
    f->m_file->FsContext2 = nullptr;
    // An empty rest gives a null buffer and zero lengths.
    f->m_file->FileName.Buffer = store->text.empty() ? nullptr : store->text.data();
    f->m_file->FileName.Length = USHORT(store->text.size() * 2);
    f->m_file->FileName.MaximumLength = f->m_file->FileName.Length;
    f->m_nameStore = store;
    PIRP irp = IoAllocateIrp(f->m_top->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_CREATE;
    // The create request; its status is the open's status.
    NTSTATUS s = f->send(irp);
    if (status)
        *status = s;
    if (!NT_SUCCESS(s)) {
        // Not opened: no cleanup or close follows.
        ObDereferenceObject(f->m_top);
        f->m_top = nullptr;
        // Returning null destroys f; with m_top null, its destructor only frees the name store and
        // the file object.
        return nullptr;
    }
    return f;
}

File::~File()
{
    if (m_top) {
        // Cleanup then close, each on a fresh IRP, with their statuses ignored; the top reference
        // is dropped after both.
        for (UCHAR major : {IRP_MJ_CLEANUP, IRP_MJ_CLOSE}) {
            PIRP irp = IoAllocateIrp(m_top->StackSize, FALSE);
            IoGetNextIrpStackLocation(irp)->MajorFunction = major;
            send(irp);
        }
        ObDereferenceObject(m_top);
    }
    delete static_cast<FileNameStore *>(m_nameStore);
    delete m_file;
}

// Takes an IRP the caller built and frees it when done. The FILE_OBJECT goes in both the IRP and
// the next location before the call.
NTSTATUS File::send(PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    irp->UserEvent = &done;
    irp->UserIosb = &iosb;
    irp->FileObject = m_file;
    IoGetNextIrpStackLocation(irp)->FileObject = m_file;
    NTSTATUS s = IoCallDriver(m_top, irp);
    if (s == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        s = iosb.Status;
    }
    // read, write and deviceControl report this after send returns.
    m_lastInformation = iosb.Information;
    IoFreeIrp(irp);
    return s;
}

NTSTATUS File::deviceControl(ULONG code, const void *in, ULONG inLength, void *out,
                             ULONG outLength, ULONG *information)
{
    PIRP irp = IoBuildDeviceIoControlRequest(code, m_top, const_cast<void *>(in), inLength, out,
                                             outLength, FALSE, nullptr, nullptr);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    // With ThreadIrp cleared, completion still copies the output back but leaves the IRP for send
    // to free.
    irp->ThreadIrp = FALSE; // freed by send()
    NTSTATUS s = send(irp);
    if (information)
        *information = ULONG(std::min<ULONG_PTR>(m_lastInformation, outLength));
    return s;
}

NTSTATUS File::read(void *buffer, ULONG length, ULONG *information)
{
    PIRP irp = IoAllocateIrp(m_top->StackSize, FALSE);
    // The driver receives the caller's buffer directly in UserBuffer; no system buffer is used.
    irp->UserBuffer = buffer;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_READ;
    next->Parameters.Read.Length = length;
    NTSTATUS s = send(irp);
    if (information)
        *information = ULONG(m_lastInformation);
    return s;
}

NTSTATUS File::write(const void *buffer, ULONG length, ULONG *information)
{
    PIRP irp = IoAllocateIrp(m_top->StackSize, FALSE);
    // The caller's data goes to the driver directly; the count reported is whatever Information
    // the driver sets.
    irp->UserBuffer = const_cast<void *>(buffer);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_WRITE;
    next->Parameters.Write.Length = length;
    NTSTATUS s = send(irp);
    if (information)
        *information = ULONG(m_lastInformation);
    return s;
}

} // namespace kernel
