// I/O request handlers of the core: files and pipes, reads and writes,
// information requests, Plug and Play and power.
#include "driver/usbcore/tvexusb.h"

#include <cstdlib>
#include <cstring>

namespace {

// With no lower device, the request is completed here with whatever status and information it
// already carries, which is why callers set IoStatus.Status before passing down. Otherwise the
// lower driver gets this same stack location.
NTSTATUS passDown(PDEVICE_OBJECT fdo, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(fdo);
    if (!ext->LowerDevice)
        return TVEXUSB_CompleteRequest(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->LowerDevice, irp);
}

// Passes the request down and waits for the lower drivers (bounded).
NTSTATUS passDownAndWait(PDEVICE_OBJECT fdo, PIRP irp)
{
    // The stack location is copied rather than skipped. Callers treat STATUS_IO_TIMEOUT as the
    // lower driver still holding the IRP and mark it pending instead of completing it.
    IoCopyCurrentIrpStackLocationToNext(irp);
    return TVEXUSB_IoCallDriverSynch(fdo, irp);
}

// The file's pipe, if the tree it belongs to still exists.
TVEXUSB_Pipe *pipeOfFile(PDEVICE_OBJECT fdo, PIRP irp, bool *stale = nullptr)
{
    // stale is set only for a file that holds a pipe from an older tree generation. A file with no
    // pipe is not stale.
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (stale)
        *stale = false;
    if (!file || !file->FsContext)
        return nullptr;
    if (ULONG_PTR(file->FsContext2) != TVEXUSB_Ext(fdo)->TreeGeneration) {
        if (stale)
            *stale = true;
        return nullptr;
    }
    return static_cast<TVEXUSB_Pipe *>(file->FsContext);
}

// Keeps one level of history, so restoreState undoes only the latest setState.
void setState(TVEXUSB_DeviceExtension *ext, TVEXUSB_PnpState s)
{
    ext->PreviousPnpState = ext->PnpState;
    ext->PnpState = s;
}

void restoreState(TVEXUSB_DeviceExtension *ext) { ext->PnpState = ext->PreviousPnpState; }

// Holds per-transfer state, allocated in DispatchReadWrite and freed by transferDone together with
// the URB it points to.
struct TransferContext {
    PIRP irp;
    TVEXUSB_Pipe *pipe;
    PURB urb;
    BOOLEAN iso;
};

void transferDone(PDEVICE_OBJECT, PURB urb, NTSTATUS status, ULONG_PTR, PVOID context)
{
    auto *tc = static_cast<TransferContext *>(context);
    // The length is read before the URB is freed. For isochronous transfers it comes from the
    // isochronous member of the union.
    ULONG length = tc->iso ? urb->UrbIsochronousTransfer.TransferBufferLength
                           : urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    tc->pipe->LastStatus = urb->UrbHeader.Status;
    // Balances the increment made before submission, so InFlight counts transfers not yet
    // completed.
    InterlockedDecrement(&tc->pipe->InFlight);
    PIRP irp = tc->irp;
    TVEXUSB_Free(tc->urb, TVEXUSB_TAG_STREAM);
    TVEXUSB_Free(tc);
    // A timed-out transfer keeps the length it moved.
    TVEXUSB_CompleteRequest(irp, status, NT_SUCCESS(status) || status == STATUS_IO_TIMEOUT ? length : 0);
}

} // namespace

// Accepts exactly four fields, each a backslash followed by one or more decimal digits of at most
// 0xFFFF, with nothing after. For example, "\0\1\0\2" gives 0, 1, 0, 2, while an empty field, a
// fifth field or trailing text fails.
bool TVEXUSB_ParsePipeName(const std::string &name, ULONG numbers[4])
{
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= name.size() || name[pos] != '\\')
            return false;
        ++pos;
        size_t start = pos;
        ULONG v = 0;
        while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9') {
            v = v * 10 + ULONG(name[pos] - '0');
            // Checking after each digit keeps v small enough that the next multiplication by 10
            // cannot overflow.
            if (v > 0xFFFF)
                return false;
            ++pos;
        }
        if (pos == start)
            return false;
        numbers[i] = v;
    }
    return pos == name.size();
}

NTSTATUS TVEXUSB_DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(fdo);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (ext->NotStarted || ext->Removed)
        return TVEXUSB_CompleteRequest(irp, STATUS_DEVICE_BUSY);
    // An open with no name is counted as a file but holds no pipe.
    if (!file || file->FileName.Length == 0) {
        if (file)
            file->FsContext = nullptr;
        InterlockedIncrement(&ext->OpenFiles);
        return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS);
    }
    ULONG n[4];
    if (!TVEXUSB_ParsePipeName(KeUnicodeToUtf8(&file->FileName), n))
        return TVEXUSB_CompleteRequest(irp, STATUS_NO_SUCH_DEVICE);
    // Fields 1, 2 and 3 name the interface, its alternate setting and the endpoint index within
    // that setting.
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, UCHAR(n[1]));
    if (!iface || n[1] > 0xFF || n[2] > 0xFF)
        return TVEXUSB_CompleteRequest(irp, STATUS_NO_SUCH_DEVICE);
    if (iface->Held)
        return TVEXUSB_CompleteRequest(irp, STATUS_DEVICE_BUSY);
    // Opening a pipe selects its alternate setting first. A setting the selection rejects as
    // invalid is reported as no such device.
    NTSTATUS s = TVEXUSB_SelectInterface(fdo, iface, UCHAR(n[2]));
    if (s == STATUS_INVALID_PARAMETER)
        return TVEXUSB_CompleteRequest(irp, STATUS_NO_SUCH_DEVICE);
    if (!NT_SUCCESS(s))
        return TVEXUSB_CompleteRequest(irp, s);
    TVEXUSB_AltSetting *setting = iface->Current;
    if (n[3] >= setting->EndpointCount)
        return TVEXUSB_CompleteRequest(irp, STATUS_NO_SUCH_DEVICE);
    TVEXUSB_Pipe *pipe = &setting->Pipes[n[3]];
    // Each pipe can be open by only one file at a time.
    if (pipe->Open)
        return TVEXUSB_CompleteRequest(irp, STATUS_DEVICE_BUSY);
    pipe->Open = TRUE;
    file->FsContext = pipe;
    // Stamps the file with the current tree generation, so pipeOfFile later treats the file as
    // stale if the tree is rebuilt.
    file->FsContext2 = reinterpret_cast<PVOID>(ULONG_PTR(ext->TreeGeneration));
    InterlockedIncrement(&ext->OpenFiles);
    return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS TVEXUSB_DispatchClose(PDEVICE_OBJECT fdo, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(fdo);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    // Open is cleared only when the file's generation is current. OpenFiles is decremented for
    // every close, named or not, matching the increment in DispatchCreate.
    if (TVEXUSB_Pipe *pipe = pipeOfFile(fdo, irp))
        pipe->Open = FALSE;
    if (file)
        file->FsContext = nullptr;
    InterlockedDecrement(&ext->OpenFiles);
    return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS TVEXUSB_DispatchCleanup(PDEVICE_OBJECT, PIRP irp)
{
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction != IRP_MJ_CLEANUP)
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS);
}

NTSTATUS TVEXUSB_DispatchInternalControl(PDEVICE_OBJECT fdo, PIRP irp) { return passDown(fdo, irp); }

NTSTATUS TVEXUSB_DispatchSystemControl(PDEVICE_OBJECT fdo, PIRP irp) { return passDown(fdo, irp); }

NTSTATUS TVEXUSB_DispatchReadWrite(PDEVICE_OBJECT fdo, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(fdo);
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    bool read = loc->MajorFunction == IRP_MJ_READ;
    ULONG length = read ? loc->Parameters.Read.Length : loc->Parameters.Write.Length;
    bool stale = false;
    TVEXUSB_Pipe *pipe = pipeOfFile(fdo, irp, &stale);
    // A removed device or a stale file gets busy, and a file with no pipe cannot read or write.
    if (ext->Removed || stale)
        return TVEXUSB_CompleteRequest(irp, STATUS_DEVICE_BUSY);
    if (!pipe)
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    // A pipe counts as isochronous by the type bits of its attributes.
    bool iso = pipe->Descriptor.bmAttributes == USB_ENDPOINT_TYPE_ISOCHRONOUS ||
               (pipe->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_ISOCHRONOUS;
    ULONG mps = pipe->Descriptor.wMaxPacketSize ? pipe->Descriptor.wMaxPacketSize : 1;
    // Isochronous data is split into packets of the endpoint's maximum size, rounded up. For
    // example, 2000 bytes at 512 give 4 packets at offsets 0, 512, 1024 and 1536.
    ULONG packets = iso ? (length + mps - 1) / mps : 0;
    ULONG urbSize = iso ? GET_ISO_URB_SIZE(packets) : ULONG(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    // The URB size must fit the 16-bit UrbHeader.Length, and zero-length transfers are refused
    // too.
    if (length == 0 || urbSize > 65535)
        return TVEXUSB_CompleteRequest(irp, STATUS_NO_MEMORY);
    if (USBD_ERROR(pipe->LastStatus))
        TVEXUSB_ClearHalt(fdo, pipe);
    // An isochronous pipe is reset only when none of its transfers are in flight.
    if (iso && pipe->InFlight == 0)
        TVEXUSB_ResetPipe(fdo, pipe);
    auto *urb = static_cast<PURB>(TVEXUSB_Alloc(urbSize, TVEXUSB_TAG_STREAM));
    auto *tc = static_cast<TransferContext *>(TVEXUSB_Alloc(sizeof(TransferContext)));
    if (!urb || !tc) {
        TVEXUSB_Free(urb, TVEXUSB_TAG_STREAM);
        TVEXUSB_Free(tc);
        return TVEXUSB_CompleteRequest(irp, STATUS_NO_MEMORY);
    }
    if (iso) {
        urb->UrbHeader.Length = USHORT(urbSize);
        urb->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
        auto &t = urb->UrbIsochronousTransfer;
        t.PipeHandle = pipe->Info.PipeHandle;
        t.TransferFlags = USBD_START_ISO_TRANSFER_ASAP | (read ? USBD_TRANSFER_DIRECTION_IN : 0);
        t.TransferBuffer = irp->UserBuffer;
        t.TransferBufferLength = length;
        t.NumberOfPackets = packets;
        for (ULONG i = 0; i < packets; ++i)
            t.IsoPacket[i].Offset = i * mps;
    } else {
        // Bulk and interrupt reads accept short data, while writes carry no direction flag.
        UsbBuildInterruptOrBulkTransferRequest(
            urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe->Info.PipeHandle, irp->UserBuffer, length,
            read ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
    }
    tc->irp = irp;
    tc->pipe = pipe;
    tc->urb = urb;
    tc->iso = iso;
    // InFlight is raised and the IRP is marked pending before submission, because transferDone may
    // complete the IRP at any point after TVEXUSB_SubmitUrb is called.
    InterlockedIncrement(&pipe->InFlight);
    IoMarkIrpPending(irp);
    TVEXUSB_SubmitUrb(fdo, urb, pipe->Timeout, transferDone, tc);
    return STATUS_PENDING;
}

NTSTATUS TVEXUSB_DispatchQueryInformation(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    ULONG size;
    // Answers with a zero-filled block of 24 bytes for standard information or 8 bytes for
    // position.
    switch (loc->Parameters.QueryFile.FileInformationClass) {
    case FileStandardInformation:
        size = 24;
        break;
    case FilePositionInformation:
        size = 8;
        break;
    default:
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
    if (loc->Parameters.QueryFile.Length < size || !irp->AssociatedIrp.SystemBuffer)
        return TVEXUSB_CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    std::memset(irp->AssociatedIrp.SystemBuffer, 0, size);
    return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS, size);
}

NTSTATUS TVEXUSB_DispatchSetInformation(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    // A request to set end of file is accepted and does nothing.
    if (loc->Parameters.SetFile.FileInformationClass == FileEndOfFileInformation)
        return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS);
    return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------- Plug and Play
namespace {

NTSTATUS pnpCommon(PDEVICE_OBJECT fdo, PIRP irp, UCHAR minor)
{
    auto *ext = TVEXUSB_Ext(fdo);
    const TVEXUSB_ClassDescriptor *d = ext->Descriptor;
    switch (minor) {
    case IRP_MN_START_DEVICE: {
        // The lower drivers start first, and the device is started only after they succeed. A
        // timeout leaves the IRP pending.
        NTSTATUS s = passDownAndWait(fdo, irp);
        if (s == STATUS_IO_TIMEOUT) {
            IoMarkIrpPending(irp);
            return STATUS_PENDING; // the lower driver still holds it
        }
        if (NT_SUCCESS(s))
            s = TVEXUSB_StartDevice(fdo);
        if (NT_SUCCESS(s))
            setState(ext, PnpStarted);
        return TVEXUSB_CompleteRequest(irp, s);
    }
    case IRP_MN_QUERY_REMOVE_DEVICE: {
        // The hook may veto removal. On success the state becomes remove-pending before the
        // request goes down.
        NTSTATUS s = d->QueryRemoveHook ? d->QueryRemoveHook(fdo) : STATUS_SUCCESS;
        if (!NT_SUCCESS(s))
            return TVEXUSB_CompleteRequest(irp, s);
        setState(ext, PnpRemovePending);
        if (d->QueryRemoveDoneHook)
            d->QueryRemoveDoneHook(fdo);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(fdo, irp);
    }
    case IRP_MN_REMOVE_DEVICE: {
        // Removed is set before stopping so that new requests are refused. The IRP goes down
        // before TVEXUSB_RemoveDevice, since passDown still uses the extension's lower device.
        ext->Removed = TRUE;
        TVEXUSB_StopDevice(fdo);
        irp->IoStatus.Status = STATUS_SUCCESS;
        NTSTATUS s = passDown(fdo, irp);
        TVEXUSB_RemoveDevice(fdo);
        return s;
    }
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        // The state is restored only from the pending state that the matching query set.
        if (ext->PnpState == PnpRemovePending)
            restoreState(ext);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(fdo, irp);
    case IRP_MN_STOP_DEVICE:
        setState(ext, PnpStopped);
        TVEXUSB_StopDevice(fdo);
        if (d->StopDoneHook)
            d->StopDoneHook(fdo);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(fdo, irp);
    case IRP_MN_QUERY_STOP_DEVICE:
        if (d->QueryStopHook)
            d->QueryStopHook(fdo);
        setState(ext, PnpStopPending);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(fdo, irp);
    case IRP_MN_CANCEL_STOP_DEVICE:
        if (ext->PnpState == PnpStopPending)
            restoreState(ext);
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(fdo, irp);
    case IRP_MN_QUERY_DEVICE_RELATIONS:
    case IRP_MN_QUERY_INTERFACE: {
        auto hook = minor == IRP_MN_QUERY_INTERFACE ? d->QueryInterfaceHook : d->DeviceRelationsHook;
        BOOLEAN answered = FALSE;
        // If the hook sets answered, the request is completed here with the hook's status and
        // whatever information it stored. Otherwise the request goes down untouched.
        NTSTATUS s = hook ? hook(fdo, irp, &answered) : STATUS_SUCCESS;
        if (answered)
            return TVEXUSB_CompleteRequest(irp, s, irp->IoStatus.Information);
        return passDown(fdo, irp);
    }
    case IRP_MN_QUERY_CAPABILITIES: {
        PDEVICE_CAPABILITIES caps =
            IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
        NTSTATUS s = passDownAndWait(fdo, irp);
        if (s == STATUS_IO_TIMEOUT) {
            IoMarkIrpPending(irp);
            return STATUS_PENDING;
        }
        // After the lower drivers fill in the capabilities, surprise removal is allowed. Sleep
        // states S1 to S3 are mapped to D3, but only when the structure is the full size.
        if (NT_SUCCESS(s) && caps) {
            caps->SurpriseRemovalOK = 1;
            if (caps->Size >= sizeof(DEVICE_CAPABILITIES))
                for (int sys : {PowerSystemSleeping1, PowerSystemSleeping2, PowerSystemSleeping3})
                    caps->DeviceState[sys] = PowerDeviceD3;
        }
        return TVEXUSB_CompleteRequest(irp, s, irp->IoStatus.Information);
    }
    case IRP_MN_SURPRISE_REMOVAL:
        setState(ext, PnpSurpriseRemoved);
        // The device is gone: no request goes to it from now on.
        ext->Removed = TRUE;
        irp->IoStatus.Status = STATUS_SUCCESS;
        return passDown(fdo, irp);
    default:
        return passDown(fdo, irp);
    }
}

void reportDevicePower(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state)
{
    auto *ext = TVEXUSB_Ext(fdo);
    // Returns early when the state is unchanged, so the hook and PoSetPowerState run once per
    // change.
    if (ext->DevicePower == state)
        return;
    ext->DevicePower = state;
    if (ext->Descriptor->SetPowerStateHook)
        ext->Descriptor->SetPowerStateHook(fdo, state);
    if (ext->Context->PoSetPowerState) {
        POWER_STATE ps;
        ps.DeviceState = state;
        ext->Context->PoSetPowerState(fdo, DevicePowerState, ps);
    }
}

} // namespace

NTSTATUS TVEXUSB_DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp)
{
    return pnpCommon(fdo, irp, IoGetCurrentIrpStackLocation(irp)->MinorFunction);
}

NTSTATUS TVEXUSB_DispatchPnpV1(PDEVICE_OBJECT fdo, PIRP irp)
{
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    UCHAR minor = loc->MinorFunction;
    // Minor codes up to query-capabilities take the common path. Minor 23 with a device power type
    // is handled here, minor 24 is refused with busy, and the rest go down.
    if (minor <= IRP_MN_QUERY_CAPABILITIES)
        return pnpCommon(fdo, irp, minor);
    if (minor == 23 && loc->Parameters.Power.Type == DevicePowerState) {
        DEVICE_POWER_STATE state = loc->Parameters.Power.State.DeviceState;
        // Going to D0 waits for the lower drivers before reporting the new state. Other states are
        // reported before the request is passed down.
        if (state == PowerDeviceD0) {
            NTSTATUS s = passDownAndWait(fdo, irp);
            if (s == STATUS_IO_TIMEOUT) {
                IoMarkIrpPending(irp);
                return STATUS_PENDING;
            }
            reportDevicePower(fdo, state);
            return TVEXUSB_CompleteRequest(irp, s);
        }
        reportDevicePower(fdo, state);
        return passDown(fdo, irp);
    }
    if (minor == 24)
        return TVEXUSB_CompleteRequest(irp, STATUS_DEVICE_BUSY);
    return passDown(fdo, irp);
}

// ---------------------------------------------------------------- power
namespace {

NTSTATUS passPowerDown(TVEXUSB_DeviceExtension *ext, PIRP irp)
{
    // The next power IRP is started before this one is passed on. PoCallDriver is used when it was
    // found, and IoCallDriver otherwise.
    if (ext->Context->PoStartNextPowerIrp)
        ext->Context->PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    if (ext->Context->PoCallDriver)
        return ext->Context->PoCallDriver(ext->LowerDevice, irp);
    return IoCallDriver(ext->LowerDevice, irp);
}

} // namespace

NTSTATUS TVEXUSB_DispatchPower(PDEVICE_OBJECT fdo, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(fdo);
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    // With no lower device, every power request is completed as delete pending.
    if (!ext->LowerDevice)
        return TVEXUSB_CompleteRequest(irp, STATUS_DELETE_PENDING);
    if (loc->MinorFunction == IRP_MN_SET_POWER) {
        if (loc->Parameters.Power.Type == SystemPowerState) {
            SYSTEM_POWER_STATE sys = loc->Parameters.Power.State.SystemState;
            ext->SystemPower = sys;
            // Shutdown stops the device and marks it removed, which also keeps the device power
            // request below from being sent.
            if (sys == PowerSystemShutdown) {
                TVEXUSB_StopDevice(fdo);
                ext->Removed = TRUE;
            }
            // Working maps to D0, hibernate and later states to D3, and other sleep states to
            // SleepPower, with unspecified falling back to D3. A device power IRP is requested
            // only when the result differs from the current state.
            DEVICE_POWER_STATE want = sys == PowerSystemWorking ? PowerDeviceD0
                                      : sys >= PowerSystemHibernate ? PowerDeviceD3
                                                                    : ext->SleepPower;
            if (want == PowerDeviceUnspecified)
                want = PowerDeviceD3;
            if (want != ext->DevicePower && ext->Context->PoRequestPowerIrp && !ext->Removed) {
                POWER_STATE ps;
                ps.DeviceState = want;
                ext->Context->PoRequestPowerIrp(fdo, IRP_MN_SET_POWER, ps, nullptr, nullptr, nullptr);
            }
        } else {
            DEVICE_POWER_STATE state = loc->Parameters.Power.State.DeviceState;
            if (state == PowerDeviceD0 && ext->DevicePower != PowerDeviceD0) {
                // Up: the lower drivers first, then the device.
                IoCopyCurrentIrpStackLocationToNext(irp);
                NTSTATUS s = TVEXUSB_IoCallDriverSynch(fdo, irp);
                if (s == STATUS_IO_TIMEOUT) {
                    IoMarkIrpPending(irp);
                    return STATUS_PENDING;
                }
                reportDevicePower(fdo, state);
                if (ext->Context->PoStartNextPowerIrp)
                    ext->Context->PoStartNextPowerIrp(irp);
                return TVEXUSB_CompleteRequest(irp, s);
            }
            // Leaving D0, or a D0 request while already in D0, reports the new state before the
            // request goes down.
            reportDevicePower(fdo, state);
        }
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    return passPowerDown(ext, irp);
}

NTSTATUS TVEXUSB_DispatchPowerV1(PDEVICE_OBJECT fdo, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(fdo);
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    if (loc->MinorFunction == IRP_MN_SET_POWER || loc->MinorFunction == IRP_MN_QUERY_POWER) {
        DEVICE_POWER_STATE state;
        if (loc->Parameters.Power.Type == SystemPowerState) {
            // Each system state maps to a fixed device state, and an unlisted system state is
            // invalid.
            switch (loc->Parameters.Power.State.SystemState) {
            case PowerSystemWorking:
                state = PowerDeviceD0;
                break;
            case PowerSystemSleeping1:
            case PowerSystemSleeping2:
                state = PowerDeviceD2;
                break;
            case PowerSystemSleeping3:
            case PowerSystemHibernate:
            case PowerSystemShutdown:
                state = PowerDeviceD3;
                break;
            default:
                return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
            }
        } else {
            state = loc->Parameters.Power.State.DeviceState;
        }
        // Any state other than D0 is refused while files are open, for both query and set. The
        // state is recorded only for a set.
        if (state != PowerDeviceD0 && ext->OpenFiles > 0)
            return TVEXUSB_CompleteRequest(irp, STATUS_DEVICE_BUSY);
        if (loc->MinorFunction == IRP_MN_SET_POWER) {
            if (loc->Parameters.Power.Type == SystemPowerState)
                ext->SystemPower = loc->Parameters.Power.State.SystemState;
            ext->DevicePower = state;
        }
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    return passPowerDown(ext, irp);
}
