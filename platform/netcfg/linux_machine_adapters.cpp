// Network adapters from the kernel's list of network devices.
#include "platform/netcfg/machine_adapters.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>

std::vector<MachineAdapter> listMachineAdapters(const std::string &sysClassNet)
{
    std::vector<MachineAdapter> adapters;
    // A missing or unreadable folder yields an empty list, not an error.
    DIR *dir = ::opendir(sysClassNet.c_str());
    if (!dir)
        return adapters;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Skips ".", "..", any hidden entry and the loopback "lo".
        if (name.empty() || name[0] == '.' || name == "lo")
            continue;
        MachineAdapter adapter;
        adapter.name = name;
        // When address can't be read, hardwareAddress stays empty.
        std::ifstream address(sysClassNet + "/" + name + "/address");
        std::getline(address, adapter.hardwareAddress);
        adapters.push_back(adapter);
    }
    ::closedir(dir);
    // Sorted because readdir returns entries in no set order; for example, eth1, eth0 become eth0,
    // eth1.
    std::sort(adapters.begin(), adapters.end(),
              [](const MachineAdapter &a, const MachineAdapter &b) { return a.name < b.name; });
    return adapters;
}
