#pragma once
// User-mode access to a driver's device by its DOS name, as a program opens
// "\\.\CORVUDSL1" and sends it device-control requests. The driver host
// serves each "\DosDevices\NAME" link as the Unix-domain socket NAME in the
// device folder (mode 0660, owned by the group the README names).
//
// Wire format, little-endian 32-bit words. A request: op, code, input length,
// output length, then the input bytes. A reply: NTSTATUS, information, then
// min(information, output length) bytes for a device control or a read.
// The first request of a connection opens the device (op 1, input: the file
// name after the link, e.g. "\1\1\2\0", or nothing).
#include "platform/kernel/kernel.h"

#include <memory>
#include <string>

namespace devlink {

enum Op : ULONG { OpOpen = 1, OpDeviceControl = 2, OpRead = 3, OpWrite = 4 };
constexpr ULONG kMaxTransfer = 1u << 20; // bytes of input or output per request

// $KESTREL_DEVICE_DIR, else /run/kestrel.
std::string directory();
// "\\.\CORVUDSL1\1\1\2\0" -> link "CORVUDSL1", file name "\1\1\2\0". False for
// a name whose link part is empty or holds anything but letters, digits, '_',
// '-', '.' and '#'.
bool splitName(const std::string &name, std::string *link, std::string *fileName);

// Send or receive exactly n bytes on a connected socket, through interruptions;
// false once the peer is gone or the socket fails.
bool writeAll(int fd, const void *data, size_t n);
bool readAll(int fd, void *data, size_t n);

class DeviceLink
{
public:
    ~DeviceLink();
    // status: the driver's answer to the open, or STATUS_OBJECT_NAME_NOT_FOUND
    // when no such device is served.
    static std::unique_ptr<DeviceLink> open(const std::string &name, NTSTATUS *status);
    NTSTATUS deviceIoControl(ULONG code, const void *in, ULONG inLength, void *out, ULONG outLength,
                             ULONG *returned);
    NTSTATUS read(void *buffer, ULONG length, ULONG *returned);
    NTSTATUS write(const void *buffer, ULONG length, ULONG *returned);

private:
    DeviceLink() = default;
    NTSTATUS call(ULONG op, ULONG code, const void *in, ULONG inLength, void *out, ULONG outLength,
                  ULONG *returned);
    int m_fd = -1;
};

} // namespace devlink
