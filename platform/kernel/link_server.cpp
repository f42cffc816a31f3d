/*
 * Exposes each symbolic link under the DOS-device prefix whose name splits with no file part as a
 * Unix stream socket in a folder, so local clients can open that device and send it requests.
 * start() launches a loop thread. On each pass the loop resyncs listeners with the current links,
 * then polls them and a wake pipe. It hands every accepted client to its own thread running
 * serve(). The listener map and the connection list are shared under one mutex. stop() wakes and
 * joins the loop, then shuts down and joins every connection before closing the listeners and the
 * pipe.
 */
#include "platform/kernel/link_server.h"
#include "platform/kernel/device_link.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <list>
#include <map>
#include <system_error>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kernel {
namespace {

using devlink::readAll;
using devlink::writeAll;

constexpr char kDosPrefix[] = "\\DosDevices\\";

// Sends a header of two LONGs, status then information, followed by n bytes of data only when n is
// nonzero; returns false if any write fails.
bool reply(int fd, NTSTATUS status, ULONG information, const void *data = nullptr, ULONG n = 0)
{
    LONG header[2] = {status, LONG(information)};
    return writeAll(fd, header, sizeof(header)) && (!n || writeAll(fd, data, n));
}

// One client: opens the device, then carries its requests until it hangs up.
void serve(int fd, std::string link)
{
    // Every header is four ULONGs: operation, code, input length and output length; the open
    // request uses only the operation and the name length, which is capped at 4096.
    ULONG h[4];
    if (!readAll(fd, h, sizeof(h)) || h[0] != devlink::OpOpen || h[2] > 4096)
        return;
    std::string fileName(h[2], '\0');
    if (h[2] && !readAll(fd, fileName.data(), h[2]))
        return;
    // Stays STATUS_OBJECT_NAME_INVALID when the name is refused, so the client still gets a status
    // before the connection drops.
    NTSTATUS status = STATUS_OBJECT_NAME_INVALID;
    std::unique_ptr<File> file;
    // A file name continues the link's own name ("\1\1\2\0"); anything else
    // could name another device through this one's socket.
    if (fileName.empty() || fileName[0] == '\\')
        file = File::open(kDosPrefix + link + fileName, &status);
    // A failed open is reported and then ends the connection; a successful one replies with no
    // payload.
    if (!reply(fd, status, 0) || !file)
        return;
    std::vector<UCHAR> in, out;
    // Requests repeat until a header can no longer be read in full, as when the client hangs up.
    while (readAll(fd, h, sizeof(h))) {
        ULONG op = h[0], code = h[1], inLength = h[2], outLength = h[3];
        // Lengths are checked before any buffer is sized, so one header cannot force a huge
        // allocation; the unread payload leaves the stream out of step, so the connection ends.
        if (inLength > devlink::kMaxTransfer || outLength > devlink::kMaxTransfer) {
            reply(fd, STATUS_INVALID_PARAMETER, 0);
            return;
        }
        // in and out are reused across requests rather than reallocated each time.
        in.resize(inLength);
        if (inLength && !readAll(fd, in.data(), inLength))
            return;
        ULONG information = 0;
        switch (op) {
        case devlink::OpDeviceControl:
            out.assign(outLength, 0);
            status = file->deviceControl(code, in.data(), inLength, out.data(), outLength, &information);
            // Clamping stops a driver's reported count from reading past out; with outLength 16
            // and information 64, 16 bytes are sent and 16 is reported.
            information = std::min(information, outLength);
            if (!reply(fd, status, information, out.data(), information))
                return;
            break;
        case devlink::OpRead:
            out.assign(outLength, 0);
            status = file->read(out.data(), outLength, &information);
            information = std::min(information, outLength);
            if (!reply(fd, status, information, out.data(), information))
                return;
            break;
        case devlink::OpWrite:
            // Writes answer with status and byte count only, with no data.
            status = file->write(in.data(), inLength, &information);
            if (!reply(fd, status, information))
                return;
            break;
        default:
            reply(fd, STATUS_INVALID_PARAMETER, 0);
            return;
        }
    }
}

// fd is closed only by reap. done is set by the serving thread when it finishes, so reap can tell
// which threads will join without blocking.
struct Connection {
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
};

} // namespace

struct LinkServer::Impl {
    std::string dir;
    std::string group;
    LinkLimits limits;
    // Refusals are told at most once per interval, with the count between.
    std::chrono::steady_clock::time_point lastRefusalLog;
    size_t refusalsUntold = 0;
    // gid_t(-1) means no group was configured, and listenOn then skips the chown.
    gid_t gid = gid_t(-1);
    std::mutex lock;
    std::map<std::string, int> listeners; // link name -> listening socket
    std::list<std::unique_ptr<Connection>> connections;
    std::thread thread;
    // Reading end is polled by the loop; a byte written to the other end by stop() wakes it at
    // once.
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    // Lets stop() do nothing on a server that never started or has already stopped.
    bool started = false;

    std::string pathOf(const std::string &link) const { return dir + "/" + link; }

    int listenOn(const std::string &link)
    {
        std::string path = pathOf(link);
        sockaddr_un addr{};
        // The path needs room for its terminating NUL as well, hence >=.
        if (path.size() >= sizeof(addr.sun_path))
            return -1;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        ::unlink(path.c_str());
        // Nobody outside owner and group may connect, not even for a moment.
        mode_t old = ::umask(0117);
        // With umask 0117, the socket file is created with no access for others.
        int b = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        ::umask(old);
        // Any failure removes both the socket and its file, so no half-made link is left behind.
        if (b != 0 || ::chmod(path.c_str(), 0660) != 0 ||
            (gid != gid_t(-1) && ::chown(path.c_str(), uid_t(-1), gid) != 0) || ::listen(fd, 8) != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return -1;
        }
        return fd;
    }

    // Builds the wanted set from the symbolic links without the lock, then drops listeners no
    // longer wanted and opens new ones; a link whose listenOn failed stays out of listeners and is
    // retried on the next sync.
    void sync()
    {
        std::map<std::string, bool> wanted;
        for (const std::string &l : symbolicLinks()) {
            if (l.rfind(kDosPrefix, 0) != 0)
                continue;
            // sizeof(kDosPrefix) - 1 is the prefix length without its NUL.
            std::string name = l.substr(sizeof(kDosPrefix) - 1), link, file;
            if (devlink::splitName(name, &link, &file) && file.empty())
                wanted[link] = true;
        }
        std::lock_guard<std::mutex> g(lock);
        for (auto it = listeners.begin(); it != listeners.end();) {
            if (!wanted.count(it->first)) {
                ::close(it->second);
                ::unlink(pathOf(it->first).c_str());
                it = listeners.erase(it);
            } else {
                ++it;
            }
        }
        for (auto &[link, yes] : wanted) {
            if (listeners.count(link))
                continue;
            int fd = listenOn(link);
            if (fd >= 0)
                listeners[link] = fd;
        }
    }

    // With all false, only finished connections are joined and closed. With all true, every socket
    // is shut down first, so a thread blocked in serve's reads fails out and the join can return.
    void reap(bool all)
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto it = connections.begin(); it != connections.end();) {
            if (all)
                ::shutdown((*it)->fd, SHUT_RDWR);
            if (all || (*it)->done) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    size_t liveConnections()
    {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (auto &c : connections)
            n += c->done ? 0 : 1;
        return n;
    }

    // Closes the client and reports why, through limits.log when it is set, otherwise to stderr.
    void refuse(int client, const std::string &link, const std::string &why)
    {
        ::close(client);
        ++refusalsUntold;
        auto now = std::chrono::steady_clock::now();
        if (refusalsUntold > 1 && now - lastRefusalLog < std::chrono::seconds(10))
            return;
        std::string text = "refused a connection to " + link + ": " + why;
        if (refusalsUntold > 1)
            text += " (" + std::to_string(refusalsUntold - 1) + " more refused before)";
        refusalsUntold = 0;
        lastRefusalLog = now;
        if (limits.log)
            limits.log(text);
        else
            std::fprintf(stderr, "%s\n", text.c_str());
    }

    // One thread per connection, within the cap; a client that cannot be
    // served is refused alone and the host goes on.
    void admit(int client, const std::string &link)
    {
        // Reaping first keeps finished connections from counting against the cap.
        reap(false);
        if (liveConnections() >= limits.maxConnections) {
            refuse(client, link, std::to_string(limits.maxConnections) + " connections already open");
            return;
        }
        if (limits.idleTimeoutSeconds > 0) {
            // Once set, a client idle longer than this makes a blocked read or write fail, which
            // ends its serve loop.
            timeval idle{limits.idleTimeoutSeconds, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof(idle));
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof(idle));
        }
        auto c = std::make_unique<Connection>();
        c->fd = client;
        // The raw pointer stays valid for the thread's lifetime, because reap joins a thread
        // before erasing its Connection.
        Connection *raw = c.get();
        try {
            c->thread = std::thread([raw, link] {
                serve(raw->fd, link);
                ::shutdown(raw->fd, SHUT_RDWR);
                raw->done = true;
            });
        } catch (const std::system_error &e) {
            // If no thread can be made, c is destroyed unjoined and refuse closes the client.
            refuse(client, link, std::string("no thread to serve it (") + e.what() + ")");
            return;
        }
        std::lock_guard<std::mutex> g(lock);
        connections.push_back(std::move(c));
    }

    void run()
    {
        while (!stopping) {
            sync();
            // names[0] is a placeholder for the wake pipe, so names[i] matches fds[i].
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
            std::vector<std::string> names{""};
            {
                std::lock_guard<std::mutex> g(lock);
                for (auto &[link, fd] : listeners) {
                    fds.push_back({fd, POLLIN, 0});
                    names.push_back(link);
                }
            }
            // The 200 ms timeout makes the loop pick up new links even without a wake; any poll
            // error except EINTR ends the loop.
            if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
                break;
            if (fds[0].revents) {
                char c[16];
                // The pipe is non-blocking, so the drain stops once it is empty instead of
                // hanging.
                while (::read(wake[0], c, sizeof(c)) > 0) {
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                // A failed accept is skipped, and the listener is polled again next pass.
                int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    admit(client, names[i]);
            }
            reap(false);
        }
    }
};

// Only stores the settings; nothing is opened until start().
LinkServer::LinkServer(std::string directory, std::string group, LinkLimits limits) : m(std::make_unique<Impl>())
{
    m->dir = std::move(directory);
    m->group = std::move(group);
    m->limits = std::move(limits);
}

LinkServer::~LinkServer() { stop(); }

std::string LinkServer::directory() const { return m->dir; }

bool LinkServer::start(std::string *error)
{
    if (!m->group.empty()) {
        group gr, *found = nullptr;
        std::vector<char> buf(16384);
        // A failed lookup and a missing group are both reported as no group of that name.
        if (::getgrnam_r(m->group.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found) {
            if (error)
                *error = "no group named " + m->group;
            return false;
        }
        m->gid = found->gr_gid;
    }
    ::mkdir(m->dir.c_str(), 0755);
    struct stat st;
    if (::stat(m->dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = "cannot make the device folder " + m->dir;
        return false;
    }
    if (::pipe2(m->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    m->stopping = false;
    m->started = true;
    // The thread captures this, so stop() must join it before destruction; the destructor does so.
    m->thread = std::thread([this] { m->run(); });
    return true;
}

void LinkServer::sync()
{
    // May run on another thread alongside the loop's own sync; listener changes happen under the
    // lock.
    m->sync();
}

void LinkServer::stop()
{
    if (!m->started)
        return;
    // Order matters: the loop is stopped first, so no new connection is admitted while existing
    // ones are reaped.
    m->stopping = true;
    char c = 1;
    if (::write(m->wake[1], &c, 1) < 0) {
        // The poll's own time-out ends the loop as well.
    }
    m->thread.join();
    m->reap(true);
    {
        std::lock_guard<std::mutex> g(m->lock);
        for (auto &[link, fd] : m->listeners) {
            ::close(fd);
            ::unlink(m->pathOf(link).c_str());
        }
        m->listeners.clear();
    }
    ::close(m->wake[0]);
    ::close(m->wake[1]);
    m->started = false;
}

} // namespace kernel
