// Bus requests: asynchronous request blocks with a time-out timer, their
// synchronous forms with bounded waits, stall recovery and pipe operations.
#include "driver/usbcore/tvexusb.h"

#include <algorithm>
#include <cstring>

namespace {

// Per-request state of TVEXUSB_SubmitUrb, shared by requestDone and the time-out DPC. It and its
// IRP are freed by release when refs reaches zero.
struct RequestContext {
    PDEVICE_OBJECT fdo;
    PURB urb;
    PIRP irp;
    TVEXUSB_UrbCompletion completion;
    PVOID context;
    volatile LONG refs; // the request, and the timer while armed
    // Set by the time-out DPC before it cancels the IRP, so requestDone can report the resulting
    // STATUS_CANCELLED as STATUS_IO_TIMEOUT.
    volatile LONG timedOut;
    // Set only when a timer was armed; requestDone cancels the timer only then.
    BOOLEAN timerArmed;
    KTIMER timer;
    KDPC dpc;
};

// A synchronous waiter's state; the waiter and the completion each hold it.
// A synchronous bus request goes out as a copy of the caller's request block
// and buffer, so a bus that gives it back after the waiter has given up
// writes into these and never into the caller's memory.
struct SyncWait {
    // A notification event stays set once signalled, so a wait that starts after the completion
    // still returns at once.
    KEVENT done;
    NTSTATUS status;
    ULONG_PTR information;
    // Starts at 2, one for the waiter and one for the completion. Whichever drops it last frees
    // the copies, the owned request and the state itself.
    volatile LONG refs;
    // The request block that actually goes to the bus. Only copyLength bytes are copied in and
    // back out, though the allocation is at least sizeof(URB).
    PURB copy;
    ULONG copyLength;
    PUCHAR bounce;
    ULONG bounceLength;
    // The driver's own request (and the pool block it points into) that a
    // waiter gave up on: they go when the lower driver gives it back.
    PIRP ownedIrp;
    PVOID ownedBlock;
};

// Drops one holder's reference. Only the last frees the state, so the other holder may keep
// writing its result into it until then.
void releaseWait(SyncWait *w)
{
    if (InterlockedDecrement(&w->refs) != 0)
        return;
    TVEXUSB_Free(w->bounce, TVEXUSB_TAG_STREAM);
    TVEXUSB_Free(w->copy, TVEXUSB_TAG_STREAM);
    if (w->ownedIrp)
        IoFreeIrp(w->ownedIrp);
    TVEXUSB_Free(w->ownedBlock);
    TVEXUSB_Free(w);
}

// Transfers (bulk, isochronous and every control request) carry a buffer,
// in the same fields of each.
bool isTransfer(PURB urb)
{
    // The functions listed here carry no transfer buffer. Every other function counts as a
    // transfer, and its buffer fields are read through the bulk layout.
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
    case URB_FUNCTION_SELECT_INTERFACE:
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL:
        return false;
    default:
        return true;
    }
}

bool carriesBuffer(PURB urb)
{
    // A transfer with a null buffer or zero length gets no bounce buffer; only its request block
    // is copied.
    return isTransfer(urb) && urb->UrbBulkOrInterruptTransfer.TransferBuffer &&
           urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
}

// The bytes of a request block that the bus reads and writes.
ULONG requestBlockLength(PURB urb)
{
    // Starts from the header's own length, never below a bare header, and raises it to the size of
    // the structure the function uses. For example, an isochronous block with 8 packets is copied
    // as at least GET_ISO_URB_SIZE(8) bytes, whatever its header says.
    ULONG length = std::max<ULONG>(urb->UrbHeader.Length, sizeof(_URB_HEADER));
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return std::max<ULONG>(length, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    case URB_FUNCTION_ISOCH_TRANSFER:
        return std::max<ULONG>(length, GET_ISO_URB_SIZE(urb->UrbIsochronousTransfer.NumberOfPackets));
    default:
        return isTransfer(urb) ? std::max<ULONG>(length, sizeof(_URB_CONTROL_REQUEST)) : length;
    }
}

// Makes the copies a synchronous request goes out with.
bool makeCopies(SyncWait *w, PURB urb)
{
    w->copyLength = requestBlockLength(urb);
    // At least a full URB is allocated, so fields read through any member of the union stay inside
    // the allocation even when copyLength is smaller.
    w->copy = static_cast<PURB>(TVEXUSB_Alloc(std::max<ULONG>(w->copyLength, sizeof(URB)), TVEXUSB_TAG_STREAM));
    if (!w->copy)
        return false;
    std::memcpy(w->copy, urb, w->copyLength);
    if (!carriesBuffer(urb))
        return true;
    auto &t = urb->UrbBulkOrInterruptTransfer;
    w->bounceLength = t.TransferBufferLength;
    w->bounce = static_cast<PUCHAR>(TVEXUSB_Alloc(w->bounceLength, TVEXUSB_TAG_STREAM));
    // On failure the copy stays in w; the caller's releaseWait frees it together with everything
    // else.
    if (!w->bounce)
        return false;
    std::memcpy(w->bounce, t.TransferBuffer, w->bounceLength);
    // The sent copy points at the bounce buffer, so the caller's buffer is only written in
    // copyBack, after a completion the waiter has seen.
    w->copy->UrbBulkOrInterruptTransfer.TransferBuffer = w->bounce;
    return true;
}

// Hands the bus's answer back to the caller's request block and buffer.
void copyBack(SyncWait *w, PURB urb)
{
    // The caller's buffer pointer is saved first, because the memcpy overwrites that field with
    // the bounce pointer; it is restored right after.
    PVOID callerBuffer = carriesBuffer(urb) ? urb->UrbBulkOrInterruptTransfer.TransferBuffer : nullptr;
    std::memcpy(urb, w->copy, w->copyLength);
    if (callerBuffer) {
        // The whole bounce buffer is copied back, not only the transferred length, so bytes the
        // bus did not write come back as they went out.
        std::memcpy(callerBuffer, w->bounce, w->bounceLength);
        urb->UrbBulkOrInterruptTransfer.TransferBuffer = callerBuffer;
    }
}

// Drops one reference. The last one frees the IRP and the context, ends the outstanding count
// taken at submission, and finally drops the device reference, which is read before rc is freed.
void release(RequestContext *rc)
{
    if (InterlockedDecrement(&rc->refs) != 0)
        return;
    PDEVICE_OBJECT fdo = rc->fdo;
    IoFreeIrp(rc->irp);
    TVEXUSB_Free(rc);
    TVEXUSB_EndOutstanding(TVEXUSB_Ext(fdo));
    ObDereferenceObject(fdo);
}

void timeoutDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto *rc = static_cast<RequestContext *>(context);
    // The flag is set before the cancel, so the completion that the cancel causes sees it.
    InterlockedExchange(&rc->timedOut, 1);
    IoCancelIrp(rc->irp);
    // Drops the timer's reference. The request's own reference keeps rc and the IRP alive until
    // requestDone runs.
    release(rc);
}

NTSTATUS requestDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto *rc = static_cast<RequestContext *>(context);
    // When KeCancelTimer fails, the DPC is already queued or running and drops the timer's
    // reference itself.
    if (rc->timerArmed && KeCancelTimer(&rc->timer))
        InterlockedDecrement(&rc->refs); // the timer's reference: it will not fire
    NTSTATUS status = irp->IoStatus.Status;
    if (status == STATUS_CANCELLED && rc->timedOut)
        status = STATUS_IO_TIMEOUT;
    if (rc->completion)
        rc->completion(rc->fdo, rc->urb, status, irp->IoStatus.Information, rc->context);
    release(rc);
    // The IRP belongs to this driver and is freed in release, so the I/O manager must not complete
    // it any further.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Completion for synchronous requests. The result goes into the SyncWait, and this reference is
// dropped only after the event is set, since the waiter may already have given up.
void syncDone(PDEVICE_OBJECT, PURB, NTSTATUS status, ULONG_PTR information, PVOID context)
{
    auto *w = static_cast<SyncWait *>(context);
    w->status = status;
    w->information = information;
    KeSetEvent(&w->done, 0, FALSE);
    releaseWait(w);
}

bool isStall(USBD_STATUS s) { return USBD_ERROR(s) || (ULONG(s) & 0x0FFFFFFF) == 4; }

// Sends a synchronous clear of the endpoint stall feature to the given endpoint address, bounded
// by the device's default time-out.
NTSTATUS clearHaltOfEndpoint(PDEVICE_OBJECT fdo, UCHAR endpoint)
{
    URB urb;
    UsbBuildFeatureRequest(&urb, URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, USB_FEATURE_ENDPOINT_STALL,
                           endpoint);
    return TVEXUSB_CallUSBD(fdo, &urb);
}

// State of one asynchronous request with stall recovery. It keeps the caller's completion and,
// when recovery is deferred, the result to pass on.
struct UnstallContext {
    TVEXUSB_UrbCompletion completion;
    PVOID context;
    NTSTATUS status;
    ULONG_PTR information;
    PURB urb;
    PIO_WORKITEM item;
};

// Runs on a system worker thread, where the synchronous clear is allowed. The caller hears of the
// failure only after the clear was sent.
void unstallWork(PDEVICE_OBJECT fdo, PVOID context)
{
    auto *u = static_cast<UnstallContext *>(context);
    clearHaltOfEndpoint(fdo, 0x80);
    u->completion(fdo, u->urb, u->status, u->information, u->context);
    IoFreeWorkItem(u->item);
    TVEXUSB_Free(u);
}

void unstallDone(PDEVICE_OBJECT fdo, PURB urb, NTSTATUS status, ULONG_PTR information, PVOID context)
{
    auto *u = static_cast<UnstallContext *>(context);
    bool stalled = !NT_SUCCESS(status) && isStall(urb->UrbHeader.Status) &&
                   !TVEXUSB_Ext(fdo)->Removed;
    // Below DISPATCH_LEVEL the clear runs inline; at DISPATCH_LEVEL it is deferred to a work item.
    // If no work item can be allocated, the caller is told without any clear.
    if (stalled && KeGetCurrentIrql() < DISPATCH_LEVEL) {
        clearHaltOfEndpoint(fdo, 0x80);
    } else if (stalled) {
        u->status = status;
        u->information = information;
        u->urb = urb;
        u->item = IoAllocateWorkItem(fdo);
        if (u->item) {
            IoQueueWorkItem(u->item, unstallWork, DelayedWorkQueue, u);
            return;
        }
    }
    // Reached on success, on a failure that is not a stall, for a removed device, after an inline
    // clear, or when no work item was allocated.
    u->completion(fdo, urb, status, information, u->context);
    TVEXUSB_Free(u);
}

} // namespace

// The first outstanding request clears NoOutstanding; TVEXUSB_EndOutstanding sets it again when
// the count falls back to zero.
void TVEXUSB_BeginOutstanding(TVEXUSB_DeviceExtension *ext)
{
    if (InterlockedIncrement(&ext->Outstanding) == 1)
        KeClearEvent(&ext->NoOutstanding);
}

void TVEXUSB_EndOutstanding(TVEXUSB_DeviceExtension *ext)
{
    if (InterlockedDecrement(&ext->Outstanding) == 0) {
        KeSetEvent(&ext->NoOutstanding, 0, FALSE);
        TVEXUSB_FreeLeftTrees(ext);
    }
}

// A zero or negative time-out means no timer at all. A positive one is raised to at least
// TVEXUSB_MIN_TIMEOUT.
LONGLONG TVEXUSB_EffectiveTimeout(LONGLONG timeout)
{
    if (timeout <= 0)
        return 0;
    return timeout < TVEXUSB_MIN_TIMEOUT ? TVEXUSB_MIN_TIMEOUT : timeout;
}

// When the request cannot be sent, the completion is called at once with the failure, and that
// status is returned. Otherwise the completion runs from requestDone and the return is
// STATUS_PENDING; the block must stay valid until then.
NTSTATUS TVEXUSB_SubmitUrb(PDEVICE_OBJECT fdo, PURB urb, LONGLONG timeout,
                           TVEXUSB_UrbCompletion completion, PVOID context)
{
    auto *ext = TVEXUSB_Ext(fdo);
    if (ext->Removed || !ext->LowerDevice) {
        urb->UrbHeader.Status = USBD_STATUS_DEVICE_GONE;
        if (completion)
            completion(fdo, urb, STATUS_DEVICE_BUSY, 0, context);
        return STATUS_DEVICE_BUSY;
    }
    auto *rc = static_cast<RequestContext *>(TVEXUSB_Alloc(sizeof(RequestContext)));
    PIRP irp = rc ? IoAllocateIrp(ext->LowerDevice->StackSize, FALSE) : nullptr;
    if (!irp) {
        TVEXUSB_Free(rc);
        if (completion)
            completion(fdo, urb, STATUS_INSUFFICIENT_RESOURCES, 0, context);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    rc->fdo = fdo;
    rc->urb = urb;
    rc->irp = irp;
    rc->completion = completion;
    rc->context = context;
    rc->refs = 1;
    // The device reference and the outstanding count are both given back in release, after the
    // completion has run.
    ObReferenceObject(fdo);
    TVEXUSB_BeginOutstanding(ext);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.Others.Argument1 = urb;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    IoSetCompletionRoutine(irp, requestDone, rc, TRUE, TRUE, TRUE);
    timeout = TVEXUSB_EffectiveTimeout(timeout);
    if (timeout) {
        // A second reference for the armed timer, which is set before IoCallDriver so it covers
        // the whole stay at the lower driver. For example, a time-out of 50000 becomes a relative
        // due time of -50000, in 100-nanosecond units.
        rc->refs = 2;
        rc->timerArmed = TRUE;
        KeInitializeTimer(&rc->timer);
        KeInitializeDpc(&rc->dpc, timeoutDpc, rc);
        LARGE_INTEGER due;
        due.QuadPart = -timeout;
        KeSetTimer(&rc->timer, due, &rc->dpc);
    }
    IoCallDriver(ext->LowerDevice, irp);
    return STATUS_PENDING;
}

NTSTATUS TVEXUSB_CallUSBDTimeout(PDEVICE_OBJECT fdo, PURB urb, LONGLONG timeout)
{
    // The waits below need PASSIVE_LEVEL; above it the call is refused before anything is sent.
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    // Without a time-out of its own the request still gets the bound of
    // every synchronous wait.
    LONGLONG bound = timeout ? TVEXUSB_EffectiveTimeout(timeout) : TVEXUSB_DEFAULT_WAIT;
    auto *w = static_cast<SyncWait *>(TVEXUSB_Alloc(sizeof(SyncWait)));
    if (!w)
        return STATUS_INSUFFICIENT_RESOURCES;
    KeInitializeEvent(&w->done, NotificationEvent, FALSE);
    w->refs = 2;
    if (!makeCopies(w, urb)) {
        // Nothing was sent, so no completion holds a reference. Dropping the one left frees the
        // state and any partial copies.
        w->refs = 1;
        releaseWait(w);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The return value is not needed. When SubmitUrb cannot send, it calls syncDone at once, which
    // sets the event, so the wait below returns immediately with that status.
    TVEXUSB_SubmitUrb(fdo, w->copy, bound, syncDone, w);
    // The request's own timer ends it; the wait allows the bus as long again
    // to hand back the cancelled request before giving up on it.
    LARGE_INTEGER limit;
    // For example, a bound of 50000 lets the wait run for 100000 units: first the request's own
    // timer, then equal time for the cancelled request to come back.
    limit.QuadPart = -2 * bound;
    NTSTATUS s = STATUS_IO_TIMEOUT;
    if (KeWaitForSingleObject(&w->done, Executive, KernelMode, FALSE, &limit) == STATUS_SUCCESS) {
        s = w->status;
        copyBack(w, urb);
    } else {
        // On giving up, only the header status of the caller's block changes and its buffer is
        // never written. The copy stays with the bus until syncDone frees it.
        urb->UrbHeader.Status = USBD_STATUS_TIMEOUT;
    }
    releaseWait(w);
    return s;
}

NTSTATUS TVEXUSB_CallUSBD(PDEVICE_OBJECT fdo, PURB urb)
{
    return TVEXUSB_CallUSBDTimeout(fdo, urb, TVEXUSB_Ext(fdo)->Timeout);
}

NTSTATUS TVEXUSB_CallUSBD_UnStall(PDEVICE_OBJECT fdo, PURB urb)
{
    NTSTATUS s = TVEXUSB_CallUSBD(fdo, urb);
    // A call refused at raised IRQL never set the block's status, so it gives no reason to clear a
    // halt.
    if (!NT_SUCCESS(s) && isStall(urb->UrbHeader.Status) && !TVEXUSB_Ext(fdo)->Removed &&
        s != STATUS_NONCONTINUABLE_EXCEPTION)
        clearHaltOfEndpoint(fdo, 0x80);
    return s;
}

NTSTATUS TVEXUSB_CallUSBD_UnStall_Async(PDEVICE_OBJECT fdo, PURB urb,
                                        TVEXUSB_UrbCompletion completion, PVOID context)
{
    return TVEXUSB_CallUSBD_UnStall_AsyncTimeout(fdo, urb, TVEXUSB_Ext(fdo)->Timeout, completion, context);
}

NTSTATUS TVEXUSB_CallUSBD_UnStall_AsyncTimeout(PDEVICE_OBJECT fdo, PURB urb, LONGLONG timeout,
                                               TVEXUSB_UrbCompletion completion, PVOID context)
{
    // The unstall state is freed by unstallDone or its work item. If SubmitUrb cannot send, it
    // calls unstallDone synchronously, which also frees it.
    auto *u = static_cast<UnstallContext *>(TVEXUSB_Alloc(sizeof(UnstallContext)));
    if (!u) {
        completion(fdo, urb, STATUS_INSUFFICIENT_RESOURCES, 0, context);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    u->completion = completion;
    u->context = context;
    return TVEXUSB_SubmitUrb(fdo, urb, timeout, unstallDone, u);
}

namespace {
// Completion for callDriverSynch. It stops further completion so the IRP stays with its owner, and
// it drops its reference only after setting the event.
NTSTATUS irpDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto *w = static_cast<SyncWait *>(context);
    w->status = irp->IoStatus.Status;
    w->information = irp->IoStatus.Information;
    KeSetEvent(&w->done, 0, FALSE);
    releaseWait(w);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
} // namespace

namespace {

// Sends an IRP the caller prepared and waits up to TVEXUSB_DEFAULT_WAIT, then cancels it and waits
// as long again. With owned set, when both waits run out, the IRP and block pass to the wait state
// and are freed when the lower driver hands the IRP back.
NTSTATUS callDriverSynch(PDEVICE_OBJECT fdo, PIRP irp, bool owned, PVOID block)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    auto *ext = TVEXUSB_Ext(fdo);
    auto *w = static_cast<SyncWait *>(TVEXUSB_Alloc(sizeof(SyncWait)));
    if (!w)
        return STATUS_INSUFFICIENT_RESOURCES;
    KeInitializeEvent(&w->done, NotificationEvent, FALSE);
    w->refs = 2;
    IoSetCompletionRoutine(irp, irpDone, w, TRUE, TRUE, TRUE);
    IoCallDriver(ext->LowerDevice, irp);
    LARGE_INTEGER limit;
    limit.QuadPart = -TVEXUSB_DEFAULT_WAIT;
    NTSTATUS s;
    if (KeWaitForSingleObject(&w->done, Executive, KernelMode, FALSE, &limit) != STATUS_SUCCESS) {
        // The lower driver kept it too long: cancel, and wait once more.
        IoCancelIrp(irp);
        if (KeWaitForSingleObject(&w->done, Executive, KernelMode, FALSE, &limit) != STATUS_SUCCESS) {
            // The request stays with the lower driver; the caller must not
            // reuse it. The driver's own request goes when it comes back.
            if (owned) {
                w->ownedIrp = irp;
                w->ownedBlock = block;
            }
            releaseWait(w);
            return STATUS_IO_TIMEOUT;
        }
    }
    s = w->status;
    releaseWait(w);
    return s;
}

} // namespace

NTSTATUS TVEXUSB_IoCallDriverSynch(PDEVICE_OBJECT fdo, PIRP irp)
{
    return callDriverSynch(fdo, irp, false, nullptr);
}

NTSTATUS TVEXUSB_IoCallDriverSynchOwned(PDEVICE_OBJECT fdo, PIRP irp, PVOID block)
{
    return callDriverSynch(fdo, irp, true, block);
}

NTSTATUS TVEXUSB_ClearHalt(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe)
{
    // Without a pipe, only the clear is sent, to a fixed endpoint address.
    NTSTATUS s = clearHaltOfEndpoint(fdo, pipe ? pipe->Descriptor.bEndpointAddress : 0x80);
    if (pipe) {
        NTSTATUS r = TVEXUSB_ResetPipe(fdo, pipe);
        if (NT_SUCCESS(r))
            pipe->LastStatus = USBD_STATUS_SUCCESS;
        // When the clear fails, its status is returned; the reset's status is returned only when
        // the clear succeeded.
        if (NT_SUCCESS(s))
            s = r;
    }
    return s;
}

namespace {
// Builds a pipe request on the stack and sends it synchronously. A missing pipe or one without a
// handle is refused before anything is sent.
NTSTATUS pipeRequest(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe, USHORT function)
{
    if (!pipe || !pipe->Info.PipeHandle)
        return STATUS_INVALID_PARAMETER;
    URB urb;
    std::memset(&urb, 0, sizeof(urb));
    bool v1 = TVEXUSB_Ext(fdo)->Context->SystemVersion == 1;
    // The header length depends on the system version recorded in the device context.
    urb.UrbHeader.Length = USHORT(v1 ? 20 : sizeof(_URB_PIPE_REQUEST));
    urb.UrbHeader.Function = function;
    urb.UrbPipeRequest.PipeHandle = pipe->Info.PipeHandle;
    return TVEXUSB_CallUSBD(fdo, &urb);
}
} // namespace

NTSTATUS TVEXUSB_AbortPipe(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe)
{
    return pipeRequest(fdo, pipe, URB_FUNCTION_ABORT_PIPE);
}

NTSTATUS TVEXUSB_ResetPipe(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe)
{
    return pipeRequest(fdo, pipe, URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL);
}

NTSTATUS TVEXUSB_CyclePort(PDEVICE_OBJECT fdo)
{
    auto *ext = TVEXUSB_Ext(fdo);
    if (ext->Removed)
        return STATUS_DEVICE_BUSY;
    PIRP irp = IoAllocateIrp(ext->LowerDevice->StackSize, FALSE);
    if (!irp)
        return STATUS_INSUFFICIENT_RESOURCES;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_CYCLE_PORT;
    NTSTATUS s = TVEXUSB_IoCallDriverSynchOwned(fdo, irp, nullptr);
    // After a time-out the IRP belongs to the wait state, which frees it when the lower driver
    // returns it; the IRP is freed here in every other case.
    if (s != STATUS_IO_TIMEOUT)
        IoFreeIrp(irp);
    return s;
}

NTSTATUS TVEXUSB_GetDescriptor(PDEVICE_OBJECT fdo, UCHAR type, UCHAR index, USHORT language,
                               PVOID buffer, ULONG length, ULONG *transferred)
{
    URB urb;
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_REQUEST), type, index, language, buffer,
                                 length);
    NTSTATUS s = TVEXUSB_CallUSBD(fdo, &urb);
    if (transferred)
        *transferred = NT_SUCCESS(s) ? urb.UrbControl.TransferBufferLength : 0;
    return s;
}
