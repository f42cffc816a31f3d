// Receive engines: the continuous reader (one transfer in flight), the bulk
// stream (up to 31) and the isochronous stream (four). Requests, request
// blocks and buffers are made once per start and reused for every transfer.
#include "driver/usbcore/tvexusb.h"

#include <cstring>

namespace {

// Makes the engine's own request ready to carry the request block again.
void prepareUrb(PIRP irp, PURB urb, PIO_COMPLETION_ROUTINE done, PVOID context)
{
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.Others.Argument1 = urb;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    IoSetCompletionRoutine(irp, done, context, TRUE, TRUE, TRUE);
}

// Sends a prepared request; abandoned, or for a removed device, it ends at once.
void dispatchUrb(PDEVICE_OBJECT fdo, PIRP irp, PURB urb, bool abandon)
{
    auto *ext = TVEXUSB_Ext(fdo);
    TVEXUSB_BeginOutstanding(ext);
    if (abandon || ext->Removed || !ext->LowerDevice) {
        // No request goes to a removed device, nor one that its stopper has let go.
        urb->UrbHeader.Status = abandon ? USBD_STATUS_CANCELED : USBD_STATUS_DEVICE_GONE;
        irp->IoStatus.Status = abandon ? STATUS_CANCELLED : STATUS_DEVICE_BUSY;
        irp->CurrentLocation--;
        irp->Tail.Overlay.CurrentStackLocation--;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return;
    }
    IoCallDriver(ext->LowerDevice, irp);
}


LARGE_INTEGER stopBound()
{
    LARGE_INTEGER t;
    t.QuadPart = -TVEXUSB_DEFAULT_WAIT;
    return t;
}

} // namespace

// ---------------------------------------------------------------- continuous reader
namespace {

NTSTATUS readerComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
NTSTATUS plainCompletion(TVEXUSB_Reader *r, PIRP irp);
void readerRearm(TVEXUSB_Reader *r);

// Clears the halt at PASSIVE_LEVEL, then reads on (or ends, when a kill came meanwhile).
void plainRecover(PDEVICE_OBJECT fdo, PVOID context)
{
    auto *r = static_cast<TVEXUSB_Reader *>(context);
    PIO_WORKITEM item = r->Recovery;
    r->Recovery = nullptr;
    TVEXUSB_ClearHalt(fdo, r->Pipe);
    readerRearm(r);
    IoFreeWorkItem(item);
}

// A bus error on the plain reader: true when a recovery was started.
bool plainBusError(TVEXUSB_Reader *r)
{
    USBD_STATUS status = r->Urb->UrbHeader.Status;
    if (r->Completion != plainCompletion || TVEXUSB_Ext(r->Fdo)->Removed)
        return false;
    bool giveUp = r->FailedRecoveries >= 3;
    if (giveUp)
        r->GaveUp = TRUE;
    if (r->OnError && (r->FailedRecoveries == 0 || giveUp))
        r->OnError(r->Fdo, status, r->DeliveryContext);
    if (giveUp)
        return false;
    r->Recovery = IoAllocateWorkItem(r->Fdo);
    if (!r->Recovery)
        return false;
    ++r->FailedRecoveries;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    r->InFlight = TRUE; // a kill now waits for the recovery to end the reader
    IoReleaseCancelSpinLock(irql);
    IoQueueWorkItem(r->Recovery, plainRecover, DelayedWorkQueue, r);
    return true;
}

void readerFinish(TVEXUSB_Reader *r)
{
    PDEVICE_OBJECT fdo = r->Fdo;
    if (r->Done)
        r->Done(r);
    TVEXUSB_Free(r->Urb, TVEXUSB_TAG_STREAM);
    r->Urb = nullptr;
    if (r->Irp)
        IoFreeIrp(r->Irp);
    r->Irp = nullptr;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    r->InFlight = FALSE;
    r->CancelRequested = FALSE;
    r->Finished = TRUE;
    bool orphaned = r->Orphaned;
    KeSetEvent(&r->Idle, 0, FALSE);
    IoReleaseCancelSpinLock(irql);
    if (orphaned)
        TVEXUSB_Free(r, TVEXUSB_TAG_STREAM);
    ObDereferenceObject(fdo);
}

void readerSend(TVEXUSB_Reader *r)
{
    UsbBuildInterruptOrBulkTransferRequest(r->Urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           r->Pipe->Info.PipeHandle, r->Buffer, r->BufferSize,
                                           USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
    prepareUrb(r->Irp, r->Urb, readerComplete, r);
    // A kill after the re-arm decided may have cancelled the request before
    // it was reused, which would not hold: it ends here instead.
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    bool abandon = r->CancelRequested;
    IoReleaseCancelSpinLock(irql);
    dispatchUrb(r->Fdo, r->Irp, r->Urb, abandon);
}

void readerRearm(TVEXUSB_Reader *r)
{
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (r->CancelRequested) {
        IoReleaseCancelSpinLock(irql);
        readerFinish(r);
        return;
    }
    r->InFlight = TRUE;
    IoReleaseCancelSpinLock(irql);
    readerSend(r);
}

NTSTATUS readerComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto *r = static_cast<TVEXUSB_Reader *>(context);
    TVEXUSB_EndOutstanding(TVEXUSB_Ext(r->Fdo));
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    r->InFlight = FALSE;
    bool cancel = r->CancelRequested;
    IoReleaseCancelSpinLock(irql);
    if (!cancel) {
        NTSTATUS answer = STATUS_UNSUCCESSFUL;
        if (NT_SUCCESS(irp->IoStatus.Status) || !USBD_ERROR(r->Urb->UrbHeader.Status))
            answer = r->Completion(r, irp);
        else if (irp->IoStatus.Status != STATUS_CANCELLED && plainBusError(r))
            return STATUS_MORE_PROCESSING_REQUIRED;
        if (answer == STATUS_MORE_PROCESSING_REQUIRED) {
            if (r->Rearm)
                r->Rearm(r);
            else
                readerRearm(r);
            return STATUS_MORE_PROCESSING_REQUIRED;
        }
    }
    readerFinish(r);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS plainCompletion(TVEXUSB_Reader *r, PIRP irp)
{
    if (!NT_SUCCESS(irp->IoStatus.Status))
        return irp->IoStatus.Status;
    r->FailedRecoveries = 0;
    r->Delivery(r->Fdo, r->Buffer, r->Urb->UrbBulkOrInterruptTransfer.TransferBufferLength,
                r->DeliveryContext);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void plainDone(TVEXUSB_Reader *r)
{
    TVEXUSB_Free(r->Buffer, TVEXUSB_TAG_STREAM);
    r->Buffer = nullptr;
}

} // namespace

NTSTATUS TVEXUSB_StartReader(PDEVICE_OBJECT fdo, TVEXUSB_Reader *r, TVEXUSB_Pipe *pipe,
                             ULONG bufferSize, TVEXUSB_ReaderCompletion completion,
                             TVEXUSB_ReaderDone done, TVEXUSB_ReaderRearm rearm)
{
    auto *ext = TVEXUSB_Ext(fdo);
    if (!pipe || !ext->LowerDevice)
        return STATUS_INVALID_PARAMETER;
    r->Fdo = fdo;
    r->Pipe = pipe;
    r->BufferSize = bufferSize;
    r->Completion = completion;
    r->Done = done;
    r->Rearm = rearm;
    r->Buffer = static_cast<PUCHAR>(TVEXUSB_Alloc(bufferSize, TVEXUSB_TAG_STREAM));
    r->Urb = static_cast<PURB>(TVEXUSB_Alloc(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), TVEXUSB_TAG_STREAM));
    r->Irp = IoAllocateIrp(ext->LowerDevice->StackSize, FALSE);
    if (!r->Buffer || !r->Urb || !r->Irp) {
        TVEXUSB_Free(r->Buffer, TVEXUSB_TAG_STREAM);
        TVEXUSB_Free(r->Urb, TVEXUSB_TAG_STREAM);
        if (r->Irp)
            IoFreeIrp(r->Irp);
        r->Buffer = nullptr;
        r->Urb = nullptr;
        r->Irp = nullptr;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KeInitializeEvent(&r->Idle, NotificationEvent, FALSE);
    r->Finished = r->CancelRequested = r->Orphaned = FALSE;
    r->InFlight = TRUE;
    ObReferenceObject(fdo);
    readerSend(r);
    return STATUS_SUCCESS;
}

NTSTATUS TVEXUSB_StartPlainReader(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe, TVEXUSB_Delivery delivery,
                                  ULONG bufferSize, PVOID context, TVEXUSB_Reader **out,
                                  TVEXUSB_StreamError onError)
{
    auto *r = static_cast<TVEXUSB_Reader *>(TVEXUSB_Alloc(sizeof(TVEXUSB_Reader), TVEXUSB_TAG_STREAM));
    if (!r)
        return STATUS_INSUFFICIENT_RESOURCES;
    r->Delivery = delivery;
    r->DeliveryContext = context;
    r->OnError = onError;
    NTSTATUS s = TVEXUSB_StartReader(fdo, r, pipe, bufferSize, plainCompletion, plainDone, nullptr);
    if (!NT_SUCCESS(s)) {
        TVEXUSB_Free(r, TVEXUSB_TAG_STREAM);
        return s;
    }
    *out = r;
    return s;
}

NTSTATUS TVEXUSB_KillActivity(TVEXUSB_Reader *r)
{
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_SUCCESS;
    bool plain = r->Completion == plainCompletion;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    if (!r->Finished && !r->CancelRequested) {
        r->CancelRequested = TRUE;
        if (r->InFlight)
            IoCancelIrp(r->Irp); // the cancel lock may be taken again inside
    }
    IoReleaseCancelSpinLock(irql);
    LARGE_INTEGER bound = stopBound();
    if (KeWaitForSingleObject(&r->Idle, Executive, KernelMode, FALSE, &bound) != STATUS_SUCCESS) {
        IoAcquireCancelSpinLock(&irql);
        bool finished = r->Finished;
        if (!finished && plain)
            r->Orphaned = TRUE; // the last completion frees it
        IoReleaseCancelSpinLock(irql);
        if (!finished)
            return STATUS_IO_TIMEOUT;
    }
    if (plain)
        TVEXUSB_Free(r, TVEXUSB_TAG_STREAM);
    return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- streams
struct TVEXUSB_StreamSlot {
    TVEXUSB_Stream *Stream;
    ULONG Index;
    PIRP Irp;
    PURB Urb;
    PURB FrameUrb;
    PUCHAR Buffer;
    BOOLEAN Completed;
    BOOLEAN InFlight;
    ULONG Phase; // isochronous: 0 and 1 frame number being read, 2 transfer in flight
};

struct TVEXUSB_Stream {
    PDEVICE_OBJECT Fdo;
    TVEXUSB_Pipe *Pipe;
    TVEXUSB_Delivery Delivery;
    PVOID Context;
    TVEXUSB_StreamError OnError;
    BOOLEAN Iso;
    ULONG Count;
    ULONG BufferSize;
    ULONG Packets; // isochronous packets per transfer
    TVEXUSB_StreamSlot Slots[31];
    KSPIN_LOCK Lock;
    volatile LONG Mask;
    volatile LONG Processing;
    volatile LONG InFlight;
    TVEXUSB_StreamStats Stats;
    BOOLEAN Running;
    BOOLEAN Stopping;
    BOOLEAN RecoveryQueued;
    BOOLEAN Orphaned;
    ULONG FailedRecoveries;
    ULONG NextStartFrame;
    KEVENT Idle;
    PIO_WORKITEM Recovery;
};

namespace {

constexpr ULONG kMaxFailedRecoveries = 3;

NTSTATUS slotDone(PDEVICE_OBJECT, PIRP irp, PVOID context);

void freeStream(TVEXUSB_Stream *st)
{
    for (ULONG i = 0; i < st->Count; ++i) {
        TVEXUSB_StreamSlot &slot = st->Slots[i];
        if (slot.Irp)
            IoFreeIrp(slot.Irp);
        TVEXUSB_Free(slot.Urb, TVEXUSB_TAG_STREAM);
        TVEXUSB_Free(slot.FrameUrb, TVEXUSB_TAG_STREAM);
        TVEXUSB_Free(slot.Buffer, TVEXUSB_TAG_STREAM);
    }
    if (st->Recovery)
        IoFreeWorkItem(st->Recovery);
    PDEVICE_OBJECT fdo = st->Fdo;
    TVEXUSB_Free(st, TVEXUSB_TAG_STREAM);
    ObDereferenceObject(fdo);
}

// Caller holds the stream lock.
// Idle: nothing in flight, no recovery queued and nobody walking the mask.
bool idleLocked(TVEXUSB_Stream *st)
{
    return st->InFlight == 0 && !st->RecoveryQueued && st->Processing == 0;
}

// Caller holds the stream lock and is the last to touch an idle stream: an
// orphaned one is freed by the caller after the lock (true), else the stopper
// is told, still under the lock, as it frees the stream as soon as it hears.
bool settleIdleLocked(TVEXUSB_Stream *st)
{
    if (st->Orphaned && !st->Running)
        return true;
    KeSetEvent(&st->Idle, 0, FALSE);
    return false;
}

// Caller holds the stream lock. The slot counts as in flight from here on,
// before its request goes out, so a stop that looks meanwhile waits for it.
void claimSlotLocked(TVEXUSB_StreamSlot *slot)
{
    slot->InFlight = TRUE;
    slot->Completed = FALSE;
    InterlockedIncrement(&slot->Stream->InFlight);
}

// Sends a slot's request at DISPATCH_LEVEL. A stop that began after the slot
// was claimed may have cancelled the request before it was reused, which
// would not hold: such a request ends here instead of going to the bus.
void streamSend(TVEXUSB_StreamSlot *slot, PURB urb)
{
    TVEXUSB_Stream *st = slot->Stream;
    prepareUrb(slot->Irp, urb, slotDone, slot);
    KeAcquireSpinLockAtDpcLevel(&st->Lock);
    bool abandon = !st->Running || st->Stopping;
    KeReleaseSpinLockFromDpcLevel(&st->Lock);
    dispatchUrb(st->Fdo, slot->Irp, urb, abandon);
}

// Sends a claimed slot (DISPATCH_LEVEL).
void sendSlot(TVEXUSB_StreamSlot *slot)
{
    TVEXUSB_Stream *st = slot->Stream;
    if (!st->Iso) {
        UsbBuildInterruptOrBulkTransferRequest(slot->Urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                               st->Pipe->Info.PipeHandle, slot->Buffer, st->BufferSize,
                                               USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK);
        streamSend(slot, slot->Urb);
        return;
    }
    slot->Phase = 0;
    std::memset(slot->FrameUrb, 0, sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
    slot->FrameUrb->UrbHeader.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
    slot->FrameUrb->UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    slot->Phase = 1;
    streamSend(slot, slot->FrameUrb);
}

void sendIsoTransfer(TVEXUSB_StreamSlot *slot, ULONG currentFrame)
{
    TVEXUSB_Stream *st = slot->Stream;
    ULONG mps = st->Pipe->Info.MaximumPacketSize;
    KIRQL irql;
    KeAcquireSpinLock(&st->Lock, &irql);
    ULONG start = TVEXUSB_IsoStartFrame(st->NextStartFrame, currentFrame, st->Packets, ULONG(st->InFlight));
    st->NextStartFrame = start;
    KeReleaseSpinLock(&st->Lock, irql);
    ULONG size = GET_ISO_URB_SIZE(st->Packets);
    std::memset(slot->Urb, 0, size);
    auto &iso = slot->Urb->UrbIsochronousTransfer;
    slot->Urb->UrbHeader.Length = USHORT(size);
    slot->Urb->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = st->Pipe->Info.PipeHandle;
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN;
    iso.TransferBuffer = slot->Buffer;
    iso.TransferBufferLength = st->Packets * mps;
    iso.StartFrame = start;
    iso.NumberOfPackets = st->Packets;
    for (ULONG i = 0; i < st->Packets; ++i)
        iso.IsoPacket[i].Offset = i * mps;
    slot->Phase = 2;
    streamSend(slot, slot->Urb);
}

void recoveryWork(PDEVICE_OBJECT fdo, PVOID context);

void reportError(TVEXUSB_Stream *st, USBD_STATUS status)
{
    ++st->Stats.BusErrors;
    st->Stats.StoppedByError = TRUE;
    if (st->OnError)
        st->OnError(st->Fdo, status, st->Context);
}

// Handles one finished transfer of a slot (DISPATCH_LEVEL, by the one walker).
void processSlot(TVEXUSB_StreamSlot *slot)
{
    TVEXUSB_Stream *st = slot->Stream;
    PIRP irp = slot->Irp;
    PURB urb = slot->Urb;
    USBD_STATUS bus = urb->UrbHeader.Status;
    // Once its stopper has given up waiting, the owner hears nothing more.
    KeAcquireSpinLockAtDpcLevel(&st->Lock);
    bool orphanedNow = st->Orphaned;
    KeReleaseSpinLockFromDpcLevel(&st->Lock);
    bool ok = NT_SUCCESS(irp->IoStatus.Status) && USBD_SUCCESS(bus) && !orphanedNow;
    if (ok && !st->Iso) {
        ULONG n = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
        st->Delivery(st->Fdo, slot->Buffer, n, st->Context);
        st->Stats.Bytes += n;
        st->FailedRecoveries = 0;
    } else if (ok) {
        auto &iso = urb->UrbIsochronousTransfer;
        for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
            ++st->Stats.Packets;
            if (USBD_ERROR(iso.IsoPacket[i].Status))
                ++st->Stats.PacketErrors;
            ULONG len = iso.IsoPacket[i].Length;
            if (len) {
                st->Delivery(st->Fdo, slot->Buffer + iso.IsoPacket[i].Offset, len, st->Context);
                st->Stats.Bytes += len;
            }
        }
        st->FailedRecoveries = 0;
    } else if (USBD_ERROR(bus) && st->Running && !st->Stopping && !st->Stats.StoppedByError) {
        reportError(st, bus);
        // As a stop would: the other transfers are called back, so that the
        // recovery starts from an idle pipe.
        for (ULONG i = 0; i < st->Count; ++i)
            if (&st->Slots[i] != slot && st->Slots[i].InFlight)
                IoCancelIrp(st->Slots[i].Irp);
    } else if (USBD_ERROR(bus)) {
        st->Stats.StoppedByError = TRUE;
    }
    KeAcquireSpinLockAtDpcLevel(&st->Lock);
    bool resend = st->Running && !st->Stopping && !st->Stats.StoppedByError;
    LONG left = st->InFlight;
    if (resend) {
        slot->Completed = FALSE; // it stays counted in flight: it goes out again
    } else {
        slot->InFlight = FALSE;
        left = InterlockedDecrement(&st->InFlight);
    }
    bool recover = !resend && left == 0 && st->Running && !st->Stopping && st->Stats.StoppedByError &&
                   !st->RecoveryQueued && !st->Stats.GaveUp;
    if (recover)
        st->RecoveryQueued = TRUE;
    if (resend)
        ++st->Stats.Resubmissions;
    KeReleaseSpinLockFromDpcLevel(&st->Lock);
    // Whether the stream is now idle is settled when the walk ends.
    if (resend)
        sendSlot(slot);
    else if (recover)
        IoQueueWorkItem(st->Recovery, recoveryWork, DelayedWorkQueue, st);
}

NTSTATUS slotDone(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto *slot = static_cast<TVEXUSB_StreamSlot *>(context);
    TVEXUSB_Stream *st = slot->Stream;
    TVEXUSB_EndOutstanding(TVEXUSB_Ext(st->Fdo));
    KIRQL old;
    bool raised = KeGetCurrentIrql() < DISPATCH_LEVEL;
    if (raised)
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    if (st->Iso && slot->Phase == 1) {
        // The frame number came: now the transfer itself, unless a stop began.
        KeAcquireSpinLockAtDpcLevel(&st->Lock);
        bool stopping = !st->Running || st->Stopping;
        KeReleaseSpinLockFromDpcLevel(&st->Lock);
        if (NT_SUCCESS(irp->IoStatus.Status) && stopping) {
            slot->Urb->UrbHeader.Status = USBD_STATUS_CANCELED;
        } else if (NT_SUCCESS(irp->IoStatus.Status)) {
            sendIsoTransfer(slot, slot->FrameUrb->UrbGetCurrentFrameNumber.FrameNumber);
            if (raised)
                KeLowerIrql(old);
            return STATUS_MORE_PROCESSING_REQUIRED;
        } else {
            // A failed frame read counts as the slot's bus error.
            slot->Urb->UrbHeader.Status = USBD_ERROR(slot->FrameUrb->UrbHeader.Status)
                                              ? slot->FrameUrb->UrbHeader.Status
                                              : USBD_STATUS_DEV_NOT_RESPONDING;
        }
    }
    // The bit and the walker count change together under the lock: once the
    // walker has found the mask empty and left, no completer touches the
    // stream except as the next walker.
    KeAcquireSpinLockAtDpcLevel(&st->Lock);
    slot->Completed = TRUE;
    st->Mask |= LONG(1u << slot->Index);
    bool walk = ++st->Processing == 1;
    KeReleaseSpinLockFromDpcLevel(&st->Lock);
    if (walk) {
        // Only the first completer walks; later ones add their bit and leave.
        // Slots go in index order.
        for (;;) {
            KeAcquireSpinLockAtDpcLevel(&st->Lock);
            LONG mask = st->Mask;
            st->Mask = 0;
            bool freeIt = false;
            if (!mask) {
                // The walk ends; past this lock the walker no longer touches
                // the stream, which its stopper may free.
                st->Processing = 0;
                if (idleLocked(st))
                    freeIt = settleIdleLocked(st);
            }
            KeReleaseSpinLockFromDpcLevel(&st->Lock);
            if (freeIt)
                freeStream(st); // its stopper let go: the last transfer frees it
            if (!mask)
                break;
            for (ULONG i = 0; i < st->Count; ++i)
                if (mask & LONG(1u << i))
                    processSlot(&st->Slots[i]);
        }
    }
    if (raised)
        KeLowerIrql(old);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Recovery after a bus error, at PASSIVE_LEVEL: clear the halt and start
// again, as a stop and start would; after repeated failures it gives up and
// leaves the restart to the owner, who has heard of every error.
void recoveryWork(PDEVICE_OBJECT fdo, PVOID context)
{
    auto *st = static_cast<TVEXUSB_Stream *>(context);
    auto *ext = TVEXUSB_Ext(fdo);
    KIRQL irql;
    KeAcquireSpinLock(&st->Lock, &irql);
    bool go = st->Running && !st->Stopping && !ext->Removed &&
              st->FailedRecoveries < kMaxFailedRecoveries;
    KeReleaseSpinLock(&st->Lock, irql);
    if (go)
        go = NT_SUCCESS(TVEXUSB_ClearHalt(fdo, st->Pipe));
    ULONG claimed = 0;
    KeAcquireSpinLock(&st->Lock, &irql);
    if (go && st->Running && !st->Stopping) {
        ++st->FailedRecoveries; // cleared again by the next delivered transfer
        ++st->Stats.Recoveries;
        st->Stats.StoppedByError = FALSE;
        for (ULONG i = 0; i < st->Count; ++i)
            if (!st->Slots[i].InFlight) {
                claimSlotLocked(&st->Slots[i]);
                claimed |= 1u << i;
            }
    } else {
        go = false;
        if (st->Running && !st->Stopping)
            st->Stats.GaveUp = TRUE;
    }
    st->RecoveryQueued = FALSE;
    bool freeIt = !go && idleLocked(st) && settleIdleLocked(st);
    KeReleaseSpinLock(&st->Lock, irql);
    if (go) {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        for (ULONG i = 0; i < st->Count; ++i)
            if (claimed & (1u << i))
                sendSlot(&st->Slots[i]);
        KeLowerIrql(old);
    } else if (freeIt) {
        freeStream(st); // its stopper gave up waiting while the recovery was queued
    }
}

NTSTATUS startStream(PDEVICE_OBJECT fdo, bool iso, TVEXUSB_Delivery delivery, TVEXUSB_Pipe *pipe,
                     ULONG bufferSize, ULONG count, TVEXUSB_Stream **out, PVOID context,
                     TVEXUSB_StreamError onError)
{
    auto *ext = TVEXUSB_Ext(fdo);
    if (!pipe || !delivery || !out || !ext->LowerDevice || count == 0 || count > 31 || pipe->Streaming)
        return STATUS_INVALID_PARAMETER;
    ULONG mps = pipe->Info.MaximumPacketSize ? pipe->Info.MaximumPacketSize : pipe->Descriptor.wMaxPacketSize;
    ULONG packets = 0;
    if (iso) {
        if (mps == 0)
            return STATUS_INVALID_PARAMETER;
        packets = pipe->Info.MaximumTransferSize / mps;
        if (packets == 0)
            packets = 1;
        bufferSize = packets * mps;
    }
    if (bufferSize == 0)
        return STATUS_INVALID_PARAMETER;
    auto *st = static_cast<TVEXUSB_Stream *>(TVEXUSB_Alloc(sizeof(TVEXUSB_Stream), TVEXUSB_TAG_STREAM));
    if (!st)
        return STATUS_INSUFFICIENT_RESOURCES;
    ObReferenceObject(fdo);
    st->Fdo = fdo;
    st->Pipe = pipe;
    st->Delivery = delivery;
    st->Context = context;
    st->OnError = onError;
    st->Iso = iso;
    st->Count = count;
    st->BufferSize = bufferSize;
    st->Packets = packets;
    KeInitializeSpinLock(&st->Lock);
    KeInitializeEvent(&st->Idle, NotificationEvent, FALSE);
    st->Recovery = IoAllocateWorkItem(fdo);
    bool ok = st->Recovery != nullptr;
    ULONG urbSize = iso ? GET_ISO_URB_SIZE(packets) : ULONG(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    for (ULONG i = 0; ok && i < count; ++i) {
        TVEXUSB_StreamSlot &slot = st->Slots[i];
        slot.Stream = st;
        slot.Index = i;
        slot.Irp = IoAllocateIrp(ext->LowerDevice->StackSize, FALSE);
        slot.Urb = static_cast<PURB>(TVEXUSB_Alloc(urbSize, TVEXUSB_TAG_STREAM));
        slot.Buffer = static_cast<PUCHAR>(TVEXUSB_Alloc(bufferSize, TVEXUSB_TAG_STREAM));
        if (iso)
            slot.FrameUrb = static_cast<PURB>(
                TVEXUSB_Alloc(sizeof(_URB_GET_CURRENT_FRAME_NUMBER), TVEXUSB_TAG_STREAM));
        ok = slot.Irp && slot.Urb && slot.Buffer && (!iso || slot.FrameUrb);
    }
    if (!ok) {
        freeStream(st);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    TVEXUSB_ClearHalt(fdo, pipe);
    pipe->Streaming = TRUE;
    st->Running = TRUE;
    KIRQL old;
    KeAcquireSpinLock(&st->Lock, &old);
    for (ULONG i = 0; i < count; ++i)
        claimSlotLocked(&st->Slots[i]);
    KeReleaseSpinLockFromDpcLevel(&st->Lock);
    for (ULONG i = 0; i < count; ++i)
        sendSlot(&st->Slots[i]);
    KeLowerIrql(old);
    *out = st;
    return STATUS_SUCCESS;
}

NTSTATUS stopStream(PDEVICE_OBJECT fdo, TVEXUSB_Stream *st)
{
    if (!st || st->Fdo != fdo)
        return STATUS_INVALID_PARAMETER;
    KIRQL irql;
    KeAcquireSpinLock(&st->Lock, &irql);
    st->Running = FALSE;
    st->Stopping = TRUE;
    KeClearEvent(&st->Idle);
    bool busy = !idleLocked(st);
    KeReleaseSpinLock(&st->Lock, irql);
    if (busy) {
        for (ULONG i = 0; i < st->Count; ++i)
            if (st->Slots[i].InFlight)
                IoCancelIrp(st->Slots[i].Irp);
        KeAcquireSpinLock(&st->Lock, &irql);
        busy = !idleLocked(st);
        KeReleaseSpinLock(&st->Lock, irql);
    }
    if (busy) {
        KeAcquireSpinLock(&st->Lock, &irql);
        bool inFlight = st->InFlight != 0;
        KeReleaseSpinLock(&st->Lock, irql);
        if (inFlight)
            TVEXUSB_AbortPipe(fdo, st->Pipe);
        LARGE_INTEGER bound = stopBound();
        KeWaitForSingleObject(&st->Idle, Executive, KernelMode, FALSE, &bound);
        // Idle is told under the stream's lock: taking it here waits until the
        // teller has let go of the stream.
        KeAcquireSpinLock(&st->Lock, &irql);
        bool idle = idleLocked(st);
        if (!idle)
            st->Orphaned = TRUE; // the last completion frees it
        KeReleaseSpinLock(&st->Lock, irql);
        if (!idle) {
            // The owner lets go of the pipe; the stream no longer touches it.
            st->Pipe->Streaming = FALSE;
            return STATUS_IO_TIMEOUT;
        }
    }
    st->Pipe->Streaming = FALSE;
    freeStream(st);
    return STATUS_SUCCESS;
}

} // namespace

ULONG TVEXUSB_IsoStartFrame(ULONG stored, ULONG current, ULONG packets, ULONG inFlight)
{
    if (current < stored)
        return stored + packets;
    return current + packets * inFlight;
}

NTSTATUS TVEXUSB_StartBulkStream(PDEVICE_OBJECT fdo, TVEXUSB_Delivery delivery, TVEXUSB_Pipe *pipe,
                                 ULONG bufferSize, ULONG transfers, TVEXUSB_Stream **stream,
                                 PVOID context, TVEXUSB_StreamError onError)
{
    return startStream(fdo, false, delivery, pipe, bufferSize, transfers, stream, context, onError);
}

NTSTATUS TVEXUSB_StopBulkStream(PDEVICE_OBJECT fdo, TVEXUSB_Stream *stream)
{
    return stopStream(fdo, stream);
}

NTSTATUS TVEXUSB_StartIsoStream(PDEVICE_OBJECT fdo, TVEXUSB_Delivery delivery, TVEXUSB_Pipe *pipe,
                                TVEXUSB_Stream **stream, PVOID context, TVEXUSB_StreamError onError)
{
    return startStream(fdo, true, delivery, pipe, 0, 4, stream, context, onError);
}

NTSTATUS TVEXUSB_StopIsoStream(PDEVICE_OBJECT fdo, TVEXUSB_Stream *stream)
{
    return stopStream(fdo, stream);
}

TVEXUSB_StreamStats TVEXUSB_GetStreamStats(TVEXUSB_Stream *stream)
{
    KIRQL irql;
    KeAcquireSpinLock(&stream->Lock, &irql);
    TVEXUSB_StreamStats s = stream->Stats;
    KeReleaseSpinLock(&stream->Lock, irql);
    return s;
}
