#pragma once
// The modem firmware download of corvudsl: the two phases sent on interface 2
// to the modem's boot program, each answered by a reply word (4, then 3); the
// images from the driver image or from files of the folder the registry
// names; and the debugging variant that waits for firmware loaded from
// outside. Everything runs in the poll thread at PASSIVE_LEVEL; one 4096-byte
// buffer serves every transfer of a download.
//
// The product carries no images unless the build was given the maker's files:
// without them the embedded path fails at once (STATUS_NOT_FOUND) and says
// that DnLoadFromDisk must be set. Every wait checks the stop event, so a stop
// never waits on a download.
#include "driver/usbcore/tvexusb.h"

constexpr ULONG TVEXUDSL_FW_BLOCK = 4096;
constexpr ULONG TVEXUDSL_FW_CHUNK = 32768;
constexpr ULONG TVEXUDSL_FW_PHASE1_LENGTH = 991;
constexpr ULONG TVEXUDSL_FW_PHASE2_LENGTH = 677641;
constexpr LONGLONG TVEXUDSL_FW_READ_TIMEOUT = 5000000; // 500 ms
// A modem that keeps answering the drain is given up on after this many reads.
constexpr ULONG TVEXUDSL_FW_MAX_DRAIN = 256;

// One phase: a table of chunk pointers (null: not carried), the length and
// the chunk size (a multiple of the block size).
struct TVEXUDSL_FirmwareImage {
    const UCHAR *const *Chunks;
    ULONG Length;
    ULONG ChunkSize;
};
struct TVEXUDSL_FirmwareDescriptor {
    TVEXUDSL_FirmwareImage Phase[2];
};
// The images in the driver image.
extern const TVEXUDSL_FirmwareDescriptor TVEXUDSL_Firmware;

// The two-phase download with the embedded images (or the files).
NTSTATUS TVEXUDSL_DownloadFirmware(PDEVICE_OBJECT fdo, PKEVENT stop);
NTSTATUS TVEXUDSL_DownloadFirmwareWith(PDEVICE_OBJECT fdo, const TVEXUDSL_FirmwareDescriptor *images,
                                       PKEVENT stop);
// The debugging variant: waits, 500 ms read after read, until the firmware
// that a debugger loads answers; ends with STATUS_CANCELLED on stop.
NTSTATUS TVEXUDSL_WaitExternalFirmware(PDEVICE_OBJECT fdo, PKEVENT stop);
// Sends an embedded image in blocks of 4096 bytes through buffer.
NTSTATUS TVEXUDSL_SendImage(PDEVICE_OBJECT fdo, PUCHAR buffer, const TVEXUDSL_FirmwareImage *image,
                            ULONG length, ULONG chunkSize, TVEXUSB_Pipe *out, PKEVENT stop = nullptr);
// Sends "\DosDevices\" + folder + fileName (at most 260 characters).
NTSTATUS TVEXUDSL_SendImageFile(PDEVICE_OBJECT fdo, PUCHAR buffer, PCWSTR folder, PCWSTR fileName,
                                TVEXUSB_Pipe *out, PKEVENT stop = nullptr);
// The firmware interface (2): exactly two bulk endpoints of packet size 8,
// one IN and one OUT.
NTSTATUS TVEXUDSL_FirmwarePipes(PDEVICE_OBJECT fdo, TVEXUSB_Pipe **in, TVEXUSB_Pipe **out);
