/*
 * Connects the modem driver to the shared USB class framework and reads its registry settings. The
 * descriptor's hook table is handed to TVEXUSB_DriverEntry and TVEXUSB_AddDevice. setupState and
 * releaseState create and free the per-device state, which includes a TVEXUNIC instance. Settings
 * are read through a table of names, subkeys, kinds, defaults and field offsets into
 * TVEXUDSL_Settings. The phone book is copied from a fixed registry key into the device's driver
 * key, and receive and device-control calls go to TVEXUNIC.
 */
#include "driver/udsl/udsl.h"
#include "driver/unic/unic.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Passes the same descriptor, so the framework builds the device with this driver's hooks.
NTSTATUS addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    return TVEXUSB_AddDevice(&TVEXUDSL_ClassDescriptor, driver, pdo);
}

// These hooks have nothing to do here: each answers STATUS_SUCCESS or returns at once.
NTSTATUS succeed(TVEXUSB_DriverContext *) { return STATUS_SUCCESS; }
NTSTATUS entryHook(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }
NTSTATUS devicePowerRequest(PDEVICE_OBJECT, DEVICE_POWER_STATE) { return STATUS_SUCCESS; }
void devicePowerChange(PDEVICE_OBJECT, DEVICE_POWER_STATE) {}
NTSTATUS queryRemove(PDEVICE_OBJECT) { return STATUS_SUCCESS; }
void nothing(PDEVICE_OBJECT) {}

NTSTATUS setupState(PDEVICE_OBJECT fdo)
{
    auto *state = static_cast<TVEXUDSL_DeviceState *>(TVEXUSB_Alloc(sizeof(TVEXUDSL_DeviceState)));
    if (!state)
        return STATUS_INSUFFICIENT_RESOURCES;
    state->Fdo = fdo;
    state->PowerState = PowerDeviceD0;
    KeInitializeSpinLock(&state->StatsLock);
    // ModemState is set before TVEXUNIC_Create is called. It is cleared again if that fails, so no
    // pointer to freed state is left behind.
    TVEXUSB_Ext(fdo)->ModemState = state;
    state->Unic = TVEXUNIC_Create(fdo);
    if (!state->Unic) {
        TVEXUSB_Ext(fdo)->ModemState = nullptr;
        TVEXUSB_Free(state);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void releaseState(PDEVICE_OBJECT fdo)
{
    auto *ext = TVEXUSB_Ext(fdo);
    // A null ModemState, as after a failed setup, skips the TVEXUNIC teardown.
    if (ext->ModemState)
        TVEXUNIC_Destroy(static_cast<TVEXUDSL_DeviceState *>(ext->ModemState)->Unic);
    TVEXUSB_Free(ext->ModemState);
    // Cleared after the free, so a later call finds no state to destroy.
    ext->ModemState = nullptr;
}

// Bus relations and the query-interface request belong to the child device,
// which comes with the service interface; until then both go down the stack.
NTSTATUS noRelations(PDEVICE_OBJECT, PIRP, BOOLEAN *answered)
{
    *answered = FALSE;
    return STATUS_SUCCESS;
}

BOOLEAN acceptTwoEndpoints(PDEVICE_OBJECT, TVEXUSB_Interface *, TVEXUSB_AltSetting *setting)
{
    // A setting is accepted only with at least two endpoints; one with a single endpoint is
    // rejected.
    return setting->EndpointCount >= 2;
}

const TVEXUSB_InterfaceDriver kInterfaceDrivers[] = {{acceptTwoEndpoints}};

struct Text16 {
    std::u16string text;
    UNICODE_STRING u;
    // u points into text, so it is valid only while this object lives.
    explicit Text16(const std::string &s) : text(KeUtf8ToUtf16(s)) { RtlInitUnicodeString(&u, text.c_str()); }
};

// Copies every value of one key into another; stops at the first failed write.
NTSTATUS copyValues(HANDLE from, HANDLE to)
{
    for (ULONG index = 0;; ++index) {
        ULONG needed = 0;
        // The first call uses a fixed-size probe only to learn the size of the full record, so
        // BUFFER_OVERFLOW and BUFFER_TOO_SMALL count as expected here.
        KEY_VALUE_FULL_INFORMATION probe;
        NTSTATUS s = ZwEnumerateValueKey(from, index, KeyValueFullInformation, &probe, sizeof(probe), &needed);
        if (s == STATUS_NO_MORE_ENTRIES)
            return STATUS_SUCCESS;
        if (!NT_SUCCESS(s) && s != STATUS_BUFFER_OVERFLOW && s != STATUS_BUFFER_TOO_SMALL)
            return s;
        auto *info = static_cast<KEY_VALUE_FULL_INFORMATION *>(TVEXUSB_Alloc(needed + 8));
        if (!info)
            return STATUS_INSUFFICIENT_RESOURCES;
        // The second call reads the same index into a buffer of the size just learned.
        s = ZwEnumerateValueKey(from, index, KeyValueFullInformation, info, needed + 8, &needed);
        if (NT_SUCCESS(s)) {
            // The value name is counted, not terminated; NameLength is in bytes and serves as both
            // length and maximum.
            UNICODE_STRING name{USHORT(info->NameLength), USHORT(info->NameLength), info->Name};
            // The value's data sits DataOffset bytes from the start of the record.
            s = ZwSetValueKey(to, &name, 0, info->Type, reinterpret_cast<UCHAR *>(info) + info->DataOffset,
                              info->DataLength);
        }
        TVEXUSB_Free(info);
        // The buffer is freed before the status check, so an early return leaks nothing.
        if (!NT_SUCCESS(s))
            return s;
    }
}

// Byte offset of a settings field; readParameter writes the value at that offset.
#define SETTING(field) offsetof(TVEXUDSL_Settings, field)
// Dword rows are read from the driver key, Raw rows read four bytes from their subkey, and RawByte
// rows read one byte. ModemMode appears under two subkeys and lands in two fields, so
// TVEXUDSL_ReadSetting needs both name and subkey to pick one row.
const TVEXUDSL_Parameter kParameters[] = {
    {"InitialStatusPollInterval", nullptr, TVEXUDSL_Parameter::Dword, 1000, SETTING(InitialStatusPollInterval)},
    {"StatusPollInterval", nullptr, TVEXUDSL_Parameter::Dword, 1000, SETTING(StatusPollInterval)},
    {"FwDownloadByLauterbach", nullptr, TVEXUDSL_Parameter::Raw, 0, SETTING(FwDownloadByLauterbach)},
    {"DnLoadFromDisk", nullptr, TVEXUDSL_Parameter::Dword, 0, SETTING(DnLoadFromDisk)},
    {"UseWdmEnumerationIfPossible", nullptr, TVEXUDSL_Parameter::Dword, 0, SETTING(UseWdmEnumerationIfPossible)},
    {"MaxAltSetting", "USB", TVEXUDSL_Parameter::Raw, 3, SETTING(MaxAltSetting)},
    {"BandwidthAlgo", "USB", TVEXUDSL_Parameter::Raw, 1, SETTING(BandwidthAlgo)},
    {"BMaxDSL", "USB", TVEXUDSL_Parameter::Raw, 8128, SETTING(BMaxDSL)},
    {"ForcedSelection", "USB", TVEXUDSL_Parameter::Raw, 0, SETTING(ForcedSelection)},
    {"PeakUpStreamBitRate", "0001", TVEXUDSL_Parameter::Raw, 0, SETTING(PeakUpStreamBitRate)},
    {"PeakDownStreamBitRate", "0001", TVEXUDSL_Parameter::Raw, 0, SETTING(PeakDownStreamBitRate)},
    {"VpiVci_Vpi", "0001", TVEXUDSL_Parameter::Raw, 0, SETTING(VpiVci_Vpi)},
    {"VpiVci_Vci", "0001", TVEXUDSL_Parameter::Raw, 0, SETTING(VpiVci_Vci)},
    {"ModemMode", "Modem.ISDN", TVEXUDSL_Parameter::RawByte, 3, SETTING(ModemModeIsdn)},
    {"ModemMode", "Modem.POTS", TVEXUDSL_Parameter::RawByte, 7, SETTING(ModemModePots)},
    {"DslOpen", "Driver", TVEXUDSL_Parameter::Raw, 1, SETTING(DslOpen)},
};
#undef SETTING

} // namespace

// Entries are positional and must keep TVEXUSB_ClassDescriptor's field order. The interface-driver
// count of 1 matches the one entry in kInterfaceDrivers.
const TVEXUSB_ClassDescriptor TVEXUDSL_ClassDescriptor = {
    TVEXUSB_OPEN_MAGIC,
    entryHook,
    addDevice,
    succeed,
    {succeed, succeed, succeed},
    setupState,
    releaseState,
    TVEXUDSL_StartDeviceProcessing,
    TVEXUDSL_StopDeviceProcessing,
    noRelations,
    nothing,
    nullptr,
    nullptr,
    devicePowerRequest,
    devicePowerChange,
    TVEXUDSL_SetPowerState,
    queryRemove,
    nothing,
    nothing,
    nothing,
    noRelations,
    "\\DosDevices\\CORVUDSL###",
    "\\Device\\corvudsl###",
    kInterfaceDrivers,
    1,
    FILE_DEVICE_NETWORK,
    {TVEXUSB_DispatchCreate, TVEXUSB_DispatchClose, TVEXUSB_DispatchCleanup, TVEXUDSL_DispatchDeviceControl,
     TVEXUSB_DispatchInternalControl, TVEXUSB_DispatchPnpV1, TVEXUSB_DispatchReadWrite,
     TVEXUSB_DispatchReadWrite, TVEXUSB_DispatchQueryInformation, TVEXUSB_DispatchSetInformation,
     TVEXUSB_DispatchPowerV1, TVEXUSB_DispatchPower, TVEXUSB_DispatchPnp, TVEXUSB_DispatchSystemControl},
    nullptr,
    TVEXUSB_CLOSE_MAGIC,
};

// All setup is left to the framework, driven by the descriptor.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    return TVEXUSB_DriverEntry(&TVEXUDSL_ClassDescriptor, driver, registryPath);
}

const TVEXUDSL_Parameter *TVEXUDSL_Parameters(size_t *count)
{
    *count = sizeof(kParameters) / sizeof(kParameters[0]);
    return kParameters;
}

void TVEXUDSL_ReadStreamSettings(PDEVICE_OBJECT fdo, TVEXUDSL_Settings *s)
{
    // With no EnableRxBulkStream value, all three fields stay zero and absent.
    s->EnableRxBulkStream = 0;
    s->nRxBulkStreamObjects = 0;
    s->EnableRxBulkStreamPresent = FALSE;
    ULONG v = 0;
    if (!NT_SUCCESS(TVEXUSB_ReadRegistryDword(fdo, "EnableRxBulkStream", &v)))
        return;
    s->EnableRxBulkStreamPresent = TRUE;
    s->EnableRxBulkStream = v;
    // Once the value is present, the object count defaults to 1. A read value of 32 or more
    // becomes 31: 40 gives 31, while 5 stays 5.
    s->nRxBulkStreamObjects = 1;
    if (NT_SUCCESS(TVEXUSB_ReadRegistryDword(fdo, "nRxBulkStreamObjects", &v)))
        s->nRxBulkStreamObjects = v >= 32 ? 31 : v;
}

namespace {

void readParameter(PDEVICE_OBJECT fdo, const TVEXUDSL_Parameter &p, TVEXUDSL_Settings *s)
{
    {
        auto *field = reinterpret_cast<UCHAR *>(s) + p.offset;
        switch (p.kind) {
        case TVEXUDSL_Parameter::Dword: {
            // v starts at the default. The read's status is ignored, so whatever v holds after the
            // read is stored.
            ULONG v = p.defaultValue;
            // Dword rows ignore the subkey and always read from the driver key.
            TVEXUSB_ReadRegistryDword(fdo, p.name, &v);
            std::memcpy(field, &v, sizeof(v));
            break;
        }
        case TVEXUDSL_Parameter::Raw: {
            ULONG v = p.defaultValue;
            TVEXUSB_ReadRegistryRaw(fdo, p.subkey, p.name, &v, sizeof(v));
            std::memcpy(field, &v, sizeof(v));
            break;
        }
        case TVEXUDSL_Parameter::RawByte: {
            UCHAR v = UCHAR(p.defaultValue);
            // Only one byte is read and stored, to fit the UCHAR field.
            TVEXUSB_ReadRegistryRaw(fdo, p.subkey, p.name, &v, 1);
            *field = v;
            break;
        }
        }
    }
}

bool sameKey(const char *a, const char *b)
{
    // Two nulls match, but a null never matches a string: a null subkey selects only the rows for
    // the driver key itself.
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(UCHAR(*a)) != std::tolower(UCHAR(*b)))
            return false;
    // Each character is compared in lowercase, and the terminators must line up. "modemmode"
    // matches "ModemMode", but "Modem" does not.
    return *a == *b;
}

} // namespace

void TVEXUDSL_ReadSettings(PDEVICE_OBJECT fdo, TVEXUDSL_Settings *s)
{
    // Zeroing first leaves any field that no step writes at 0.
    std::memset(s, 0, sizeof(*s));
    TVEXUDSL_ReadStreamSettings(fdo, s);
    // Stream settings come first. The table rows write only their own fields, so they do not
    // overwrite the stream fields.
    for (const TVEXUDSL_Parameter &p : kParameters)
        readParameter(fdo, p, s);
}

void TVEXUDSL_ReadSetting(PDEVICE_OBJECT fdo, const char *name, const char *subkey, TVEXUDSL_Settings *s)
{
    // Each matching row is read. If nothing matches, the settings are left unchanged.
    for (const TVEXUDSL_Parameter &p : kParameters)
        if (sameKey(p.name, name) && sameKey(p.subkey, subkey))
            readParameter(fdo, p, s);
}

// ---------------------------------------------------------------- later parts
// The service interface and the cell paths fill these in.
NTSTATUS TVEXUDSL_DecideServiceOffer(PDEVICE_OBJECT) { return STATUS_SUCCESS; }
// Only the flag is cleared here.
void TVEXUDSL_Unregister(PDEVICE_OBJECT fdo) { TVEXUDSL_State(fdo)->Registered = FALSE; }

NTSTATUS TVEXUDSL_CopyPhoneBook(PDEVICE_OBJECT fdo)
{
    std::string source = TVEXUDSL_PhoneBookPath;
    // Cutting at the last separator removes the path's trailing backslash, so ZwOpenKey gets the
    // key itself.
    size_t cut = source.find_last_of("\\/");
    if (cut != std::string::npos)
        source.resize(cut);
    Text16 path(source);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &path.u, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE from;
    NTSTATUS s = ZwOpenKey(&from, KEY_READ_NT, &oa);
    if (!NT_SUCCESS(s))
        return s;
    HANDLE to;
    s = TVEXUSB_OpenDriverKey(fdo, KEY_ALL_ACCESS_NT, &to);
    if (!NT_SUCCESS(s)) {
        // The source key opened above is closed if the driver key cannot be opened.
        ZwClose(from);
        return s;
    }
    // Only one level is copied: each subkey's values go into a subkey of the same name under the
    // driver key. Deeper subkeys are not walked. The loop ends at the first enumeration error, the
    // end of the entries included.
    for (ULONG index = 0;; ++index) {
        union {
            KEY_BASIC_INFORMATION info;
            // The raw bytes leave room for the name after the fixed part of the record. A name
            // that does not fit makes ZwEnumerateKey fail, which ends the loop.
            UCHAR raw[600];
        } key;
        ULONG needed = 0;
        if (!NT_SUCCESS(ZwEnumerateKey(from, index, KeyBasicInformation, &key, sizeof(key), &needed)))
            break;
        UNICODE_STRING name{USHORT(key.info.NameLength), USHORT(key.info.NameLength), key.info.Name};
        OBJECT_ATTRIBUTES src, dst;
        // Both names are relative: src opens under the source key, dst creates under the driver
        // key.
        InitializeObjectAttributes(&src, &name, OBJ_CASE_INSENSITIVE, from, nullptr);
        InitializeObjectAttributes(&dst, &name, OBJ_CASE_INSENSITIVE, to, nullptr);
        HANDLE subFrom, subTo;
        // A subkey that cannot be opened is skipped, and copying goes on with the next index.
        if (!NT_SUCCESS(ZwOpenKey(&subFrom, KEY_READ_NT, &src)))
            continue;
        if (NT_SUCCESS(ZwCreateKey(&subTo, KEY_ALL_ACCESS_NT, &dst, 0, nullptr, 0, nullptr))) {
            // A failed value copy in a subkey is not reported.
            copyValues(subFrom, subTo);
            ZwClose(subTo);
        }
        ZwClose(subFrom);
    }
    // Top-level values are copied last. The result is ignored, so success is answered whenever
    // both keys opened.
    copyValues(from, to);
    ZwClose(to);
    ZwClose(from);
    return STATUS_SUCCESS;
}

// The receive engine is the cell path's.
NTSTATUS TVEXUDSL_StartReceive(PDEVICE_OBJECT fdo) { return TVEXUNIC_StartRx(fdo); }
void TVEXUDSL_StopReceive(PDEVICE_OBJECT fdo) { TVEXUNIC_StopRx(fdo); }

NTSTATUS TVEXUDSL_DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp)
{
    // Every device-control request goes to TVEXUNIC.
    return TVEXUNIC_DispatchDeviceControl(fdo, irp);
}
