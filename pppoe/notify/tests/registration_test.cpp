// The module's registration and its class factory.
#include "pppoe/notify/ethlinkd.h"
#include "pppoe/notify/ethlinkd_notify.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

#include <QFileInfo>

namespace {

// Reads one string value under HKEY_CLASSES_ROOT, where a null name reads the key's default value.
// The result is "<no key>" or "<no value>" so a test can tell which one is missing. The buffer is
// zero-filled and its size is passed one short, so the text always ends in a NUL.
std::string classesText(const std::string &path, const char *name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char buffer[4096] = {};
    DWORD size = sizeof buffer - 1;
    const LONG rc = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

class Registration : public kestrel_test::TempRootTest
{
};

TEST_F(Registration, RegistersTheClassWithItsModuleAndProgIds)
{
    // Registration writes the absolute module path ending in libEthlinkd.so, the Apartment
    // threading model, both ProgIDs, and a ProgID key that leads back to the class id.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::string classKey = "CLSID\\" + GuidToString(CLSID_CEthlinkdNotify);
    const std::string module = classesText(classKey + "\\InprocServer32", nullptr);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(module)).isAbsolute()) << module;
    EXPECT_EQ(QFileInfo(QString::fromStdString(module)).fileName(), "libEthlinkd.so");
    EXPECT_EQ(classesText(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(classesText(classKey + "\\ProgID", nullptr), "PPP over Ethernet Protocol Notify Object 0.98");
    EXPECT_EQ(classesText(classKey + "\\VersionIndependentProgID", nullptr), "PPP over Ethernet Protocol Notify Object");
    EXPECT_EQ(classesText("PPP over Ethernet Protocol Notify Object 0.98\\CLSID", nullptr),
              GuidToString(CLSID_CEthlinkdNotify));

    // Created through the registration, as network configuration does.
    ComPtr<INetCfgComponentControl> control;
    // While any object is alive, DllCanUnloadNow answers S_FALSE. The same object answers for all
    // four network configuration interfaces.
    ASSERT_EQ(CoCreateInstance(CLSID_CEthlinkdNotify, IID_INetCfgComponentControl, control.putVoid()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "an object is alive";
    ComPtr<INetCfgComponentSetup> setup;
    ComPtr<INetCfgComponentPropertyUi> ui;
    ComPtr<INetCfgComponentNotifyBinding> binding;
    EXPECT_EQ(control.as(&setup), S_OK);
    EXPECT_EQ(control.as(&ui), S_OK);
    EXPECT_EQ(control.as(&binding), S_OK);
    // With a null context, QueryPropertyUi answers S_FALSE.
    EXPECT_EQ(ui->QueryPropertyUi(nullptr), S_FALSE);
    // Each interface pointer must be released before the module reports that it can unload.
    control.reset();
    setup.reset();
    ui.reset();
    binding.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Unregistering removes both the class key and the ProgID key. Repeating it still succeeds,
    // and creation then fails as not registered.
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(classesText(classKey, nullptr), "<no key>");
    EXPECT_EQ(classesText("PPP over Ethernet Protocol Notify Object", nullptr), "<no key>");
    EXPECT_EQ(DllUnregisterServer(), S_OK) << "nothing left to remove is no failure";
    void *object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_CEthlinkdNotify, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
}

TEST_F(Registration, TheFactoryMakesOnlyItsOwnClassAndCountsLocks)
{
    ComPtr<IClassFactory> factory;
    // Any class id other than the module's own gets CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(DllGetClassObject(GUID_NULL, IID_IClassFactory, factory.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(DllGetClassObject(CLSID_CEthlinkdNotify, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IUnknown> object;
    ComPtr<IUnknown> outer;
    // A non-null outer object is refused with CLASS_E_NOAGGREGATION. An unsupported interface gets
    // E_NOINTERFACE, and the object made for it is released again.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown *>(factory.get()), IID_IUnknown, object.putVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, object.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the refused object is gone again";
    // Each LockServer(TRUE) keeps the module loaded until it is matched by LockServer(FALSE).
    factory->LockServer(TRUE);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

} // namespace
