#pragma once
// The machine's own network adapters, read-only.
#include <string>
#include <vector>

struct MachineAdapter
{
    std::string name;            // interface name, such as "eth0"
    std::string hardwareAddress; // "00:11:22:33:44:55", empty when it has none
};

// Every adapter but the loopback, sorted by name. sysClassNet is where the
// kernel lists them; tests give a folder of their own.
std::vector<MachineAdapter> listMachineAdapters(const std::string &sysClassNet = "/sys/class/net");
