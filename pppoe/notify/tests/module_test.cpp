// The module as network configuration meets it: loaded by its absolute path
// into a program that does not link it, handed key handles that the program
// opened.
#include "platform/netcfg/netcfg_host.h"
#include "pppoe/notify/ethlinkd_inf.h"
#include "tests/support/temp_root.h"

namespace {

// Adds nothing to its base. Unlike NotifyTest it calls no DllRegisterServer, so the module path
// given in the protocol INF is what loads the notify object.
class LoadedModule : public kestrel_test::TempRootTest
{
};

// Binding one adapter makes the host count two net components, and the entry under the adapter's
// bind name gets EventLogging 7. Once the protocol is removed, CoModuleCanUnloadNow must report
// that the loaded module holds no objects.
TEST_F(LoadedModule, BindsWithTheKeysTheHostOpened)
{
    auto host = CNetCfgHost::create();
    const NetCfgInf protocolInf = ethlinkdProtocolInf((kestrel_test::binDir() + "/libEthlinkd.so").toStdString());
    host->addInf(protocolInf);
    host->addInf(ethlinkdMiniportInf());

    ComPtr<INetCfgComponent> adapter, protocol;
    ASSERT_EQ(host->addAdapter("Adapter A", &adapter), S_OK);
    ASSERT_EQ(host->installComponent("NX_ETHLINKP", &protocol), S_OK);
    ASSERT_EQ(host->bind(protocol.get(), adapter.get()), S_OK);
    EXPECT_EQ(host->components(GUID_DEVCLASS_NET).size(), 2u) << "the adapter and its virtual adapter";

    LPSTR bind = nullptr;
    ASSERT_EQ(adapter->GetBindName(&bind), S_OK);
    const std::string entry = std::string("SYSTEM\\CurrentControlSet\\Services\\Ethlinkp\\Parameters\\Adapters\\") + bind;
    // The bind name is the caller's to free once it has been copied into entry.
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

// An INF that names a module not present makes installation fail with CO_E_DLLNOTFOUND and leaves
// no protocol component behind.
TEST_F(LoadedModule, AMissingModuleFailsTheInstallation)
{
    auto host = CNetCfgHost::create();
    host->addInf(ethlinkdProtocolInf((kestrel_test::binDir() + "/libNoSuchModule.so").toStdString()));
    ComPtr<INetCfgComponent> protocol;
    EXPECT_EQ(host->installComponent("NX_ETHLINKP", &protocol), CO_E_DLLNOTFOUND);
    EXPECT_TRUE(host->components(GUID_DEVCLASS_NETTRANS).empty());
    host->Uninitialize();
}

} // namespace
