#pragma once
// The modem device layer's part of corvudsl that the core needs first: the
// class-driver descriptor, the driver's entry, the device state with every
// registry parameter and its default, and the phone-book copy made when a
// device starts. The line state machine, vendor requests, firmware download,
// the service interface and the modem's own device-control codes come later;
// until they do, device-control requests answer STATUS_NOT_SUPPORTED.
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
// Reads EnableRxBulkStream and nRxBulkStreamObjects (start of the device).
void TVEXUDSL_ReadStreamSettings(PDEVICE_OBJECT fdo, TVEXUDSL_Settings *settings);

// Copies the installation's phone book into the device's driver key.
NTSTATUS TVEXUDSL_CopyPhoneBook(PDEVICE_OBJECT fdo);
constexpr char TVEXUDSL_PhoneBookPath[] = "\\Registry\\Machine\\Software\\Corvane\\KestrelUSB\\PhoneBook\\";

// The device layer's per-device state (zero-filled, general pool tag).
struct TVEXUDSL_DeviceState {
    PDEVICE_OBJECT Fdo;
    TVEXUDSL_Settings Settings;
    BOOLEAN DeviceFailed;
    DEVICE_POWER_STATE PowerState;
    // The receive engine in use (one of the two) and its pipe.
    TVEXUSB_Stream *RxStream;
    TVEXUSB_Reader *RxReader;
    TVEXUSB_Pipe *RxPipe;
    volatile LONG RxBuffers;  // buffers delivered
    volatile LONG RxBytes;    // bytes delivered
    volatile LONG RxBusErrors; // bus errors the stream reported
};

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
