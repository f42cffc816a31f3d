// The receive path: posted buffers, the two deliveries (plain and by cell
// delineation), the receive DPC, and the receive engine's start and stop.
//
// No copy ever passes a posted buffer's size: a buffer that cannot hold
// what would go into it comes back empty with STATUS_BUFFER_TOO_SMALL.
#include "driver/unic/unic.h"

#include <cstring>

namespace {

// Moves received data from the USB read side to the upper driver through two queues of
// descriptors. PostReceiveBuffer puts the upper driver's buffers on FreeQueue. A delivery routine
// then fills the head buffer under the Gate flag and moves it to FilledQueue: DeliverPlain for the
// plain reader, DeliverCells for the streams. The receive DPC hands filled buffers back through
// ReceiveIndication and frees their descriptors. DeliverCells also carries an incomplete cell
// between blocks in Partial and realigns on cell headers by their HEC. startEngine and stopEngine
// choose and tear down the reader under RxGuard, and FlushReceives returns every queued buffer as
// cancelled.
TVEXUNIC_State *unicOf(PVOID modem) { return TVEXUNIC_Of(static_cast<PDEVICE_OBJECT>(modem)); }

// When no upper driver is bound, nothing is indicated.
void indicate(TVEXUNIC_State *u, PVOID ref, ULONG filled, NTSTATUS status)
{
    PVOID upper;
    if (auto fn = TVEXUNIC_BoundCallback(u, &TVEXUNIC_State::ReceiveIndication, &upper))
        fn(upper, ref, filled, status);
}

// Takes the gate and the head of the free queue (null when none). The gate
// stays taken on return unless busy is set.
TVEXUNIC_RxDescriptor *enterGate(TVEXUNIC_State *u, bool *busy)
{
    // FreeLock guards both Gate and FreeQueue, so taking the gate and dequeuing happen together.
    // Gate lets only one delivery at a time touch Partial and the head buffer; a delivery that
    // finds it set drops its block.
    KeAcquireSpinLockAtDpcLevel(&u->FreeLock);
    *busy = u->Gate;
    TVEXUNIC_RxDescriptor *d = nullptr;
    if (!*busy) {
        u->Gate = TRUE;
        if (!IsListEmpty(&u->FreeQueue)) {
            PLIST_ENTRY e = u->FreeQueue.Flink;
            RemoveEntryList(e);
            d = CONTAINING_RECORD(e, TVEXUNIC_RxDescriptor, Link);
        }
    }
    KeReleaseSpinLockFromDpcLevel(&u->FreeLock);
    return d;
}

// Called once by whoever took the gate, after any descriptor it took has gone to FilledQueue.
void leaveGate(TVEXUNIC_State *u)
{
    KeAcquireSpinLockAtDpcLevel(&u->FreeLock);
    u->Gate = FALSE;
    KeReleaseSpinLockFromDpcLevel(&u->FreeLock);
}

// The DPC is queued after the lock is released. A DPC that is already queued is not queued twice,
// and one already running picks up the new entry through RunAgain.
void toFilled(TVEXUNIC_State *u, TVEXUNIC_RxDescriptor *d)
{
    KeAcquireSpinLockAtDpcLevel(&u->FilledLock);
    InsertTailList(&u->FilledQueue, &d->Link);
    KeReleaseSpinLockFromDpcLevel(&u->FilledLock);
    KeInsertQueueDpc(&u->ReceiveDpc, nullptr, nullptr);
}

// BufferRef points at a location that holds the data pointer, so the buffer's address is read
// through it.
PUCHAR dataOf(TVEXUNIC_RxDescriptor *d) { return *static_cast<PUCHAR *>(d->BufferRef); }

// True when the byte at offset+4 equals the HEC computed over the four bytes before it, so
// offset+4 must lie inside the data.
bool hecAt(const TVEXUNIC_State *u, const UCHAR *data, LONG offset)
{
    return TVEXUNIC_Hec(u->Hec, data + offset) == data[offset + 4];
}

// Every block is counted here, including those dropped later.
void countBlock(PDEVICE_OBJECT fdo, ULONG length)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    InterlockedIncrement(&st->RxBuffers);
    InterlockedExchangeAdd(&st->RxBytes, LONG(length));
}

// Declared ahead because failRx, defined before it, stops the engine.
void stopEngine(PDEVICE_OBJECT fdo);

// A plain reader that gave up on its bus errors: the engine is stopped and
// the device marked failed, so that the upper driver's next open starts it
// anew rather than it staying silent.
void failRx(PDEVICE_OBJECT fdo, PVOID context)
{
    // Runs at passive level from the work item and takes RxGuard, so it cannot run alongside
    // StartRx or StopRx. The reader is checked again because it may have been stopped or replaced
    // between the error and this item.
    auto *item = static_cast<PIO_WORKITEM>(context);
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    KeWaitForSingleObject(&u->RxGuard, Executive, KernelMode, FALSE, nullptr);
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    if (st->RxReader && st->RxReader->GaveUp) {
        stopEngine(fdo);
        st->DeviceFailed = TRUE;
    }
    // RestartQueued is cleared only after the work is done, so receiveError queues no second item
    // in the meantime.
    InterlockedExchange(&u->RestartQueued, 0);
    KeSetEvent(&u->RxGuard, 0, FALSE);
    IoFreeWorkItem(item);
}

// Counts every bus error. Only a plain reader that has given up leads to a work item, and the
// exchange on RestartQueued lets only the first such error queue one; with no reader, errors are
// only counted.
void receiveError(PDEVICE_OBJECT fdo, USBD_STATUS, PVOID)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    InterlockedIncrement(&st->RxBusErrors);
    TVEXUNIC_State *u = st->Unic;
    if (!st->RxReader || !st->RxReader->GaveUp || InterlockedExchange(&u->RestartQueued, 1))
        return;
    PIO_WORKITEM item = IoAllocateWorkItem(fdo);
    // Without a work item, the device is marked failed at once. RestartQueued is cleared so that a
    // later error can try again.
    if (!item) {
        st->DeviceFailed = TRUE;
        InterlockedExchange(&u->RestartQueued, 0);
        return;
    }
    IoQueueWorkItem(item, failRx, DelayedWorkQueue, item);
}

} // namespace

// Interface 1 stays held while receive runs or the upper side has it open. This is called after
// each start and stop so the flag follows both.
void TVEXUNIC_UpdateHold(PDEVICE_OBJECT fdo)
{
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 1);
    if (iface)
        iface->Held = TVEXUNIC_Of(fdo)->RxRunning || TVEXUDSL_State(fdo)->InterfaceOpen;
}

// Builds a CRC-8 table with generator 0x07, most significant bit first, shifting each index
// through eight rounds. For example, table[1] = 0x07 and table[0x80] = 0x89.
void TVEXUNIC_BuildHecTable(UCHAR table[256])
{
    for (int i = 0; i < 256; ++i) {
        UCHAR c = UCHAR(i);
        for (int bit = 0; bit < 8; ++bit)
            c = UCHAR(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
        table[i] = c;
    }
}

// Runs the four header bytes through the table and XORs the result with 0x55; callers compare it
// with the fifth byte. For example, an all-zero header gives 0 ^ 0x55 = 0x55.
UCHAR TVEXUNIC_Hec(const UCHAR table[256], const UCHAR *header)
{
    UCHAR c = 0;
    for (int i = 0; i < 4; ++i)
        c = table[c ^ header[i]];
    return UCHAR(c ^ 0x55);
}

// Each posted buffer gets its own descriptor, freed only after the buffer is indicated back by the
// DPC or by FlushReceives. If allocation fails, the buffer is indicated back at once with zero
// bytes.
NTSTATUS TVEXUNIC_PostReceiveBuffer(PVOID modem, PVOID bufferRef, ULONG size)
{
    TVEXUNIC_State *u = unicOf(modem);
    auto *d = static_cast<TVEXUNIC_RxDescriptor *>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(TVEXUNIC_RxDescriptor), TVEXUNIC_TAG));
    if (!d) {
        indicate(u, bufferRef, 0, STATUS_INSUFFICIENT_RESOURCES);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    d->BufferRef = bufferRef;
    d->Size = size;
    KIRQL irql;
    KeAcquireSpinLock(&u->FreeLock, &irql);
    InsertTailList(&u->FreeQueue, &d->Link);
    KeReleaseSpinLock(&u->FreeLock, irql);
    return STATUS_SUCCESS;
}

// Copies a whole block into one buffer; with no partial state to keep, it needs only the gate. A
// block that arrives while receive is stopped, or is empty, is not counted as dropped. One that
// finds the gate taken or no free buffer is.
void TVEXUNIC_DeliverPlain(PDEVICE_OBJECT fdo, PUCHAR block, ULONG length, PVOID)
{
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    countBlock(fdo, length);
    if (!u->RxRunning || !length)
        return;
    bool busy;
    TVEXUNIC_RxDescriptor *d = enterGate(u, &busy);
    if (busy) {
        InterlockedIncrement(&u->BlocksDropped);
        return;
    }
    // The gate is held here, and every branch below ends at leaveGate.
    if (!d) {
        InterlockedIncrement(&u->BlocksDropped);
    } else if (length <= d->Size) {
        std::memcpy(dataOf(d), block, length);
        d->Filled = length;
        d->Status = STATUS_SUCCESS;
        toFilled(u, d);
    } else {
        // Too big for the buffer: it goes back empty rather than stay lost.
        d->Filled = 0;
        d->Status = STATUS_BUFFER_TOO_SMALL;
        toFilled(u, d);
    }
    leaveGate(u);
}

// Treats the blocks as one byte stream cut into cells of TVEXUNIC_CELL bytes. Bytes of an
// incomplete cell wait in Partial for the next block, and each filled buffer holds only whole
// cells.
void TVEXUNIC_DeliverCells(PDEVICE_OBJECT fdo, PUCHAR block, ULONG length, PVOID)
{
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    countBlock(fdo, length);
    // A block longer than TVEXUNIC_RX_TRANSFER is refused before any copy.
    if (!u->RxRunning || length == 0 || length > TVEXUNIC_RX_TRANSFER) {
        InterlockedIncrement(&u->BlocksDropped);
        return;
    }
    bool busy;
    KeAcquireSpinLockAtDpcLevel(&u->FreeLock);
    busy = u->Gate;
    if (!busy)
        u->Gate = TRUE;
    KeReleaseSpinLockFromDpcLevel(&u->FreeLock);
    if (busy) {
        InterlockedIncrement(&u->BlocksDropped);
        return;
    }
    ULONG a = u->PartialCount;
    // While the held bytes plus this block stay below one cell, they only accumulate in Partial
    // and no buffer is taken.
    if (a + length < TVEXUNIC_CELL) {
        std::memcpy(u->Partial + a, block, length);
        u->PartialCount = a + length;
        leaveGate(u);
        return;
    }
    // Dequeued under FreeLock while the gate is still held.
    KeAcquireSpinLockAtDpcLevel(&u->FreeLock);
    TVEXUNIC_RxDescriptor *d = nullptr;
    if (!IsListEmpty(&u->FreeQueue)) {
        PLIST_ENTRY e = u->FreeQueue.Flink;
        RemoveEntryList(e);
        d = CONTAINING_RECORD(e, TVEXUNIC_RxDescriptor, Link);
    }
    KeReleaseSpinLockFromDpcLevel(&u->FreeLock);
    if (!d) {
        InterlockedIncrement(&u->BlocksDropped);
        leaveGate(u);
        return;
    }
    if (d->Size < a) {
        // Not even the partial cell fits: the block goes, the partial stays.
        d->Filled = 0;
        d->Status = STATUS_BUFFER_TOO_SMALL;
        InterlockedIncrement(&u->BlocksDropped);
        toFilled(u, d);
        leaveGate(u);
        return;
    }
    // The held partial cell goes first to keep the stream in order. PartialCount is cleared
    // because its bytes now live in the buffer.
    PUCHAR data = dataOf(d);
    std::memcpy(data, u->Partial, a);
    ULONG filled = a;
    u->PartialCount = 0;
    // If the block does not fit after the partial bytes, it is dropped whole and only those bytes
    // go on.
    if (d->Size >= filled + length) {
        std::memcpy(data + filled, block, length);
        filled += length;
    } else {
        InterlockedIncrement(&u->BlocksDropped);
    }
    // Alignment: the first cells' headers, while a whole header lies inside.
    LONG limit = LONG(filled) - 5;
    bool aligned = true;
    // Checks offsets 0, one cell and two cells, each only while it is below filled - 5 so that its
    // check byte is inside the buffer. A buffer too short for any check counts as aligned.
    for (LONG off = 0; off < 3 * LONG(TVEXUNIC_CELL) && off < limit; off += TVEXUNIC_CELL)
        if (!hecAt(u, data, off)) {
            aligned = false;
            break;
        }
    // On a bad header, the first offset from 1 whose HEC matches becomes the new start, provided
    // the next cell's HEC also matches when that header lies inside; the bytes before it are
    // discarded. If none matches, b ends at limit - 1, leaving six bytes.
    if (!aligned) {
        TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
        KeAcquireSpinLockAtDpcLevel(&st->StatsLock);
        ++st->Stats.RxResyncs;
        KeReleaseSpinLockFromDpcLevel(&st->StatsLock);
        LONG b = 0;
        for (LONG off = 1; off < limit; ++off) {
            b = off;
            if (hecAt(u, data, off) && (off + LONG(TVEXUNIC_CELL) >= limit || hecAt(u, data, off + TVEXUNIC_CELL)))
                break;
        }
        std::memmove(data, data + b, filled - ULONG(b));
        filled -= ULONG(b);
    }
    // Bytes past the last whole cell go back to Partial. For example, with two cells plus 10
    // bytes, 10 bytes move to Partial and CellsUp rises by 2.
    ULONG r = filled % TVEXUNIC_CELL;
    std::memcpy(u->Partial, data + filled - r, r);
    u->PartialCount = r;
    filled -= r;
    d->Filled = filled;
    d->Status = STATUS_SUCCESS;
    InterlockedExchangeAdd(&u->CellsUp, LONG(filled / TVEXUNIC_CELL));
    toFilled(u, d);
    leaveGate(u);
}

// Delivering and RunAgain, both under FilledLock, keep one instance draining the queue. Another
// instance only sets RunAgain and leaves, and the draining one then makes another pass before
// stopping.
void TVEXUNIC_ReceiveDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto *u = static_cast<TVEXUNIC_State *>(context);
    KeAcquireSpinLockAtDpcLevel(&u->FilledLock);
    if (u->Delivering) {
        u->RunAgain = TRUE;
        KeReleaseSpinLockFromDpcLevel(&u->FilledLock);
        return;
    }
    u->Delivering = TRUE;
    for (;;) {
        if (IsListEmpty(&u->FilledQueue)) {
            if (!u->RunAgain)
                break;
            u->RunAgain = FALSE;
            continue;
        }
        PLIST_ENTRY e = u->FilledQueue.Flink;
        RemoveEntryList(e);
        // The lock is dropped around the indication so deliveries can keep appending to
        // FilledQueue while the upper driver runs.
        KeReleaseSpinLockFromDpcLevel(&u->FilledLock);
        auto *d = CONTAINING_RECORD(e, TVEXUNIC_RxDescriptor, Link);
        indicate(u, d->BufferRef, d->Filled, d->Status);
        // After the indication, the buffer belongs to the upper driver again and the descriptor is
        // freed.
        ExFreePoolWithTag(d, TVEXUNIC_TAG);
        KeAcquireSpinLockAtDpcLevel(&u->FilledLock);
    }
    u->Delivering = FALSE;
    KeReleaseSpinLockFromDpcLevel(&u->FilledLock);
}

// Moves both queues into a local list under their locks, then indicates each buffer with zero
// bytes and STATUS_CANCELLED outside the locks and frees its descriptor. A descriptor already
// taken by a delivery or the DPC is in neither queue and completes by its own path.
void TVEXUNIC_FlushReceives(TVEXUNIC_State *u)
{
    LIST_ENTRY taken;
    InitializeListHead(&taken);
    KIRQL irql;
    KeAcquireSpinLock(&u->FreeLock, &irql);
    while (!IsListEmpty(&u->FreeQueue)) {
        PLIST_ENTRY e = u->FreeQueue.Flink;
        RemoveEntryList(e);
        InsertTailList(&taken, e);
    }
    KeReleaseSpinLock(&u->FreeLock, irql);
    KeAcquireSpinLock(&u->FilledLock, &irql);
    while (!IsListEmpty(&u->FilledQueue)) {
        PLIST_ENTRY e = u->FilledQueue.Flink;
        RemoveEntryList(e);
        InsertTailList(&taken, e);
    }
    KeReleaseSpinLock(&u->FilledLock, irql);
    while (!IsListEmpty(&taken)) {
        PLIST_ENTRY e = taken.Flink;
        RemoveEntryList(e);
        auto *d = CONTAINING_RECORD(e, TVEXUNIC_RxDescriptor, Link);
        d->Cancelled = TRUE;
        indicate(u, d->BufferRef, 0, STATUS_CANCELLED);
        ExFreePoolWithTag(d, TVEXUNIC_TAG);
    }
}

namespace {

// Called with RxGuard held. Uses endpoint 0x87, else 0x88. An isochronous pipe gets an iso stream;
// a bulk pipe gets a bulk stream when EnableRxBulkStream is set, otherwise a plain reader. Streams
// deliver through DeliverCells and the plain reader through DeliverPlain.
NTSTATUS startEngine(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUNIC_State *u = st->Unic;
    if (st->DeviceFailed)
        return STATUS_UNSUCCESSFUL;
    if (u->RxRunning)
        return STATUS_SUCCESS;
    TVEXUSB_Pipe *pipe = TVEXUSB_FindPipe(fdo, 0x87);
    if (!pipe)
        pipe = TVEXUSB_FindPipe(fdo, 0x88);
    if (!pipe)
        return STATUS_NO_SUCH_DEVICE;
    st->RxPipe = pipe;
    // RxRunning is set before starting so the first delivery is not refused, and it is cleared
    // again on failure.
    InterlockedExchange(&u->RxRunning, 1);
    NTSTATUS s;
    UCHAR type = pipe->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK;
    // An isochronous pipe has only the stream to read it.
    if (type == USB_ENDPOINT_TYPE_ISOCHRONOUS)
        s = TVEXUSB_StartIsoStream(fdo, TVEXUNIC_DeliverCells, pipe, &st->RxStream, u, receiveError);
    else if (st->Settings.EnableRxBulkStream)
        s = TVEXUSB_StartBulkStream(fdo, TVEXUNIC_DeliverCells, pipe, TVEXUNIC_RX_TRANSFER,
                                    st->Settings.nRxBulkStreamObjects ? st->Settings.nRxBulkStreamObjects : 1,
                                    &st->RxStream, u, receiveError);
    else
        s = TVEXUSB_StartPlainReader(fdo, pipe, TVEXUNIC_DeliverPlain, TVEXUNIC_RX_TRANSFER, u,
                                     &st->RxReader, receiveError);
    if (!NT_SUCCESS(s)) {
        InterlockedExchange(&u->RxRunning, 0);
        st->RxPipe = nullptr;
    }
    // Called on success and on failure, so the hold matches RxRunning either way.
    TVEXUNIC_UpdateHold(fdo);
    return s;
}

// Only the caller that changes RxRunning from 1 to 0 tears down, so a second stop returns at once.
// RxPipe is read before it is cleared because the stream's kind comes from its endpoint type.
void stopEngine(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUNIC_State *u = st->Unic;
    if (!u || !InterlockedExchange(&u->RxRunning, 0))
        return;
    if (st->RxStream) {
        UCHAR type = st->RxPipe->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK;
        if (type == USB_ENDPOINT_TYPE_ISOCHRONOUS)
            TVEXUSB_StopIsoStream(fdo, st->RxStream);
        else
            TVEXUSB_StopBulkStream(fdo, st->RxStream);
        st->RxStream = nullptr;
    }
    if (st->RxReader) {
        TVEXUSB_KillActivity(st->RxReader);
        st->RxReader = nullptr;
    }
    st->RxPipe = nullptr;
    TVEXUNIC_UpdateHold(fdo);
}

} // namespace

// RxGuard serves as the lock around start and stop: the wait takes it and KeSetEvent gives it
// back.
NTSTATUS TVEXUNIC_StartRx(PDEVICE_OBJECT fdo)
{
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    KeWaitForSingleObject(&u->RxGuard, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS s = startEngine(fdo);
    KeSetEvent(&u->RxGuard, 0, FALSE);
    return s;
}

// Tolerates a device with no receive state.
void TVEXUNIC_StopRx(PDEVICE_OBJECT fdo)
{
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    if (!u)
        return;
    KeWaitForSingleObject(&u->RxGuard, Executive, KernelMode, FALSE, nullptr);
    stopEngine(fdo);
    KeSetEvent(&u->RxGuard, 0, FALSE);
}

// Aborts each send pipe that is set, then returns every posted receive buffer as cancelled.
NTSTATUS TVEXUNIC_Abort(PVOID modem)
{
    TVEXUNIC_State *u = unicOf(modem);
    for (TVEXUNIC_SendPipe &p : u->SendPipes)
        if (p.Pipe)
            TVEXUSB_AbortPipe(u->Fdo, p.Pipe);
    TVEXUNIC_FlushReceives(u);
    return STATUS_SUCCESS;
}
