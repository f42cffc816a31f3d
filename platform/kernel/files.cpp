// ZwCreateFile and ZwReadFile over POSIX files, confined beneath the folder
// that the host maps to \DosDevices\C:. The driver builds the name from
// registry values, so every step of the path is checked, not trusted.
#include "platform/kernel/system.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Lowercase, because it is compared against the lowercased start of the name, so any case of
// "\DosDevices\C:\" matches.
constexpr char kDrivePrefix[] = "\\dosdevices\\c:\\";

// The handle a caller holds is this pointer, valid only while it is in g_files.
struct FileHandle {
    int fd;
};

std::mutex g_lock;
std::string g_driveC;
std::set<FileHandle *> g_files;

// ASCII letters only; other bytes pass through unchanged.
std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

NTSTATUS fromErrno(int e)
{
    switch (e) {
    case ENOENT:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case ENOTDIR:
        return STATUS_OBJECT_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EXDEV:  // resolution would leave the folder
    case ELOOP:  // a link where none may be
        return STATUS_ACCESS_DENIED;
    case EISDIR:
        return STATUS_FILE_IS_A_DIRECTORY;
    case ENOMEM:
        return STATUS_INSUFFICIENT_RESOURCES;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// Opens relative beneath root: the kernel resolves with RESOLVE_BENEATH where
// it can; elsewhere each step is opened without following links.
int openBeneath(int root, const std::string &relative)
{
    // openat2 with RESOLVE_BENEATH refuses absolute paths, ".." escapes and links leading out of
    // root. On ENOSYS or EPERM the path is walked one step at a time with O_NOFOLLOW, so any link
    // gives ELOOP. For "a/b.txt", "a" is opened as a directory, then "b.txt" inside it.
    open_how how{};
    // Non-blocking, so a FIFO or device cannot hold the open; refused below.
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof(how));
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return int(fd);
    // A duplicate, so closing each step's directory never closes the caller's root.
    int dir = dup(root);
    size_t start = 0;
    while (dir >= 0) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bool last = slash == std::string::npos;
        int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (last ? 0 : O_DIRECTORY);
        int next = openat(dir, part.c_str(), flags);
        // close may change errno, so the failure of openat is kept for the caller.
        int saved = errno;
        close(dir);
        errno = saved;
        if (last)
            return next;
        dir = next;
        start = slash + 1;
    }
    // Reached when dup or an intermediate step fails; errno still holds that failure.
    return -1;
}

} // namespace

namespace kernel {

void mapDriveC(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_driveC = folder;
}

} // namespace kernel

namespace kernel::detail {

// The handle leaves the set under the lock before its descriptor is closed; wasFile tells the
// caller whether the handle belonged here at all.
NTSTATUS closeFile(HANDLE handle, bool *wasFile)
{
    FileHandle *f;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        f = static_cast<FileHandle *>(handle);
        *wasFile = g_files.erase(f) != 0;
    }
    if (!*wasFile)
        return STATUS_INVALID_PARAMETER;
    int r = close(f->fd);
    delete f;
    return r == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

} // namespace kernel::detail

// Opens existing regular files for reading only; a root directory and any disposition other than
// FILE_OPEN are refused.
NTSTATUS ZwCreateFile(PHANDLE file, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, PIO_STATUS_BLOCK status,
                      PLARGE_INTEGER, ULONG, ULONG, ULONG createDisposition, ULONG, PVOID, ULONG)
{
    auto fail = [&](NTSTATUS s) {
        if (status) {
            status->Status = s;
            status->Information = 0;
        }
        return s;
    };
    if (!file || !attributes || !attributes->ObjectName || attributes->RootDirectory)
        return fail(STATUS_INVALID_PARAMETER);
    if (createDisposition != FILE_OPEN)
        return fail(STATUS_ACCESS_DENIED); // nothing here creates files
    std::string name = KeUnicodeToUtf8(attributes->ObjectName);
    std::string root;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        root = g_driveC;
    }
    // "\DosDevices\C:\drv\cfg.bin" leaves the relative path "drv/cfg.bin"; without a mapped folder
    // no name resolves.
    if (root.empty() || lower(name.substr(0, sizeof(kDrivePrefix) - 1)) != kDrivePrefix)
        return fail(STATUS_OBJECT_PATH_NOT_FOUND);
    std::string relative = name.substr(sizeof(kDrivePrefix) - 1);
    for (char &c : relative)
        if (c == '\\')
            c = '/';
    // "..", an absolute part or an empty step never name a file of the folder.
    size_t start = 0;
    // An empty step rejects "a//b", a trailing slash and an empty name alike.
    for (;;) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return fail(STATUS_OBJECT_NAME_INVALID);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return fail(STATUS_OBJECT_PATH_NOT_FOUND);
    int fd = openBeneath(dir, relative);
    int saved = errno;
    close(dir);
    if (fd < 0)
        return fail(fromErrno(saved));
    struct stat st {};
    // Only regular files are returned. If fstat fails, st stays zeroed, so the result is access
    // denied.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(S_ISDIR(st.st_mode) ? STATUS_FILE_IS_A_DIRECTORY : STATUS_ACCESS_DENIED);
    }
    // O_NONBLOCK served only the open; reads then block normally.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto *h = new FileHandle{fd};
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_files.insert(h);
    }
    *file = h;
    if (status) {
        status->Status = STATUS_SUCCESS;
        status->Information = 1; // FILE_OPENED
    }
    return STATUS_SUCCESS;
}

// Reads synchronously and ignores the event and APC arguments. With an offset, pread leaves the
// file position alone; without one, read advances it. A read of zero bytes for a nonzero length
// gives STATUS_END_OF_FILE, while a zero length succeeds with Information 0.
NTSTATUS ZwReadFile(HANDLE file, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK status, PVOID buffer, ULONG length,
                    PLARGE_INTEGER byteOffset, PULONG)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto *h = static_cast<FileHandle *>(file);
        if (g_files.count(h))
            fd = h->fd;
    }
    NTSTATUS s = STATUS_SUCCESS;
    ssize_t n = 0;
    if (fd < 0 || (!buffer && length)) {
        s = STATUS_INVALID_PARAMETER;
    } else {
        do
            n = byteOffset ? pread(fd, buffer, length, byteOffset->QuadPart) : read(fd, buffer, length);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            s = fromErrno(errno);
        else if (n == 0 && length)
            s = STATUS_END_OF_FILE;
    }
    if (status) {
        status->Status = s;
        status->Information = n > 0 ? ULONG_PTR(n) : 0;
    }
    return s;
}
