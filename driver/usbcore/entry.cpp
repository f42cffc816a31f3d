// Driver entry, AddDevice, the per-driver context, device objects and removal.
#include "driver/usbcore/corvwh.h"
#include "driver/usbcore/tvexusb.h"

#include <cstring>
#include <array>
#include <utility>

namespace {

// Each major function reaches the receiving device object's own entry.
template <int I>
NTSTATUS majorStub(PDEVICE_OBJECT device, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(device);
    PDRIVER_DISPATCH handler = ext ? ext->MajorFunction[I] : nullptr;
    if (!handler)
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST);
    return handler(device, irp);
}

// Expands the pack into one majorStub instantiation per index, so element i dispatches on major
// code i; for a count of 3 the array is {majorStub<0>, majorStub<1>, majorStub<2>}.
template <int... I>
constexpr std::array<PDRIVER_DISPATCH, sizeof...(I)> makeStubs(std::integer_sequence<int, I...>)
{
    return {{&majorStub<I>...}};
}

// Built once for the whole driver; makeContext writes these entries over the driver object's
// dispatch table.
const auto kStubs = makeStubs(std::make_integer_sequence<int, TVEXUSB_MAJOR_COUNT>{});

// The context is recovered from any existing device object whose extension names the same class
// descriptor and has a context. It returns null when no such device exists yet, which makes
// AddDevice build a new context.
TVEXUSB_DriverContext *findContext(PDRIVER_OBJECT driver, const TVEXUSB_ClassDescriptor *descriptor)
{
    for (PDEVICE_OBJECT d = driver->DeviceObject; d; d = d->NextDevice) {
        auto *ext = TVEXUSB_Ext(d);
        if (ext && ext->Descriptor == descriptor && ext->Context)
            return ext->Context;
    }
    return nullptr;
}

// Puts back the dispatch entries that makeContext saved before replacing them with stubs, so the
// entries DriverEntry installed are in force again once the context is gone.
void freeContext(TVEXUSB_DriverContext *ctx)
{
    for (int i = 0; i < TVEXUSB_MAJOR_COUNT; ++i)
        ctx->DriverObject->MajorFunction[i] = ctx->SavedMajor[i];
    TVEXUSB_Free(ctx);
}

// The dispatch table is swapped for stubs before the version query and the init hook run, so
// freeContext restores it if either fails.
NTSTATUS makeContext(const TVEXUSB_ClassDescriptor *descriptor, PDRIVER_OBJECT driver,
                     TVEXUSB_DriverContext **out)
{
    auto *ctx = static_cast<TVEXUSB_DriverContext *>(TVEXUSB_Alloc(sizeof(TVEXUSB_DriverContext)));
    if (!ctx)
        return STATUS_INSUFFICIENT_RESOURCES;
    ctx->DriverObject = driver;
    for (int i = 0; i < TVEXUSB_MAJOR_COUNT; ++i) {
        // Each slot's current handler is saved before the stub takes its place; devices later copy
        // SavedMajor into their own extension, so each stub forwards to what DriverEntry
        // installed.
        ctx->SavedMajor[i] = driver->MajorFunction[i];
        driver->MajorFunction[i] = kStubs[size_t(i)];
    }
    InitializeListHead(&ctx->Devices);
    InitializeListHead(&ctx->Spare);
    KeInitializeEvent(&ctx->Event, NotificationEvent, FALSE);
    PVOID p = nullptr;
    // A failed lookup of a power routine does not fail the context; only the version query and the
    // init hook can.
    if (NT_SUCCESS(TVEXWH_FindPoCallDriver(&p)))
        ctx->PoCallDriver = reinterpret_cast<PoCallDriver_t>(p);
    if (NT_SUCCESS(TVEXWH_FindPoStartNextPowerIrp(&p)))
        ctx->PoStartNextPowerIrp = reinterpret_cast<PoStartNextPowerIrp_t>(p);
    if (NT_SUCCESS(TVEXWH_FindPoRequestPowerIrp(&p)))
        ctx->PoRequestPowerIrp = reinterpret_cast<PoRequestPowerIrp_t>(p);
    if (NT_SUCCESS(TVEXWH_FindPoSetPowerState(&p)))
        ctx->PoSetPowerState = reinterpret_cast<PoSetPowerState_t>(p);
    // The version later decides the capability size and the power-pageable flag. The class init
    // hook runs only after the version is known and the context is fully set up.
    NTSTATUS s = TVEXWH_QuerySystemVersion(&ctx->SystemVersion);
    if (NT_SUCCESS(s) && descriptor->DriverInitHook)
        s = descriptor->DriverInitHook(ctx);
    if (!NT_SUCCESS(s)) {
        freeContext(ctx);
        return s;
    }
    *out = ctx;
    return STATUS_SUCCESS;
}

bool toUnicode(const std::string &text, UNICODE_STRING *out)
{
    // Builds a pool-allocated counted string whose MaximumLength reserves one WCHAR beyond Length;
    // for "ab", Length is 4 and MaximumLength 6. The caller releases it with freeUnicode.
    std::u16string wide = KeUtf8ToUtf16(text);
    auto *buffer = static_cast<PWSTR>(TVEXUSB_Alloc((wide.size() + 1) * sizeof(WCHAR)));
    if (!buffer)
        return false;
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(WCHAR));
    out->Buffer = buffer;
    out->Length = USHORT(wide.size() * sizeof(WCHAR));
    out->MaximumLength = USHORT(out->Length + sizeof(WCHAR));
    return true;
}

void freeUnicode(UNICODE_STRING *s)
{
    // TVEXUSB_Free ignores null, and the fields are cleared afterwards, so freeing a
    // zero-initialised or already freed string does nothing.
    TVEXUSB_Free(s->Buffer);
    s->Buffer = nullptr;
    s->Length = s->MaximumLength = 0;
}

NTSTATUS queryCapabilities(PDEVICE_OBJECT fdo)
{
    // Sends IRP_MN_QUERY_CAPABILITIES down the stack and, on success outside version 1, derives
    // SleepPower from the answer.
    auto *ext = TVEXUSB_Ext(fdo);
    // In pool: a bus that answers after the bounded wait writes into this.
    auto *caps = static_cast<DEVICE_CAPABILITIES *>(TVEXUSB_Alloc(sizeof(DEVICE_CAPABILITIES)));
    if (!caps)
        return STATUS_INSUFFICIENT_RESOURCES;
    bool v1 = ext->Context->SystemVersion == 1;
    // Version 1 is given a Size of 32 rather than the full structure size.
    caps->Size = v1 ? 32 : USHORT(sizeof(DEVICE_CAPABILITIES));
    caps->Version = 1;
    // Both start at -1 and keep that value unless the bus fills them in.
    caps->Address = ULONG(-1);
    caps->UINumber = ULONG(-1);
    PIRP irp = IoAllocateIrp(CCHAR(ext->LowerDevice->StackSize + 1), FALSE);
    if (!irp) {
        TVEXUSB_Free(caps);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A PnP request must start as STATUS_NOT_SUPPORTED, so that value remains if no lower driver
    // handles the query.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_CAPABILITIES;
    next->Parameters.DeviceCapabilities.Capabilities = caps;
    NTSTATUS s = TVEXUSB_IoCallDriverSynchOwned(fdo, irp, caps);
    if (s == STATUS_IO_TIMEOUT)
        return s; // the request and the record go when the bus gives them back
    IoFreeIrp(irp);
    if (NT_SUCCESS(s) && !v1) {
        ext->SleepPower = PowerDeviceD3;
        // SleepPower starts at D3 and is overwritten by each of S1, S2 and S3 whose state is
        // specified and shallower than D3, so the last such state wins. With S1→D1, S2→D2 and
        // S3→D3, the result is D2.
        for (int sys : {PowerSystemSleeping1, PowerSystemSleeping2, PowerSystemSleeping3}) {
            DEVICE_POWER_STATE d = caps->DeviceState[sys];
            if (d != PowerDeviceUnspecified && d < PowerDeviceD3)
                ext->SleepPower = d;
        }
    }
    TVEXUSB_Free(caps);
    return s;
}

} // namespace

// A zero-byte request returns null without touching the pool, so callers see it as an allocation
// failure. Memory comes from non-paged pool.
PVOID TVEXUSB_Alloc(SIZE_T bytes, ULONG tag)
{
    if (bytes == 0)
        return nullptr;
    return ExAllocatePoolWithTag(NonPagedPool, bytes, tag);
}

// Null is ignored, so release paths can free fields that were never set.
void TVEXUSB_Free(PVOID block, ULONG tag)
{
    if (block)
        ExFreePoolWithTag(block, tag);
}

// Returns the status it stores, so a dispatch routine can return this call directly.
NTSTATUS TVEXUSB_CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS TVEXUSB_DriverEntry(const TVEXUSB_ClassDescriptor *d, PDRIVER_OBJECT driver,
                             PUNICODE_STRING registryPath)
{
    // A null descriptor, or one whose magic fields differ, is refused before anything on the
    // driver object changes.
    if (!d || d->OpenMagic != TVEXUSB_OPEN_MAGIC || d->CloseMagic != TVEXUSB_CLOSE_MAGIC)
        return STATUS_OBJECT_TYPE_MISMATCH;
    ULONG version = 0;
    NTSTATUS s = TVEXWH_QuerySystemVersion(&version);
    if (!NT_SUCCESS(s))
        return s;
    driver->DriverUnload = TVEXUSB_Unload;
    driver->DriverExtension->AddDevice = d->AddDevice;
    // Only handlers the descriptor supplies replace entries; null entries leave the existing ones
    // in place. These are the entries that makeContext later saves and wraps.
    auto set = [&](UCHAR major, PDRIVER_DISPATCH h) {
        if (h)
            driver->MajorFunction[major] = h;
    };
    set(IRP_MJ_CREATE, d->Handlers[HCreate]);
    set(IRP_MJ_CLOSE, d->Handlers[HClose]);
    set(IRP_MJ_CLEANUP, d->Handlers[HCleanup]);
    set(IRP_MJ_DEVICE_CONTROL, d->Handlers[HDeviceControl]);
    set(IRP_MJ_INTERNAL_DEVICE_CONTROL, d->Handlers[HInternalDeviceControl]);
    set(IRP_MJ_READ, d->Handlers[HRead]);
    set(IRP_MJ_WRITE, d->Handlers[HWrite]);
    set(IRP_MJ_QUERY_INFORMATION, d->Handlers[HQueryInformation]);
    set(IRP_MJ_SET_INFORMATION, d->Handlers[HSetInformation]);
    // Version 1 uses separate PnP and power handlers, and system control is set only for versions
    // 2 and 3.
    if (version == 1) {
        set(IRP_MJ_POWER, d->Handlers[HPowerV1]);
        set(IRP_MJ_PNP, d->Handlers[HPnpV1]);
    } else {
        set(IRP_MJ_POWER, d->Handlers[HPower]);
        set(IRP_MJ_PNP, d->Handlers[HPnp]);
    }
    if (version == 2 || version == 3)
        set(IRP_MJ_SYSTEM_CONTROL, d->Handlers[HSystemControl]);
    // The entry hook's status becomes the driver's status; with no hook the result is success.
    return d->DriverEntryHook ? d->DriverEntryHook(driver, registryPath) : STATUS_SUCCESS;
}

NTSTATUS TVEXUSB_CreateDeviceObject(const TVEXUSB_ClassDescriptor *d, TVEXUSB_DriverContext *ctx,
                                    PDEVICE_OBJECT pdo, PDEVICE_OBJECT *fdoOut)
{
    *fdoOut = nullptr;
    // The saved number is read through the PDO's key before the FDO exists.
    TVEXUSB_DeviceExtension probe{};
    probe.Pdo = pdo;
    DEVICE_OBJECT probeDevice{};
    probeDevice.DeviceExtension = &probe;
    ULONG saved = 0;
    // TVEXUSB_OpenDriverKey reads only the extension's Pdo, so this device object is enough to
    // reach the PDO's driver key.
    bool savedPresent = NT_SUCCESS(TVEXUSB_ReadRegistryDword(&probeDevice, "SavedInstanceNumber", &saved));
    LONGLONG wanted = -1;
    // A saved value with the top bit set is read as a negative LONG and becomes 0 (for example
    // 0xFFFFFFFF gives 0); -1 means no saved number.
    if (savedPresent)
        wanted = LONG(saved) < 0 ? 0 : LONGLONG(saved);

    std::vector<ULONG> inUse;
    std::vector<TVEXUSB_DeviceExtension *> present;
    // Every listed device's number counts as taken, removed ones included. Only devices not yet
    // removed are candidates for having their number saved.
    for (PLIST_ENTRY e = ctx->Devices.Flink; e != &ctx->Devices; e = e->Flink) {
        auto *other = CONTAINING_RECORD(e, TVEXUSB_DeviceExtension, Link);
        inUse.push_back(other->Instance);
        if (!other->Removed)
            present.push_back(other);
    }
    ULONG instance = 0;
    // This fails when a listed number exceeds TVEXUSB_MAX_INSTANCE or when no free number remains.
    if (!TVEXUSB_ChooseInstance(wanted, inUse, &instance))
        return STATUS_UNSUCCESSFUL;
    // A saved number out of range counts as none, so it is written afresh.
    if (savedPresent && saved > TVEXUSB_MAX_INSTANCE && LONG(saved) >= 0)
        savedPresent = false;

    // When this device has no usable saved number and other devices are present, its chosen number
    // is saved. Each present device that lacks a saved number then gets its current number saved.
    // Write failures are ignored.
    if (!savedPresent && !present.empty()) {
        ULONG value = instance;
        TVEXUSB_WriteRegistryDword(&probeDevice, "SavedInstanceNumber", &value);
        for (auto *other : present) {
            ULONG existing;
            if (!NT_SUCCESS(TVEXUSB_ReadRegistryDword(other->Fdo, "SavedInstanceNumber", &existing))) {
                ULONG v = other->Instance;
                TVEXUSB_WriteRegistryDword(other->Fdo, "SavedInstanceNumber", &v);
            }
        }
    }

    PWSTR published = nullptr;
    ULONG publishedBytes = 0;
    std::string publishedText;
    if (NT_SUCCESS(TVEXUSB_ReadRegistryString(&probeDevice, "PublishedDeviceName", &published,
                                              &publishedBytes))) {
        UNICODE_STRING u{USHORT(publishedBytes), USHORT(publishedBytes), published};
        size_t n = 0;
        // The value may hold a terminator or trailing data, so Length is cut at the first NUL
        // within the returned bytes; 10 bytes holding "ab" and a NUL give Length 4.
        while (n * 2 < publishedBytes && published[n])
            ++n;
        u.Length = USHORT(n * 2);
        publishedText = KeUnicodeToUtf8(&u);
        TVEXUSB_Free(published);
    }
    // published is only compared with null here, to choose between the published text and the
    // descriptor's templates.
    TVEXUSB_Names names = TVEXUSB_BuildNames(published ? publishedText.c_str() : nullptr,
                                             d->DosNameTemplate, d->DeviceNameTemplate, instance);
    UNICODE_STRING deviceName{}, dosName{};
    // freeUnicode handles the zeroed string that was never converted, so both strings are released
    // whichever conversion failed.
    if (!toUnicode(names.device, &deviceName) || !toUnicode(names.dos, &dosName)) {
        freeUnicode(&deviceName);
        freeUnicode(&dosName);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS s = IoCreateDevice(ctx->DriverObject, sizeof(TVEXUSB_DeviceExtension), &deviceName,
                                d->DeviceType, 0, FALSE, &fdo);
    if (!NT_SUCCESS(s)) {
        freeUnicode(&deviceName);
        freeUnicode(&dosName);
        return s;
    }
    // The extension comes from IoCreateDevice zero-filled, so fields not set below start at zero.
    auto *ext = TVEXUSB_Ext(fdo);
    ext->DriverObject = ctx->DriverObject;
    ext->NotStarted = TRUE;
    ext->Initialising = TRUE;
    ext->Context = ctx;
    // DeviceCount is raised here and lowered by TVEXUSB_RemoveDevice, which frees the context when
    // the count reaches zero.
    InterlockedIncrement(&ctx->DeviceCount);
    ext->Instance = instance;
    ext->Timeout = 0;
    ext->DeviceName = deviceName;
    ext->DosDeviceName = dosName;
    ext->Fdo = fdo;
    ext->Pdo = pdo;
    ext->Descriptor = d;
    ext->PnpState = ext->PreviousPnpState = PnpAdded;
    KeInitializeEvent(&ext->NoOutstanding, NotificationEvent, TRUE);
    InsertTailList(&ctx->Devices, &ext->Link);
    // This copy is what majorStub dispatches through for this device.
    std::memcpy(ext->MajorFunction, ctx->SavedMajor, sizeof(ext->MajorFunction));

    // A class hook may create the link in place of the default unprotected one. On failure, the
    // list entry, count, names and device are undone in reverse order.
    s = d->CreateLinkHook ? d->CreateLinkHook(fdo)
                          : IoCreateUnprotectedSymbolicLink(&ext->DosDeviceName, &ext->DeviceName);
    if (!NT_SUCCESS(s)) {
        RemoveEntryList(&ext->Link);
        InterlockedDecrement(&ctx->DeviceCount);
        freeUnicode(&ext->DeviceName);
        freeUnicode(&ext->DosDeviceName);
        IoDeleteDevice(fdo);
        return s;
    }
    *fdoOut = fdo;
    return STATUS_SUCCESS;
}

NTSTATUS TVEXUSB_AddDevice(const TVEXUSB_ClassDescriptor *d, PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    // The first device of a class creates the context. If device creation then fails, the context
    // is freed only when no device has been counted on it.
    TVEXUSB_DriverContext *ctx = findContext(driver, d);
    bool madeContext = false;
    if (!ctx) {
        NTSTATUS s = makeContext(d, driver, &ctx);
        if (!NT_SUCCESS(s))
            return s;
        madeContext = true;
    }
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS s = TVEXUSB_CreateDeviceObject(d, ctx, pdo, &fdo);
    if (!NT_SUCCESS(s)) {
        if (madeContext && ctx->DeviceCount == 0)
            freeContext(ctx);
        return s;
    }
    auto *ext = TVEXUSB_Ext(fdo);
    fdo->Flags |= DO_DIRECT_IO;
    // DO_POWER_PAGABLE is set on every version except version 1.
    if (ctx->SystemVersion != 1)
        fdo->Flags |= DO_POWER_PAGABLE;
    ext->LowerDevice = IoAttachDeviceToDeviceStack(fdo, pdo);
    // From here on, failures go through full removal, which also lowers the device count and may
    // free the context.
    if (!ext->LowerDevice) {
        TVEXUSB_RemoveDevice(fdo);
        return STATUS_UNSUCCESSFUL;
    }
    ext->SystemPower = PowerSystemWorking;
    ext->DevicePower = PowerDeviceD0;
    // D0 is reported only if the PoSetPowerState lookup succeeded.
    if (ctx->PoSetPowerState) {
        POWER_STATE ps;
        ps.DeviceState = PowerDeviceD0;
        ctx->PoSetPowerState(fdo, DevicePowerState, ps);
    }
    // Capabilities are queried through the lower device, so they come after attaching. The class
    // state setup runs only if the query succeeds.
    s = queryCapabilities(fdo);
    if (NT_SUCCESS(s) && d->DeviceStateSetup)
        s = d->DeviceStateSetup(fdo);
    if (!NT_SUCCESS(s)) {
        TVEXUSB_RemoveDevice(fdo);
        return s;
    }
    ext->Initialising = FALSE;
    // DO_DEVICE_INITIALIZING is cleared last, once every step above has succeeded.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

void TVEXUSB_RemoveDevice(PDEVICE_OBJECT fdo)
{
    // Removed is set first, so instance numbering stops counting this device as present. The
    // device is then stopped, detached and its link removed, and it is unlinked from the context
    // list before being deleted.
    auto *ext = TVEXUSB_Ext(fdo);
    const TVEXUSB_ClassDescriptor *d = ext->Descriptor;
    // ctx and d are read up front because the extension goes away with IoDeleteDevice.
    TVEXUSB_DriverContext *ctx = ext->Context;
    ext->Removed = TRUE;
    TVEXUSB_StopDevice(fdo);
    if (d->ChildRemovalHook)
        d->ChildRemovalHook(fdo);
    if (ext->LowerDevice) {
        IoDetachDevice(ext->LowerDevice);
        ext->LowerDevice = nullptr;
    }
    if (d->RemoveLinkHook)
        d->RemoveLinkHook(fdo);
    else if (ext->DosDeviceName.Buffer)
        IoDeleteSymbolicLink(&ext->DosDeviceName);
    // Class state is released only when ModemState is set.
    if (d->DeviceStateRelease && ext->ModemState)
        d->DeviceStateRelease(fdo);
    RemoveEntryList(&ext->Link);
    freeUnicode(&ext->DeviceName);
    freeUnicode(&ext->DosDeviceName);
    ext->PnpState = PnpRemoved;
    IoDeleteDevice(fdo);
    if (ctx && InterlockedDecrement(&ctx->DeviceCount) == 0)
        freeContext(ctx);
}

void TVEXUSB_Unload(PDRIVER_OBJECT driver)
{
    // Removal deletes the device, so take the list head again each time.
    for (PDEVICE_OBJECT d = driver->DeviceObject; d; d = driver->DeviceObject) {
        auto *ext = TVEXUSB_Ext(d);
        // A device without an extension or descriptor ends the loop, because removal would not
        // take it off the list and the head would never change.
        if (!ext || !ext->Descriptor)
            break;
        TVEXUSB_RemoveDevice(d);
    }
}
