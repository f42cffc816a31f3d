// The USB bus driver of the kernel model: one PDO per device that a back-end
// reports; request blocks sent to the PDO become transfers of the back-end.
#include "platform/kernel/host.h"
#include "platform/registry/registry.h"
#include "platform/usb/usb.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace usb {
namespace {

// The class key under Control\Class in which driverKeyFor creates numbered driver keys.
constexpr char kNetClass[] = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

// The object a pipe handle stands for: the endpoint address, the pipe type and the maximum packet
// size, stored through KeHandleInsert.
struct PipeRecord {
    UCHAR endpoint;
    UCHAR type;
    USHORT maxPacket;
};

struct PdoState;

// Links one back-end transfer to the IRP and URB it serves. It stays alive through the shared
// pointer in PdoState::pending until finishTransfer removes it; id is its key there.
struct TransferContext {
    Transfer t;
    PIRP irp = nullptr;
    PURB urb = nullptr;
    PdoState *pdo = nullptr;
    ULONG id = 0;
};

// The state of one PDO, reached through a pointer kept in the device extension. Its lock guards
// every field below except device.
struct PdoState {
    std::shared_ptr<Device> device;
    std::mutex lock;
    // Set by leave. From then on, new requests complete at once with USBD_STATUS_DEVICE_GONE.
    bool gone = false;
    std::vector<UCHAR> configuration; // the selected configuration descriptor
    // Handles of the pipes of the current configuration. pipeOf accepts only these, so a handle
    // from an earlier configuration is refused.
    std::vector<ULONG> pipeHandles;
    std::map<ULONG, std::shared_ptr<TransferContext>> pending;
    ULONG nextId = 1;
    // Zero while unconfigured. selectInterface requires the caller's handle to match it.
    ULONG configurationHandle = 0;
};

// Null once leave has cleared the extension.
PdoState *stateOf(PDEVICE_OBJECT pdo)
{
    return pdo->DeviceExtension ? *static_cast<PdoState **>(pdo->DeviceExtension) : nullptr;
}

// Any failure code not listed here becomes STATUS_UNSUCCESSFUL.
NTSTATUS toNtStatus(USBD_STATUS s)
{
    if (USBD_SUCCESS(s))
        return STATUS_SUCCESS;
    switch (s) {
    case USBD_STATUS_CANCELED:
        return STATUS_CANCELLED;
    case USBD_STATUS_DEVICE_GONE:
        return STATUS_DEVICE_NOT_CONNECTED;
    case USBD_STATUS_TIMEOUT:
        return STATUS_IO_TIMEOUT;
    case USBD_STATUS_INVALID_PARAMETER:
    case USBD_STATUS_INVALID_URB_FUNCTION:
        return STATUS_INVALID_PARAMETER;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// Completes a request synchronously. The USBD status goes into the URB when there is one, the
// mapped NTSTATUS goes into the IRP, and the same NTSTATUS is returned for the dispatch routine to
// return.
NTSTATUS completeNow(PIRP irp, PURB urb, USBD_STATUS status)
{
    if (urb)
        urb->UrbHeader.Status = status;
    NTSTATUS s = toNtStatus(status);
    irp->IoStatus.Status = s;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return s;
}

// Every caller holds st->lock. Each record is freed and its handle removed, so those handle values
// no longer resolve.
void releasePipes(PdoState *st)
{
    for (ULONG h : st->pipeHandles) {
        delete static_cast<PipeRecord *>(KeHandleLookup(h));
        KeHandleRemove(h);
    }
    st->pipeHandles.clear();
}

const PipeRecord *pipeOf(PdoState *st, USBD_PIPE_HANDLE h)
{
    std::lock_guard<std::mutex> lock(st->lock);
    for (ULONG known : st->pipeHandles)
        if (known == h)
            return static_cast<PipeRecord *>(KeHandleLookup(h));
    return nullptr;
}

// Fills one interface record from the configuration descriptor and makes
// handles for its pipes. Caller holds st->lock.
bool fillInterface(PdoState *st, const std::vector<UCHAR> &cfg, USBD_INTERFACE_INFORMATION *info,
                   ULONG room)
{
    // room is the size of the caller's record, header included. It must hold at least the header
    // before any pipe is filled in.
    if (room < kInterfaceInfoHeader)
        return false;
    const UCHAR *p = cfg.data(), *end = cfg.data() + cfg.size();
    const USB_INTERFACE_DESCRIPTOR *found = nullptr;
    // Walks the descriptors by their length byte. The walk stops at one that is truncated or
    // shorter than 2 bytes, so a zero length cannot loop forever.
    while (p + 2 <= end && p[0] >= 2 && p + p[0] <= end) {
        // Endpoints count only after the matching interface descriptor. The next interface
        // descriptor ends the walk, so only that setting's own endpoints become pipes.
        if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE && p[0] >= 9) {
            auto *d = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR *>(p);
            if (found)
                break;
            if (d->bInterfaceNumber == info->InterfaceNumber &&
                d->bAlternateSetting == info->AlternateSetting)
                found = d;
        } else if (found && p[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && p[0] >= 7) {
            auto *e = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR *>(p);
            ULONG i = info->NumberOfPipes;
            // Each pipe needs room for one more pipe record. For example, room for two pipes with
            // a third endpoint present fails; the handles already made remain in pipeHandles for
            // the caller to release.
            if (kInterfaceInfoHeader + sizeof(USBD_PIPE_INFORMATION) * (i + 1) > room)
                return false;
            USBD_PIPE_INFORMATION &pipe = info->Pipes[i];
            pipe.MaximumPacketSize = e->wMaxPacketSize;
            pipe.EndpointAddress = e->bEndpointAddress;
            pipe.Interval = e->bInterval;
            pipe.PipeType = USBD_PIPE_TYPE(e->bmAttributes & USB_ENDPOINT_TYPE_MASK);
            // A non-zero maximum transfer size supplied by the caller is kept; only zero is
            // replaced by the default.
            if (pipe.MaximumTransferSize == 0)
                pipe.MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
            auto *rec = new PipeRecord{e->bEndpointAddress, UCHAR(pipe.PipeType), e->wMaxPacketSize};
            pipe.PipeHandle = KeHandleInsert(rec);
            st->pipeHandles.push_back(pipe.PipeHandle);
            info->NumberOfPipes = i + 1;
        }
        p += p[0];
    }
    if (!found)
        return false;
    info->Class = found->bInterfaceClass;
    info->SubClass = found->bInterfaceSubClass;
    info->Protocol = found->bInterfaceProtocol;
    // For example, interface 1 with alternate setting 2 gives 0x10102.
    info->InterfaceHandle = (ULONG(found->bInterfaceNumber) << 8) | found->bAlternateSetting | 0x10000;
    return true;
}

// A null descriptor unconfigures the device. Otherwise the device is configured first, then each
// interface record in the URB is filled in turn, and its pipes are created.
NTSTATUS selectConfiguration(PdoState *st, PIRP irp, PURB urb)
{
    auto &sc = urb->UrbSelectConfiguration;
    if (!sc.ConfigurationDescriptor) {
        // The device is told first, outside the lock. The state is cleared whatever that call
        // returns.
        USBD_STATUS s = st->device->setConfiguration(0);
        std::lock_guard<std::mutex> lock(st->lock);
        releasePipes(st);
        st->configuration.clear();
        st->configurationHandle = 0;
        return completeNow(irp, urb, s);
    }
    const auto *cd = sc.ConfigurationDescriptor;
    // wTotalLength bytes are copied, because selectInterface later reads the descriptor from
    // PdoState after the caller's buffer may be gone.
    std::vector<UCHAR> cfg(reinterpret_cast<const UCHAR *>(cd),
                           reinterpret_cast<const UCHAR *>(cd) + cd->wTotalLength);
    USBD_STATUS s = st->device->setConfiguration(cd->bConfigurationValue);
    // If the device refuses the configuration, the previous pipes and configuration stay as they
    // were.
    if (!USBD_SUCCESS(s))
        return completeNow(irp, urb, s);
    std::unique_lock<std::mutex> lock(st->lock);
    releasePipes(st);
    st->configuration = cfg;
    auto *base = reinterpret_cast<UCHAR *>(urb);
    // The interface records follow one another in the URB, each taking its own Length bytes.
    ULONG offset = ULONG(offsetof(_URB_SELECT_CONFIGURATION, Interface));
    std::vector<std::pair<UCHAR, UCHAR>> alternates;
    for (UCHAR i = 0; i < cd->bNumInterfaces; ++i) {
        auto *info = reinterpret_cast<USBD_INTERFACE_INFORMATION *>(base + offset);
        // Each record must lie entirely within UrbHeader.Length. On any bad record, every pipe
        // made so far is released and the request fails.
        if (offset + kInterfaceInfoHeader > urb->UrbHeader.Length || info->Length < kInterfaceInfoHeader ||
            offset + info->Length > urb->UrbHeader.Length) {
            releasePipes(st);
            lock.unlock();
            return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
        }
        info->NumberOfPipes = 0;
        if (!fillInterface(st, cfg, info, info->Length)) {
            releasePipes(st);
            lock.unlock();
            return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
        }
        // Only non-zero settings are collected. They are applied after the lock is dropped,
        // because setInterface calls into the back-end.
        if (info->AlternateSetting)
            alternates.emplace_back(info->InterfaceNumber, info->AlternateSetting);
        offset += info->Length;
    }
    // For example, configuration value 1 gives 0x20001, which is also returned to the caller in
    // the URB.
    st->configurationHandle = 0x20000 | cd->bConfigurationValue;
    sc.ConfigurationHandle = st->configurationHandle;
    lock.unlock();
    for (auto [number, alt] : alternates)
        st->device->setInterface(number, alt);
    return completeNow(irp, urb, USBD_STATUS_SUCCESS);
}

// The device is switched first, then the interface record is filled again from the stored
// configuration. Both the configuration and the caller's handle must still be current.
NTSTATUS selectInterface(PdoState *st, PIRP irp, PURB urb)
{
    auto &si = urb->UrbSelectInterface;
    // The space available for the interface record is whatever the URB has beyond its fixed part.
    ULONG room = urb->UrbHeader.Length - ULONG(offsetof(_URB_SELECT_INTERFACE, Interface));
    USBD_STATUS s = st->device->setInterface(si.Interface.InterfaceNumber, si.Interface.AlternateSetting);
    if (!USBD_SUCCESS(s))
        return completeNow(irp, urb, s);
    std::lock_guard<std::mutex> lock(st->lock);
    if (st->configuration.empty() || si.ConfigurationHandle != st->configurationHandle)
        return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    // The interface's former pipe handles go with its former setting.
    si.Interface.NumberOfPipes = 0;
    if (!fillInterface(st, st->configuration, &si.Interface, room))
        return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
    return completeNow(irp, urb, USBD_STATUS_SUCCESS);
}

// Runs from the back-end's done callback, or directly for a request cancelled before it started.
// It raises to DISPATCH_LEVEL when below it, and lowers again only if it raised.
void finishTransfer(TransferContext *ctx)
{
    KIRQL old;
    bool raised = KeGetCurrentIrql() < DISPATCH_LEVEL;
    if (raised)
        KeRaiseIrql(DISPATCH_LEVEL, &old);
    PIRP irp = ctx->irp;
    PURB urb = ctx->urb;
    {
        // After this the cancel routine can no longer reach the transfer.
        KIRQL c;
        IoAcquireCancelSpinLock(&c);
        IoSetCancelRoutine(irp, nullptr);
        IoReleaseCancelSpinLock(c);
    }
    Transfer &t = ctx->t;
    USBD_STATUS status = t.status;
    // Packet results are copied for as many packets as both sides have. ErrorCount counts those
    // whose status is an error; for example, 3 packets with one failure give 1.
    if (t.kind == Transfer::Isochronous) {
        auto &iso = urb->UrbIsochronousTransfer;
        ULONG errors = 0;
        for (ULONG i = 0; i < iso.NumberOfPackets && i < t.packets.size(); ++i) {
            iso.IsoPacket[i].Length = t.packets[i].actual;
            iso.IsoPacket[i].Status = t.packets[i].status;
            if (USBD_ERROR(t.packets[i].status))
                ++errors;
        }
        iso.ErrorCount = errors;
        iso.StartFrame = t.startFrame;
        iso.TransferBufferLength = t.actual;
    } else if (t.kind == Transfer::Control) {
        urb->UrbControl.TransferBufferLength = t.actual;
    } else {
        urb->UrbBulkOrInterruptTransfer.TransferBufferLength = t.actual;
    }
    urb->UrbHeader.Status = status;
    irp->IoStatus.Status = toNtStatus(status);
    irp->IoStatus.Information = 0;
    // keep takes the last pending reference. The context, and with it the done lambda holding a
    // raw pointer, therefore lives until after IoCompleteRequest, and only reset() frees it.
    std::shared_ptr<TransferContext> keep;
    {
        std::lock_guard<std::mutex> lock(ctx->pdo->lock);
        auto it = ctx->pdo->pending.find(ctx->id);
        if (it != ctx->pdo->pending.end()) {
            keep = it->second;
            ctx->pdo->pending.erase(it);
        }
    }
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    keep.reset();
    if (raised)
        KeLowerIrql(old);
}

// The cancel routine, called with the cancel spin lock held. It only asks the back-end to cancel;
// the request is still completed through finishTransfer.
void cancelTransfer(PDEVICE_OBJECT, PIRP irp)
{
    KIRQL irql = irp->CancelIrql;
    auto *ctx = static_cast<TransferContext *>(irp->Tail.Overlay.DriverContext[0]);
    // Still under the cancel lock: the transfer cannot finish underneath.
    ctx->pdo->device->cancel(&ctx->t);
    IoReleaseCancelSpinLock(irql);
}

// Order matters: the request is registered in pending under the lock, the context pointer is
// stored in the IRP, the IRP is marked pending, then the cancel routine is set and Cancel checked,
// and only then is the transfer submitted.
NTSTATUS startTransfer(PdoState *st, PIRP irp, PURB urb, std::shared_ptr<TransferContext> ctx)
{
    ctx->irp = irp;
    ctx->urb = urb;
    ctx->pdo = st;
    // A raw pointer is captured because pending holds the owning reference until finishTransfer
    // drops it.
    ctx->t.done = [raw = ctx.get()](Transfer *) { finishTransfer(raw); };
    {
        std::lock_guard<std::mutex> lock(st->lock);
        // gone is checked under the same lock that leave uses to set it and copy pending. So every
        // transfer is either refused here or among the ones leave cancels.
        if (st->gone)
            return completeNow(irp, urb, USBD_STATUS_DEVICE_GONE);
        ctx->id = st->nextId++;
        st->pending[ctx->id] = ctx;
    }
    irp->Tail.Overlay.DriverContext[0] = ctx.get();
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, cancelTransfer);
    // A non-null result from IoSetCancelRoutine means the routine was taken back before
    // IoCancelIrp could call it, so this path must end the request itself.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        // Cancelled before the routine was set: IoCancelIrp found nothing to call.
        ctx->t.status = USBD_STATUS_CANCELED;
        finishTransfer(ctx.get());
        return STATUS_PENDING;
    }
    // The transfer may end (and the request with it) inside submit().
    st->device->submit(&ctx->t);
    // STATUS_PENDING is returned even when the request has already been completed inside submit().
    return STATUS_PENDING;
}

// Builds the setup packet of a control-type request block.
bool setupOf(PURB urb, Setup *s, UCHAR *recipientEndpoint)
{
    auto &c = urb->UrbControl;
    USHORT f = urb->UrbHeader.Function;
    bool in = c.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
    *recipientEndpoint = 0;
    auto recipient = [](USHORT base, USHORT f2) { return UCHAR(f2 - base); };
    switch (f) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE:
    case URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE: {
        // The descriptor type goes in the high byte of wValue and the index in the low byte; for
        // example, type 2 with index 0 gives 0x0200.
        bool get = f == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
        *s = {UCHAR(get ? 0x80 : 0x00), UCHAR(get ? 6 : 7),
              USHORT((c.DescriptorType << 8) | c.DescriptorIndex), c.LanguageId,
              USHORT(c.TransferBufferLength)};
        return true;
    }
    case URB_FUNCTION_SET_FEATURE_TO_DEVICE:
    case URB_FUNCTION_SET_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_SET_FEATURE_TO_ENDPOINT:
        *s = {recipient(URB_FUNCTION_SET_FEATURE_TO_DEVICE, f), 3, c.FeatureSelector, c.Index, 0};
        break;
    case URB_FUNCTION_SET_FEATURE_TO_OTHER:
        *s = {3, 3, c.FeatureSelector, c.Index, 0};
        break;
    case URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE:
    case URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT:
        *s = {recipient(URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, f), 1, c.FeatureSelector, c.Index, 0};
        break;
    case URB_FUNCTION_CLEAR_FEATURE_TO_OTHER:
        *s = {3, 1, c.FeatureSelector, c.Index, 0};
        break;
    case URB_FUNCTION_GET_STATUS_FROM_DEVICE:
    case URB_FUNCTION_GET_STATUS_FROM_INTERFACE:
    case URB_FUNCTION_GET_STATUS_FROM_ENDPOINT:
        *s = {UCHAR(0x80 | recipient(URB_FUNCTION_GET_STATUS_FROM_DEVICE, f)), 0, 0, c.Index,
              USHORT(c.TransferBufferLength)};
        break;
    case URB_FUNCTION_GET_STATUS_FROM_OTHER:
        *s = {0x83, 0, 0, c.Index, USHORT(c.TransferBufferLength)};
        break;
    case URB_FUNCTION_VENDOR_DEVICE:
    case URB_FUNCTION_VENDOR_INTERFACE:
    case URB_FUNCTION_VENDOR_ENDPOINT:
    case URB_FUNCTION_VENDOR_OTHER:
    case URB_FUNCTION_CLASS_DEVICE:
    case URB_FUNCTION_CLASS_INTERFACE:
    case URB_FUNCTION_CLASS_ENDPOINT:
    case URB_FUNCTION_CLASS_OTHER: {
        // Class requests use type 0x20 and vendor requests 0x40. The direction comes from the
        // transfer flags, and only bits 2 to 4 of the caller's reserved bits are passed through.
        UCHAR type = (f >= URB_FUNCTION_CLASS_DEVICE && f <= URB_FUNCTION_CLASS_ENDPOINT) ||
                             f == URB_FUNCTION_CLASS_OTHER
                         ? 0x20
                         : 0x40;
        UCHAR rcpt = 0;
        if (f == URB_FUNCTION_VENDOR_OTHER || f == URB_FUNCTION_CLASS_OTHER)
            rcpt = 3;
        else if (type == 0x40)
            rcpt = UCHAR(f - URB_FUNCTION_VENDOR_DEVICE);
        else
            rcpt = UCHAR(f - URB_FUNCTION_CLASS_DEVICE);
        *s = {UCHAR((in ? 0x80 : 0) | type | rcpt | (c.RequestTypeReservedBits & 0x1C)), c.Request,
              c.Value, c.Index, USHORT(c.TransferBufferLength)};
        break;
    }
    default:
        return false;
    }
    if ((s->bmRequestType & 0x1F) == 2)
        *recipientEndpoint = UCHAR(s->wIndex);
    return true;
}

// Dispatches one URB. Configuration, frame number and pipe requests complete synchronously; data
// transfers go through startTransfer and return STATUS_PENDING.
NTSTATUS submitUrb(PdoState *st, PIRP irp, PURB urb)
{
    if (!urb)
        return completeNow(irp, nullptr, USBD_STATUS_INVALID_PARAMETER);
    {
        std::lock_guard<std::mutex> lock(st->lock);
        // An early refusal for a departed device. startTransfer checks again under the lock before
        // registering.
        if (st->gone)
            return completeNow(irp, urb, USBD_STATUS_DEVICE_GONE);
    }
    USHORT f = urb->UrbHeader.Function;
    switch (f) {
    case URB_FUNCTION_SELECT_CONFIGURATION:
        return selectConfiguration(st, irp, urb);
    case URB_FUNCTION_SELECT_INTERFACE:
        return selectInterface(st, irp, urb);
    case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        urb->UrbGetCurrentFrameNumber.FrameNumber = st->device->currentFrame();
        return completeNow(irp, urb, USBD_STATUS_SUCCESS);
    case URB_FUNCTION_ABORT_PIPE:
    case URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL: {
        // Abort cancels the pending non-control transfers on the pipe's endpoint and completes at
        // once, without waiting for them to end.
        const PipeRecord *pipe = pipeOf(st, urb->UrbPipeRequest.PipeHandle);
        if (!pipe)
            return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
        if (f == URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL)
            return completeNow(irp, urb, st->device->resetPipe(pipe->endpoint));
        // The victims are copied under the lock, and cancel runs after it is dropped. A cancel
        // that finishes a transfer at once enters finishTransfer, which locks st->lock.
        std::vector<std::shared_ptr<TransferContext>> victims;
        {
            std::lock_guard<std::mutex> lock(st->lock);
            for (auto &[id, ctx] : st->pending)
                if (ctx->t.endpoint == pipe->endpoint && ctx->t.kind != Transfer::Control)
                    victims.push_back(ctx);
        }
        for (auto &ctx : victims)
            st->device->cancel(&ctx->t);
        return completeNow(irp, urb, USBD_STATUS_SUCCESS);
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: {
        auto &b = urb->UrbBulkOrInterruptTransfer;
        const PipeRecord *pipe = pipeOf(st, b.PipeHandle);
        // Only bulk and interrupt pipes are accepted; the pipe type decides which kind of transfer
        // is made.
        if (!pipe || pipe->type == UsbdPipeTypeIsochronous || pipe->type == UsbdPipeTypeControl)
            return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
        auto ctx = std::make_shared<TransferContext>();
        ctx->t.kind = pipe->type == UsbdPipeTypeBulk ? Transfer::Bulk : Transfer::Interrupt;
        ctx->t.endpoint = pipe->endpoint;
        ctx->t.buffer = static_cast<UCHAR *>(b.TransferBuffer);
        ctx->t.length = b.TransferBufferLength;
        ctx->t.shortOk = (b.TransferFlags & USBD_SHORT_TRANSFER_OK) != 0;
        return startTransfer(st, irp, urb, ctx);
    }
    case URB_FUNCTION_ISOCH_TRANSFER: {
        auto &iso = urb->UrbIsochronousTransfer;
        const PipeRecord *pipe = pipeOf(st, iso.PipeHandle);
        if (!pipe || pipe->type != UsbdPipeTypeIsochronous || iso.NumberOfPackets == 0)
            return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
        auto ctx = std::make_shared<TransferContext>();
        Transfer &t = ctx->t;
        t.kind = Transfer::Isochronous;
        t.endpoint = pipe->endpoint;
        t.buffer = static_cast<UCHAR *>(iso.TransferBuffer);
        t.length = iso.TransferBufferLength;
        t.asap = (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0;
        t.startFrame = iso.StartFrame;
        t.packets.resize(iso.NumberOfPackets);
        // Each packet runs from its offset to the next packet's offset, and the last one to the
        // end of the buffer. For example, length 300 with offsets 0, 100 and 250 gives 100, 150
        // and 50. Offsets may not decrease or pass the length.
        for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
            ULONG off = iso.IsoPacket[i].Offset;
            ULONG next = i + 1 < iso.NumberOfPackets ? iso.IsoPacket[i + 1].Offset : t.length;
            if (off > t.length || next < off || next > t.length)
                return completeNow(irp, urb, USBD_STATUS_INVALID_PARAMETER);
            t.packets[i] = {off, next - off, 0, USBD_STATUS_PENDING};
        }
        return startTransfer(st, irp, urb, ctx);
    }
    default: {
        Setup s;
        UCHAR ep;
        if (!setupOf(urb, &s, &ep))
            return completeNow(irp, urb, USBD_STATUS_INVALID_URB_FUNCTION);
        auto ctx = std::make_shared<TransferContext>();
        ctx->t.kind = Transfer::Control;
        ctx->t.setup = s;
        ctx->t.buffer = static_cast<UCHAR *>(urb->UrbControl.TransferBuffer);
        // The data length is wLength, which is the URB buffer length cut to 16 bits.
        ctx->t.length = s.wLength;
        // An IN data stage may come short only where the request allows it.
        ctx->t.shortOk = !(s.bmRequestType & 0x80) || (urb->UrbControl.TransferFlags & USBD_SHORT_TRANSFER_OK);
        return startTransfer(st, irp, urb, ctx);
    }
    }
}

// Handles the internal device controls of the PDO. Everything except a submitted URB completes
// before returning.
NTSTATUS pdoInternalControl(PDEVICE_OBJECT pdo, PIRP irp)
{
    PdoState *st = stateOf(pdo);
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    switch (loc->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_INTERNAL_USB_SUBMIT_URB:
        return submitUrb(st, irp, static_cast<PURB>(loc->Parameters.Others.Argument1));
    case IOCTL_INTERNAL_USB_CYCLE_PORT: {
        USBD_STATUS s = st->device->cyclePort();
        return completeNow(irp, nullptr, s);
    }
    case IOCTL_INTERNAL_USB_GET_BUS_INFO: {
        auto *info = static_cast<USB_BUS_NOTIFICATION *>(loc->Parameters.Others.Argument1);
        ULONG total = 0, consumed = 0;
        NTSTATUS s = STATUS_NOT_SUPPORTED;
        // If the back-end cannot report bandwidth, the request fails with STATUS_NOT_SUPPORTED and
        // the caller's structure is left untouched.
        if (info && st->device->bandwidth(&total, &consumed)) {
            info->NotificationType = AcquireBusInfo;
            info->TotalBandwidth = total;
            info->ConsumedBandwidth = consumed;
            info->ControllerNameLength = 0;
            s = STATUS_SUCCESS;
        }
        irp->IoStatus.Status = s;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return s;
    }
    case IOCTL_INTERNAL_USB_GET_PORT_STATUS: {
        auto *status = static_cast<ULONG *>(loc->Parameters.Others.Argument1);
        std::lock_guard<std::mutex> lock(st->lock);
        if (status)
            *status = st->gone ? 0 : 3; // enabled and connected
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    default:
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// A no-op for both reference and dereference: the context is the PdoState, whose lifetime leave
// controls.
void busInterfaceReference(PVOID) {}

NTSTATUS queryBusInformation(PVOID busContext, ULONG level, PVOID buffer, PULONG bufferLength,
                             PULONG actualLength)
{
    auto *st = static_cast<PdoState *>(busContext);
    // Any level other than 0, any missing pointer or any short buffer gives
    // STATUS_BUFFER_TOO_SMALL.
    if (level != 0 || !bufferLength || *bufferLength < sizeof(USB_BUS_INFORMATION_LEVEL_0) || !buffer)
        return STATUS_BUFFER_TOO_SMALL;
    ULONG total = 0, consumed = 0;
    if (!st->device->bandwidth(&total, &consumed))
        return STATUS_NOT_SUPPORTED;
    auto *info = static_cast<USB_BUS_INFORMATION_LEVEL_0 *>(buffer);
    info->TotalBandwidth = total;
    info->ConsumedBandwidth = consumed;
    if (actualLength)
        *actualLength = sizeof(USB_BUS_INFORMATION_LEVEL_0);
    return STATUS_SUCCESS;
}

NTSTATUS queryBusTime(PVOID busContext, PULONG frame)
{
    if (frame)
        *frame = static_cast<PdoState *>(busContext)->device->currentFrame();
    return STATUS_SUCCESS;
}

// The USBDI bus interface, offered only where the back-end knows the bandwidth.
NTSTATUS queryInterface(PdoState *st, PIO_STACK_LOCATION loc, NTSTATUS unchanged)
{
    auto &q = loc->Parameters.QueryInterface;
    if (!q.InterfaceType || !IsEqualGUID(*q.InterfaceType, USB_BUS_INTERFACE_USBDI_GUID))
        return unchanged;
    ULONG total, consumed;
    // st is null once the device has left, and the interface is then refused.
    if (!st || !st->device->bandwidth(&total, &consumed))
        return STATUS_NOT_SUPPORTED;
    if (q.Version < USB_BUSIF_USBDI_VERSION_1 || q.Size < sizeof(USB_BUS_INTERFACE_USBDI_V1) || !q.Interface)
        return STATUS_NOT_SUPPORTED;
    auto *bi = reinterpret_cast<USB_BUS_INTERFACE_USBDI_V1 *>(q.Interface);
    std::memset(bi, 0, sizeof(*bi));
    bi->Size = USHORT(sizeof(*bi));
    bi->Version = USB_BUSIF_USBDI_VERSION_1;
    bi->BusContext = st;
    bi->InterfaceReference = busInterfaceReference;
    bi->InterfaceDereference = busInterfaceReference;
    bi->QueryBusTime = queryBusTime;
    bi->QueryBusInformation = queryBusInformation;
    return STATUS_SUCCESS;
}

// As the bus driver, the PDO completes every PnP request itself. Minor codes not handled here keep
// the status the IRP arrived with.
NTSTATUS pdoPnp(PDEVICE_OBJECT pdo, PIRP irp)
{
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS s = irp->IoStatus.Status;
    switch (loc->MinorFunction) {
    case IRP_MN_QUERY_INTERFACE:
        s = queryInterface(stateOf(pdo), loc, s);
        break;
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        s = STATUS_SUCCESS;
        break;
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES caps = loc->Parameters.DeviceCapabilities.Capabilities;
        if (caps) {
            caps->Removable = 1;
            caps->SurpriseRemovalOK = 1;
            caps->DeviceD2 = 1;
            caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
            // The sleep-state entries are written only when the caller's structure is full size.
            if (caps->Size >= sizeof(DEVICE_CAPABILITIES)) {
                caps->DeviceState[PowerSystemSleeping1] = PowerDeviceD2;
                caps->DeviceState[PowerSystemSleeping2] = PowerDeviceD2;
                caps->DeviceState[PowerSystemSleeping3] = PowerDeviceD2;
                caps->DeviceState[PowerSystemHibernate] = PowerDeviceD3;
                caps->DeviceState[PowerSystemShutdown] = PowerDeviceD3;
            }
        }
        s = STATUS_SUCCESS;
        break;
    }
    default:
        break;
    }
    irp->IoStatus.Status = s;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return s;
}

NTSTATUS pdoPower(PDEVICE_OBJECT, PIRP irp)
{
    // PoStartNextPowerIrp is called before completion so the next power request can be delivered.
    PoStartNextPowerIrp(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// The driver key of a device instance, assigned at its first arrival and kept.
std::string driverKeyFor(const Device &device)
{
    USB_DEVICE_DESCRIPTOR dd = device.deviceDescriptor();
    std::string instance = device.instanceId();
    for (char &c : instance)
        if (c == '\\' || c == '/')
            c = '#';
    char enumPath[160];
    std::snprintf(enumPath, sizeof(enumPath),
                  "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_%04X&PID_%04X\\", dd.idVendor,
                  dd.idProduct);
    std::string enumKey = enumPath + instance;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return {};
    char value[128] = {};
    // The size is one less than the buffer, so the zeroed final byte terminates the value even if
    // the stored string has no terminator.
    DWORD size = sizeof(value) - 1, type = 0;
    std::string driver;
    if (RegQueryValueEx(key, "Driver", nullptr, &type, reinterpret_cast<BYTE *>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        driver = value;
    } else {
        // Takes the first number with no existing key; for example, with 0000 and 0001 present it
        // picks 0002.
        for (int n = 0; n < 10000; ++n) {
            char candidate[80];
            std::snprintf(candidate, sizeof(candidate), "%s\\%04d", kNetClass, n);
            HKEY probe = nullptr;
            std::string path = std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + candidate;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS) {
                RegCloseKey(probe);
                continue;
            }
            if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &probe, nullptr) == ERROR_SUCCESS)
                RegCloseKey(probe);
            driver = candidate;
            break;
        }
        RegSetValueEx(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE *>(driver.c_str()),
                      DWORD(driver.size() + 1));
    }
    RegCloseKey(key);
    return "SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver;
}

} // namespace

// Arrivals and departures are queued as events and run one at a time on thread. devices maps each
// back-end device to its PDO and is guarded by lock.
struct Bus::Impl {
    PDRIVER_OBJECT functionDriver = nullptr;
    PDRIVER_OBJECT busDriver = nullptr;
    Backend *backend = nullptr;
    mutable std::mutex lock;
    std::condition_variable cv;
    // Signalled after every event, so waitIdle can recheck the queue.
    std::condition_variable idleCv;
    std::deque<std::function<void()>> events;
    // True while an event runs outside the lock, so waitIdle cannot return between an event being
    // popped and finished.
    bool busy = false;
    bool stopping = false;
    std::thread thread;
    std::map<Device *, PDEVICE_OBJECT> devices;
    // The status of the most recent pnpAddAndStart call.
    NTSTATUS lastStart = STATUS_SUCCESS;
    // Counts up on every arrival, including failed ones, so PDO names are never reused.
    ULONG nextPdo = 0;

    void post(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> l(lock);
            events.push_back(std::move(f));
        }
        cv.notify_all();
    }

    // Waits for an event or for stopping, and exits only once the queue is empty. Events posted
    // before stopping was set are still run.
    void run()
    {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            cv.wait(l, [&] { return stopping || !events.empty(); });
            if (events.empty())
                break;
            auto f = std::move(events.front());
            events.pop_front();
            busy = true;
            l.unlock();
            f();
            l.lock();
            busy = false;
            idleCv.notify_all();
        }
    }

    // The PdoState pointer goes into the extension before initialization is cleared. The PDO is
    // recorded in devices before PnP starts it, so pdos() already lists it during the start.
    void arrive(std::shared_ptr<Device> device)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "\\Device\\USBPDO-%u", nextPdo++);
        std::u16string wide = KeUtf8ToUtf16(name);
        UNICODE_STRING uName;
        RtlInitUnicodeString(&uName, wide.c_str());
        PDEVICE_OBJECT pdo = nullptr;
        // If the device object cannot be created, the device is never recorded, and a later leave
        // for it does nothing.
        if (!NT_SUCCESS(IoCreateDevice(busDriver, sizeof(PdoState *), &uName, FILE_DEVICE_BUS_EXTENDER,
                                       0, FALSE, &pdo)))
            return;
        auto *st = new PdoState;
        st->device = device;
        *static_cast<PdoState **>(pdo->DeviceExtension) = st;
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        kernel::setDriverKeyPath(pdo, driverKeyFor(*device));
        {
            std::lock_guard<std::mutex> l(lock);
            devices[device.get()] = pdo;
        }
        NTSTATUS s = kernel::pnpAddAndStart(functionDriver, pdo);
        std::lock_guard<std::mutex> l(lock);
        lastStart = s;
    }

    // Order matters: the device is unmapped, then marked gone and its pending transfers copied
    // under one lock, then they are cancelled outside it. After that comes surprise removal, then
    // the pipes are freed, and last the state and device object are deleted.
    void leave(Device *device)
    {
        PDEVICE_OBJECT pdo;
        {
            std::lock_guard<std::mutex> l(lock);
            auto it = devices.find(device);
            if (it == devices.end())
                return;
            pdo = it->second;
            devices.erase(it);
        }
        PdoState *st = stateOf(pdo);
        std::vector<std::shared_ptr<TransferContext>> victims;
        {
            std::lock_guard<std::mutex> l(st->lock);
            st->gone = true;
            for (auto &[id, ctx] : st->pending)
                victims.push_back(ctx);
        }
        for (auto &ctx : victims)
            st->device->cancel(&ctx->t);
        victims.clear();
        kernel::pnpSurpriseRemove(pdo);
        {
            std::lock_guard<std::mutex> l(st->lock);
            releasePipes(st);
        }
        delete st;
        *static_cast<PdoState **>(pdo->DeviceExtension) = nullptr;
        IoDeleteDevice(pdo);
    }
};

// Creates the bus driver object, installs its three dispatch routines, and starts the event
// thread.
Bus::Bus(PDRIVER_OBJECT functionDriver) : m(std::make_unique<Impl>())
{
    m->functionDriver = functionDriver;
    m->busDriver = kernel::createDriverObject("usbbus");
    m->busDriver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = pdoInternalControl;
    m->busDriver->MajorFunction[IRP_MJ_PNP] = pdoPnp;
    m->busDriver->MajorFunction[IRP_MJ_POWER] = pdoPower;
    m->thread = std::thread([this] { m->run(); });
}

Bus::~Bus()
{
    // stop() runs first, while the event thread still exists to carry out the departures it
    // queues.
    stop();
    {
        std::lock_guard<std::mutex> l(m->lock);
        m->stopping = true;
    }
    m->cv.notify_all();
    m->thread.join();
    kernel::deleteDriverObject(m->busDriver);
}

// The back-end is kept so that stop can stop it later.
bool Bus::start(Backend *backend, std::string *error)
{
    m->backend = backend;
    return backend->start(this, error);
}

void Bus::stop()
{
    // Devices go first: their transfers still need the back-end to end.
    std::vector<Device *> present;
    {
        std::lock_guard<std::mutex> l(m->lock);
        for (auto &[d, pdo] : m->devices)
            present.push_back(d);
    }
    // Each departure is queued as an event, and waitIdle lets them all run before the back-end
    // stops.
    for (Device *d : present)
        deviceLeft(d);
    waitIdle();
    if (m->backend) {
        m->backend->stop();
        // Cleared so that the destructor's stop after an explicit stop does not stop the back-end
        // twice.
        m->backend = nullptr;
    }
}

// Returns once the queue is empty and no event is running. Events posted afterwards are not waited
// for.
void Bus::waitIdle()
{
    std::unique_lock<std::mutex> l(m->lock);
    m->idleCv.wait(l, [&] { return m->events.empty() && !m->busy; });
}

std::vector<PDEVICE_OBJECT> Bus::pdos() const
{
    std::lock_guard<std::mutex> l(m->lock);
    std::vector<PDEVICE_OBJECT> out;
    for (auto &[d, pdo] : m->devices)
        out.push_back(pdo);
    return out;
}

NTSTATUS Bus::lastStartStatus() const
{
    std::lock_guard<std::mutex> l(m->lock);
    return m->lastStart;
}

void Bus::deviceArrived(std::shared_ptr<Device> device)
{
    // The closure holds the shared pointer, so the device stays alive until arrive has run.
    m->post([this, device] { m->arrive(device); });
}

void Bus::deviceLeft(Device *device)
{
    // The departing device is found by its address in devices; if it is not there, the event does
    // nothing.
    m->post([this, device] { m->leave(device); });
}

Device *deviceOf(PDEVICE_OBJECT pdo)
{
    // Only bus-extender device objects are read as PDOs of this bus.
    if (!pdo || !pdo->DriverObject || pdo->DeviceType != FILE_DEVICE_BUS_EXTENDER)
        return nullptr;
    PdoState *st = stateOf(pdo);
    return st ? st->device.get() : nullptr;
}

} // namespace usb

// ---------------------------------------------------------------- URB helpers
void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR type, UCHAR index,
                                  USHORT language, PVOID buffer, ULONG bufferLength)
{
    // The whole URB of length bytes is zeroed, then filled in as an IN request that accepts a
    // short answer.
    std::memset(urb, 0, length);
    urb->UrbHeader.Length = length;
    urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    auto &c = urb->UrbControl;
    c.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    c.TransferBuffer = buffer;
    c.TransferBufferLength = bufferLength;
    c.DescriptorType = type;
    c.DescriptorIndex = index;
    c.LanguageId = language;
}

void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe,
                                            PVOID buffer, ULONG bufferLength, ULONG flags)
{
    std::memset(urb, 0, length);
    urb->UrbHeader.Length = length;
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    auto &b = urb->UrbBulkOrInterruptTransfer;
    b.PipeHandle = pipe;
    b.TransferFlags = flags;
    b.TransferBuffer = buffer;
    b.TransferBufferLength = bufferLength;
}

void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG flags,
                           UCHAR requestTypeReservedBits, UCHAR request, USHORT value,
                           USHORT index, PVOID buffer, ULONG bufferLength)
{
    std::memset(urb, 0, length);
    urb->UrbHeader.Length = length;
    urb->UrbHeader.Function = function;
    auto &c = urb->UrbControl;
    c.TransferFlags = flags;
    c.RequestTypeReservedBits = requestTypeReservedBits;
    c.Request = request;
    c.Value = value;
    c.Index = index;
    c.TransferBuffer = buffer;
    c.TransferBufferLength = bufferLength;
}

void UsbBuildFeatureRequest(PURB urb, USHORT function, USHORT featureSelector, USHORT index)
{
    // The URB is zeroed and its length set to the size of a control request, whatever the caller
    // allocated.
    std::memset(urb, 0, sizeof(_URB_CONTROL_REQUEST));
    urb->UrbHeader.Length = sizeof(_URB_CONTROL_REQUEST);
    urb->UrbHeader.Function = function;
    urb->UrbControl.FeatureSelector = featureSelector;
    urb->UrbControl.Index = index;
}
