#pragma once
// The USB bus of the kernel model: descriptors, request blocks (URBs) as a
// function driver sends them to its physical device object, and the bus that
// makes a PDO for each device a back-end reports and feeds Plug and Play.
//
// Back-ends: sim/modem (tests) and libusb (a real modem). Records laid out as
// 32-bit words keep that layout: the device, configuration, interface and pipe
// handles inside URBs are 32-bit handles of the kernel's table.
#include "platform/kernel/kernel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------- descriptors
#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
#pragma pack(pop)
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "device descriptor layout");
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9, "configuration descriptor layout");
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9, "interface descriptor layout");
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7, "endpoint descriptor layout");

constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 5;
constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;
constexpr UCHAR USB_ENDPOINT_TYPE_MASK = 0x03;
constexpr UCHAR USB_ENDPOINT_TYPE_CONTROL = 0;
constexpr UCHAR USB_ENDPOINT_TYPE_ISOCHRONOUS = 1;
constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 2;
constexpr UCHAR USB_ENDPOINT_TYPE_INTERRUPT = 3;
constexpr USHORT USB_FEATURE_ENDPOINT_STALL = 0;

// ---------------------------------------------------------------- bus status
using USBD_STATUS = LONG;
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
constexpr USBD_STATUS USBD_STATUS_CRC = (USBD_STATUS)0xC0000001;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = (USBD_STATUS)0xC0000004;
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = (USBD_STATUS)0xC0000005;
constexpr USBD_STATUS USBD_STATUS_DATA_UNDERRUN = (USBD_STATUS)0xC0000009;
constexpr USBD_STATUS USBD_STATUS_BUFFER_OVERRUN = (USBD_STATUS)0xC000000C;
constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = (USBD_STATUS)0xC0000030;
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = (USBD_STATUS)0x80000200;
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = (USBD_STATUS)0x80000300;
constexpr USBD_STATUS USBD_STATUS_BAD_START_FRAME = (USBD_STATUS)0xC0000A00;
constexpr USBD_STATUS USBD_STATUS_TIMEOUT = (USBD_STATUS)0xC0006000;
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = (USBD_STATUS)0xC0007000;
constexpr USBD_STATUS USBD_STATUS_CANCELED = (USBD_STATUS)0xC0010000;
constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_BY_HW = (USBD_STATUS)0xC0020000;
inline bool USBD_SUCCESS(USBD_STATUS s) { return s >= 0; }
inline bool USBD_ERROR(USBD_STATUS s) { return s < 0; }
inline bool USBD_HALTED(USBD_STATUS s) { return (ULONG(s) >> 30) == 3; }

// ---------------------------------------------------------------- URBs
constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_SELECT_INTERFACE = 0x0001;
constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
constexpr USHORT URB_FUNCTION_GET_CURRENT_FRAME_NUMBER = 0x0007;
constexpr USHORT URB_FUNCTION_CONTROL_TRANSFER = 0x0008;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
constexpr USHORT URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE = 0x000C;
constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_DEVICE = 0x000D;
constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_INTERFACE = 0x000E;
constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_ENDPOINT = 0x000F;
constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE = 0x0010;
constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE = 0x0011;
constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT = 0x0012;
constexpr USHORT URB_FUNCTION_GET_STATUS_FROM_DEVICE = 0x0013;
constexpr USHORT URB_FUNCTION_GET_STATUS_FROM_INTERFACE = 0x0014;
constexpr USHORT URB_FUNCTION_GET_STATUS_FROM_ENDPOINT = 0x0015;
constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
constexpr USHORT URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
constexpr USHORT URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;
constexpr USHORT URB_FUNCTION_CLASS_DEVICE = 0x001A;
constexpr USHORT URB_FUNCTION_CLASS_INTERFACE = 0x001B;
constexpr USHORT URB_FUNCTION_CLASS_ENDPOINT = 0x001C;
constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL = 0x001E;
constexpr USHORT URB_FUNCTION_CLASS_OTHER = 0x001F;
constexpr USHORT URB_FUNCTION_VENDOR_OTHER = 0x0020;
constexpr USHORT URB_FUNCTION_GET_STATUS_FROM_OTHER = 0x0021;
constexpr USHORT URB_FUNCTION_CLEAR_FEATURE_TO_OTHER = 0x0022;
constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_OTHER = 0x0023;

constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x00000001;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x00000002;
constexpr ULONG USBD_START_ISO_TRANSFER_ASAP = 0x00000004;
constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 4096;

using USBD_PIPE_HANDLE = ULONG;
using USBD_CONFIGURATION_HANDLE = ULONG;
using USBD_INTERFACE_HANDLE = ULONG;

enum USBD_PIPE_TYPE { UsbdPipeTypeControl = 0, UsbdPipeTypeIsochronous = 1, UsbdPipeTypeBulk = 2,
                      UsbdPipeTypeInterrupt = 3 };

struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    ULONG UsbdDeviceHandle;
    ULONG UsbdFlags;
};
static_assert(sizeof(_URB_HEADER) == 16, "URB header layout");

struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
static_assert(sizeof(USBD_PIPE_INFORMATION) == 20, "pipe information layout");

struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    USBD_PIPE_INFORMATION Pipes[1];
};
constexpr ULONG kInterfaceInfoHeader = 16;
inline ULONG GET_USBD_INTERFACE_SIZE(ULONG pipes)
{
    return kInterfaceInfoHeader + sizeof(USBD_PIPE_INFORMATION) * (pipes ? pipes : 1);
}

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    USB_CONFIGURATION_DESCRIPTOR *ConfigurationDescriptor; // null: unconfigure
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface; // one per interface, each of its own Length
};
struct _URB_SELECT_INTERFACE {
    _URB_HEADER Hdr;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface;
};
struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};
static_assert(sizeof(_URB_PIPE_REQUEST) == 24, "pipe request layout");
struct _URB_GET_CURRENT_FRAME_NUMBER {
    _URB_HEADER Hdr;
    ULONG FrameNumber;
};
struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
};
// Control transfers of every kind (descriptor, feature, status, class, vendor).
struct _URB_CONTROL_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle; // 0: the default pipe
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    UCHAR RequestTypeReservedBits; // bmRequestType for class and vendor requests
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    UCHAR DescriptorType; // descriptor requests
    UCHAR DescriptorIndex;
    USHORT LanguageId;
    USHORT FeatureSelector; // feature requests
};
struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset;
    ULONG Length; // set by the bus: bytes received
    USBD_STATUS Status;
};
struct _URB_ISOCH_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    ULONG StartFrame;
    ULONG NumberOfPackets;
    ULONG ErrorCount;
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};
inline ULONG GET_ISO_URB_SIZE(ULONG packets)
{
    return ULONG(offsetof(_URB_ISOCH_TRANSFER, IsoPacket) +
                 sizeof(USBD_ISO_PACKET_DESCRIPTOR) * packets);
}

union URB {
    _URB_HEADER UrbHeader;
    _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    _URB_SELECT_INTERFACE UrbSelectInterface;
    _URB_PIPE_REQUEST UrbPipeRequest;
    _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    _URB_CONTROL_REQUEST UrbControl;
    _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
};
using PURB = URB *;

constexpr ULONG FILE_DEVICE_USB = 0x22;
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = CTL_CODE(FILE_DEVICE_USB, 0, METHOD_NEITHER, 0);
constexpr ULONG IOCTL_INTERNAL_USB_GET_PORT_STATUS = CTL_CODE(FILE_DEVICE_USB, 4, METHOD_NEITHER, 0);
constexpr ULONG IOCTL_INTERNAL_USB_CYCLE_PORT = CTL_CODE(FILE_DEVICE_USB, 7, METHOD_NEITHER, 0);
constexpr ULONG IOCTL_INTERNAL_USB_GET_BUS_INFO = CTL_CODE(FILE_DEVICE_USB, 264, METHOD_BUFFERED, 0);

// The bus's answer to IOCTL_INTERNAL_USB_GET_BUS_INFO (Argument1).
enum USB_NOTIFICATION_TYPE { AcquireBusInfo = 5 };
struct USB_BUS_NOTIFICATION {
    USB_NOTIFICATION_TYPE NotificationType;
    ULONG TotalBandwidth;
    ULONG ConsumedBandwidth;
    ULONG ControllerNameLength;
};

// The USBDI bus interface (version 1) that IRP_MN_QUERY_INTERFACE hands out.
constexpr GUID USB_BUS_INTERFACE_USBDI_GUID = {0xB1A96A13, 0x3DE0, 0x4574,
                                               {0x9B, 0x01, 0xC0, 0x8F, 0xEA, 0xB3, 0x18, 0xD6}};
constexpr USHORT USB_BUSIF_USBDI_VERSION_1 = 1;
struct USB_BUS_INFORMATION_LEVEL_0 {
    ULONG TotalBandwidth;
    ULONG ConsumedBandwidth;
};
using PUSB_BUSIFFN_QUERY_BUS_INFORMATION = NTSTATUS (*)(PVOID busContext, ULONG level, PVOID buffer,
                                                        PULONG bufferLength, PULONG actualLength);
using PUSB_BUSIFFN_QUERY_BUS_TIME = NTSTATUS (*)(PVOID busContext, PULONG currentFrame);
struct USB_BUS_INTERFACE_USBDI_V1 {
    USHORT Size;
    USHORT Version;
    PVOID BusContext;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PVOID GetUSBDIVersion;
    PUSB_BUSIFFN_QUERY_BUS_TIME QueryBusTime;
    PVOID SubmitIsoOutUrb;
    PUSB_BUSIFFN_QUERY_BUS_INFORMATION QueryBusInformation;
    PVOID IsDeviceHighSpeed;
};

// Helpers that fill the common request blocks.
void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR type, UCHAR index,
                                  USHORT language, PVOID buffer, ULONG bufferLength);
void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe,
                                            PVOID buffer, ULONG bufferLength, ULONG flags);
// function: URB_FUNCTION_VENDOR_* or URB_FUNCTION_CLASS_*; flags carry the direction.
void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG flags,
                           UCHAR requestTypeReservedBits, UCHAR request, USHORT value,
                           USHORT index, PVOID buffer, ULONG bufferLength);
void UsbBuildFeatureRequest(PURB urb, USHORT function, USHORT featureSelector, USHORT index);

// ---------------------------------------------------------------- back-ends
namespace usb {

struct Setup {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;
};

struct IsoPacket {
    ULONG offset;
    ULONG length; // asked
    ULONG actual; // received
    USBD_STATUS status;
};

// One transfer on one endpoint, as a back-end carries it. The bus owns it;
// the back-end calls done() exactly once, from any thread.
struct Transfer {
    enum Kind { Control, Bulk, Interrupt, Isochronous } kind = Bulk;
    UCHAR endpoint = 0; // with the direction bit; 0 for control
    Setup setup{};
    UCHAR *buffer = nullptr;
    ULONG length = 0;
    ULONG actual = 0;
    bool shortOk = true;
    bool asap = true;
    ULONG startFrame = 0;
    std::vector<IsoPacket> packets;
    USBD_STATUS status = USBD_STATUS_PENDING;
    std::function<void(Transfer *)> done;
    bool in() const { return kind == Control ? (setup.bmRequestType & 0x80) : (endpoint & 0x80); }
};

// One device as a back-end sees it.
class Device
{
public:
    virtual ~Device() = default;
    // Stable across plugs of the same device (serial number, else port path).
    virtual std::string instanceId() const = 0;
    virtual USB_DEVICE_DESCRIPTOR deviceDescriptor() const = 0;
    virtual void submit(Transfer *t) = 0;
    // Ends a transfer that is still pending with USBD_STATUS_CANCELED (through done()).
    virtual void cancel(Transfer *t) = 0;
    virtual USBD_STATUS setConfiguration(UCHAR value) = 0; // 0: unconfigured
    virtual USBD_STATUS setInterface(UCHAR interfaceNumber, UCHAR alternateSetting) = 0;
    // Clears the endpoint's halt on the device and resets the host side.
    virtual USBD_STATUS resetPipe(UCHAR endpoint) = 0;
    virtual USBD_STATUS cyclePort() = 0;
    virtual ULONG currentFrame() = 0;
    // The bus's bandwidth (bits per ms), where the back-end knows it. A bus
    // that does not offers no bus interface and no bus information.
    virtual bool bandwidth(ULONG *total, ULONG *consumed)
    {
        (void)total;
        (void)consumed;
        return false;
    }
};

class Backend
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void deviceArrived(std::shared_ptr<Device> device) = 0;
        virtual void deviceLeft(Device *device) = 0;
    };
    virtual ~Backend() = default;
    // Reports the devices present, then arrivals and departures as they happen.
    // False with a reason when the back-end cannot run.
    virtual bool start(Listener *listener, std::string *error) = 0;
    virtual void stop() = 0;
    // Whether arrivals and departures after start() are reported.
    virtual bool hotplug() const = 0;
};

// The libusb back-end: devices with the given vendor and product ids
// (0: any), hotplug when the library offers it.
std::unique_ptr<Backend> makeLibusbBackend(USHORT vendorId, USHORT productId);

// The bus: one PDO per device, created and started through Plug and Play with
// the given function driver; departures become surprise removals.
class Bus : public Backend::Listener
{
public:
    explicit Bus(PDRIVER_OBJECT functionDriver);
    ~Bus() override;
    bool start(Backend *backend, std::string *error);
    // Removes every device (surprise removal) and stops the back-end.
    void stop();
    // Waits until every arrival and departure so far has been handled.
    void waitIdle();
    std::vector<PDEVICE_OBJECT> pdos() const;
    // Status of the last Plug and Play start of a device.
    NTSTATUS lastStartStatus() const;

    void deviceArrived(std::shared_ptr<Device> device) override;
    void deviceLeft(Device *device) override;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

// The bus device behind a PDO (null for other devices).
Device *deviceOf(PDEVICE_OBJECT pdo);

} // namespace usb
