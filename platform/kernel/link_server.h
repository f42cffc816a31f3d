#pragma once
// The host side of device links: serves every "\DosDevices\NAME" link of the
// kernel model as the Unix-domain socket NAME in a folder, mode 0660 and owned
// by a group, and carries each connection's requests to the device as an open
// file (see platform/kernel/device_link.h for the wire format).
#include "platform/kernel/host.h"

#include <functional>
#include <memory>
#include <string>

namespace kernel {

// Any member of the group can connect, so no client may take the host down:
// connections beyond the cap, and those no thread can be started for, are
// refused (and logged); a connection that sends nothing for the idle time is
// closed.
struct LinkLimits {
    size_t maxConnections = 64;
    int idleTimeoutSeconds = 300;
    // Where refusals are told; stderr when empty.
    std::function<void(const std::string &)> log;
};

class LinkServer
{
public:
    // group: the group that may open the devices; empty keeps the process's.
    LinkServer(std::string directory, std::string group, LinkLimits limits = LinkLimits());
    ~LinkServer();
    // Creates the folder and starts following the links. False with a reason
    // when the folder cannot be made or the group does not exist.
    bool start(std::string *error);
    void stop();
    // Makes the sockets match the links now (also done every 200 ms).
    void sync();
    std::string directory() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace kernel
