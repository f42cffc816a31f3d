// The line state machine that the poll thread runs once per poll, with the
// line rates, the counters, the status bits and the choice of the data
// interface's alternate setting.
#include "driver/firmware/firmware.h"
#include "driver/udsl/udsl.h"

#include <cstring>

namespace {

// Blocks the poll thread; the 10 ms pauses keep consecutive modem requests apart.
void waitMs(LONGLONG ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &t);
}

// Sends a command with a one-byte reply and returns that byte. The reply starts at 0, and the
// status goes out through status.
UCHAR command(PDEVICE_OBJECT fdo, USHORT number, NTSTATUS *status)
{
    UCHAR reply = 0;
    *status = TVEXUDSL_ModemCommand_Sync(fdo, number, &reply, 1, nullptr, TVEXUDSL_COMMAND_TIMEOUT);
    return reply;
}

TVEXUSB_Pipe *receivePipeOf(TVEXUSB_AltSetting *s)
{
    // A null setting yields null. Otherwise the first endpoint at address 0x87 or 0x88 is taken as
    // the receive pipe.
    for (ULONG p = 0; s && p < s->EndpointCount; ++p) {
        UCHAR a = s->Pipes[p].Descriptor.bEndpointAddress;
        if (a == 0x87 || a == 0x88)
            return &s->Pipes[p];
    }
    return nullptr;
}

bool isochronous(const TVEXUSB_Pipe *p)
{
    return p && (p->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_ISOCHRONOUS;
}

// Gives eight times the maximum packet size for an isochronous pipe and 0 otherwise. A
// wMaxPacketSize of 512 gives 4096.
ULONG isoCapacity(const TVEXUSB_Pipe *p) { return isochronous(p) ? 8u * p->Descriptor.wMaxPacketSize : 0; }

TVEXUSB_AltSetting *currentDataSetting(PDEVICE_OBJECT fdo)
{
    // Interface number 1 is the data interface; its current alternate setting may be null before
    // any selection.
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 1);
    return iface ? iface->Current : nullptr;
}

UCHAR currentAlt(PDEVICE_OBJECT fdo)
{
    TVEXUSB_AltSetting *s = currentDataSetting(fdo);
    // 0 also stands for no setting selected, which callers use to skip stopping receive.
    return s ? s->Descriptor.bAlternateSetting : 0;
}

// Tries a, then each lower number down to 1.
NTSTATUS selectDownwards(PDEVICE_OBJECT fdo, ULONG a)
{
    // With a of 3 the loop tries 3, 2 and 1 and stops at the first success. With a of 0 it tries
    // nothing and returns STATUS_UNSUCCESSFUL.
    NTSTATUS s = STATUS_UNSUCCESSFUL;
    for (ULONG k = a; k >= 1; --k)
        if (NT_SUCCESS(s = TVEXUDSL_SelectDataSetting(fdo, UCHAR(k))))
            break;
    return s;
}

void firstChoice(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    const TVEXUDSL_Settings &set = st->Settings;
    // Variants without the bandwidth bit always start with setting 1.
    if (!(st->Variant & TVEXUDSL_VARIANT_BANDWIDTH)) {
        TVEXUDSL_SelectDataSetting(fdo, 1);
        return;
    }
    // A forced selection wins. Otherwise algorithm 0 starts from MaxAltSetting only when BMaxDSL
    // is at least 3500, and algorithm 1 uses setting 1. Any other algorithm selects nothing here.
    if (set.ForcedSelection)
        selectDownwards(fdo, set.ForcedSelection);
    else if (set.BandwidthAlgo == 0)
        selectDownwards(fdo, set.BMaxDSL >= 3500 ? set.MaxAltSetting : 1);
    else if (set.BandwidthAlgo == 1)
        TVEXUDSL_SelectDataSetting(fdo, 1);
}

void updateCounters(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    // The flag is read and the lock dropped before the synchronous requests below, which cannot be
    // made while a spin lock is held.
    bool known = st->Stats.BoardKnown != 0;
    KeReleaseSpinLock(&st->StatsLock, irql);
    ULONG add[2] = {0, 0};
    // Parameters 14 and 15 are read only while the board is unknown; a failed read adds 0.
    if (!known) {
        for (int i = 0; i < 2; ++i) {
            UCHAR v = 0;
            ULONG n = 1;
            if (NT_SUCCESS(TVEXUDSL_GetModemParm_Sync(fdo, USHORT(14 + i), &v, &n)))
                add[i] = v;
            waitMs(10);
        }
    }
    UCHAR errors[4] = {};
    ULONG n = 0;
    // Command 13 uses the short time-out. When its first or second byte is non-zero, every entry
    // of Errors goes up by one.
    NTSTATUS s = TVEXUDSL_ModemCommand_Sync(fdo, 13, errors, 4, &n, TVEXUDSL_QUICK_TIMEOUT);
    waitMs(10);
    KeAcquireSpinLock(&st->StatsLock, &irql);
    // Once the board is known, the two sums are held at zero instead of accumulated.
    if (known) {
        st->Stats.CounterSum14 = st->Stats.CounterSum15 = 0;
    } else {
        st->Stats.CounterSum14 += add[0];
        st->Stats.CounterSum15 += add[1];
    }
    if (NT_SUCCESS(s) && (errors[0] || errors[1]))
        for (ULONG &e : st->Stats.Errors)
            ++e;
    KeReleaseSpinLock(&st->StatsLock, irql);
}

void lineQuality(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    UCHAR reply[11] = {};
    ULONG n = 0;
    // Byte 5 of the 11-byte reply is stored as the quality; a failed command records 0.
    NTSTATUS s = TVEXUDSL_ModemCommand_Sync(fdo, 9, reply, sizeof(reply), &n, TVEXUDSL_COMMAND_TIMEOUT);
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    st->Stats.LineQuality = NT_SUCCESS(s) ? reply[5] : 0;
    KeReleaseSpinLock(&st->StatsLock, irql);
}

void lineUp(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    // The event is set before the alternate setting is chosen, so waiters on LineUp wake even if
    // the reselection fails.
    KeSetEvent(&st->Poll.LineUp, 0, FALSE);
    // Both callers read the line rates just before this, so the choice uses the new rates.
    TVEXUDSL_SelectAltSetting(fdo);
    if (!TVEXUDSL_NotifyLineState(fdo, TRUE))
        st->Poll.LineUpUnreported = TRUE;
}

void lineDown(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    // Each drop is counted and the rates are zeroed, so a later TVEXUDSL_SelectAltSetting sees no
    // demand until rates are read again.
    ++st->Stats.LineDrops;
    std::memset(st->Stats.Rates, 0, sizeof(st->Stats.Rates));
    KeReleaseSpinLock(&st->StatsLock, irql);
    NTSTATUS ignored;
    // The status of command 5 is ignored; the line is reported down whatever it returns.
    command(fdo, 5, &ignored);
    KeClearEvent(&st->Poll.LineUp);
    TVEXUDSL_NotifyLineState(fdo, FALSE);
}

NTSTATUS stateLoad(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    auto *ext = TVEXUSB_Ext(fdo);
    // The configuration selected now is remembered, so stateConfigure can tell whether the
    // selection changed during the firmware load and must be made again.
    st->ConfigurationValue = ext->Selected ? ext->Selected->Value : 0;
    for (const char *name : {"MaxAltSetting", "BandwidthAlgo", "BMaxDSL", "ForcedSelection"})
        TVEXUDSL_ReadSetting(fdo, name, "USB", &st->Settings);
    // SettingGiven is set before firstChoice, because TVEXUDSL_SelectDataSetting forces setting 1
    // while it is FALSE.
    st->SettingGiven = TRUE;
    firstChoice(fdo, st);
    NTSTATUS s = STATUS_SUCCESS;
    // No-firmware variants skip loading. The others either wait for externally loaded firmware or
    // download it, and both can abort on StopRequest.
    if (!(st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE))
        s = st->Poll.FwDownloadByLauterbach ? TVEXUDSL_WaitExternalFirmware(fdo, &st->Poll.StopRequest)
                                            : TVEXUDSL_DownloadFirmware(fdo, &st->Poll.StopRequest);
    if (NT_SUCCESS(s)) {
        st->Poll.LineState = LineConfigure;
        return s;
    }
    // StartDone is set on failure so a start waiting in startPolling returns at once. The state
    // stays LineLoad, and the load runs again at the next poll.
    KeSetEvent(&st->Poll.StartDone, 0, FALSE);
    // A download that timed out is tried again at the next poll; only state
    // 2 ends the thread by time-outs.
    return s == STATUS_IO_TIMEOUT || s == STATUS_DEVICE_DATA_ERROR ? STATUS_UNSUCCESSFUL : s;
}

NTSTATUS stateConfigure(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    auto *ext = TVEXUSB_Ext(fdo);
    NTSTATUS s;
    // Only the status of command 7 is used here, not its reply byte.
    command(fdo, 7, &s);
    // If the configuration value differs from the one recorded in stateLoad, the configuration is
    // selected again.
    if (NT_SUCCESS(s) && ext->Selected && ext->Selected->Value != st->ConfigurationValue)
        s = TVEXUSB_SelectConfiguration(fdo, ext->Selected);
    if (NT_SUCCESS(s)) {
        TVEXUDSL_ApplyPhoneBook(fdo); // failures ignored
        NTSTATUS p = TVEXUDSL_FindDataPipes(fdo);
        if (!NT_SUCCESS(p))
            st->DeviceFailed = TRUE;
        NTSTATUS n = TVEXUDSL_StartNotificationProcessing(fdo);
        // A pipe failure wins over the notification result, and DeviceFailed stays set when pipes
        // are missing.
        s = NT_SUCCESS(p) ? n : p;
    }
    // With an upper interface already open, receive is restarted and the failure mark cleared
    // whatever s is. Otherwise a successful configure goes on to the service offer.
    if (st->InterfaceOpen) {
        st->DeviceFailed = FALSE;
        TVEXUDSL_StartReceive(fdo);
    } else if (NT_SUCCESS(s)) {
        s = TVEXUDSL_DecideServiceOffer(fdo);
    }
    if (NT_SUCCESS(s)) {
        st->Poll.Retries = 0;
        st->Poll.LineState = LineIdle;
        KeSetEvent(&st->Poll.StartDone, 0, FALSE);
        return s;
    }
    // Example: three time-outs in a row return success and stay here. The fourth returns
    // STATUS_IO_TIMEOUT, which ends the poll thread and cycles the port.
    if (s == STATUS_IO_TIMEOUT)
        return ++st->Poll.Retries >= 4 ? STATUS_IO_TIMEOUT : STATUS_SUCCESS;
    // Other failures reset the count. A data error still ends the thread; anything else is retried
    // at the next poll.
    st->Poll.Retries = 0;
    return s == STATUS_DEVICE_DATA_ERROR ? s : STATUS_UNSUCCESSFUL;
}

NTSTATUS stateOpen(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    // With DslOpen off, no open command is sent and training is watched directly.
    if (!st->Settings.DslOpen) {
        st->Poll.LineState = LineTraining;
        return STATUS_SUCCESS;
    }
    if ((st->Variant & TVEXUDSL_VARIANT_BANDWIDTH) && st->DataRxPipe) {
        // The limit sent is the smaller of BMaxDSL and the isochronous capacity, low byte first.
        // BMaxDSL 6000 with a 4096 pipe sends 4096, as bytes 0x00 and 0x10. A bulk pipe sends
        // BMaxDSL unchanged, and the result of parameter 18 is ignored.
        ULONG capacity = st->Settings.BMaxDSL;
        if (isochronous(st->DataRxPipe) && isoCapacity(st->DataRxPipe) < capacity)
            capacity = isoCapacity(st->DataRxPipe);
        UCHAR value[2] = {UCHAR(capacity & 0xFF), UCHAR((capacity >> 8) & 0xFF)};
        ULONG n = 2;
        TVEXUDSL_SetModemParm_Sync(fdo, 18, value, &n);
    }
    UCHAR reply[2] = {};
    // On failure the state stays LineOpen, so command 4 is sent again at the next poll.
    NTSTATUS s = TVEXUDSL_ModemCommand_Sync(fdo, 4, reply, 2, nullptr, TVEXUDSL_COMMAND_TIMEOUT);
    if (NT_SUCCESS(s))
        st->Poll.LineState = LineTraining;
    return s;
}

NTSTATUS stateTraining(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    updateCounters(fdo, st);
    NTSTATUS s;
    UCHAR status = command(fdo, 7, &s);
    if (!NT_SUCCESS(s))
        return s; // stays
    // Status 0x00 sends a firmware modem back to LineOpen to reissue command 4, and 0x20 moves to
    // LineShowtime. Any other value keeps training.
    if (status == 0x00 && !(st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE)) {
        st->Poll.LineState = LineOpen;
    } else if (status == 0x20) {
        st->Poll.LineState = LineShowtime;
        // Rates are read before lineUp so the alternate setting is chosen from them.
        TVEXUDSL_ReadLineRates(fdo);
        lineUp(fdo, st);
    }
    return STATUS_SUCCESS;
}

NTSTATUS stateShowtime(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    updateCounters(fdo, st);
    // No-firmware modems are never checked for a drop. Each poll repeats the up notice and
    // refreshes the rates and quality.
    if (st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE) {
        TVEXUDSL_NotifyLineState(fdo, TRUE);
        TVEXUDSL_ReadLineRates(fdo);
        lineQuality(fdo, st);
        return STATUS_SUCCESS;
    }
    NTSTATUS s;
    UCHAR status = command(fdo, 7, &s);
    waitMs(10);
    // The reply byte is tested without checking s. Values 0x00, 0x08 and 0x10 are handled as a
    // drop: quality is cleared, the state returns to LineOpen and lineDown runs.
    if (status == 0x00 || status == 0x08 || status == 0x10) {
        KIRQL irql;
        KeAcquireSpinLock(&st->StatsLock, &irql);
        st->Stats.LineQuality = 0;
        KeReleaseSpinLock(&st->StatsLock, irql);
        st->Poll.LineState = LineOpen;
        lineDown(fdo, st);
    } else if (status == 0x20) {
        // The up notice is repeated every poll, so an upper interface opened after lineUp still
        // learns the line is up.
        TVEXUDSL_NotifyLineState(fdo, TRUE);
        lineQuality(fdo, st);
        TVEXUDSL_ReadLineRates(fdo);
    } else {
        TVEXUDSL_NotifyLineState(fdo, TRUE);
    }
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS TVEXUDSL_SelectDataSetting(PDEVICE_OBJECT fdo, UCHAR a)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 1);
    if (!iface)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    // Until SettingGiven is set, every request becomes setting 1. The switch then passes through
    // another setting: a of 3 goes through 1 then 3, and a of 1 through 0 then 1. Only the second
    // status is returned.
    if (!st->SettingGiven)
        a = 1;
    // Through another setting first, so that the bus always selects anew.
    TVEXUSB_SelectInterface(fdo, iface, a == 1 ? 0 : 1);
    return TVEXUSB_SelectInterface(fdo, iface, a);
}

ULONG TVEXUDSL_FreeBandwidth(PDEVICE_OBJECT fdo, BOOLEAN addCurrentIso)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    ULONG total = 0, consumed = 0;
    bool known = false;
    // The bus routine from queryBusInterface is preferred. The request fallback is used only when
    // addCurrentIso is FALSE.
    if (st->BusInformation) {
        USB_BUS_INFORMATION_LEVEL_0 info{};
        ULONG length = sizeof(info), actual = 0;
        if (NT_SUCCESS(st->BusInformation(st->BusContext, 0, &info, &length, &actual))) {
            total = info.TotalBandwidth;
            consumed = info.ConsumedBandwidth;
            known = true;
        }
    } else if (!addCurrentIso) {
        // Without the routine, the bus's own request.
        auto *ext = TVEXUSB_Ext(fdo);
        USB_BUS_NOTIFICATION info{};
        PIRP irp = IoAllocateIrp(ext->LowerDevice->StackSize, FALSE);
        if (irp) {
            PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
            next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
            next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_GET_BUS_INFO;
            next->Parameters.Others.Argument1 = &info;
            info.NotificationType = AcquireBusInfo;
            NTSTATUS s = TVEXUSB_IoCallDriverSynch(fdo, irp);
            // A timed-out request is not freed, since the bus may still hold it.
            if (s != STATUS_IO_TIMEOUT)
                IoFreeIrp(irp);
            if (NT_SUCCESS(s)) {
                total = info.TotalBandwidth;
                consumed = info.ConsumedBandwidth;
                known = true;
            }
        }
    }
    // When no figure can be had, the free bandwidth is reported as 65535.
    if (!known)
        return 65535;
    // If consumed exceeds total, the result clamps to 0. With addCurrentIso, the current receive
    // pipe's capacity is added back: total 12000, consumed 9000 and a current 4096 pipe give 7096.
    ULONG free = total > consumed ? total - consumed : 0;
    if (addCurrentIso)
        free += isoCapacity(receivePipeOf(currentDataSetting(fdo)));
    return free;
}

NTSTATUS TVEXUDSL_FindDataPipes(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUSB_AltSetting *s = currentDataSetting(fdo);
    // The pointers are cleared first so a failed search leaves none from an old setting.
    st->SendPipeA = st->SendPipeB = st->DataRxPipe = nullptr;
    if (!s || s->EndpointCount < 2)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    for (ULONG p = 0; p < s->EndpointCount; ++p) {
        TVEXUSB_Pipe *pipe = &s->Pipes[p];
        UCHAR type = pipe->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK;
        // Any endpoint that is neither bulk nor isochronous rejects the whole setting.
        if (type != USB_ENDPOINT_TYPE_BULK && type != USB_ENDPOINT_TYPE_ISOCHRONOUS)
            return STATUS_DEVICE_CONFIGURATION_ERROR;
        // If both 0x87 and 0x88 are present, the later one becomes the receive pipe. Other
        // addresses are ignored.
        switch (pipe->Descriptor.bEndpointAddress) {
        case 0x06:
            st->SendPipeA = pipe;
            break;
        case 0x07:
            st->SendPipeB = pipe;
            break;
        case 0x87:
        case 0x88:
            st->DataRxPipe = pipe;
            break;
        default:
            break;
        }
    }
    // SendPipeA is optional, but the receive pipe and SendPipeB are required.
    if (!st->DataRxPipe || !st->SendPipeB)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    bool iso = isochronous(st->DataRxPipe);
    st->DataRxType = iso ? UsbdPipeTypeIsochronous : UsbdPipeTypeBulk;
    st->DataRxCapacity = isoCapacity(st->DataRxPipe);
    // The modem's receive mode: 1 for bulk (not waited for), 0 for isochronous.
    if (iso)
        TVEXUDSL_Softbuffer_Sync(fdo, 0);
    else
        TVEXUDSL_Softbuffer(fdo, 1, nullptr, nullptr);
    // Free bandwidth is asked for without the current pipe added back. It is stored with the pipe
    // type (1 isochronous, 2 bulk) and the capacity for the statistics.
    ULONG free = TVEXUDSL_FreeBandwidth(fdo, FALSE);
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    st->Stats.RxPipeType = iso ? 1 : 2;
    st->Stats.RxCapacity = st->DataRxCapacity;
    st->Stats.FreeBandwidth = free;
    KeReleaseSpinLock(&st->StatsLock, irql);
    return STATUS_SUCCESS;
}

NTSTATUS TVEXUDSL_SelectAltSetting(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // Variants without the bandwidth bit keep whatever setting is current.
    if (!(st->Variant & TVEXUDSL_VARIANT_BANDWIDTH))
        return STATUS_SUCCESS;
    const TVEXUDSL_Settings &set = st->Settings;
    st->SettingGiven = TRUE;
    UCHAR current = currentAlt(fdo);
    // A forced selection is made again only when it differs from the current one, and receive is
    // stopped first if a setting was active. Receive is not restarted on this path.
    if (set.ForcedSelection) {
        if (set.ForcedSelection == current)
            return STATUS_SUCCESS;
        if (current != 0)
            TVEXUDSL_StopReceive(fdo);
        return selectDownwards(fdo, set.ForcedSelection);
    }
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    // The demand is the sum of the two rates that TVEXUDSL_ReadLineRates fills from words 1 and 0
    // of its reply.
    ULONG need = st->Stats.Rates[0] + st->Stats.Rates[2];
    KeReleaseSpinLock(&st->StatsLock, irql);
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 1);
    if (!iface)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    ULONG capacity = 0;
    UCHAR taken = 0;
    // Settings 1 to MaxAltSetting are scanned in order, and the first whose receive capacity
    // covers the demand is taken. A bulk pipe counts as 6500 on no-firmware variants and 3500
    // otherwise. Example: demand 5000, setting 1 iso 2048, setting 2 iso 8192 gives 2. A setting
    // without a receive pipe keeps the previous capacity.
    for (ULONG a = 1; a <= set.MaxAltSetting && !taken; ++a) {
        for (ULONG k = 0; k < iface->SettingCount; ++k) {
            TVEXUSB_AltSetting &s = iface->Settings[k];
            if (s.Descriptor.bAlternateSetting != a)
                continue;
            TVEXUSB_Pipe *rx = receivePipeOf(&s);
            if (rx)
                capacity = isochronous(rx) ? isoCapacity(rx)
                                           : (st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE) ? 6500 : 3500;
        }
        if (capacity >= need)
            taken = UCHAR(a);
    }
    // With none large enough, setting 1 is used, while capacity still holds the last one scanned.
    if (!taken)
        taken = 1;
    // If the free bandwidth, with the current pipe's share added back, is below that capacity,
    // setting 1 is used instead.
    if (TVEXUDSL_FreeBandwidth(fdo, TRUE) < capacity)
        taken = 1;
    TVEXUSB_Pipe *currentRx = receivePipeOf(currentDataSetting(fdo));
    bool change = false;
    // Algorithm 1 switches on any difference. Algorithm 0 switches only when the demand is below
    // the current isochronous capacity or the current pipe is not isochronous. Other algorithms
    // never switch.
    if (set.BandwidthAlgo == 1)
        change = taken != current;
    else if (set.BandwidthAlgo == 0)
        change = (need < isoCapacity(currentRx) || !isochronous(currentRx)) && taken != current;
    if (!change)
        return STATUS_SUCCESS;
    if (current != 0)
        TVEXUDSL_StopReceive(fdo);
    NTSTATUS s = TVEXUDSL_SelectDataSetting(fdo, taken);
    // A failed selection falls back to setting 1. Only when that also fails is the error returned,
    // with receive left stopped.
    if (!NT_SUCCESS(s) && !NT_SUCCESS(s = TVEXUDSL_SelectDataSetting(fdo, 1)))
        return s;
    // Pipes are found again for the new setting before receive restarts; the search result is not
    // checked.
    TVEXUDSL_FindDataPipes(fdo);
    return TVEXUDSL_StartReceive(fdo);
}

NTSTATUS TVEXUDSL_ReadLineRates(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    UCHAR r[8] = {};
    ULONG n = 0;
    // The reply holds four 16-bit little-endian words. A failed command leaves them 0.
    NTSTATUS s = TVEXUDSL_ModemCommand_Sync(fdo, 11, r, 8, &n, TVEXUDSL_QUICK_TIMEOUT);
    ULONG w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = ULONG(r[2 * i]) | ULONG(r[2 * i + 1]) << 8;
    // Example: bytes 0x40 and 0x1F give a word of 0x1F40, which is 8000.
    bool noRates = !NT_SUCCESS(s) || (w[0] == 0 && w[1] == 0);
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    // A no-firmware modem with no rates gets fixed rates of 10000, 10000, 0 and 0 and reports
    // success. On other variants a failed read leaves the old rates untouched.
    if (noRates && (st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE)) {
        st->Stats.Rates[0] = st->Stats.Rates[1] = 10000;
        st->Stats.Rates[2] = st->Stats.Rates[3] = 0;
        s = STATUS_SUCCESS;
    } else if (NT_SUCCESS(s)) {
        // The words are stored crosswise: Rates[0] and Rates[2] take words 1 and 0, and Rates[1]
        // and Rates[3] take words 3 and 2.
        st->Stats.Rates[0] = w[1];
        st->Stats.Rates[1] = w[3];
        st->Stats.Rates[2] = w[0];
        st->Stats.Rates[3] = w[2];
    }
    KeReleaseSpinLock(&st->StatsLock, irql);
    return s;
}

NTSTATUS TVEXUDSL_ModemStateMachine(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    KIRQL irql;
    KeAcquireSpinLock(&st->StatsLock, &irql);
    ULONG bits = st->Stats.StatusBits;
    // Each poll flips the heartbeat bit and writes the current state into the state field, so
    // StatusBits shows both that polling goes on and where the machine is.
    bits ^= TVEXUDSL_STATUS_HEARTBEAT;
    bits = (bits & ~TVEXUDSL_STATUS_STATE_MASK) | ((st->Poll.LineState << TVEXUDSL_STATUS_STATE_SHIFT) & TVEXUDSL_STATUS_STATE_MASK);
    st->Stats.StatusBits = bits;
    KeReleaseSpinLock(&st->StatsLock, irql);
    NTSTATUS s;
    switch (st->Poll.LineState) {
    case LineLoad:
        return stateLoad(fdo, st);
    case LineConfigure:
        return stateConfigure(fdo, st);
    case LineIdle:
        // An idle no-firmware modem goes straight to showtime, with rates read and the line
        // reported up. Other modems start opening the line.
        if (st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE) {
            TVEXUDSL_ReadLineRates(fdo);
            st->Poll.LineState = LineShowtime;
            lineUp(fdo, st);
        } else {
            st->Poll.LineState = LineOpen;
        }
        return STATUS_SUCCESS;
    case LineOpen:
        s = stateOpen(fdo, st);
        break;
    case LineTraining:
        s = stateTraining(fdo, st);
        break;
    case LineShowtime:
        s = stateShowtime(fdo, st);
        break;
    // An unknown state returns an error that does not end the thread, so every later poll returns
    // it again.
    default:
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Only the configuring state ends the poll by time-outs.
    return s == STATUS_IO_TIMEOUT ? STATUS_UNSUCCESSFUL : s;
}
