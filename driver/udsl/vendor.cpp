// Vendor requests to the modem's firmware in their asynchronous and
// synchronous forms, the line configuration from the phone book, and the
// modem's board code and firmware revision.
#include "driver/udsl/udsl.h"

#include <cstring>

namespace {

// Sends vendor control requests to the modem over the default pipe. vendor() builds one URB per
// call inside a heap-held VendorRequest and hands it to the bus with a time-out. vendorDone then
// reports the status and byte count to the caller's completion and frees the request. The
// synchronous forms wrap the asynchronous ones through waitFor, which blocks on an event that
// syncDone sets. TVEXUDSL_ApplyPhoneBook uses those synchronous forms in turn: it sends the line
// parameters and modem mode, then reads the board code and firmware revision back into the
// statistics under StatsLock.
constexpr UCHAR kGetSetParm = 0x01;
constexpr UCHAR kCommand = 0x12;
constexpr UCHAR kRegister = 0x26;
constexpr UCHAR kSoftbuffer = 0x32;

// Lives on the heap from vendor() until vendorDone frees it. The URB is embedded and handed to the
// bus by address, so the request must stay allocated until the transfer completes.
struct VendorRequest {
    URB urb;
    PUCHAR own; // the request's own buffer when the caller gave none
    TVEXUDSL_VendorCompletion completion;
    PVOID context;
};

// Completion for the requests vendor() hands to the bus. A caller that passed no buffer gets its
// data only in own, which is freed right after the completion returns, so the completion must copy
// out anything it needs.
void vendorDone(PDEVICE_OBJECT, PURB urb, NTSTATUS status, ULONG_PTR, PVOID context)
{
    auto *r = static_cast<VendorRequest *>(context);
    // The length is reported only on success. For example, a successful 14-byte IN reports 14, and
    // a failed one reports 0 whatever the URB holds.
    ULONG moved = NT_SUCCESS(status) ? urb->UrbControl.TransferBufferLength : 0;
    if (r->completion)
        r->completion(r->context, status, moved);
    TVEXUSB_Free(r->own);
    TVEXUSB_Free(r);
}

// IN requests carry no short-transfer flag: a short answer is a bus error.
NTSTATUS vendor(PDEVICE_OBJECT fdo, bool in, UCHAR request, USHORT value, PVOID buffer, ULONG length,
                TVEXUDSL_VendorCompletion completion, PVOID context)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // A failed device is refused without touching the bus. The completion still runs first, so a
    // synchronous waiter wakes with STATUS_DEVICE_BUSY.
    if (st->DeviceFailed) {
        if (completion)
            completion(context, STATUS_DEVICE_BUSY, 0);
        return STATUS_DEVICE_BUSY;
    }
    auto *r = static_cast<VendorRequest *>(TVEXUSB_Alloc(sizeof(VendorRequest)));
    // The request gets its own buffer only when the caller gave none but asked for bytes; a zero
    // length, as in Softbuffer, needs none. If that second allocation fails, the request is freed
    // too and both failures share the path below.
    if (r && !buffer && length) {
        r->own = static_cast<PUCHAR>(TVEXUSB_Alloc(length));
        if (!r->own) {
            TVEXUSB_Free(r);
            r = nullptr;
        }
        buffer = r ? r->own : nullptr;
    }
    // On these early failures the completion runs in the caller's context before the return, even
    // though nothing reached the bus.
    if (!r) {
        if (completion)
            completion(context, STATUS_INSUFFICIENT_RESOURCES, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    r->completion = completion;
    r->context = context;
    UsbBuildVendorRequest(&r->urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_REQUEST),
                          in ? USBD_TRANSFER_DIRECTION_IN : 0, 0, request, value, 0, buffer, length);
    // Under the device's time-out; without one, under the bound of every
    // synchronous wait, so that the synchronous forms end.
    LONGLONG timeout = TVEXUSB_Ext(fdo)->Timeout ? TVEXUSB_Ext(fdo)->Timeout : TVEXUSB_DEFAULT_WAIT;
    // Ownership of r passes here to vendorDone. The status returned is the bus call's own, which
    // can be pending while the transfer runs.
    return TVEXUSB_CallUSBD_UnStall_AsyncTimeout(fdo, &r->urb, timeout, vendorDone, r);
}

// Lives on the waiting thread's stack in waitFor. syncDone writes into it from the completion, so
// waitFor must not return before the event is set.
struct SyncResult {
    KEVENT done;
    NTSTATUS status;
    ULONG transferred;
};

// The status and count are stored before the event is signalled, so the waiter reads them only
// after they are written.
void syncDone(PVOID context, NTSTATUS status, ULONG transferred)
{
    auto *r = static_cast<SyncResult *>(context);
    r->status = status;
    r->transferred = transferred;
    KeSetEvent(&r->done, 0, FALSE);
}

// The asynchronous form waited for. The bus request carries its own time-out
// (the device's, or the bound of every synchronous wait), so the wait ends.
template <typename Start>
NTSTATUS waitFor(Start start, ULONG *length)
{
    // Waiting needs PASSIVE_LEVEL. At a higher level no request is started and the caller's length
    // is left as it was.
    if (KeGetCurrentIrql() > PASSIVE_LEVEL)
        return STATUS_NONCONTINUABLE_EXCEPTION;
    SyncResult r;
    KeInitializeEvent(&r.done, NotificationEvent, FALSE);
    // These placeholders stand until syncDone overwrites them.
    r.status = STATUS_PENDING;
    r.transferred = 0;
    // start must lead to syncDone being called with &r, or the wait below never ends. start's own
    // return value is ignored, so a failure shows only through the status syncDone stores.
    start(&r);
    KeWaitForSingleObject(&r.done, Executive, KernelMode, FALSE, nullptr);
    if (length)
        *length = r.transferred;
    return r.status;
}

} // namespace

// IN request with the get/set code, carrying the parameter number as the value. SetModemParm below
// is the same request in the OUT direction.
NTSTATUS TVEXUDSL_GetModemParm(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG length,
                               TVEXUDSL_VendorCompletion completion, PVOID context)
{
    return vendor(fdo, true, kGetSetParm, parameter, buffer, length, completion, context);
}

NTSTATUS TVEXUDSL_SetModemParm(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG length,
                               TVEXUDSL_VendorCompletion completion, PVOID context)
{
    return vendor(fdo, false, kGetSetParm, parameter, buffer, length, completion, context);
}

// Reads with the register request code, passing reg as the value.
NTSTATUS TVEXUDSL_GetISqr(PDEVICE_OBJECT fdo, USHORT reg, PVOID buffer, ULONG length,
                          TVEXUDSL_VendorCompletion completion, PVOID context)
{
    return vendor(fdo, true, kRegister, reg, buffer, length, completion, context);
}

// OUT request with no data stage: null buffer and zero length, so vendor() allocates nothing.
NTSTATUS TVEXUDSL_Softbuffer(PDEVICE_OBJECT fdo, USHORT mode, TVEXUDSL_VendorCompletion completion,
                             PVOID context)
{
    return vendor(fdo, false, kSoftbuffer, mode, nullptr, 0, completion, context);
}

// length is in-out: on entry the buffer size (zero when length is null), on return the bytes
// moved, or zero on failure. If waitFor refuses at raised IRQL, *length is unchanged.
NTSTATUS TVEXUDSL_GetModemParm_Sync(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG *length)
{
    ULONG n = length ? *length : 0;
    // Capturing by reference holds because waitFor calls the lambda before it returns.
    return waitFor([&](SyncResult *r) { TVEXUDSL_GetModemParm(fdo, parameter, buffer, n, syncDone, r); }, length);
}

NTSTATUS TVEXUDSL_SetModemParm_Sync(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG *length)
{
    ULONG n = length ? *length : 0;
    return waitFor([&](SyncResult *r) { TVEXUDSL_SetModemParm(fdo, parameter, buffer, n, syncDone, r); }, length);
}

NTSTATUS TVEXUDSL_GetISqr_Sync(PDEVICE_OBJECT fdo, USHORT reg, PVOID buffer, ULONG *length)
{
    ULONG n = length ? *length : 0;
    return waitFor([&](SyncResult *r) { TVEXUDSL_GetISqr(fdo, reg, buffer, n, syncDone, r); }, length);
}

// No data stage, so no length is reported back.
NTSTATUS TVEXUDSL_Softbuffer_Sync(PDEVICE_OBJECT fdo, USHORT mode)
{
    return waitFor([&](SyncResult *r) { TVEXUDSL_Softbuffer(fdo, mode, syncDone, r); }, nullptr);
}

// Unlike the other forms, this builds its URB on the stack and uses the blocking bus call with the
// caller's time-out, so it never passes through vendorDone. *transferred is zeroed first so that
// every failure reports no bytes.
NTSTATUS TVEXUDSL_ModemCommand_Sync(PDEVICE_OBJECT fdo, USHORT command, PVOID buffer, ULONG length,
                                    ULONG *transferred, LONGLONG timeout)
{
    if (transferred)
        *transferred = 0;
    if (TVEXUDSL_State(fdo)->DeviceFailed)
        return STATUS_DEVICE_BUSY;
    URB urb;
    // This request is always IN: the command goes as the value and the reply lands in the caller's
    // buffer.
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_REQUEST), USBD_TRANSFER_DIRECTION_IN,
                          0, kCommand, command, 0, buffer, length);
    NTSTATUS s = TVEXUSB_CallUSBDTimeout(fdo, &urb, timeout);
    if (NT_SUCCESS(s) && transferred)
        *transferred = urb.UrbControl.TransferBufferLength;
    return s;
}

// ---------------------------------------------------------------- phone book and identity
const char *const TVEXUDSL_KnownBoards[9] = {"5QX40291LMNN01", "5QX40291LMNN02", "5QX40291LMNN03",
                                             "5QX40291LMNN04", "5QX40291LMNN05", "5QX40291LPNN01",
                                             "5QX40291LPNN02", "5QX40291LPNN03", "5QX40291LPNN04"};

// The modem firmware expects exactly these bytes.
TVEXUDSL_LineParameters TVEXUDSL_LineParametersOf(ULONG peakUp, ULONG peakDown, ULONG vpi, ULONG vci)
{
    // Zero-initialised, so bytes not set below go out as zero. Every division is guarded, so a
    // zero rate gives zero rather than a fault.
    TVEXUDSL_LineParameters p{};
    // Stored little-endian in two bytes. For example, peakUp 5 gives 1325/5 = 265, stored as bytes
    // 0x09, 0x01.
    ULONG cellsUp = peakUp ? 1325 / peakUp : 0;
    p.Parameter2[0] = UCHAR(cellsUp & 0xFF);
    p.Parameter2[1] = UCHAR((cellsUp >> 8) & 0xFF);
    // VcRecord holds a flag for a non-zero vpi, vci's high byte, and a flag for a non-zero vci.
    // For example, vpi 8 and vci 35 give 1, 0, 1.
    p.VcRecord[0] = vpi ? 1 : 0;
    p.VcRecord[1] = UCHAR((vci >> 8) & 0xFF);
    p.VcRecord[2] = vci ? 1 : 0;
    // Only the low byte of each quotient is kept. For example, peakUp 1000000 gives 79 and
    // peakDown 1000000 gives 39.
    p.Parameter11[0] = UCHAR((peakUp ? 79500000u / peakUp : 0) & 0xFF);
    p.Parameter11[1] = UCHAR((peakDown ? 39750000u / peakDown : 0) & 0xFF);
    return p;
}

// The reply holds the code with each byte pair swapped (b1 b0 b3 b2 …); swapping each pair back
// fills out. out is written whether or not the code is known, and the result only says whether it
// equals one of the nine entries over 14 bytes, with no terminator compared.
BOOLEAN TVEXUDSL_TakeBoardCode(const UCHAR reply[14], UCHAR out[14])
{
    for (int i = 0; i < 14; i += 2) {
        out[i] = reply[i + 1];
        out[i + 1] = reply[i];
    }
    for (const char *known : TVEXUDSL_KnownBoards)
        if (std::memcmp(out, known, 14) == 0)
            return TRUE;
    return FALSE;
}

// Takes every second reply byte, starting at 2 for the no-firmware variant and at 3 otherwise; the
// highest index read is 3 + 2*11 = 25, the reply's last byte. out is filled either way. TRUE needs
// the fixed four-character prefix followed by '0' and 'D' in either order.
BOOLEAN TVEXUDSL_TakeRevision(const UCHAR reply[26], BOOLEAN variantNoFirmware, UCHAR out[12])
{
    int first = variantNoFirmware ? 2 : 3;
    for (int i = 0; i < 12; ++i)
        out[i] = reply[first + 2 * i];
    bool form = std::memcmp(out, "0090", 4) == 0 &&
                ((out[4] == '0' && out[5] == 'D') || (out[4] == 'D' && out[5] == '0'));
    return form ? TRUE : FALSE;
}

NTSTATUS TVEXUDSL_ApplyPhoneBook(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUDSL_Settings &set = st->Settings;
    // A subkey that is missing is skipped: its values keep their defaults.
    auto opens = [&](const char *subkey) {
        // Opens the driver key and then the subkey only to learn whether the subkey exists. Both
        // handles are closed before returning, so the answer is all the lambda yields.
        HANDLE key, sub;
        if (!NT_SUCCESS(TVEXUSB_OpenDriverKey(fdo, KEY_READ_NT, &key)))
            return false;
        // The UTF-16 copy is held in name so the UNICODE_STRING pointing into it stays valid
        // through ZwOpenKey.
        std::u16string name = KeUtf8ToUtf16(subkey);
        UNICODE_STRING u;
        RtlInitUnicodeString(&u, name.c_str());
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, key, nullptr);
        bool ok = NT_SUCCESS(ZwOpenKey(&sub, KEY_READ_NT, &oa));
        if (ok)
            ZwClose(sub);
        ZwClose(key);
        return ok;
    };
    // line records whether subkey 0001 exists at all.
    bool line = opens("0001");
    for (const char *name : {"PeakUpStreamBitRate", "PeakDownStreamBitRate", "VpiVci_Vpi", "VpiVci_Vci"})
        TVEXUDSL_ReadSetting(fdo, name, "0001", &set);
    ULONG vci = 0;
    // This second, raw read of the same value serves only as evidence that the value exists; its
    // result is not used as the vci.
    bool vciRead = NT_SUCCESS(TVEXUSB_ReadRegistryRaw(fdo, "0001", "VpiVci_Vci", &vci, sizeof(vci)));
    // When subkey 0001 exists, the line is sent only if its vci value was read. Without that
    // subkey, it is sent only if the Driver subkey exists.
    bool sendLine = line ? vciRead : opens("Driver");
    // Both peak rates must be non-zero, or no line parameters are sent.
    if (sendLine && set.PeakUpStreamBitRate && set.PeakDownStreamBitRate) {
        TVEXUDSL_LineParameters p =
            TVEXUDSL_LineParametersOf(set.PeakUpStreamBitRate, set.PeakDownStreamBitRate, set.VpiVci_Vpi, set.VpiVci_Vci);
        // Each call overwrites n with the bytes moved, so n is reset to the expected size before
        // every call. Parameters 11, 2, 3 and 4 go in that order, each only if the one before
        // succeeded, and the last one's status is not kept.
        ULONG n = 2;
        if (NT_SUCCESS(TVEXUDSL_SetModemParm_Sync(fdo, 11, p.Parameter11, &n)) &&
            NT_SUCCESS(TVEXUDSL_SetModemParm_Sync(fdo, 2, p.Parameter2, &(n = 2))) &&
            NT_SUCCESS(TVEXUDSL_SetModemParm_Sync(fdo, 3, p.VcRecord, &(n = 3))))
            TVEXUDSL_SetModemParm_Sync(fdo, 4, p.VcRecord, &(n = 3));
    }
    // bcdDevice bit 0: an ISDN modem.
    BOOLEAN isdn = (TVEXUSB_Ext(fdo)->DeviceDescriptor->bcdDevice & 1) ? TRUE : FALSE;
    // The mode comes from the ISDN or POTS section matching the device; the one chosen goes out as
    // parameter 17.
    TVEXUDSL_ReadSetting(fdo, "ModemMode", isdn ? "Modem.ISDN" : "Modem.POTS", &set);
    UCHAR mode = isdn ? set.ModemModeIsdn : set.ModemModePots;
    KIRQL irql;
    // Stats is shared with readers under StatsLock. Each update here holds the lock briefly and
    // never across a bus request.
    KeAcquireSpinLock(&st->StatsLock, &irql);
    st->Stats.Isdn = isdn;
    st->Stats.LineMode = mode;
    KeReleaseSpinLock(&st->StatsLock, irql);
    ULONG n = 1;
    // The status is ignored, so a failure here does not stop the identity reads below.
    TVEXUDSL_SetModemParm_Sync(fdo, 17, &mode, &n);
    TVEXUDSL_ReadSetting(fdo, "DslOpen", "Driver", &set);

    // The no-firmware variant skips the board code and reads the revision from a different offset.
    bool noFirmware = st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE;
    if (!noFirmware) {
        KeAcquireSpinLock(&st->StatsLock, &irql);
        // BoardKnown is cleared before the read, so a failed or short reply leaves it zero while
        // BoardCode keeps its old bytes.
        st->Stats.BoardKnown = 0;
        KeReleaseSpinLock(&st->StatsLock, irql);
        UCHAR reply[14] = {};
        n = sizeof(reply);
        // Only a full 14-byte reply is used.
        if (NT_SUCCESS(TVEXUDSL_GetISqr_Sync(fdo, 247, reply, &n)) && n == 14) {
            UCHAR code[14];
            BOOLEAN known = TVEXUDSL_TakeBoardCode(reply, code);
            KeAcquireSpinLock(&st->StatsLock, &irql);
            std::memcpy(st->Stats.BoardCode, code, 14);
            st->Stats.BoardKnown = known;
            KeReleaseSpinLock(&st->StatsLock, irql);
        }
    }
    // The revision is read for both variants.
    UCHAR reply[26] = {};
    n = sizeof(reply);
    NTSTATUS s = TVEXUDSL_GetISqr_Sync(fdo, 107, reply, &n);
    // A failed or short read leaves Revision and StatusBits untouched. This function sets the
    // bad-revision bit but never clears it.
    if (NT_SUCCESS(s) && n == 26) {
        UCHAR revision[12];
        BOOLEAN good = TVEXUDSL_TakeRevision(reply, noFirmware, revision);
        KeAcquireSpinLock(&st->StatsLock, &irql);
        std::memcpy(st->Stats.Revision, revision, 12);
        if (!good)
            st->Stats.StatusBits |= TVEXUDSL_STATUS_BAD_REVISION;
        KeReleaseSpinLock(&st->StatsLock, irql);
    }
    // The result is the revision read's status alone; failures in the earlier steps are not
    // reported.
    return s;
}
