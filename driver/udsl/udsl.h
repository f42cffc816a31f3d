#pragma once
// The modem device layer of corvudsl: the class-driver descriptor and the
// driver's entry, the registry parameters, the phone-book copy, the device
// state with its start, stop and power hooks, the status poll thread and the
// line state machine that it runs, the vendor requests, the notification
// reader and the receive engine's start and stop.
//
// The poll thread is the only runner of the line state machine and, after
// start, the only caller of the synchronous vendor requests. The statistics
// are read and written under StatsLock. The service interface to the upper
// driver, the cell paths and the modem's own device-control codes come with
// later parts; until they do, device-control requests answer
// STATUS_NOT_SUPPORTED and the line-state call reaches an upper driver only
// where one is bound (UpperLineState).
#include "driver/usbcore/tvexusb.h"

// The modem this driver drives, as its USB device descriptor names it.
constexpr USHORT TVEXUDSL_VendorId = 0x06B9;
constexpr USHORT TVEXUDSL_ProductId = 0x4061;

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

extern const TVEXUSB_ClassDescriptor TVEXUDSL_ClassDescriptor;

// The registry parameters of one device, after defaults.
struct TVEXUDSL_Settings {
    ULONG EnableRxBulkStream;
    BOOLEAN EnableRxBulkStreamPresent;
    ULONG nRxBulkStreamObjects; // 0 unless EnableRxBulkStream is present; at most 31
    ULONG InitialStatusPollInterval;
    ULONG StatusPollInterval;
    ULONG FwDownloadByLauterbach;
    ULONG DnLoadFromDisk;
    ULONG UseWdmEnumerationIfPossible;
    ULONG MaxAltSetting;
    ULONG BandwidthAlgo;
    ULONG BMaxDSL;
    ULONG ForcedSelection;
    ULONG PeakUpStreamBitRate;
    ULONG PeakDownStreamBitRate;
    ULONG VpiVci_Vpi;
    ULONG VpiVci_Vci;
    UCHAR ModemModeIsdn;
    UCHAR ModemModePots;
    ULONG DslOpen;
};

// One row of the parameter table: where a value lives, how it is read, and
// its default (the tests walk this table).
struct TVEXUDSL_Parameter {
    const char *name;
    const char *subkey; // null: the driver key itself
    enum Kind { Dword, Raw, RawByte } kind;
    ULONG defaultValue;
    size_t offset; // in TVEXUDSL_Settings
};
const TVEXUDSL_Parameter *TVEXUDSL_Parameters(size_t *count);

// Reads every parameter; a missing value or one of the wrong type keeps its default.
void TVEXUDSL_ReadSettings(PDEVICE_OBJECT fdo, TVEXUDSL_Settings *settings);
// Reads the one parameter of the table with this name and subkey (null: the
// driver key) into settings, when the step that needs it runs.
void TVEXUDSL_ReadSetting(PDEVICE_OBJECT fdo, const char *name, const char *subkey,
                          TVEXUDSL_Settings *settings);
// Reads EnableRxBulkStream and nRxBulkStreamObjects (start of the device).
void TVEXUDSL_ReadStreamSettings(PDEVICE_OBJECT fdo, TVEXUDSL_Settings *settings);

// Copies the installation's phone book into the device's driver key.
NTSTATUS TVEXUDSL_CopyPhoneBook(PDEVICE_OBJECT fdo);
constexpr char TVEXUDSL_PhoneBookPath[] = "\\Registry\\Machine\\Software\\Corvane\\KestrelUSB\\PhoneBook\\";

// The statistics record that the upper driver reads (26 little-endian words).
struct TVEXUNIC_Statistics {
    ULONG CounterSum14;   // 0: modem parameter 14, summed
    ULONG CounterSum15;   // 1: modem parameter 15, summed
    ULONG RxPipeType;     // 2: 1 isochronous, 2 bulk
    ULONG FreeBandwidth;  // 3: when the data pipes were last found
    ULONG RxCapacity;     // 4: 8 x maximum packet size of an isochronous receive pipe
    ULONG RxResyncs;      // 5
    ULONG Errors[3];      // 6-8: modem command 13
    ULONG LineDrops;      // 9
    ULONG LineQuality;    // 10: modem command 9 byte 5
    ULONG StatusBits;     // 11
    ULONG Rates[4];       // 12-15
    UCHAR BoardCode[16];  // 16-19: 14 characters
    UCHAR Revision[16];   // 20-23: 12 characters
    ULONG BoardKnown;     // 24
    UCHAR Isdn;           // 25: byte 0
    UCHAR LineMode;       //     byte 1
    UCHAR Zero[2];
};
static_assert(sizeof(TVEXUNIC_Statistics) == 26 * 4, "statistics record layout");

// Status bits of the statistics.
constexpr ULONG TVEXUDSL_STATUS_HEARTBEAT = 0x01;
constexpr ULONG TVEXUDSL_STATUS_STATE_SHIFT = 1; // bits 1-3: the line state
constexpr ULONG TVEXUDSL_STATUS_STATE_MASK = 0x0E;
constexpr ULONG TVEXUDSL_STATUS_BAD_REVISION = 0x10;

// Device variant flags from bcdDevice.
constexpr UCHAR TVEXUDSL_VARIANT_BANDWIDTH = 0x02; // alternate settings chosen by bandwidth
constexpr UCHAR TVEXUDSL_VARIANT_NO_FIRMWARE = 0x04;
UCHAR TVEXUDSL_VariantOf(USHORT bcdDevice);

// What the modem's notifications last said (under StatsLock).
struct TVEXUDSL_Notifications {
    UCHAR LineState;      // type 0, byte 8
    UCHAR Type1Bytes[2];  // type 1, bytes 8 and 9
    USHORT Type1Word;     // type 1, word at 10
    ULONG Type1Counts[2]; // type 1, words at 12 and 14, summed
    UCHAR Type11;         // type 0x11, byte 3
    UCHAR Type12;         // type 0x12, byte 3
    ULONG Dropped;        // notifications dropped as malformed
};

// The reassembly of one notification from 64-byte pieces. A notification
// longer than the buffer, a wrong sequence number or more data than the
// header announced drops it; nothing in a piece is trusted.
constexpr ULONG TVEXUDSL_NOTIFY_MAX = 1024;
struct TVEXUDSL_NotifyAssembly {
    UCHAR Buffer[TVEXUDSL_NOTIFY_MAX];
    ULONG Length; // bytes received so far (0: none in progress)
    ULONG Total;  // header + payload length
    UCHAR NextSequence;
};
// Takes one piece; true with the whole notification in Buffer[0..Total) when
// it completes.
BOOLEAN TVEXUDSL_NotifyPiece(TVEXUDSL_NotifyAssembly *a, const UCHAR *piece, ULONG length,
                             ULONG *dropped);
// Stores what a complete notification carries; too short for its type's
// fields: dropped.
void TVEXUDSL_NotifyDispatch(const UCHAR *n, ULONG length, TVEXUDSL_Notifications *out);

// The line states of the poll.
enum TVEXUDSL_LineState : ULONG { LineLoad = 0, LineConfigure = 2, LineIdle = 3, LineOpen = 4,
                                  LineTraining = 5, LineShowtime = 6 };

struct TVEXUDSL_PollContext {
    PDEVICE_OBJECT Fdo;
    HANDLE Thread;
    PVOID ThreadObject;
    ULONG InitialStatusPollInterval;
    ULONG StatusPollInterval;
    KTIMER Timer;
    KEVENT StartDone;
    KEVENT StopRequest;
    KEVENT ThreadEnded;
    KEVENT LineUp;
    ULONG LineState;
    USHORT Retries; // time-outs of state 2 in a row
    BOOLEAN LineUpUnreported;
    ULONG FwDownloadByLauterbach;
    BOOLEAN Running;
};

// The upper driver's line-state operation, as the service interface binds it.
using TVEXUDSL_UpperLineState = void (*)(PVOID upper, BOOLEAN up);

struct TVEXUNIC_State;

// The device layer's per-device state (zero-filled, general pool tag).
struct TVEXUDSL_DeviceState {
    PDEVICE_OBJECT Fdo;
    TVEXUDSL_Settings Settings;
    volatile BOOLEAN DeviceFailed; // vendor requests, line info and sends refused
    DEVICE_POWER_STATE PowerState;
    UCHAR Variant;
    UCHAR ConfigurationValue;
    BOOLEAN SettingGiven;
    UCHAR StationAddress[6];
    // The receive engine in use (one of the two) and its pipe.
    TVEXUSB_Stream *RxStream;
    TVEXUSB_Reader *RxReader;
    TVEXUSB_Pipe *RxPipe;
    volatile LONG RxBuffers;   // buffers delivered
    volatile LONG RxBytes;     // bytes delivered
    volatile LONG RxBusErrors; // bus errors the stream reported
    // The data pipes of the data interface's current setting.
    TVEXUSB_Pipe *SendPipeA; // 0x06
    TVEXUSB_Pipe *SendPipeB; // 0x07
    TVEXUSB_Pipe *DataRxPipe;
    UCHAR DataRxType;
    ULONG DataRxCapacity;
    volatile LONG SendsInFlight[2];
    // Notifications from the interrupt pipe.
    TVEXUSB_Reader *NotifyReader;
    TVEXUDSL_NotifyAssembly NotifyAssembly;
    TVEXUDSL_Notifications Notified;
    // Statistics.
    KSPIN_LOCK StatsLock;
    TVEXUNIC_Statistics Stats;
    TVEXUDSL_PollContext Poll;
    // The bus's bus-information routine, when the bus offers its interface.
    PUSB_BUSIFFN_QUERY_BUS_INFORMATION BusInformation;
    PVOID BusContext;
    PINTERFACE_DEREFERENCE BusDereference;
    // The service-interface binding (filled by the service interface).
    BOOLEAN InterfaceOpen;
    TVEXUDSL_UpperLineState UpperLineState;
    PVOID Upper;
    BOOLEAN Registered;
    TVEXUNIC_State *Unic; // the service interface and cell paths
};

inline TVEXUDSL_DeviceState *TVEXUDSL_State(PDEVICE_OBJECT fdo)
{
    return static_cast<TVEXUDSL_DeviceState *>(TVEXUSB_Ext(fdo)->ModemState);
}

// Starts the receive engine on the data interface's receive pipe (0x87 or
// 0x88): the isochronous stream on an isochronous pipe, the bulk stream when
// EnableRxBulkStream is non-zero, else the plain reader. Received buffers go
// to the cell path once it exists; until then they are counted.
NTSTATUS TVEXUDSL_StartReceive(PDEVICE_OBJECT fdo);
// Stops it (bounded); also part of the stop hook.
void TVEXUDSL_StopReceive(PDEVICE_OBJECT fdo);

NTSTATUS TVEXUDSL_StartDeviceProcessing(PDEVICE_OBJECT fdo);
void TVEXUDSL_StopDeviceProcessing(PDEVICE_OBJECT fdo);
NTSTATUS TVEXUDSL_SetPowerState(PDEVICE_OBJECT fdo, DEVICE_POWER_STATE state);
NTSTATUS TVEXUDSL_DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp);
// Bound of the start's wait for the first poll (100-ns units): after it the
// start succeeds and the poll thread goes on trying.
constexpr LONGLONG TVEXUDSL_START_WAIT = 600000000; // 60 s

// ---------------------------------------------------------------- poll thread
NTSTATUS TVEXUDSL_StartStatusPolling(PDEVICE_OBJECT fdo);
void TVEXUDSL_StopStatusPolling(PDEVICE_OBJECT fdo);
// One step of the line state machine (the poll thread's, exposed for tests).
NTSTATUS TVEXUDSL_ModemStateMachine(PDEVICE_OBJECT fdo);
// Calls the upper driver's line-state operation when the interface is open
// and one is bound; answers whether it did.
BOOLEAN TVEXUDSL_NotifyLineState(PDEVICE_OBJECT fdo, BOOLEAN up);
// The bandwidth choice of the data interface's alternate setting.
NTSTATUS TVEXUDSL_SelectAltSetting(PDEVICE_OBJECT fdo);
// Selects setting a of interface 1 so that the bus always re-selects.
NTSTATUS TVEXUDSL_SelectDataSetting(PDEVICE_OBJECT fdo, UCHAR a);
NTSTATUS TVEXUDSL_FindDataPipes(PDEVICE_OBJECT fdo);
// Free bus bandwidth: from the bus's routine or request; 65535 when the bus
// tells nothing.
ULONG TVEXUDSL_FreeBandwidth(PDEVICE_OBJECT fdo, BOOLEAN addCurrentIso);
NTSTATUS TVEXUDSL_ReadLineRates(PDEVICE_OBJECT fdo);
NTSTATUS TVEXUDSL_StartNotificationProcessing(PDEVICE_OBJECT fdo);
void TVEXUDSL_StopNotificationProcessing(PDEVICE_OBJECT fdo);

// ---------------------------------------------------------------- vendor requests
// Asynchronous forms: the completion gets the caller's context, the status
// and the bytes moved; with the device-failed flag set it is called at once
// with STATUS_DEVICE_BUSY. buffer may be null: the request then has its own.
using TVEXUDSL_VendorCompletion = void (*)(PVOID context, NTSTATUS status, ULONG transferred);
NTSTATUS TVEXUDSL_GetModemParm(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG length,
                               TVEXUDSL_VendorCompletion completion, PVOID context);
NTSTATUS TVEXUDSL_SetModemParm(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG length,
                               TVEXUDSL_VendorCompletion completion, PVOID context);
NTSTATUS TVEXUDSL_GetISqr(PDEVICE_OBJECT fdo, USHORT reg, PVOID buffer, ULONG length,
                          TVEXUDSL_VendorCompletion completion, PVOID context);
NTSTATUS TVEXUDSL_Softbuffer(PDEVICE_OBJECT fdo, USHORT mode, TVEXUDSL_VendorCompletion completion,
                             PVOID context);
// Synchronous forms (PASSIVE_LEVEL): length is in-out.
NTSTATUS TVEXUDSL_GetModemParm_Sync(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG *length);
NTSTATUS TVEXUDSL_SetModemParm_Sync(PDEVICE_OBJECT fdo, USHORT parameter, PVOID buffer, ULONG *length);
NTSTATUS TVEXUDSL_GetISqr_Sync(PDEVICE_OBJECT fdo, USHORT reg, PVOID buffer, ULONG *length);
NTSTATUS TVEXUDSL_Softbuffer_Sync(PDEVICE_OBJECT fdo, USHORT mode);
// timeout: 100-ns units.
NTSTATUS TVEXUDSL_ModemCommand_Sync(PDEVICE_OBJECT fdo, USHORT command, PVOID buffer, ULONG length,
                                    ULONG *transferred, LONGLONG timeout);
constexpr LONGLONG TVEXUDSL_COMMAND_TIMEOUT = 50000000; // 5 s
constexpr LONGLONG TVEXUDSL_QUICK_TIMEOUT = 5000000;    // 500 ms
// The line configuration from the phone book, the board code and the revision;
// answers the status of the revision read.
NTSTATUS TVEXUDSL_ApplyPhoneBook(PDEVICE_OBJECT fdo);
// The parameters the phone book gives (exposed for the table test).
struct TVEXUDSL_LineParameters {
    UCHAR Parameter2[2];
    UCHAR VcRecord[3];
    UCHAR Parameter11[2];
};
TVEXUDSL_LineParameters TVEXUDSL_LineParametersOf(ULONG peakUp, ULONG peakDown, ULONG vpi, ULONG vci);
extern const char *const TVEXUDSL_KnownBoards[9];
// Stores the board code (pair-swapped) and answers whether it is known.
BOOLEAN TVEXUDSL_TakeBoardCode(const UCHAR reply[14], UCHAR out[14]);
// Stores the revision; answers whether it has one of the two expected forms.
BOOLEAN TVEXUDSL_TakeRevision(const UCHAR reply[26], BOOLEAN variantNoFirmware, UCHAR out[12]);

// ---------------------------------------------------------------- later parts
// Calls that the state machine makes into the service interface and the cell
// paths; they answer success until those parts exist.
NTSTATUS TVEXUDSL_DecideServiceOffer(PDEVICE_OBJECT fdo);
void TVEXUDSL_AbortAndFlush(PDEVICE_OBJECT fdo);
void TVEXUDSL_WaitForSends(PDEVICE_OBJECT fdo);
void TVEXUDSL_Unregister(PDEVICE_OBJECT fdo);
