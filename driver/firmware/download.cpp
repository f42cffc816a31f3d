// The two-phase firmware download, the sending of images from the driver
// image or from files, and the wait for firmware loaded from outside.
#include "driver/firmware/firmware.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A null stop event means the caller gave no way to stop, so the operation is never reported as
// stopped.
bool stopped(PKEVENT stop) { return stop && KeReadStateEvent(stop); }

// A negative interval is relative, in 100 ns units: 50 ms becomes -500000.
void waitMs(LONGLONG ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    KeDelayExecutionThread(KernelMode, FALSE, &t);
}

// Sends one bulk URB synchronously. transferred receives the length the bus actually moved on
// success, and 0 on failure.
NTSTATUS bulk(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *pipe, PUCHAR buffer, ULONG length, ULONG flags,
              ULONG *transferred)
{
    URB urb;
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe->Info.PipeHandle,
                                           buffer, length, flags);
    NTSTATUS s = TVEXUSB_CallUSBD(fdo, &urb);
    if (transferred)
        *transferred = NT_SUCCESS(s) ? urb.UrbBulkOrInterruptTransfer.TransferBufferLength : 0;
    return s;
}

// A read of the IN pipe under the 500 ms bound; the device's own bound comes back after.
NTSTATUS boundedRead(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *in, PUCHAR buffer, ULONG length, ULONG *got)
{
    // The extension's Timeout is swapped for the duration of one read and then restored.
    // TVEXUDSL_FW_READ_TIMEOUT is 5000000 units of 100 ns, which is 500 ms.
    auto *ext = TVEXUSB_Ext(fdo);
    LONGLONG kept = ext->Timeout;
    ext->Timeout = TVEXUDSL_FW_READ_TIMEOUT;
    NTSTATUS s = bulk(fdo, in, buffer, length, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, got);
    ext->Timeout = kept;
    return s;
}

// Reads what the boot program has queued until a read times out; bounded,
// and ended by a stop.
NTSTATUS drain(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *in, PUCHAR buffer, PKEVENT stop)
{
    // At most TVEXUDSL_FW_MAX_DRAIN (256) reads of up to 512 bytes each. The first read that times
    // out means the queue is empty, and only that counts as success.
    for (ULONG reads = 0; reads < TVEXUDSL_FW_MAX_DRAIN; ++reads) {
        if (stopped(stop))
            return STATUS_CANCELLED;
        ULONG got = 0;
        NTSTATUS s = boundedRead(fdo, in, buffer, 512, &got);
        if (s == STATUS_IO_TIMEOUT)
            return STATUS_SUCCESS;
        if (!NT_SUCCESS(s))
            return s;
    }
    std::fprintf(stderr, "corvudsl: the modem kept answering the drain; download given up\n");
    return STATUS_UNSUCCESSFUL;
}

// The reply after a phase: its second 32-bit little-endian word.
NTSTATUS readReply(PDEVICE_OBJECT fdo, TVEXUSB_Pipe *in, PUCHAR buffer, ULONG *word)
{
    // Waits 50 ms and clears a halt on the IN pipe before reading. The buffer is zeroed so that
    // stale bytes from the image cannot be read as the reply.
    waitMs(50);
    TVEXUSB_ClearHalt(fdo, in);
    std::memset(buffer, 0, TVEXUDSL_FW_BLOCK);
    ULONG got = 0;
    NTSTATUS s = boundedRead(fdo, in, buffer, TVEXUDSL_FW_BLOCK, &got);
    // Bytes 4 to 7 form the word, little-endian: 04 00 00 00 there gives 4. A reply shorter than 8
    // bytes gives 0, which matches neither wanted word.
    if (!NT_SUCCESS(s))
        return s;
    *word = got >= 8 ? ULONG(buffer[4]) | ULONG(buffer[5]) << 8 | ULONG(buffer[6]) << 16 | ULONG(buffer[7]) << 24
                     : 0;
    return STATUS_SUCCESS;
}

// A null registry string becomes an empty part of the path.
std::u16string toWide(PCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Frees the registry string on every return of DownloadFirmwareWith, including the early ones.
struct RegistryString {
    PWSTR text = nullptr;
    ~RegistryString() { TVEXUSB_Free(text); }
};

} // namespace

// Uses the current alternate setting of interface 2. Both of its endpoints must be bulk with a
// packet size of 8; the direction bit of each address decides IN or OUT. Two endpoints of the same
// direction leave one pointer null, which is a configuration error.
NTSTATUS TVEXUDSL_FirmwarePipes(PDEVICE_OBJECT fdo, TVEXUSB_Pipe **in, TVEXUSB_Pipe **out)
{
    TVEXUSB_Interface *iface = TVEXUSB_FindInterface(fdo, 2);
    TVEXUSB_AltSetting *s = iface ? iface->Current : nullptr;
    if (!s || s->EndpointCount != 2)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    *in = *out = nullptr;
    for (ULONG p = 0; p < 2; ++p) {
        TVEXUSB_Pipe *pipe = &s->Pipes[p];
        if ((pipe->Descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_BULK ||
            pipe->Descriptor.wMaxPacketSize != 8)
            return STATUS_DEVICE_CONFIGURATION_ERROR;
        if (pipe->Descriptor.bEndpointAddress & USB_ENDPOINT_DIRECTION_MASK)
            *in = pipe;
        else
            *out = pipe;
    }
    return *in && *out ? STATUS_SUCCESS : STATUS_DEVICE_CONFIGURATION_ERROR;
}

NTSTATUS TVEXUDSL_SendImage(PDEVICE_OBJECT fdo, PUCHAR buffer, const TVEXUDSL_FirmwareImage *image,
                            ULONG length, ULONG chunkSize, TVEXUSB_Pipe *out, PKEVENT stop)
{
    // chunkSize must be a nonzero multiple of the block size, so that a block never straddles two
    // chunks. With chunks of 32768, offset 36864 reads chunk 1 at offset 4096.
    if (!image || !image->Chunks || !chunkSize || chunkSize % TVEXUDSL_FW_BLOCK)
        return STATUS_NOT_FOUND;
    for (ULONG offset = 0; offset < length; offset += TVEXUDSL_FW_BLOCK) {
        if (stopped(stop))
            return STATUS_CANCELLED;
        // The last block may be short: phase 1's 991 bytes go out as a single 991-byte transfer.
        ULONG n = length - offset < TVEXUDSL_FW_BLOCK ? length - offset : TVEXUDSL_FW_BLOCK;
        std::memcpy(buffer, image->Chunks[offset / chunkSize] + offset % chunkSize, n);
        NTSTATUS s = bulk(fdo, out, buffer, n, 0, nullptr);
        if (!NT_SUCCESS(s))
            return s;
    }
    return STATUS_SUCCESS;
}

NTSTATUS TVEXUDSL_SendImageFile(PDEVICE_OBJECT fdo, PUCHAR buffer, PCWSTR folder, PCWSTR fileName,
                                TVEXUSB_Pipe *out, PKEVENT stop)
{
    // The path is plain concatenation; a name longer than 260 characters is refused before any
    // open.
    std::u16string name = u"\\DosDevices\\" + toWide(folder) + toWide(fileName);
    if (name.size() > 260)
        return STATUS_NAME_TOO_LONG;
    UNICODE_STRING u;
    RtlInitUnicodeString(&u, name.c_str());
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK iosb;
    HANDLE file = nullptr;
    // A synchronous, read-only open. ZwReadFile with no offset therefore reads on from the current
    // position, block after block.
    NTSTATUS s = ZwCreateFile(&file, GENERIC_READ_NT | SYNCHRONIZE_NT, &oa, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL,
                              FILE_SHARE_READ, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE,
                              nullptr, 0);
    if (!NT_SUCCESS(s))
        return s;
    for (;;) {
        if (stopped(stop)) {
            s = STATUS_CANCELLED;
            break;
        }
        s = ZwReadFile(file, nullptr, nullptr, nullptr, &iosb, buffer, TVEXUDSL_FW_BLOCK, nullptr, nullptr);
        // End of file ends the send with success. This is how a file whose size is a multiple of
        // 4096 finishes, since its last block is not short.
        if (s == STATUS_END_OF_FILE) {
            s = STATUS_SUCCESS;
            break;
        }
        if (!NT_SUCCESS(s))
            break;
        ULONG n = ULONG(iosb.Information);
        if (n)
            s = bulk(fdo, out, buffer, n, 0, nullptr);
        // A block shorter than 4096 bytes is taken as the last one.
        if (!NT_SUCCESS(s) || n < TVEXUDSL_FW_BLOCK)
            break;
    }
    // The file is always closed. The close status is returned only when the send itself succeeded.
    NTSTATUS c = ZwClose(file);
    return NT_SUCCESS(s) ? c : s;
}

NTSTATUS TVEXUDSL_DownloadFirmware(PDEVICE_OBJECT fdo, PKEVENT stop)
{
    return TVEXUDSL_DownloadFirmwareWith(fdo, &TVEXUDSL_Firmware, stop);
}

// Finds the pipes and chooses between files and embedded images before touching the bus. It then
// drains, and sends each phase followed by its reply check. Any failure other than a stop cycles
// the port.
NTSTATUS TVEXUDSL_DownloadFirmwareWith(PDEVICE_OBJECT fdo, const TVEXUDSL_FirmwareDescriptor *images,
                                       PKEVENT stop)
{
    TVEXUSB_Pipe *in = nullptr, *out = nullptr;
    NTSTATUS s = TVEXUDSL_FirmwarePipes(fdo, &in, &out);
    if (!NT_SUCCESS(s))
        return s;
    ULONG fromDisk = 0;
    // Any nonzero DnLoadFromDisk selects the files; the folder and both phase names must then all
    // be read.
    TVEXUSB_ReadRegistryDword(fdo, "DnLoadFromDisk", &fromDisk);
    RegistryString folder, names[2];
    if (fromDisk) {
        // s keeps the status of whichever registry read failed first, and that status is returned.
        if (!NT_SUCCESS(s = TVEXUSB_ReadRegistryString(fdo, "DnLoadDosPath", &folder.text)) ||
            !NT_SUCCESS(s = TVEXUSB_ReadRegistryString(fdo, "DnLoadFileNamePhase1", &names[0].text)) ||
            !NT_SUCCESS(s = TVEXUSB_ReadRegistryString(fdo, "DnLoadFileNamePhase2", &names[1].text))) {
            std::fprintf(stderr, "corvudsl: DnLoadFromDisk is set but DnLoadDosPath or a phase file name is missing\n");
            return s;
        }
    } else if (!images->Phase[0].Chunks || !images->Phase[1].Chunks) {
        // Checked before the bus sees anything: nothing to cycle the port for.
        std::fprintf(stderr, "corvudsl: this driver carries no firmware images; set DnLoadFromDisk, "
                             "DnLoadDosPath and the phase file names\n");
        return STATUS_NOT_FOUND;
    }
    // One 4096-byte buffer serves the drain, every block and both replies.
    auto *buffer = static_cast<PUCHAR>(TVEXUSB_Alloc(TVEXUDSL_FW_BLOCK, TVEXUSB_TAG_STREAM));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    bool cycle = true;
    // Whatever the boot program had queued is read and discarded first, so it cannot be taken as
    // phase 1's reply.
    s = drain(fdo, in, buffer, stop);
    static const ULONG wanted[2] = {4, 3};
    // Phase 2 is sent only after phase 1 answered with 4. The loop ends at the first failure, and
    // a wrong word becomes STATUS_DATA_ERROR.
    for (int phase = 0; phase < 2 && NT_SUCCESS(s); ++phase) {
        if (fromDisk)
            s = TVEXUDSL_SendImageFile(fdo, buffer, folder.text, names[phase].text, out, stop);
        else
            s = TVEXUDSL_SendImage(fdo, buffer, &images->Phase[phase], images->Phase[phase].Length,
                                   images->Phase[phase].ChunkSize, out, stop);
        ULONG word = 0;
        if (NT_SUCCESS(s))
            s = readReply(fdo, in, buffer, &word);
        if (NT_SUCCESS(s) && word != wanted[phase])
            s = STATUS_DATA_ERROR;
    }
    if (s == STATUS_CANCELLED)
        cycle = false; // a stop, not a fault of the modem
    if (!NT_SUCCESS(s) && cycle)
        TVEXUSB_CyclePort(fdo);
    TVEXUSB_Free(buffer, TVEXUSB_TAG_STREAM);
    return s;
}

// Drains and clears a halt on the IN pipe, then reads with the 500 ms bound until a read ends in
// anything other than a timeout. Data ends the wait with success, an error cycles the port, and a
// stop returns STATUS_CANCELLED without a cycle.
NTSTATUS TVEXUDSL_WaitExternalFirmware(PDEVICE_OBJECT fdo, PKEVENT stop)
{
    TVEXUSB_Pipe *in = nullptr, *out = nullptr;
    NTSTATUS s = TVEXUDSL_FirmwarePipes(fdo, &in, &out);
    if (!NT_SUCCESS(s))
        return s;
    auto *buffer = static_cast<PUCHAR>(TVEXUSB_Alloc(TVEXUDSL_FW_BLOCK, TVEXUSB_TAG_STREAM));
    if (!buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    s = drain(fdo, in, buffer, stop);
    if (NT_SUCCESS(s)) {
        waitMs(50);
        TVEXUSB_ClearHalt(fdo, in);
        for (;;) {
            if (stopped(stop)) {
                s = STATUS_CANCELLED;
                break;
            }
            ULONG got = 0;
            s = boundedRead(fdo, in, buffer, TVEXUDSL_FW_BLOCK, &got);
            if (s != STATUS_IO_TIMEOUT)
                break;
        }
    }
    if (!NT_SUCCESS(s) && s != STATUS_CANCELLED)
        TVEXUSB_CyclePort(fdo);
    TVEXUSB_Free(buffer, TVEXUSB_TAG_STREAM);
    return s;
}
