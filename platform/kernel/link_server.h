#pragma once
// The host side of device links: serves every "\DosDevices\NAME" link of the
// kernel model as the Unix-domain socket NAME in a folder, mode 0660 and owned
// by a group, and carries each connection's requests to the device as an open
// file (see platform/kernel/device_link.h for the wire format).
#include "platform/kernel/host.h"

#include <memory>
#include <string>

namespace kernel {

class LinkServer
{
public:
    // group: the group that may open the devices; empty keeps the process's.
    LinkServer(std::string directory, std::string group);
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
