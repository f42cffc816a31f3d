#pragma once
// Records what an IP monitor reports, for the monitor's tests.
#include "lib/netcfg/ipmonitor.h"

#include <utility>
#include <vector>

struct Recorder {
    explicit Recorder(CIpMonitor &m)
    {
        QObject::connect(&m, &CIpMonitor::interfaceAdded, [this](const CIpInterface &i) { added.push_back(i); });
        QObject::connect(&m, &CIpMonitor::interfaceRemoved, [this](const CIpInterface &i) { removed.push_back(i); });
        QObject::connect(&m, &CIpMonitor::interfaceChanged,
                         [this](const CIpInterface &o, const CIpInterface &n) { changed.push_back({o, n}); });
    }
    std::vector<CIpInterface> added, removed;
    std::vector<std::pair<CIpInterface, CIpInterface>> changed;
};
