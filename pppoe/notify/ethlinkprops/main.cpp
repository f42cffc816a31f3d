// Shows the PPP over Ethernet property pages for one of this machine's
// network adapters, the way network configuration shows them: the protocol
// is installed with the Ethlinkd notify object from this program's folder and
// bound to the adapter. The configuration and its registry last only as long
// as the program; nothing on the machine changes.
//   ethlinkprops [adapter name]      (default: the first adapter)
#include "platform/netcfg/machine_adapters.h"
#include "platform/netcfg/netcfg_host.h"
#include "platform/netcfg/netcfg_property_sheet.h"
#include "pppoe/notify/ethlinkd_inf.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int fail(const char *what, HRESULT hr)
{
    std::fprintf(stderr, "ethlinkprops: %s (0x%08X)\n", what, unsigned(hr));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return fail("no temporary folder for the registry", E_FAIL);
    qputenv("KESTREL_ROOT", root.path().toLocal8Bit());

    auto host = CNetCfgHost::create();
    host->addInf(ethlinkdProtocolInf((QCoreApplication::applicationDirPath() + "/libEthlinkd.so").toStdString()));
    host->addInf(ethlinkdMiniportInf());

    std::vector<ComPtr<INetCfgComponent>> adapters;
    HRESULT hr = host->addMachineAdapters(&adapters);
    if (FAILED(hr))
        return fail("cannot list the adapters", hr);
    const std::vector<MachineAdapter> machine = listMachineAdapters();
    ComPtr<INetCfgComponent> adapter;
    for (size_t i = 0; i < adapters.size() && i < machine.size(); ++i)
        if (argc < 2 || machine[i].name == argv[1]) {
            adapter = adapters[i];
            break;
        }
    if (!adapter)
        return fail("no such network adapter", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    ComPtr<INetCfgComponent> protocol;
    hr = host->installComponent("NX_ETHLINKP", &protocol);
    if (FAILED(hr))
        return fail("cannot install the protocol", hr);
    hr = host->bind(protocol.get(), adapter.get());
    if (FAILED(hr))
        return fail("cannot bind the protocol", hr);

    int result = 0;
    {
        CNetCfgPropertySheet sheet(host.get(), protocol.get(), adapter.get());
        hr = sheet.openPages();
        if (hr != S_OK)
            result = fail("the protocol offers no pages", hr);
        else
            sheet.exec();
    }
    host->Uninitialize();
    return result;
}
