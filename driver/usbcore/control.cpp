// The core's generic device-control codes: descriptors, interface tables,
// control and isochronous transfers, pipe operations, instance bitmaps.
// Every code uses buffered transfer: one system buffer of the larger of the
// two lengths; the information is the number of output bytes.
#include "driver/usbcore/tvexusb.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Holds one device-control call. The system buffer serves as both input and output, with in and
// out as its two lengths, and each handler reads and writes through buffer and completes irp
// itself.
struct Request {
    PDEVICE_OBJECT fdo;
    PIRP irp;
    PUCHAR buffer;
    ULONG in;
    ULONG out;
    TVEXUSB_Pipe *pipe; // the file's pipe, if it holds one
};

// Returns the pipe a file was opened on, but only while the generation stamped in FsContext2
// matches the device's current TreeGeneration. A file opened on an older tree, or one holding no
// pipe, gets nullptr.
TVEXUSB_Pipe *pipeOfFile(PDEVICE_OBJECT fdo, PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (!file || !file->FsContext || ULONG_PTR(file->FsContext2) != TVEXUSB_Ext(fdo)->TreeGeneration)
        return nullptr;
    return static_cast<TVEXUSB_Pipe *>(file->FsContext);
}

// Copies what fits of bytes to the output.
NTSTATUS answer(const Request &r, const void *bytes, ULONG length)
{
    // Truncates to the output length and reports that count as the information, so a short output
    // buffer receives only a prefix. For example, a 4-byte answer into a 2-byte buffer returns the
    // first 2 bytes with success.
    ULONG n = std::min(length, r.out);
    if (n)
        std::memcpy(r.buffer, bytes, n);
    return TVEXUSB_CompleteRequest(r.irp, STATUS_SUCCESS, n);
}

// Little-endian readers and writers for fields of the shared buffer and the setup packet. They
// work byte by byte, so they do not depend on alignment.
USHORT word16(const UCHAR *p) { return USHORT(p[0] | p[1] << 8); }
ULONG word32(const UCHAR *p) { return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24; }
void put16(UCHAR *p, USHORT v) { p[0] = UCHAR(v); p[1] = UCHAR(v >> 8); }
void put32(UCHAR *p, ULONG v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = UCHAR(v >> (8 * i));
}

// Maps a setup packet to a request block; false when it is not carried.
bool buildControl(const Request &r, const UCHAR *setup, PVOID data, PURB urb)
{
    // The setup packet is the standard 8-byte USB layout: bmRequestType, bRequest, then
    // little-endian wValue, wIndex and wLength.
    UCHAR type = setup[0];
    UCHAR request = setup[1];
    USHORT value = word16(setup + 2);
    USHORT index = word16(setup + 4);
    USHORT length = word16(setup + 6);
    // Bits 5 and 6 of bmRequestType give the type (0 standard, 1 class, 2 vendor, 3 reserved), and
    // bits 0 to 4 give the recipient (0 device, 1 interface, 2 endpoint, 3 other). Refusing
    // reserved types and higher recipients also keeps recipient a valid index into the four-entry
    // tables below.
    UCHAR kind = (type >> 5) & 3;
    UCHAR recipient = type & 0x1F;
    if (recipient > 3 || kind == 3)
        return false;
    // When the file holds a pipe, the caller's wIndex is replaced for interface and endpoint
    // recipients by the pipe's interface number or endpoint address. The request therefore targets
    // the opened pipe whatever index was sent.
    if (recipient == 1 && r.pipe && r.pipe->Interface)
        index = r.pipe->Interface->Number;
    else if (recipient == 2 && r.pipe)
        index = r.pipe->Descriptor.bEndpointAddress;
    // Device-to-host requests accept short data, while host-to-device requests carry no flags.
    ULONG flags = (type & 0x80) ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    static const USHORT status[] = {URB_FUNCTION_GET_STATUS_FROM_DEVICE, URB_FUNCTION_GET_STATUS_FROM_INTERFACE,
                                    URB_FUNCTION_GET_STATUS_FROM_ENDPOINT, URB_FUNCTION_GET_STATUS_FROM_OTHER};
    static const USHORT clear[] = {URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE, URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE,
                                   URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT, URB_FUNCTION_CLEAR_FEATURE_TO_OTHER};
    static const USHORT set[] = {URB_FUNCTION_SET_FEATURE_TO_DEVICE, URB_FUNCTION_SET_FEATURE_TO_INTERFACE,
                                 URB_FUNCTION_SET_FEATURE_TO_ENDPOINT, URB_FUNCTION_SET_FEATURE_TO_OTHER};
    static const USHORT vendor[] = {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE,
                                    URB_FUNCTION_VENDOR_ENDPOINT, URB_FUNCTION_VENDOR_OTHER};
    static const USHORT klass[] = {URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE,
                                   URB_FUNCTION_CLASS_ENDPOINT, URB_FUNCTION_CLASS_OTHER};
    const USHORT size = sizeof(_URB_CONTROL_REQUEST);
    // The standard requests carried are 0 get status, 1 clear feature, 3 set feature, 6 get
    // descriptor and 7 set descriptor. Any other standard request is refused.
    if (kind == 0) {
        switch (request) {
        case 0:
            // Get status goes through the vendor-request builder with the status function code and
            // zero type, request and value. Only the index, data and length come from the caller.
            UsbBuildVendorRequest(urb, status[recipient], size, flags, 0, 0, 0, index, data, length);
            return true;
        case 1:
            UsbBuildFeatureRequest(urb, clear[recipient], value, index);
            return true;
        case 3:
            UsbBuildFeatureRequest(urb, set[recipient], value, index);
            return true;
        case 6:
        case 7:
            if (recipient != 0)
                return false;
            // wValue splits into descriptor type (high byte) and index (low byte), and wIndex is
            // passed as the language ID. For example, wValue 0x0302 asks for type 0x03, index
            // 0x02. Descriptors are carried only for the device recipient.
            UsbBuildGetDescriptorRequest(urb, size, UCHAR(value >> 8), UCHAR(value), index, data, length);
            // Set descriptor reuses the get-descriptor layout with the function code swapped.
            // TransferFlags is then overwritten with the direction taken from bmRequestType.
            if (request == 7)
                urb->UrbHeader.Function = URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE;
            urb->UrbControl.TransferFlags = flags;
            return true;
        default:
            return false;
        }
    }
    // Class and vendor requests keep all of the caller's fields, and the function code is chosen
    // by type and recipient.
    UsbBuildVendorRequest(urb, (kind == 1 ? klass : vendor)[recipient], size, flags, type, request, value,
                          index, data, length);
    return true;
}

NTSTATUS controlTransfer(const Request &r, bool toHost)
{
    // The first 8 bytes of the buffer are the setup packet, and any data follows at offset 8.
    if (r.out < 8)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_INVALID_PARAMETER);
    const UCHAR *setup = r.buffer;
    USHORT wLength = word16(setup + 6);
    bool in = setup[0] & 0x80;
    // A device-to-host request with wLength 64 needs in equal to out and out of at least 72. A
    // host-to-device request with wLength 16 needs out exactly 24 and in at least 24. The
    // direction bit must agree with the code used.
    bool ok = toHost ? r.in == r.out && wLength <= r.out - 8 && in
                     : r.out == 8u + wLength && r.in >= 8u + wLength && !in;
    if (!ok)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_INVALID_PARAMETER);
    URB urb;
    std::memset(&urb, 0, sizeof(urb));
    if (!buildControl(r, setup, r.buffer + 8, &urb))
        return TVEXUSB_CompleteRequest(r.irp, STATUS_INVALID_PARAMETER);
    NTSTATUS s = TVEXUSB_CallUSBD_UnStall(r.fdo, &urb);
    if (!NT_SUCCESS(s))
        return TVEXUSB_CompleteRequest(r.irp, s);
    if (!toHost)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_SUCCESS);
    // After a read, the setup's wLength field is overwritten with the bytes actually received,
    // capped at the requested wLength. The information still reports the full 8 + wLength, so the
    // caller reads the real count from offset 6.
    put16(r.buffer + 6, USHORT(std::min<ULONG>(urb.UrbControl.TransferBufferLength, wLength)));
    return TVEXUSB_CompleteRequest(r.irp, STATUS_SUCCESS, 8u + wLength);
}

// Builds one record per alternate setting of every interface in the selected configuration. With
// no configuration selected, the answer is empty.
NTSTATUS interfaceTable(const Request &r)
{
    auto *ext = TVEXUSB_Ext(r.fdo);
    std::vector<UCHAR> out;
    TVEXUSB_Configuration *c = ext->Selected;
    for (ULONG i = 0; c && i < c->InterfaceCount; ++i) {
        const TVEXUSB_Interface &iface = c->Interfaces[i];
        for (ULONG a = 0; a < iface.SettingCount; ++a) {
            const TVEXUSB_AltSetting &s = iface.Settings[a];
            size_t at = out.size();
            // Each record is a zero-filled 16-byte header plus 20 bytes per endpoint, so a setting
            // with 2 endpoints adds 56 bytes. Header bytes 0 and 1 hold the record length, 2 the
            // interface number, 3 the alternate setting, 4 to 6 the class, subclass and protocol,
            // and 12 to 15 the endpoint count.
            out.resize(at + 16 + 20 * s.EndpointCount, 0);
            UCHAR *p = out.data() + at;
            put16(p, USHORT(16 + 20 * s.EndpointCount));
            p[2] = s.Descriptor.bInterfaceNumber;
            p[3] = s.Descriptor.bAlternateSetting;
            p[4] = s.Descriptor.bInterfaceClass;
            p[5] = s.Descriptor.bInterfaceSubClass;
            p[6] = s.Descriptor.bInterfaceProtocol;
            put32(p + 12, s.EndpointCount);
            for (ULONG e = 0; e < s.EndpointCount; ++e) {
                UCHAR *q = p + 16 + 20 * e;
                const USB_ENDPOINT_DESCRIPTOR &d = s.Pipes[e].Descriptor;
                if (!d.bLength)
                    continue; // no descriptor: zeros
                // Endpoint entry bytes 0 and 1 hold the maximum packet size, 2 the address, 3 the
                // interval and 4 to 7 the attributes. Bytes 8 to 19 stay zero.
                put16(q, d.wMaxPacketSize);
                q[2] = d.bEndpointAddress;
                q[3] = d.bInterval;
                put32(q + 4, d.bmAttributes);
            }
        }
    }
    return answer(r, out.data(), ULONG(out.size()));
}

// Concatenates the BusInfo block of each interface's current alternate setting, copying each for
// its own Length bytes. Interfaces with no current setting or no block add nothing.
NTSTATUS busInterfaces(const Request &r)
{
    auto *ext = TVEXUSB_Ext(r.fdo);
    std::vector<UCHAR> out;
    TVEXUSB_Configuration *c = ext->Selected;
    for (ULONG i = 0; c && i < c->InterfaceCount; ++i) {
        TVEXUSB_AltSetting *s = c->Interfaces[i].Current;
        if (!s || !s->BusInfo)
            continue;
        const auto *p = reinterpret_cast<const UCHAR *>(s->BusInfo);
        out.insert(out.end(), p, p + s->BusInfo->Length);
    }
    return answer(r, out.data(), ULONG(out.size()));
}

// Makes two passes over the device list. The first finds the highest instance number to size the
// map, and the second sets bit Instance % 8 of byte Instance / 8 for each device whose Removed
// flag matches the one asked for. Instances 0, 3 and 9 give (9 + 8) / 8 = 2 bytes, with instance 9
// in byte 1, bit 1. An empty list still yields one zero byte.
NTSTATUS bitmap(const Request &r, bool removed)
{
    auto *ext = TVEXUSB_Ext(r.fdo);
    ULONG highest = 0;
    LIST_ENTRY *head = &ext->Context->Devices;
    for (LIST_ENTRY *e = head->Flink; e != head; e = e->Flink)
        highest = std::max(highest, CONTAINING_RECORD(e, TVEXUSB_DeviceExtension, Link)->Instance);
    std::vector<UCHAR> map((highest + 8) / 8, 0);
    for (LIST_ENTRY *e = head->Flink; e != head; e = e->Flink) {
        auto *d = CONTAINING_RECORD(e, TVEXUSB_DeviceExtension, Link);
        if (bool(d->Removed) == removed)
            map[d->Instance / 8] |= UCHAR(1u << (d->Instance % 8));
    }
    return answer(r, map.data(), ULONG(map.size()));
}

// The request's header, descriptors and data must all lie in the buffer.
NTSTATUS isoTransfer(const Request &r)
{
    if (!r.pipe)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_INVALID_DEVICE_REQUEST);
    if (TVEXUSB_Ext(r.fdo)->Removed)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_DEVICE_BUSY);
    // Input and output share one buffer, so the checks use the larger length. The first 24 bytes
    // are the fixed header.
    ULONG size = std::max(r.in, r.out);
    if (size < 24)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_INVALID_PARAMETER);
    PUCHAR b = r.buffer;
    // Header layout: bytes 0 to 3 hold the mode (nonzero starts as soon as possible), 4 to 7 the
    // start frame, 8 to 11 the descriptor count, 12 to 15 the error count written back, 16 to 19
    // the data offset and 20 to 23 the data length. 12-byte descriptors holding each packet's
    // offset, length and status follow from byte 24.
    ULONG mode = word32(b), start = word32(b + 4), count = word32(b + 8);
    ULONG offset = word32(b + 16), length = word32(b + 20);
    // The bounds are computed in 64 bits so that a huge descriptor count or offset cannot wrap
    // around past the checks.
    ULONGLONG descriptorsEnd = 24ull + 12ull * count;
    ULONG mps = r.pipe->Info.MaximumPacketSize ? r.pipe->Info.MaximumPacketSize : 1;
    // The data is split into packets of the pipe's maximum size, rounded up. For example, 1000
    // bytes at 256 give 4 packets at offsets 0, 256, 512 and 768.
    ULONG packets = length ? (length + mps - 1) / mps : 0;
    // The request is refused unless the descriptors and data lie within the buffer, the data
    // starts after the descriptors, there are 1 to 1024 packets, and the output reaches past the
    // descriptors so that results can be written back.
    if (descriptorsEnd > size || ULONGLONG(offset) + length > size || (offset < descriptorsEnd && length) ||
        packets == 0 || packets > 1024 || r.out < descriptorsEnd)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_INVALID_PARAMETER);
    // A pipe whose last transfer failed has its halt cleared before a new transfer is sent.
    if (USBD_ERROR(r.pipe->LastStatus))
        TVEXUSB_ClearHalt(r.fdo, r.pipe);
    ULONG urbSize = GET_ISO_URB_SIZE(packets);
    auto *urb = static_cast<PURB>(TVEXUSB_Alloc(urbSize));
    if (!urb)
        return TVEXUSB_CompleteRequest(r.irp, STATUS_INSUFFICIENT_RESOURCES);
    urb->UrbHeader.Length = USHORT(urbSize);
    urb->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
    auto &t = urb->UrbIsochronousTransfer;
    t.PipeHandle = r.pipe->Info.PipeHandle;
    // The transfer direction here is always in; only the start mode varies.
    t.TransferFlags = USBD_TRANSFER_DIRECTION_IN | (mode ? USBD_START_ISO_TRANSFER_ASAP : 0);
    t.StartFrame = start;
    t.TransferBuffer = b + offset;
    t.TransferBufferLength = length;
    t.NumberOfPackets = packets;
    for (ULONG i = 0; i < packets; ++i)
        t.IsoPacket[i].Offset = i * mps;
    NTSTATUS s = TVEXUSB_CallUSBDTimeout(r.fdo, urb, r.pipe->Timeout);
    if (s == STATUS_IO_TIMEOUT)
        return TVEXUSB_CompleteRequest(r.irp, s); // the bus may still hold the block: it stays
    // Results go back into the same buffer: the actual start frame, the error count, and each
    // packet's offset, length and status for the smaller of count and packets.
    r.pipe->LastStatus = urb->UrbHeader.Status;
    put32(b + 4, t.StartFrame);
    put32(b + 12, t.ErrorCount);
    for (ULONG i = 0; i < std::min(count, packets); ++i) {
        put32(b + 24 + 12 * i, t.IsoPacket[i].Offset);
        put32(b + 28 + 12 * i, t.IsoPacket[i].Length);
        put32(b + 32 + 12 * i, ULONG(t.IsoPacket[i].Status));
    }
    TVEXUSB_Free(urb);
    // The information covers the header, all count descriptors and the data, capped by the output
    // length, and is zero on failure. For example, out 2000, length 1000 and count 4 give 1072.
    ULONG info = std::min<ULONG>(r.out, length + 24 + 12 * count);
    return TVEXUSB_CompleteRequest(r.irp, s, NT_SUCCESS(s) ? info : 0);
}

constexpr char kIdentification[] = "Kestrel USB ADSL modem driver";

} // namespace

NTSTATUS TVEXUSB_DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp)
{
    auto *ext = TVEXUSB_Ext(fdo);
    PIO_STACK_LOCATION loc = IoGetCurrentIrpStackLocation(irp);
    Request r{fdo, irp, static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer),
              loc->Parameters.DeviceIoControl.InputBufferLength,
              loc->Parameters.DeviceIoControl.OutputBufferLength, pipeOfFile(fdo, irp)};
    ULONG code = loc->Parameters.DeviceIoControl.IoControlCode;
    // Refuses as invalid any code outside the core's range, any code whose low two bits select a
    // transfer method other than buffered, and the four listed codes.
    bool known = code >= TVEXUSB_IOCTL_FIRST && code <= TVEXUSB_IOCTL_LAST && (code & 3) == 0 &&
                 code != 0x222004 && code != 0x222018 && code != 0x22201C && code != 0x222020;
    if (!known)
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    // Requests are refused with busy until the device is started. A missing system buffer is
    // allowed only when both lengths are zero.
    if (ext->NotStarted)
        return TVEXUSB_CompleteRequest(irp, STATUS_DEVICE_BUSY);
    if (!r.buffer && std::max(r.in, r.out))
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    switch (code) {
    case 0x222000: {
        UCHAR n[4];
        // Answers with the number of devices in the shared context as 4 little-endian bytes.
        put32(n, ULONG(ext->Context->DeviceCount));
        return answer(r, n, 4);
    }
    case 0x222008: {
        // Reads at most the 18-byte device descriptor straight into the output. A zero-length
        // output succeeds without a bus request.
        ULONG asked = std::min<ULONG>(r.out, 18), got = 0;
        NTSTATUS s = asked ? TVEXUSB_GetDescriptor(fdo, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, r.buffer, asked, &got)
                           : STATUS_SUCCESS;
        return TVEXUSB_CompleteRequest(irp, s, NT_SUCCESS(s) ? got : 0);
    }
    case 0x22200C: {
        // Only the 9-byte configuration header is fetched, not the full configuration.
        UCHAR head[9] = {};
        ULONG got = 0;
        NTSTATUS s = TVEXUSB_GetDescriptor(fdo, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, head, 9, &got);
        if (!NT_SUCCESS(s))
            return TVEXUSB_CompleteRequest(irp, s);
        return answer(r, head, std::min<ULONG>(got, 9));
    }
    case 0x222010: {
        // The bus layer speaks USBDI 5.00 for USB 2.0.
        UCHAR v[8];
        put32(v, 0x500);
        put32(v + 4, 0x200);
        return answer(r, v, 8);
    }
    case 0x222014:
        return busInterfaces(r);
    case 0x222024:
        return controlTransfer(r, false);
    case 0x222028:
        return controlTransfer(r, true);
    case 0x22202C: {
        UCHAR rec[16] = {};
        // Answers with a 16-byte record: its own size, then 1 when the device is removed or 0
        // otherwise, then zeros.
        put32(rec, 16);
        put32(rec + 4, ext->Removed ? 1 : 0);
        return answer(r, rec, 16);
    }
    case 0x222030:
        // The identification text is sent without its terminating zero.
        return answer(r, kIdentification, sizeof(kIdentification) - 1);
    case 0x222034:
        return TVEXUSB_CompleteRequest(irp, TVEXUSB_CyclePort(fdo));
    case 0x222038:
        return isoTransfer(r);
    case 0x22203C:
        return interfaceTable(r);
    case 0x222040: {
        if (r.out != 8)
            return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
        // Uses the file's pipe timeout when the file holds a pipe, and the device-wide timeout
        // otherwise. The output must be exactly 8 bytes, and the LONGLONG is copied raw.
        LONGLONG t = r.pipe ? r.pipe->Timeout : ext->Timeout;
        std::memcpy(r.buffer, &t, 8);
        return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS, 8);
    }
    case 0x222044: {
        if (r.in != 8)
            return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
        LONGLONG t;
        std::memcpy(&t, r.buffer, 8);
        (r.pipe ? r.pipe->Timeout : ext->Timeout) = t;
        return TVEXUSB_CompleteRequest(irp, STATUS_SUCCESS);
    }
    case 0x222048:
        // Returns the bitmap of removed instances; the next code returns the instances still
        // present.
        return bitmap(r, true);
    case 0x22204C:
        return bitmap(r, false);
    case 0x222050:
        // The pipe operations take the file's pipe, which is nullptr when the file holds none or
        // its tree is stale.
        return TVEXUSB_CompleteRequest(irp, TVEXUSB_AbortPipe(fdo, r.pipe));
    case 0x222054:
        return TVEXUSB_CompleteRequest(irp, TVEXUSB_ResetPipe(fdo, r.pipe));
    case 0x222058:
        return TVEXUSB_CompleteRequest(irp, TVEXUSB_ClearHalt(fdo, r.pipe));
    default:
        return TVEXUSB_CompleteRequest(irp, STATUS_INVALID_PARAMETER);
    }
}
