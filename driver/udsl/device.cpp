// The device layer's start, stop and power hooks, the station address, and
// the status poll thread that runs the line state machine.
#include "driver/udsl/udsl.h"

#include <cstring>

namespace {

// Converts milliseconds to a relative kernel time. Negative values mean relative, in
// 100-nanosecond units, so 1 ms is 10000 units and 250 ms gives -2500000.
LARGE_INTEGER relativeMs(LONGLONG ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

// Maps one upper-case hex character to its value, so 'B' gives 11. Lower-case letters and anything
// else give -1, which the caller treats as a bad address.
int hexDigit(UCHAR c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The station address from the serial number: exactly 12 upper-case hex digits.
NTSTATUS readStationAddress(PDEVICE_OBJECT fdo, UCHAR out[6])
{
    auto *ext = TVEXUSB_Ext(fdo);
    // 26 bytes is the two-byte header plus 12 UTF-16 characters, one per hex digit.
    UCHAR d[26] = {};
    ULONG got = 0;
    NTSTATUS s = TVEXUSB_GetDescriptor(fdo, USB_STRING_DESCRIPTOR_TYPE, ext->DeviceDescriptor->iSerialNumber, 0, d,
                                       sizeof(d), &got);
    if (!NT_SUCCESS(s))
        return s;
    // Anything but a full 26-byte string descriptor is rejected, so a shorter or longer serial
    // number leaves no station address.
    if (got != 26 || d[0] != 26 || d[1] != USB_STRING_DESCRIPTOR_TYPE)
        return STATUS_UNSUCCESSFUL;
    // Address byte i comes from the characters at offsets 2+4i and 4+4i. The odd offsets after
    // each are the high halves of the UTF-16 units and must be zero. Example: i=0 with characters
    // 'A' and '3' gives 10<<4|3 = 0xA3.
    for (int i = 0; i < 6; ++i) {
        int hi = d[3 + 4 * i] == 0 ? hexDigit(d[2 + 4 * i]) : -1;
        int lo = d[5 + 4 * i] == 0 ? hexDigit(d[4 + 4 * i]) : -1;
        if (hi < 0 || lo < 0)
            return STATUS_UNSUCCESSFUL;
        out[i] = UCHAR(hi << 4 | lo);
    }
    return STATUS_SUCCESS;
}

void clearStatistics(TVEXUDSL_DeviceState *st)
{
    KIRQL irql;
    // The counters are shared with other readers, so they are zeroed under StatsLock.
    KeAcquireSpinLock(&st->StatsLock, &irql);
    std::memset(&st->Stats, 0, sizeof(st->Stats));
    KeReleaseSpinLock(&st->StatsLock, irql);
}

void forgetBusInterface(TVEXUDSL_DeviceState *st)
{
    if (st->BusDereference)
        st->BusDereference(st->BusContext);
    st->BusInformation = nullptr;
    st->BusContext = nullptr;
    st->BusDereference = nullptr;
}

// Asks the bus for its USBDI interface, for the bus-information routine.
void queryBusInterface(PDEVICE_OBJECT fdo, TVEXUDSL_DeviceState *st)
{
    // Any interface held from an earlier start is released first, so a repeated query does not
    // keep two references.
    forgetBusInterface(st);
    auto *ext = TVEXUSB_Ext(fdo);
    auto *bi = static_cast<USB_BUS_INTERFACE_USBDI_V1 *>(TVEXUSB_Alloc(sizeof(USB_BUS_INTERFACE_USBDI_V1)));
    PIRP irp = bi ? IoAllocateIrp(ext->LowerDevice->StackSize, FALSE) : nullptr;
    if (!irp) {
        TVEXUSB_Free(bi);
        return;
    }
    // A PnP request sent by a driver must start with STATUS_NOT_SUPPORTED, so a bus that does not
    // handle it leaves a failure status.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    next->Parameters.QueryInterface.Size = USHORT(sizeof(USB_BUS_INTERFACE_USBDI_V1));
    next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(bi);
    NTSTATUS s = TVEXUSB_IoCallDriverSynchOwned(fdo, irp, bi);
    if (s == STATUS_IO_TIMEOUT)
        return; // the request and the record stay with the bus
    // Only an interface with a bus-information routine is kept. The routine, its context and its
    // dereference are copied out because the record itself is freed below, while the reference
    // stays held until forgetBusInterface.
    if (NT_SUCCESS(s) && bi->QueryBusInformation) {
        st->BusInformation = bi->QueryBusInformation;
        st->BusContext = bi->BusContext;
        st->BusDereference = bi->InterfaceDereference;
    }
    IoFreeIrp(irp);
    TVEXUSB_Free(bi);
}

void pollThread(PVOID context)
{
    PDEVICE_OBJECT fdo = static_cast<PDEVICE_OBJECT>(context);
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUDSL_PollContext &poll = st->Poll;
    // Each thread run starts the machine from LineLoad with zero retries and cleared statistics,
    // so a restart after power-up goes through the whole load again.
    poll.LineState = LineLoad;
    poll.Retries = 0;
    poll.LineUpUnreported = FALSE;
    clearStatistics(st);
    ULONG lauterbach = 0;
    // The value stays 0 when it cannot be read, which picks the normal firmware download in
    // stateLoad.
    TVEXUSB_ReadRegistryRaw(fdo, nullptr, "FwDownloadByLauterbach", &lauterbach, sizeof(lauterbach));
    poll.FwDownloadByLauterbach = lauterbach;

    // The first tick uses the initial interval. Every later tick is rearmed only after the state
    // machine returns, so polls never overlap.
    KeSetTimer(&poll.Timer, relativeMs(poll.InitialStatusPollInterval), nullptr);
    NTSTATUS reason = STATUS_SUCCESS;
    PVOID objects[] = {&poll.Timer, &poll.StopRequest};
    for (;;) {
        // STATUS_WAIT_0 is the timer firing. The stop event, or any other wait result, cancels the
        // timer and ends the thread with reason STATUS_SUCCESS.
        NTSTATUS w = KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
        if (w != STATUS_WAIT_0) {
            KeCancelTimer(&poll.Timer);
            break;
        }
        NTSTATUS s = TVEXUDSL_ModemStateMachine(fdo);
        // Only these two results end the thread. Any other failure keeps the current state and is
        // retried at the next tick.
        if (s == STATUS_IO_TIMEOUT || s == STATUS_DEVICE_DATA_ERROR) {
            reason = s;
            break;
        }
        KeSetTimer(&poll.Timer, relativeMs(poll.StatusPollInterval), nullptr);
    }
    // Notification and receive are stopped here as well, so the thread leaves them stopped
    // whichever way it ended.
    TVEXUDSL_StopNotificationProcessing(fdo);
    TVEXUDSL_StopReceive(fdo);
    // A time-out from the device cycles its port.
    if (reason == STATUS_IO_TIMEOUT)
        TVEXUSB_CyclePort(fdo);
    // StartDone is set on every exit so a start still waiting in startPolling wakes. ThreadEnded
    // is what TVEXUDSL_StopStatusPolling waits for.
    KeSetEvent(&poll.StartDone, 0, FALSE);
    KeSetEvent(&poll.ThreadEnded, 0, FALSE);
    PsTerminateSystemThread(reason);
}

// The steps of stop and power-down after the upper driver was told.
void quiesce(PDEVICE_OBJECT fdo, bool closeLine)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // Only firmware variants get command 6, and only when closeLine is set. Its reply and status
    // are not used.
    if (closeLine && !(st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE)) {
        UCHAR reply = 0;
        TVEXUDSL_ModemCommand_Sync(fdo, 6, &reply, 1, nullptr, TVEXUDSL_COMMAND_TIMEOUT);
    }
}

void shutDown(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // Polling stops first so the state machine cannot restart receive or notification while they
    // are torn down. DeviceFailed is then set before pending requests are aborted and sends are
    // waited for.
    TVEXUDSL_StopStatusPolling(fdo);
    TVEXUDSL_StopNotificationProcessing(fdo);
    TVEXUDSL_StopReceive(fdo);
    st->DeviceFailed = TRUE;
    TVEXUDSL_AbortAndFlush(fdo);
    TVEXUDSL_WaitForSends(fdo);
}

// Start steps 6 and 7: the poll thread, and the wait for its first verdict.
NTSTATUS startPolling(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // Clears a failure mark left by an earlier shutDown before the thread runs.
    st->DeviceFailed = FALSE;
    NTSTATUS s = TVEXUDSL_StartStatusPolling(fdo);
    if (!NT_SUCCESS(s))
        return s;
    // Bounded: a state 2 that keeps failing leaves the start successful while
    // the poll thread goes on trying.
    LARGE_INTEGER bound;
    // TVEXUDSL_START_WAIT is in 100-nanosecond units, and the negative value makes the bound
    // relative. The wait's result is ignored and the thread-creation status is returned.
    bound.QuadPart = -TVEXUDSL_START_WAIT;
    KeWaitForSingleObject(&st->Poll.StartDone, Executive, KernelMode, FALSE, &bound);
    return s;
}

} // namespace

UCHAR TVEXUDSL_VariantOf(USHORT bcdDevice)
{
    // Maps the device release number to the variant bits that the rest of the layer tests. An
    // unknown release gets 0, with no variant bit set.
    switch (bcdDevice) {
    case 0x0001:
        return 1;
    case 0x0200:
        return 2;
    case 0x0300:
        return 6;
    default:
        return 0;
    }
}

NTSTATUS TVEXUDSL_StartStatusPolling(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUDSL_PollContext &poll = st->Poll;
    // A running thread makes a second start a no-op, so the settings and events below are only
    // reset while no thread uses them.
    if (poll.Running)
        return STATUS_SUCCESS;
    // Both intervals are read afresh at each start.
    TVEXUDSL_ReadSetting(fdo, "InitialStatusPollInterval", nullptr, &st->Settings);
    TVEXUDSL_ReadSetting(fdo, "StatusPollInterval", nullptr, &st->Settings);
    poll.Fdo = fdo;
    poll.InitialStatusPollInterval = st->Settings.InitialStatusPollInterval;
    poll.StatusPollInterval = st->Settings.StatusPollInterval;
    // All events are notification events that stay signalled until cleared, so a late waiter still
    // sees StartDone or ThreadEnded.
    KeInitializeTimer(&poll.Timer);
    KeInitializeEvent(&poll.StartDone, NotificationEvent, FALSE);
    KeInitializeEvent(&poll.StopRequest, NotificationEvent, FALSE);
    KeInitializeEvent(&poll.ThreadEnded, NotificationEvent, FALSE);
    KeInitializeEvent(&poll.LineUp, NotificationEvent, FALSE);
    queryBusInterface(fdo, st);
    NTSTATUS s = PsCreateSystemThread(&poll.Thread, 0, nullptr, nullptr, nullptr, pollThread, fdo);
    if (!NT_SUCCESS(s))
        return s;
    // The referenced thread object lets TVEXUDSL_StopStatusPolling wait until the thread has
    // really exited. If creation fails, Running stays FALSE and the next start tries again.
    ObReferenceObjectByHandle(poll.Thread, 0, nullptr, KernelMode, &poll.ThreadObject, nullptr);
    poll.Running = TRUE;
    return s;
}

void TVEXUDSL_StopStatusPolling(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    TVEXUDSL_PollContext &poll = st->Poll;
    if (!poll.Running)
        return;
    KeSetEvent(&poll.StopRequest, 0, FALSE);
    // Every step of the thread is bounded and checks the stop between bus
    // requests, so the thread ends.
    KeWaitForSingleObject(&poll.ThreadEnded, Executive, KernelMode, FALSE, nullptr);
    // ThreadEnded is set just before PsTerminateSystemThread, so this second wait makes sure the
    // thread is gone before its reference and handle are dropped.
    KeWaitForSingleObject(poll.ThreadObject, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(poll.ThreadObject);
    ZwClose(poll.Thread);
    poll.ThreadObject = nullptr;
    poll.Thread = nullptr;
    poll.Running = FALSE;
    // The bus interface is released only after the thread, which may use it through
    // TVEXUDSL_FreeBandwidth, has ended.
    forgetBusInterface(st);
}

BOOLEAN TVEXUDSL_NotifyLineState(PDEVICE_OBJECT fdo, BOOLEAN up)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // FALSE tells the caller that nothing reached an upper driver; lineUp keeps that as
    // LineUpUnreported.
    if (!st->InterfaceOpen || !st->UpperLineState)
        return FALSE;
    st->UpperLineState(st->Upper, up);
    return TRUE;
}

NTSTATUS TVEXUDSL_StartDeviceProcessing(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    // The variant must be set first, because the checks below and the poll thread's states test
    // its bits.
    st->Variant = TVEXUDSL_VariantOf(TVEXUSB_Ext(fdo)->DeviceDescriptor->bcdDevice);
    TVEXUDSL_CopyPhoneBook(fdo);
    KeInitializeSpinLock(&st->StatsLock);
    TVEXUDSL_ReadStreamSettings(fdo, &st->Settings);
    // A failed address read is kept in s and stops the start, except on the no-firmware path
    // below.
    NTSTATUS s = readStationAddress(fdo, st->StationAddress);
    // No-firmware variants read modem parameter 19. If the read fails, s is forced to success and
    // polling starts. If it returns 1, the start succeeds without a poll thread. Any other value
    // keeps the address result.
    if (st->Variant & TVEXUDSL_VARIANT_NO_FIRMWARE) {
        UCHAR value = 0;
        ULONG n = 1;
        st->DeviceFailed = FALSE;
        NTSTATUS r = TVEXUDSL_GetModemParm_Sync(fdo, 19, &value, &n);
        if (!NT_SUCCESS(r))
            s = STATUS_SUCCESS; // a failed read counts as success
        else if (value == 1)
            return STATUS_SUCCESS; // the modem needs no poll
    }
    st->DeviceFailed = FALSE;
    if (!NT_SUCCESS(s))
        return s;
    return startPolling(fdo);
}

void TVEXUDSL_StopDeviceProcessing(PDEVICE_OBJECT fdo)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    if (!st)
        return;
    // Order matters: command 6 goes out while the device still runs, the upper driver then hears
    // the line is down, and only after that are polling, receive and sends stopped and the upper
    // driver unregistered.
    quiesce(fdo, true);
    TVEXUDSL_NotifyLineState(fdo, FALSE);
    shutDown(fdo);
    TVEXUDSL_Unregister(fdo);
    st->InterfaceOpen = FALSE;
}

NTSTATUS TVEXUDSL_SetPowerState(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE power)
{
    TVEXUDSL_DeviceState *st = TVEXUDSL_State(fdo);
    if (!st)
        return STATUS_SUCCESS;
    // Only moves into or out of D0 do work. A move between two sleep states, or from D0 to D0,
    // only records the new state.
    DEVICE_POWER_STATE before = st->PowerState;
    st->PowerState = power;
    if (power == PowerDeviceD0 && before != PowerDeviceD0) {
        NTSTATUS s = startPolling(fdo);
        // With an upper interface open, a failed restart marks the device failed and stops
        // polling, notification and receive, then waits for outstanding sends.
        if (!NT_SUCCESS(s) && st->InterfaceOpen) {
            st->DeviceFailed = TRUE;
            TVEXUDSL_StopStatusPolling(fdo);
            TVEXUDSL_StopNotificationProcessing(fdo);
            TVEXUDSL_StopReceive(fdo);
            TVEXUDSL_WaitForSends(fdo);
        }
        return s;
    }
    if (power != PowerDeviceD0 && before == PowerDeviceD0) {
        // Going to sleep reports the line down before command 6 and the shut-down, the same order
        // as TVEXUDSL_StopDeviceProcessing, but the upper driver stays registered.
        TVEXUDSL_NotifyLineState(fdo, FALSE);
        quiesce(fdo, true);
        shutDown(fdo);
    }
    return STATUS_SUCCESS;
}
