/*
 * Reaches a device through a Unix stream socket named after it in a directory taken from
 * KESTREL_DEVICE_DIR, or /run/kestrel when that is unset or empty. open turns a name such as
 * \\.\link\file into the socket name and a file name, connects, and sends an OpOpen request
 * carrying the file name. Every later request goes through call: a header of four ULONGs (op,
 * code, input length, output length) and the input bytes are sent, then two LONGs (status,
 * information) are read back, followed by output bytes for device-control and read only. The
 * DeviceLink owns the socket and closes it when destroyed. call does no locking of its own around
 * its send and receive on the socket.
 */
#include "platform/kernel/device_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace devlink {

namespace {

// Only these characters are allowed in a link name, so '/' can never appear in it and the socket
// path stays inside the directory.
bool linkChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '#';
}

} // namespace

bool writeAll(int fd, const void *data, size_t n)
{
    const auto *p = static_cast<const char *>(data);
    while (n) {
        // MSG_NOSIGNAL makes a closed peer show up as a failed send rather than a SIGPIPE. A
        // return of 0 is treated as failure so the loop cannot spin forever.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool readAll(int fd, void *data, size_t n)
{
    auto *p = static_cast<char *>(data);
    while (n) {
        // A return of 0 means the peer closed the socket before n bytes arrived, which counts as
        // failure.
        ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

std::string directory()
{
    const char *d = std::getenv("KESTREL_DEVICE_DIR");
    return d && *d ? d : "/run/kestrel";
}

bool splitName(const std::string &name, std::string *link, std::string *fileName)
{
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0)
        rest = rest.substr(4);
    size_t cut = rest.find('\\');
    *link = rest.substr(0, cut);
    *fileName = cut == std::string::npos ? std::string() : rest.substr(cut);
    if (link->empty() || *link == "." || *link == "..")
        return false;
    for (char c : *link)
        if (!linkChar(c))
            return false;
    return true;
}

DeviceLink::~DeviceLink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<DeviceLink> DeviceLink::open(const std::string &name, NTSTATUS *status)
{
    std::string link, fileName;
    if (!splitName(name, &link, &fileName) || fileName.size() > 4096) {
        *status = STATUS_OBJECT_NAME_INVALID;
        return nullptr;
    }
    std::string path = directory() + "/" + link;
    sockaddr_un addr{};
    // The path needs room for its terminating zero, which the zero-initialised addr already
    // provides.
    if (path.size() >= sizeof(addr.sun_path)) {
        *status = STATUS_OBJECT_NAME_INVALID;
        return nullptr;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    std::unique_ptr<DeviceLink> d(new DeviceLink);
    d->m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // errno comes from whichever of socket or connect failed. EACCES maps to access denied and
    // every other error to not found, and returning drops d, whose destructor closes the socket.
    if (d->m_fd < 0 || ::connect(d->m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        *status = errno == EACCES ? STATUS_ACCESS_DENIED : STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    *status = d->call(OpOpen, 0, fileName.data(), ULONG(fileName.size()), nullptr, 0, nullptr);
    if (!NT_SUCCESS(*status))
        return nullptr;
    return d;
}

NTSTATUS DeviceLink::call(ULONG op, ULONG code, const void *in, ULONG inLength, void *out,
                          ULONG outLength, ULONG *returned)
{
    // returned is cleared first so that every early return reports 0 bytes.
    if (returned)
        *returned = 0;
    if (inLength > kMaxTransfer || outLength > kMaxTransfer)
        return STATUS_INVALID_PARAMETER;
    ULONG header[4] = {op, code, inLength, outLength};
    if (!writeAll(m_fd, header, sizeof(header)) || (inLength && !writeAll(m_fd, in, inLength)))
        return STATUS_DEVICE_NOT_CONNECTED;
    LONG reply[2];
    if (!readAll(m_fd, reply, sizeof(reply)))
        return STATUS_DEVICE_NOT_CONNECTED;
    ULONG information = ULONG(reply[1]);
    bool carriesData = op == OpDeviceControl || op == OpRead;
    // For data-carrying ops, information counts reply bytes, and at most outLength of them are
    // read. For example, a read with outLength 100 and information 40 reads 40 bytes and reports
    // 40. For other ops, information is passed through to returned as it is.
    ULONG n = carriesData ? std::min(information, outLength) : 0;
    if (n && !readAll(m_fd, out, n))
        return STATUS_DEVICE_NOT_CONNECTED;
    if (returned)
        *returned = carriesData ? n : information;
    // The device's own status is returned even when data was transferred with it.
    return reply[0];
}

NTSTATUS DeviceLink::deviceIoControl(ULONG code, const void *in, ULONG inLength, void *out,
                                     ULONG outLength, ULONG *returned)
{
    return call(OpDeviceControl, code, in, inLength, out, outLength, returned);
}

NTSTATUS DeviceLink::read(void *buffer, ULONG length, ULONG *returned)
{
    return call(OpRead, 0, nullptr, 0, buffer, length, returned);
}

NTSTATUS DeviceLink::write(const void *buffer, ULONG length, ULONG *returned)
{
    return call(OpWrite, 0, buffer, length, nullptr, 0, returned);
}

} // namespace devlink
