#pragma once
// The USB class-driver core of corvudsl: driver entry and AddDevice driven by
// a constant class-driver descriptor, device objects and their names, the
// device's registry values, Plug and Play, power and I/O dispatch, the
// configuration tree, bus requests with time-outs and stall recovery, and the
// three receive engines (continuous reader, bulk stream, isochronous stream).
// The device layer above it is reached only through the descriptor's hooks.
#include "platform/kernel/kernel.h"
#include "platform/usb/usb.h"

#include <string>
#include <vector>

constexpr ULONG TVEXUSB_OPEN_MAGIC = 0x598464C1;
constexpr ULONG TVEXUSB_CLOSE_MAGIC = 0xB91811D1;
constexpr ULONG TVEXUSB_TAG_GENERAL = KeMakeTag("KRuz");
constexpr ULONG TVEXUSB_TAG_STREAM = KeMakeTag("KRup");
constexpr ULONG TVEXUSB_MAX_INSTANCE = 1023;
constexpr int TVEXUSB_MAJOR_COUNT = IRP_MJ_MAXIMUM_FUNCTION + 1; // 28
constexpr LONGLONG TVEXUSB_MIN_TIMEOUT = 500000;                  // 50 ms in 100-ns units
// Bound of every wait in start, stop and removal when no time-out is set.
constexpr LONGLONG TVEXUSB_DEFAULT_WAIT = 50000000; // 5 s

struct TVEXUSB_DeviceExtension;
struct TVEXUSB_DriverContext;
struct TVEXUSB_Configuration;
struct TVEXUSB_Interface;
struct TVEXUSB_AltSetting;
struct TVEXUSB_Pipe;

enum TVEXUSB_PnpState { PnpAdded, PnpStarted, PnpStopPending, PnpStopped, PnpRemovePending,
                        PnpSurpriseRemoved, PnpRemoved };

// An interface driver of the descriptor's table: chooses a configuration.
struct TVEXUSB_InterfaceDriver {
    BOOLEAN (*Match)(PDEVICE_OBJECT fdo, TVEXUSB_Interface *iface, TVEXUSB_AltSetting *setting);
};

// Indexes of the fourteen I/O request handlers of the descriptor.
enum TVEXUSB_Handler { HCreate, HClose, HCleanup, HDeviceControl, HInternalDeviceControl, HPnpV1,
                       HRead, HWrite, HQueryInformation, HSetInformation, HPowerV1, HPower, HPnp,
                       HSystemControl, HandlerCount };

struct TVEXUSB_ClassDescriptor {
    ULONG OpenMagic;
    NTSTATUS (*DriverEntryHook)(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
    PDRIVER_ADD_DEVICE AddDevice;
    NTSTATUS (*DriverInitHook)(TVEXUSB_DriverContext *context);
    NTSTATUS (*SpareHooks[3])(TVEXUSB_DriverContext *context);
    NTSTATUS (*DeviceStateSetup)(PDEVICE_OBJECT fdo);
    void (*DeviceStateRelease)(PDEVICE_OBJECT fdo);
    NTSTATUS (*StartHook)(PDEVICE_OBJECT fdo);
    void (*StopHook)(PDEVICE_OBJECT fdo);
    // Answers a bus-relations query; *answered false passes it down.
    NTSTATUS (*DeviceRelationsHook)(PDEVICE_OBJECT fdo, PIRP irp, BOOLEAN *answered);
    void (*ChildRemovalHook)(PDEVICE_OBJECT fdo);
    // Null: the core makes and deletes the DOS-device link itself.
    NTSTATUS (*CreateLinkHook)(PDEVICE_OBJECT fdo);
    void (*RemoveLinkHook)(PDEVICE_OBJECT fdo);
    NTSTATUS (*DevicePowerHook)(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);
    void (*DevicePowerChangeHook)(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);
    NTSTATUS (*SetPowerStateHook)(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);
    NTSTATUS (*QueryRemoveHook)(PDEVICE_OBJECT fdo);
    void (*QueryRemoveDoneHook)(PDEVICE_OBJECT fdo);
    void (*QueryStopHook)(PDEVICE_OBJECT fdo);
    void (*StopDoneHook)(PDEVICE_OBJECT fdo);
    NTSTATUS (*QueryInterfaceHook)(PDEVICE_OBJECT fdo, PIRP irp, BOOLEAN *answered);
    const char *DosNameTemplate;    // "\DosDevices\CORVUDSL###"
    const char *DeviceNameTemplate; // "\Device\corvudsl###"
    const TVEXUSB_InterfaceDriver *InterfaceDrivers;
    ULONG InterfaceDriverCount;
    DEVICE_TYPE DeviceType;
    PDRIVER_DISPATCH Handlers[HandlerCount];
    const void *ClassGuids;
    ULONG CloseMagic;
};

using PoCallDriver_t = NTSTATUS (*)(PDEVICE_OBJECT, PIRP);
using PoStartNextPowerIrp_t = void (*)(PIRP);
using PoRequestPowerIrp_t = NTSTATUS (*)(PDEVICE_OBJECT, UCHAR, POWER_STATE,
                                         PREQUEST_POWER_COMPLETE, PVOID, PIRP *);
using PoSetPowerState_t = POWER_STATE (*)(PDEVICE_OBJECT, POWER_STATE_TYPE, POWER_STATE);

struct TVEXUSB_DriverContext {
    PDRIVER_OBJECT DriverObject;
    LONG DeviceCount;
    KEVENT Event;
    PoCallDriver_t PoCallDriver;
    PoStartNextPowerIrp_t PoStartNextPowerIrp;
    PoRequestPowerIrp_t PoRequestPowerIrp;
    PoSetPowerState_t PoSetPowerState;
    ULONG SystemVersion;
    LIST_ENTRY Devices; // device extensions, in creation order
    LIST_ENTRY Spare;
    PDRIVER_DISPATCH SavedMajor[TVEXUSB_MAJOR_COUNT];
};

struct TVEXUSB_Pipe {
    USB_ENDPOINT_DESCRIPTOR Descriptor;
    USBD_PIPE_INFORMATION Info;
    BOOLEAN Open;
    volatile LONG InFlight;
    USBD_STATUS LastStatus;
    LONGLONG Timeout; // 100-ns units, 0 = none
    BOOLEAN Streaming;
    TVEXUSB_Interface *Interface;
    TVEXUSB_AltSetting *Setting;
};

struct TVEXUSB_AltSetting {
    USB_INTERFACE_DESCRIPTOR Descriptor;
    ULONG EndpointCount;
    TVEXUSB_Pipe *Pipes;
    USBD_INTERFACE_INFORMATION *BusInfo; // once selected
};

struct TVEXUSB_Interface {
    UCHAR Number;
    // Set while the device layer uses the interface's pipes itself: no pipe
    // file may then take one of them or switch the setting under it.
    volatile BOOLEAN Held;
    ULONG SettingCount;
    TVEXUSB_AltSetting *Settings;
    TVEXUSB_AltSetting *Current;
};

struct TVEXUSB_Configuration {
    USB_CONFIGURATION_DESCRIPTOR *Descriptor; // normalised copy, whole wTotalLength
    UCHAR Value;
    ULONG InterfaceCount;
    TVEXUSB_Interface *Interfaces;
};

// A configuration tree that the bus still held requests into when the stop
// gave up waiting for them; it goes when the device's last request ends.
struct TVEXUSB_LeftTree {
    TVEXUSB_LeftTree *Next;
    USB_DEVICE_DESCRIPTOR *DeviceDescriptor;
    ULONG ConfigurationCount;
    TVEXUSB_Configuration *Configurations;
};

struct TVEXUSB_DeviceExtension {
    PDRIVER_OBJECT DriverObject;
    TVEXUSB_DriverContext *Context;
    PDEVICE_OBJECT Pdo;
    PDEVICE_OBJECT LowerDevice;
    PDEVICE_OBJECT Fdo;
    ULONG Instance;
    const TVEXUSB_ClassDescriptor *Descriptor;
    UNICODE_STRING DeviceName;
    UNICODE_STRING DosDeviceName;
    LONGLONG Timeout;
    PDRIVER_DISPATCH MajorFunction[TVEXUSB_MAJOR_COUNT];
    BOOLEAN NotStarted;
    BOOLEAN Removed;
    BOOLEAN Initialising;
    SYSTEM_POWER_STATE SystemPower;
    DEVICE_POWER_STATE DevicePower;
    DEVICE_POWER_STATE SleepPower;
    USB_DEVICE_DESCRIPTOR *DeviceDescriptor;
    ULONG ConfigurationCount;
    TVEXUSB_Configuration *Configurations;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    TVEXUSB_Configuration *Selected;
    TVEXUSB_Pipe *InPipe;
    TVEXUSB_Pipe *OutPipe;
    PVOID ModemState;
    LIST_ENTRY Link;
    TVEXUSB_PnpState PnpState;
    TVEXUSB_PnpState PreviousPnpState;
    volatile LONG OpenFiles;
    // Bus requests in flight; removal waits (bounded) until they are done.
    volatile LONG Outstanding;
    KEVENT NoOutstanding;
    // Counts configuration trees: a file that holds a pipe of an earlier tree
    // (freed at stop or removal) holds nothing.
    ULONG TreeGeneration;
    // Trees left to requests the bus kept beyond every bound (guarded by LeftLock).
    TVEXUSB_LeftTree *LeftTrees;
    KSPIN_LOCK LeftLock;
};

inline TVEXUSB_DeviceExtension *TVEXUSB_Ext(PDEVICE_OBJECT d)
{
    return static_cast<TVEXUSB_DeviceExtension *>(d->DeviceExtension);
}

// ---------------------------------------------------------------- entry and devices
NTSTATUS TVEXUSB_DriverEntry(const TVEXUSB_ClassDescriptor *descriptor, PDRIVER_OBJECT driver,
                             PUNICODE_STRING registryPath);
NTSTATUS TVEXUSB_AddDevice(const TVEXUSB_ClassDescriptor *descriptor, PDRIVER_OBJECT driver,
                           PDEVICE_OBJECT pdo);
NTSTATUS TVEXUSB_CreateDeviceObject(const TVEXUSB_ClassDescriptor *descriptor,
                                    TVEXUSB_DriverContext *context, PDEVICE_OBJECT pdo,
                                    PDEVICE_OBJECT *fdo);
void TVEXUSB_Unload(PDRIVER_OBJECT driver);
// The removal path: stop, child removal, detach, link, context count, blocks, device.
void TVEXUSB_RemoveDevice(PDEVICE_OBJECT fdo);
// Zero-filled pool with the general tag; a zero size is refused (null).
PVOID TVEXUSB_Alloc(SIZE_T bytes, ULONG tag = TVEXUSB_TAG_GENERAL);
void TVEXUSB_Free(PVOID block, ULONG tag = TVEXUSB_TAG_GENERAL);

// ---------------------------------------------------------------- naming (pure)
// The two names of a device: from PublishedDeviceName (null: absent) or the
// descriptor's templates, with the instance put in.
struct TVEXUSB_Names {
    std::string device; // "\Device\..."
    std::string dos;    // "\DosDevices\..."
};
TVEXUSB_Names TVEXUSB_BuildNames(const char *published, const char *dosTemplate,
                                 const char *deviceTemplate, ULONG instance);
// Puts a number into a name: "###" at the end becomes the decimal number,
// otherwise the last three characters become the number in three digits.
std::string TVEXUSB_NumberName(const std::string &name, ULONG number);
// Chooses the instance of a new device. saved: SavedInstanceNumber (negative:
// absent). inUse: the instances of the driver's existing devices. Returns
// false when no number is free.
bool TVEXUSB_ChooseInstance(LONGLONG saved, const std::vector<ULONG> &inUse, ULONG *chosen);

// ---------------------------------------------------------------- registry
NTSTATUS TVEXUSB_ReadRegistryDword(PDEVICE_OBJECT fdo, const char *name, ULONG *out);
// A new zero-filled copy two bytes longer than the stored data (caller frees, KRuz).
NTSTATUS TVEXUSB_ReadRegistryString(PDEVICE_OBJECT fdo, const char *name, PWSTR *out,
                                    ULONG *bytes = nullptr);
NTSTATUS TVEXUSB_WriteRegistryDword(PDEVICE_OBJECT fdo, const char *name, const ULONG *value);
// Up to 4 bytes of any type into dest; the rest of dest stays. subkey may be null.
NTSTATUS TVEXUSB_ReadRegistryRaw(PDEVICE_OBJECT fdo, const char *subkey, const char *name,
                                 void *dest, ULONG destLength);
// Opens the device's driver key through the PDO.
NTSTATUS TVEXUSB_OpenDriverKey(PDEVICE_OBJECT fdo, ACCESS_MASK access, PHANDLE key);

// ---------------------------------------------------------------- configuration
// Normalises (version code 1) and parses one configuration descriptor.
NTSTATUS TVEXUSB_ParseConfiguration(const UCHAR *descriptor, ULONG length, BOOLEAN normalise,
                                    TVEXUSB_Configuration *out);
void TVEXUSB_FreeConfiguration(TVEXUSB_Configuration *config);
NTSTATUS TVEXUSB_NormaliseConfiguration(const UCHAR *descriptor, ULONG length, UCHAR **out,
                                        ULONG *outLength);
NTSTATUS TVEXUSB_StartDevice(PDEVICE_OBJECT fdo);
void TVEXUSB_StopDevice(PDEVICE_OBJECT fdo);
NTSTATUS TVEXUSB_SelectConfiguration(PDEVICE_OBJECT fdo, TVEXUSB_Configuration *config);
NTSTATUS TVEXUSB_SelectInterface(PDEVICE_OBJECT fdo, TVEXUSB_Interface *iface,
                                 UCHAR alternateSetting);
TVEXUSB_Interface *TVEXUSB_FindInterface(PDEVICE_OBJECT fdo, UCHAR number);
TVEXUSB_Pipe *TVEXUSB_FindPipe(PDEVICE_OBJECT fdo, UCHAR endpointAddress);
// Frees the trees left to late requests; called when the last request of the
// device has ended (any IRQL up to DISPATCH_LEVEL).
void TVEXUSB_FreeLeftTrees(TVEXUSB_DeviceExtension *ext);
NTSTATUS TVEXUSB_GetDescriptor(PDEVICE_OBJECT fdo, UCHAR type, UCHAR index, USHORT language,
                               PVOID buffer, ULONG length, ULONG *transferred);

// ---------------------------------------------------------------- bus requests
using TVEXUSB_UrbCompletion = void (*)(PDEVICE_OBJECT fdo, PURB urb, NTSTATUS status,
                                       ULONG_PTR information, PVOID context);
// Asynchronous with a time-out (100-ns units, 0 none; below 50 ms raised to 50 ms).
NTSTATUS TVEXUSB_SubmitUrb(PDEVICE_OBJECT fdo, PURB urb, LONGLONG timeout,
                           TVEXUSB_UrbCompletion completion, PVOID context);
NTSTATUS TVEXUSB_CallUSBD(PDEVICE_OBJECT fdo, PURB urb);
NTSTATUS TVEXUSB_CallUSBDTimeout(PDEVICE_OBJECT fdo, PURB urb, LONGLONG timeout);
NTSTATUS TVEXUSB_CallUSBD_UnStall(PDEVICE_OBJECT fdo, PURB urb);
NTSTATUS TVEXUSB_CallUSBD_UnStall_Async(PDEVICE_OBJECT fdo, PURB urb,
                                        TVEXUSB_UrbCompletion completion, PVOID context);
NTSTATUS TVEXUSB_CallUSBD_UnStall_AsyncTimeout(PDEVICE_OBJECT fdo, PURB urb, LONGLONG timeout,
                                               TVEXUSB_UrbCompletion completion, PVOID context);
NTSTATUS TVEXUSB_IoCallDriverSynch(PDEVICE_OBJECT fdo, PIRP irp);
// The same for a request the driver made itself, with the pool block (KRuz,
// may be null) that it points into. On STATUS_IO_TIMEOUT both stay with the
// lower driver and are freed when it gives the request back; otherwise the
// caller frees them.
NTSTATUS TVEXUSB_IoCallDriverSynchOwned(PDEVICE_OBJECT fdo, PIRP irp, PVOID block);
// A bus request of the device (the core's own or a stream's) begins or ends;
// see Outstanding. The last to end frees the trees left to late requests.
void TVEXUSB_BeginOutstanding(TVEXUSB_DeviceExtension *ext);
void TVEXUSB_EndOutstanding(TVEXUSB_DeviceExtension *ext);
NTSTATUS TVEXUSB_ClearHalt(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe);
NTSTATUS TVEXUSB_AbortPipe(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe);
NTSTATUS TVEXUSB_ResetPipe(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe);
NTSTATUS TVEXUSB_CyclePort(PDEVICE_OBJECT fdo);
LONGLONG TVEXUSB_EffectiveTimeout(LONGLONG timeout);

// ---------------------------------------------------------------- dispatch
NTSTATUS TVEXUSB_DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchClose(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchCleanup(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchInternalControl(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchReadWrite(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchQueryInformation(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchSetInformation(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchSystemControl(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchPnpV1(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchPower(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_DispatchPowerV1(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS TVEXUSB_CompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);
// The generic device-control codes 0x222000 to 0x222058 (buffered); any other
// code, and those of the range the core does not serve, STATUS_INVALID_PARAMETER.
constexpr ULONG TVEXUSB_IOCTL_FIRST = 0x222000;
constexpr ULONG TVEXUSB_IOCTL_LAST = 0x222058;
NTSTATUS TVEXUSB_DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp);
// Parses a pipe file name "\n\interface\setting\endpoint"; false if malformed.
bool TVEXUSB_ParsePipeName(const std::string &name, ULONG numbers[4]);

// ---------------------------------------------------------------- receive engines
using TVEXUSB_Delivery = void (*)(PDEVICE_OBJECT fdo, PUCHAR buffer, ULONG length, PVOID context);
// Called at the first bus error of a stream (DISPATCH_LEVEL) and again at the
// first one after each recovery, so the owner always hears of it; the stream
// then recovers by itself: it calls its other transfers back, clears the
// pipe's halt and sends them all again, and gives up (GaveUp) after three
// recoveries in a row that delivered nothing.
using TVEXUSB_StreamError = void (*)(PDEVICE_OBJECT fdo, USBD_STATUS status, PVOID context);

struct TVEXUSB_Reader;
// Per finished transfer; STATUS_MORE_PROCESSING_REQUIRED keeps the reader going.
using TVEXUSB_ReaderCompletion = NTSTATUS (*)(TVEXUSB_Reader *reader, PIRP irp);
using TVEXUSB_ReaderDone = void (*)(TVEXUSB_Reader *reader);
using TVEXUSB_ReaderRearm = void (*)(TVEXUSB_Reader *reader);

struct TVEXUSB_Reader {
    PDEVICE_OBJECT Fdo;
    TVEXUSB_Pipe *Pipe;
    PUCHAR Buffer;
    ULONG BufferSize;
    PURB Urb;
    PIRP Irp;
    TVEXUSB_ReaderCompletion Completion;
    TVEXUSB_ReaderRearm Rearm;
    TVEXUSB_ReaderDone Done;
    BOOLEAN InFlight;
    BOOLEAN CancelRequested;
    BOOLEAN Finished;
    BOOLEAN Orphaned; // its stopper gave up waiting: the last completion frees it
    KEVENT Idle;
    // The plain reader's delivery.
    TVEXUSB_Delivery Delivery;
    PVOID DeliveryContext;
    // The plain reader recovers from a bus error as the streams do: it tells
    // OnError, clears the pipe's halt from a work item and reads on; after
    // three recoveries in a row that delivered nothing it ends with GaveUp set
    // (OnError is told once more).
    TVEXUSB_StreamError OnError;
    ULONG FailedRecoveries;
    BOOLEAN GaveUp;
    PIO_WORKITEM Recovery;
};

NTSTATUS TVEXUSB_StartReader(PDEVICE_OBJECT fdo, TVEXUSB_Reader *reader, TVEXUSB_Pipe *pipe,
                             ULONG bufferSize, TVEXUSB_ReaderCompletion completion,
                             TVEXUSB_ReaderDone done, TVEXUSB_ReaderRearm rearm);
// Allocates the reader itself (KRup); the plain reader hands each successful
// transfer to the delivery routine.
NTSTATUS TVEXUSB_StartPlainReader(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe, TVEXUSB_Delivery delivery,
                                  ULONG bufferSize, PVOID context, TVEXUSB_Reader **reader,
                                  TVEXUSB_StreamError onError = nullptr);
// Stops the reader and waits, bounded (PASSIVE_LEVEL only; above it nothing
// happens). A plain reader is freed. STATUS_IO_TIMEOUT when the bus never
// gave the transfer back: it is then freed when it does.
NTSTATUS TVEXUSB_KillActivity(TVEXUSB_Reader *reader);

struct TVEXUSB_StreamSlot;
struct TVEXUSB_Stream;

struct TVEXUSB_StreamStats {
    ULONG Resubmissions;
    ULONGLONG Bytes;
    ULONG Packets;
    ULONG PacketErrors;
    ULONG BusErrors;
    ULONG Recoveries;
    BOOLEAN StoppedByError;
    BOOLEAN GaveUp; // recovery failed repeatedly: the owner must stop and start it
};

NTSTATUS TVEXUSB_StartBulkStream(PDEVICE_OBJECT fdo, TVEXUSB_Delivery delivery, TVEXUSB_Pipe *pipe,
                                 ULONG bufferSize, ULONG transfers, TVEXUSB_Stream **stream,
                                 PVOID context = nullptr, TVEXUSB_StreamError onError = nullptr);
NTSTATUS TVEXUSB_StopBulkStream(PDEVICE_OBJECT fdo, TVEXUSB_Stream *stream);
NTSTATUS TVEXUSB_StartIsoStream(PDEVICE_OBJECT fdo, TVEXUSB_Delivery delivery, TVEXUSB_Pipe *pipe,
                                TVEXUSB_Stream **stream, PVOID context = nullptr,
                                TVEXUSB_StreamError onError = nullptr);
NTSTATUS TVEXUSB_StopIsoStream(PDEVICE_OBJECT fdo, TVEXUSB_Stream *stream);
TVEXUSB_StreamStats TVEXUSB_GetStreamStats(TVEXUSB_Stream *stream);
// The isochronous start frame rule: S stored next start, F current frame.
ULONG TVEXUSB_IsoStartFrame(ULONG stored, ULONG current, ULONG packets, ULONG inFlight);
