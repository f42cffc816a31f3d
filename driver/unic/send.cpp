// The send path: one bulk OUT transfer per upper buffer, the pipe reset after
// a bus error, and the waits of close and stop for sends in flight.
#include "driver/unic/unic.h"

namespace {

// One context per submitted send. TVEXUNIC_Send allocates it and finishSend frees it. Link keeps
// it on SendsInFlight under SendLock until sendDone unlinks it. Item is set only when a pipe reset
// is queued for it.
struct SendContext {
    LIST_ENTRY Link;
    URB Urb;
    PVOID Data;
    PDEVICE_OBJECT Fdo;
    TVEXUSB_Pipe *Pipe;
    TVEXUNIC_SendPipe *Slot;
    PIO_WORKITEM Item;
};

// Selector 0 is endpoint 0x07, 1 is 0x06.
TVEXUSB_Pipe *pipeOf(TVEXUDSL_DeviceState *st, ULONG selector)
{
    return selector == 0 ? st->SendPipeB : st->SendPipeA;
}

// Drops the slot's count of sends in flight. The send that takes the count to zero signals Idle,
// which TVEXUDSL_WaitForSends waits on and TVEXUNIC_Send clears when the count rises from 0 to 1.
void uncount(TVEXUNIC_SendPipe *slot)
{
    if (InterlockedDecrement(&slot->InFlight) == 0)
        KeSetEvent(&slot->Idle, 0, FALSE);
}

// Calls the upper layer's send completion only when TVEXUNIC_BoundCallback hands one back;
// otherwise the buffer's result goes nowhere.
void report(TVEXUNIC_State *u, PVOID data, ULONG bytes, NTSTATUS status)
{
    PVOID upper;
    if (auto fn = TVEXUNIC_BoundCallback(u, &TVEXUNIC_State::SendComplete, &upper))
        fn(upper, data, bytes, status);
}

void finishSend(SendContext *c, ULONG bytes, NTSTATUS status)
{
    TVEXUNIC_State *u = TVEXUNIC_Of(c->Fdo);
    // The slot is copied out because c is freed before the count drops. Reporting comes first, so
    // by the time Idle is signalled the upper layer already has its buffer back.
    TVEXUNIC_SendPipe *slot = c->Slot;
    report(u, c->Data, bytes, status);
    ExFreePoolWithTag(c, TVEXUNIC_TAG);
    uncount(slot);
}

// Runs from a work item, and the item is saved because finishSend frees c. A failed reset marks
// the device failed, so TVEXUNIC_Send stops allocating for later buffers. Either way the send is
// reported as cancelled with 0 bytes.
void resetThenReport(PDEVICE_OBJECT, PVOID context)
{
    auto *c = static_cast<SendContext *>(context);
    PIO_WORKITEM item = c->Item;
    if (!NT_SUCCESS(TVEXUSB_ResetPipe(c->Fdo, c->Pipe)))
        TVEXUDSL_State(c->Fdo)->DeviceFailed = TRUE;
    finishSend(c, 0, STATUS_CANCELLED);
    IoFreeWorkItem(item);
}

// Unlinks the context before anything else. A failed transfer gets a pipe reset in a work item
// before it is reported, but only if it was not cancelled and its pipe is still one of the
// device's two send pipes. A cancelled send, or one whose pipe has gone, is reported at once.
void sendDone(PDEVICE_OBJECT fdo, PURB urb, NTSTATUS status, ULONG_PTR, PVOID context)
{
    auto *c = static_cast<SendContext *>(context);
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    KIRQL irql;
    KeAcquireSpinLock(&u->SendLock, &irql);
    RemoveEntryList(&c->Link);
    KeReleaseSpinLock(&u->SendLock, irql);
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    bool pipeThere = c->Pipe == st->SendPipeA || c->Pipe == st->SendPipeB;
    if ((!NT_SUCCESS(status) || USBD_ERROR(urb->UrbHeader.Status)) && pipeThere &&
        status != STATUS_CANCELLED) {
        c->Item = IoAllocateWorkItem(fdo);
        if (c->Item) {
            IoQueueWorkItem(c->Item, resetThenReport, DelayedWorkQueue, c);
            return;
        }
        // With no work item the reset cannot run, so the device is marked failed instead and the
        // send is still reported.
        st->DeviceFailed = TRUE;
        finishSend(c, 0, STATUS_CANCELLED);
        return;
    }
    // Only a successful status reports the URB's transfer length; any failure reports 0 bytes.
    finishSend(c, NT_SUCCESS(status) ? urb->UrbBulkOrInterruptTransfer.TransferBufferLength : 0, status);
}

} // namespace

// Returns STATUS_PENDING once the URB is submitted. Selectors above 1 are refused before any state
// is touched. Each later failure is also reported to the upper layer through report, not just
// returned.
NTSTATUS TVEXUNIC_Send(PVOID modem, PVOID data, ULONG length, ULONG selector)
{
    auto fdo = static_cast<PDEVICE_OBJECT>(modem);
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUNIC_State *u = st->Unic;
    if (selector > 1)
        return STATUS_UNSUCCESSFUL;
    TVEXUNIC_SendPipe *slot = &u->SendPipes[selector];
    KIRQL irql;
    // The pipe lookup and the rise in the count share SendLock. The count rises only when a pipe
    // exists, so the no-pipe path below has no count to drop.
    KeAcquireSpinLock(&u->SendLock, &irql);
    TVEXUSB_Pipe *pipe = pipeOf(st, selector);
    if (pipe) {
        slot->Pipe = pipe;
        if (InterlockedIncrement(&slot->InFlight) == 1)
            KeClearEvent(&slot->Idle);
    }
    KeReleaseSpinLock(&u->SendLock, irql);
    if (!pipe) {
        report(u, data, 0, STATUS_UNSUCCESSFUL);
        return STATUS_UNSUCCESSFUL;
    }
    SendContext *c = nullptr;
    // A failed or removed device gets no context, so the send fails and the count taken above is
    // dropped.
    if (!st->DeviceFailed && !TVEXUSB_Ext(fdo)->Removed)
        c = static_cast<SendContext *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(SendContext), TVEXUNIC_TAG));
    if (!c) {
        report(u, data, 0, STATUS_UNSUCCESSFUL);
        uncount(slot);
        return STATUS_UNSUCCESSFUL;
    }
    c->Data = data;
    c->Fdo = fdo;
    c->Pipe = pipe;
    c->Slot = slot;
    UsbBuildInterruptOrBulkTransferRequest(&c->Urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipe->Info.PipeHandle, data, length, 0);
    // Linked before submission so that sendDone always finds the context on the list.
    KeAcquireSpinLock(&u->SendLock, &irql);
    InsertTailList(&u->SendsInFlight, &c->Link);
    KeReleaseSpinLock(&u->SendLock, irql);
    TVEXUSB_SubmitUrb(fdo, &c->Urb, pipe->Timeout, sendDone, c);
    return STATUS_PENDING;
}

// Skipped while the device has no unic state.
void TVEXUDSL_AbortAndFlush(PDEVICE_OBJECT fdo)
{
    if (TVEXUNIC_Of(fdo))
        TVEXUNIC_Abort(fdo);
}

// Returns at once when there is no unic state. Each slot's pipe is cleared after its wait, whether
// Idle was signalled or the wait timed out.
void TVEXUDSL_WaitForSends(PDEVICE_OBJECT fdo)
{
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    if (!u)
        return;
    // 0x07 first, then 0x06; bounded like every wait of stop and removal.
    for (TVEXUNIC_SendPipe &slot : u->SendPipes) {
        LARGE_INTEGER bound;
        // A negative time makes the wait relative, in 100 ns units.
        bound.QuadPart = -TVEXUSB_DEFAULT_WAIT;
        KeWaitForSingleObject(&slot.Idle, Executive, KernelMode, FALSE, &bound);
        slot.Pipe = nullptr;
    }
}
