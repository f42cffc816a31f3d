// The modem's own device-control codes: OID query and set passed to the
// upper driver, and the data interface's alternate setting. Every other code
// goes to the core's generic handler.
#include "driver/unic/unic.h"

#include <algorithm>
#include <cstring>

namespace {

// Handles three device-control codes and passes the rest to TVEXUSB_DispatchDeviceControl. OID
// query and set go to the upper driver's bound handler with an OidContext that lives from
// oidRequest until oidDone. oidDone writes a 16-byte result header (OID, status, two counts) into
// the system buffer and completes the IRP. The alternate-setting code stops receive when needed,
// selects the setting, finds the data pipes again and restarts receive.
struct OidContext {
    PIRP Irp;
    BOOLEAN Query;
    ULONG Oid;
    ULONG OutLength;
    ULONG Done;   // written (query) or read (set)
    ULONG Needed;
};

// Writes v little-endian.
void put32(PUCHAR p, ULONG v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = UCHAR(v >> (8 * i));
}

// The header holds the OID, the status, then needed and written for a query, or read and needed
// for a set. The IRP itself completes with STATUS_SUCCESS; the operation's status is carried in
// the header.
void oidDone(PVOID context, NTSTATUS status)
{
    auto *c = static_cast<OidContext *>(context);
    auto *b = static_cast<PUCHAR>(c->Irp->AssociatedIrp.SystemBuffer);
    put32(b, c->Oid);
    put32(b + 4, ULONG(status));
    put32(b + 8, c->Query ? c->Needed : c->Done);
    put32(b + 12, c->Query ? c->Done : c->Needed);
    // The upper driver's count is not trusted past what the caller can take.
    ULONG info = c->Query ? ULONG(std::min<ULONGLONG>(16ull + c->Done, c->OutLength)) : 16;
    PIRP irp = c->Irp;
    // The context is freed first because the IRP pointer was already copied out.
    ExFreePoolWithTag(c, TVEXUNIC_TAG);
    TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS, info);
}

// The input must hold at least the 4-byte OID and the output the 16-byte header. Query data goes
// after the header at b+16, and set data follows the OID at b+4, all in the same system buffer.
NTSTATUS oidRequest(PDEVICE_OBJECT fdo, PIRP irp, bool query, ULONG in, ULONG out)
{
    if (in < 4 || out < 16)
        return TVEXUSB_CompleteRequest(irp, STATUS_BUFFER_TOO_SMALL);
    TVEXUNIC_State *u = TVEXUNIC_Of(fdo);
    KIRQL irql;
    KeAcquireSpinLock(&u->BindLock, &irql);
    // The handler and the upper pointer are read together under BindLock, so both come from the
    // same binding.
    bool bound = TVEXUDSL_State(fdo)->InterfaceOpen && u->Bound && u->TableKept;
    TVEXUNIC_OidFn fn = bound ? (query ? u->OidQuery : u->OidSet) : nullptr;
    PVOID upper = u->Upper;
    KeReleaseSpinLock(&u->BindLock, irql);
    if (!fn)
        return TVEXUSB_CompleteRequest(irp, STATUS_UNSUCCESSFUL);
    auto *c = static_cast<OidContext *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(OidContext), TVEXUNIC_TAG));
    if (!c)
        return TVEXUSB_CompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES);
    auto *b = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    c->Irp = irp;
    c->Query = query;
    std::memcpy(&c->Oid, b, 4);
    c->OutLength = out;
    // Marked pending before the call because fn may complete through oidDone before it returns.
    IoMarkIrpPending(irp);
    if (query)
        fn(upper, c->Oid, b + 16, out - 16, &c->Done, &c->Needed, oidDone, c);
    else
        fn(upper, c->Oid, b + 4, in - 4, &c->Done, &c->Needed, oidDone, c);
    return STATUS_PENDING;
}

// Returns the current alternate setting of interface 1, or 0 when there is no interface or none is
// selected.
UCHAR currentDataSetting(PDEVICE_OBJECT fdo)
{
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 1);
    return iface && iface->Current ? iface->Current->Descriptor.bAlternateSetting : 0;
}

// Returns the highest bAlternateSetting among interface 1's settings, or 0 when there are none.
ULONG dataSettingCount(PDEVICE_OBJECT fdo)
{
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 1);
    ULONG highest = 0;
    for (ULONG k = 0; iface && k < iface->SettingCount; ++k)
        highest = std::max<ULONG>(highest, iface->Settings[k].Descriptor.bAlternateSetting);
    return highest;
}

// The length and the value are checked before anything stops; whatever the
// selection does, a receive engine that was stopped for it runs again.
NTSTATUS alternateSetting(PDEVICE_OBJECT fdo, PIRP irp, ULONG in)
{
    if (in != 4)
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    ULONG value;
    std::memcpy(&value, irp->AssociatedIrp.SystemBuffer, 4);
    // Values from 0 up to the highest setting pass; 0 lets the driver choose.
    if (value > dataSettingCount(fdo))
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUNIC_State *u = st->Unic;
    UCHAR before = currentDataSetting(fdo);
    bool stopped = false;
    // Receive is stopped only when a non-zero setting is current and receive is running.
    if (before != 0 && u->RxRunning) {
        TVEXUNIC_StopRx(fdo);
        stopped = true;
    }
    NTSTATUS s;
    // Zero clears the forced choice and lets TVEXUDSL_SelectAltSetting pick. A non-zero value is
    // remembered only after it succeeds; on failure, the previous non-zero setting is selected
    // again and that status is not kept.
    if (value == 0) {
        st->Settings.ForcedSelection = 0;
        s = TVEXUDSL_SelectAltSetting(fdo);
    } else {
        s = TVEXUDSL_SelectDataSetting(fdo, UCHAR(value));
        if (NT_SUCCESS(s)) {
            st->Settings.ForcedSelection = value;
        } else if (before) {
            TVEXUDSL_SelectDataSetting(fdo, before);
        }
    }
    TVEXUDSL_FindDataPipes(fdo);
    // Receive restarts if it was stopped here or if a forced setting took. The IRP completes with
    // s, not with the restart's status.
    if (stopped || (value && NT_SUCCESS(s)))
        TVEXUNIC_StartRx(fdo);
    return TVEXUSB_CompleteRequest(irp, s);
}

} // namespace

NTSTATUS TVEXUNIC_DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp)
{
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    ULONG in = loc->Parameters.DeviceIoControl.InputBufferLength;
    ULONG out = loc->Parameters.DeviceIoControl.OutputBufferLength;
    switch (loc->Parameters.DeviceIoControl.IoControlCode) {
    case TVEXUNIC_IOCTL_OID_QUERY:
        return oidRequest(fdo, irp, true, in, out);
    case TVEXUNIC_IOCTL_OID_SET:
        return oidRequest(fdo, irp, false, in, out);
    case TVEXUNIC_IOCTL_ALT_SETTING:
        return alternateSetting(fdo, irp, in);
    default:
        return TVEXUSB_DispatchDeviceControl(fdo, irp);
    }
}
