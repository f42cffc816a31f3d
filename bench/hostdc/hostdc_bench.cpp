// Host collector: GetDataElement "HostDevice" ALL_LEVELS on a PC with four
// network interfaces and forty USB devices behind one controller (a sysfs
// folder of hubs and devices), answered through the core's request handler.
// The router finder sends on the network, so the program re-runs itself in a
// network namespace of its own.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <vector>

#include "TuvoDc/TuvoDcFramework/tuvodcxmlinterface.h"
#include "TuvoDc/TuvoDcMain/tuvodcxmlrequesthandler.h"
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostdeviceplug.h"
#include "bench/support/bench_main.h"
#include "bench/support/dc_bench.h"
#include "platform/ip/fake_ip.h"
#include "platform/wmi/tests/usb_fixture.h"
#include "platform/wmi/wmi.h"

namespace {

using dc_bench::CountingClient;
using dc_bench::SilentSink;

std::shared_ptr<FakeIpBackend> FourAdapters()
{
    auto fake = std::make_shared<FakeIpBackend>();
    for (DWORD i = 0; i < 4; ++i) {
        const MIB_IFROW row = FakeIfRow(i + 2, MIB_IF_TYPE_ETHERNET, "Ethernet " + std::to_string(i), BYTE(0x10 + i));
        fake->ifTable.push_back(row);
        IP_ADAPTER_INFO info;
        info.AdapterName = "eth" + std::to_string(i);
        // The adapter info and the per-adapter map are keyed by the row's dwIndex, so the
        // interface table, the adapter list and the DNS data describe the same interface.
        info.Description = row.bDescr;
        info.Index = row.dwIndex;
        info.Type = MIB_IF_TYPE_ETHERNET;
        info.AddressLength = 6;
        // Copies the row's six-byte physical address, so both tables report the same address.
        std::memcpy(info.Address, row.bPhysAddr, 6);
        info.IpAddressList = {{"192.0.2." + std::to_string(10 + i), "255.255.255.0"},
                              {"198.51.100." + std::to_string(10 + i), "255.255.255.128"}};
        // The gateway entry has an empty mask, unlike the address entries.
        info.GatewayList = {{"192.0.2.254", ""}};
        fake->adapters.push_back(info);
        IP_PER_ADAPTER_INFO per;
        per.DnsServerList = {{"203.0.113.53", ""}};
        fake->perAdapter[row.dwIndex] = per;
    }
    return fake;
}

// One controller, four hubs on its ports, nine devices on each hub.
std::vector<wmi_test::UsbNode> FortyDevices()
{
    // 1 controller + 4 hubs + 36 devices = 41 nodes, that is forty USB devices below the
    // controller.
    std::vector<wmi_test::UsbNode> nodes{{"usb1", "1d6b", "0002", "0601", "0000:00:14.0", true, 4, "xHCI Host Controller"}};
    for (int h = 1; h <= 4; ++h) {
        nodes.push_back({QString("1-%1").arg(h), "05e3", "0608", "8537", "", false, 9, ""});
        for (int d = 1; d <= 9; ++d)
            nodes.push_back({QString("1-%1.%2").arg(h).arg(d), d == 1 ? "06b9" : "046d", d == 1 ? "4061" : "c077",
                             "0200", QString("SN%1%2").arg(h).arg(d), true, 0, ""});
    }
    return nodes;
}

void BM_HostDeviceAllLevels(benchmark::State &state)
{
    QTemporaryDir usb, modules;
    // The sysfs-like folder must exist before the Linux backend is pointed at it.
    if (!wmi_test::writeUsbFixture(usb.path(), FortyDevices())) {
        state.SkipWithError("cannot write the USB folder");
        return;
    }
    WmiLinuxPaths paths;
    paths.UsbFolder = usb.path();
    // The WMI, IP, error-sink and module-folder settings are global. They are reset in reverse
    // order once the block has ended.
    WmiSetBackend(WmiCreateLinuxBackend(paths));
    IpSetBackend(FourAdapters());
    SilentSink sink;
    SetDcErrorSink(&sink);
    SetDcModuleFolder(modules.path()); // no device-type plug-ins: the tree is the host's own
    {
        // The block makes the root, the plug, the handler and the client die before the global
        // backends they use are reset.
        CTuvoDcDataPackage root("Dc", UPDATEMODE_BUILD_PER_USE);
        CTuvoDcHostDevicePlug plug;
        root.AddChild(plug);
        CTuvoDcXMLRequestHandler handler(root);
        CountingClient client;
        const QString sRequest = CTuvoDcXMLInterfaceDefinitions::MakeGetDataElementRequest("HostDevice", "ALL_LEVELS");
        for (auto _ : state) {
            // Enqueue answers through the event loop, so each iteration pumps events until the
            // client's answer count grows.
            const long iBefore = client.m_iAnswers;
            handler.Enqueue(client, sRequest);
            while (client.m_iAnswers == iBefore)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // qMax keeps the divisor at least 1 when no answer was counted.
        state.counters["answer_chars"] = double(client.m_iChars) / double(qMax(1L, client.m_iAnswers));
        // Detaches the plug from the root before both go out of scope.
        root.RemoveAllChildren();
    }
    SetDcModuleFolder(QString());
    SetDcErrorSink(nullptr);
    IpSetBackend(nullptr);
    WmiSetBackend(nullptr);
}
BENCHMARK(BM_HostDeviceAllLevels)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    // Unless KESTREL_IN_NETNS is set, the program hands its own arguments to RerunInNetns with no
    // extra options and returns that result.
    if (qEnvironmentVariableIsEmpty("KESTREL_IN_NETNS"))
        return kestrel_bench::RerunInNetns(KESTREL_NETNS_RUN, {}, argc, argv);
    QCoreApplication app(argc, argv);
    return kestrel_bench::RunBenchmarks(argc, argv);
}
