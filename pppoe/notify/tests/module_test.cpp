// The module as network configuration meets it: loaded by its absolute path
// into a program that does not link it, handed key handles that the program
// opened.
#include "platform/netcfg/netcfg_host.h"
#include "tests/support/temp_root.h"

namespace {

constexpr CLSID kNotifyClass = {0x6A3E5C1D, 0x8B27, 0x4F0E, {0x9D, 0x4A, 0x2C, 0x71, 0xB5, 0xE0, 0xA9, 0xF3}};

class LoadedModule : public kestrel_test::TempRootTest
{
};

TEST_F(LoadedModule, BindsWithTheKeysTheHostOpened)
{
    auto host = CNetCfgHost::create();
    NetCfgInf protocolInf;
    protocolInf.id = "NX_ETHLINKP";
    protocolInf.classGuid = GUID_DEVCLASS_NETTRANS;
    protocolInf.displayName = "PPP over Ethernet Protocol";
    protocolInf.serviceName = "Ethlinkp";
    protocolInf.notifyClsid = kNotifyClass;
    protocolInf.notifyModule = (kestrel_test::binDir() + "/libEthlinkd.so").toStdString();
    host->addInf(protocolInf);
    NetCfgInf miniportInf;
    miniportInf.id = "NX_ETHLINKD";
    miniportInf.classGuid = GUID_DEVCLASS_NET;
    miniportInf.displayName = "PPP over Ethernet Miniport";
    host->addInf(miniportInf);

    ComPtr<INetCfgComponent> adapter, protocol;
    ASSERT_EQ(host->addAdapter("Adapter A", &adapter), S_OK);
    ASSERT_EQ(host->installComponent("NX_ETHLINKP", &protocol), S_OK);
    ASSERT_EQ(host->bind(protocol.get(), adapter.get()), S_OK);
    EXPECT_EQ(host->components(GUID_DEVCLASS_NET).size(), 2u) << "the adapter and its virtual adapter";

    LPSTR bind = nullptr;
    ASSERT_EQ(adapter->GetBindName(&bind), S_OK);
    const std::string entry = std::string("SYSTEM\\CurrentControlSet\\Services\\Ethlinkp\\Parameters\\Adapters\\") + bind;
    CoTaskMemFree(bind);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, entry.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(key, "EventLogging", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    RegCloseKey(key);

    ASSERT_EQ(host->removeComponent(protocol.get()), S_OK);
    EXPECT_EQ(host->components(GUID_DEVCLASS_NET).size(), 1u);
    EXPECT_EQ(CoModuleCanUnloadNow(protocolInf.notifyModule), S_OK) << "no object of the module is left";
    host->Uninitialize();
}

TEST_F(LoadedModule, AMissingModuleFailsTheInstallation)
{
    auto host = CNetCfgHost::create();
    NetCfgInf inf;
    inf.id = "NX_ETHLINKP";
    inf.classGuid = GUID_DEVCLASS_NETTRANS;
    inf.serviceName = "Ethlinkp";
    inf.notifyClsid = kNotifyClass;
    inf.notifyModule = (kestrel_test::binDir() + "/libNoSuchModule.so").toStdString();
    host->addInf(inf);
    ComPtr<INetCfgComponent> protocol;
    EXPECT_EQ(host->installComponent("NX_ETHLINKP", &protocol), CO_E_DLLNOTFOUND);
    EXPECT_TRUE(host->components(GUID_DEVCLASS_NETTRANS).empty());
    host->Uninitialize();
}

} // namespace
