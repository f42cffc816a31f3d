/*
 * Builds each test's network configuration. SetUp registers the module, gives the host the
 * protocol and miniport INFs, creates the uninstall key and then installs the protocol, so every
 * test starts with the notify object loaded and no adapter bound. The helpers read the registry
 * the way the tests check it. entryPath joins the Adapters key with an adapter's bind name, entry
 * and dword return missing values as nullopt, and virtualOf follows the entry's UpperBindings to
 * one of the components that virtualAdapters finds by kVirtualAdapterId. changeSettings, tick and
 * type drive the property pages as a user would and then press OK.
 */
#pragma once
// A network configuration with the PPP over Ethernet protocol installed and
// its notify object loaded from the Ethlinkd module through its registration.
#include "platform/netcfg/netcfg_host.h"
#include "platform/netcfg/netcfg_property_sheet.h"
#include "pppoe/notify/ethlinkd.h"
#include "pppoe/notify/ethlinkd_inf.h"
#include "pppoe/notify/ethlinkd_notify.h"
#include "pppoe/notify/property_pages.h"
#include "tests/support/temp_root.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class NotifyTest : public kestrel_test::TempRootTest
{
protected:
    static constexpr const char *kProtocolKey = "SYSTEM\\CurrentControlSet\\Services\\Ethlinkp";
    static constexpr const char *kAdaptersPath = "SYSTEM\\CurrentControlSet\\Services\\Ethlinkp\\Parameters\\Adapters\\";

    void SetUp() override
    {
        ASSERT_EQ(DllRegisterServer(), S_OK);
        host = CNetCfgHost::create();
        host->addInf(ethlinkdProtocolInf());
        host->addInf(ethlinkdMiniportInf());
        // What the protocol package's installation leaves behind.
        HKEY key = nullptr;
        // The uninstall key must exist before installComponent, as a package installation would
        // leave it; tests then check that removing the protocol deletes it.
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(host->installComponent("NX_ETHLINKP", &protocol), S_OK);
    }

    void TearDown() override
    {
        // host stays null when DllRegisterServer's ASSERT ends SetUp before create runs.
        if (host)
            host->Uninitialize();
    }

    ComPtr<INetCfgComponent> addAdapter(const std::string &name)
    {
        ComPtr<INetCfgComponent> adapter;
        // EXPECT, not ASSERT, because ASSERT only works in functions returning void; on failure
        // the returned pointer is empty.
        EXPECT_EQ(host->addAdapter(name, &adapter), S_OK);
        return adapter;
    }

    static std::string bindName(INetCfgComponent *c)
    {
        LPSTR text = nullptr;
        EXPECT_EQ(c->GetBindName(&text), S_OK);
        std::string result = text ? text : "";
        CoTaskMemFree(text);
        return result;
    }

    static bool keyExists(const std::string &path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // A value that is missing or not REG_DWORD reads as nullopt, so Entry can tell an absent value
    // from a stored 0.
    static std::optional<DWORD> dword(HKEY key, const char *name)
    {
        DWORD type = 0, value = 0, size = sizeof value;
        if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) != ERROR_SUCCESS
            || type != REG_DWORD)
            return std::nullopt;
        return value;
    }

    static std::optional<DWORD> dword(const std::string &path, const char *name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        auto value = dword(key, name);
        RegCloseKey(key);
        return value;
    }

    static std::optional<std::string> text(const std::string &path, const char *name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        // The buffer is zeroed and one byte is held back from size, so a string stored without its
        // terminating zero still ends in one. Any read that does not return ERROR_SUCCESS, a value
        // too long for 511 bytes among them, gives nullopt.
        char buffer[512] = {};
        DWORD size = sizeof buffer - 1, type = 0;
        const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            return std::nullopt;
        return std::string(buffer);
    }

    static void setValue(const std::string &path, const char *name, DWORD type, const void *data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // A failed ASSERT here returns only from this helper; the calling test goes on, with the
        // failure recorded.
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE *>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string entryPath(INetCfgComponent *adapter) { return kAdaptersPath + bindName(adapter); }

    std::vector<ComPtr<INetCfgComponent>> virtualAdapters()
    {
        std::vector<ComPtr<INetCfgComponent>> result;
        for (const auto &c : host->components(GUID_DEVCLASS_NET)) {
            LPSTR id = nullptr;
            c->GetId(&id);
            // Only components whose id is kVirtualAdapterId count, because the real adapters share
            // the net class.
            if (std::string(id) == kVirtualAdapterId)
                result.push_back(c);
            CoTaskMemFree(id);
        }
        return result;
    }

    // The virtual adapter that the adapter's entry names.
    ComPtr<INetCfgComponent> virtualOf(INetCfgComponent *adapter)
    {
        const auto upper = text(entryPath(adapter), "UpperBindings");
        if (!upper || upper->rfind("\\Device\\", 0) != 0)
            return {};
        for (const auto &v : virtualAdapters())
            if (bindName(v.get()) == upper->substr(8))
                return v;
        return {};
    }

    static std::optional<DWORD> wanEndPoints(INetCfgComponent *virtualAdapter)
    {
        HKEY key = nullptr;
        // Reads WanEndPoints from the virtual adapter's own parameter key, not from the adapter's
        // entry.
        if (FAILED(virtualAdapter->OpenParamKey(&key)))
            return std::nullopt;
        auto value = dword(key, "WanEndPoints");
        RegCloseKey(key);
        return value;
    }

    // Each field is optional, so a value missing from the entry never equals a stored one.
    struct Entry
    {
        std::optional<DWORD> eventLogging, limitTcpMss, linkSpeed, overrideMtu;
        bool operator==(const Entry &o) const
        {
            return eventLogging == o.eventLogging && limitTcpMss == o.limitTcpMss && linkSpeed == o.linkSpeed
                   && overrideMtu == o.overrideMtu;
        }
    };
    Entry entry(INetCfgComponent *adapter)
    {
        const std::string path = entryPath(adapter);
        return {dword(path, "EventLogging"), dword(path, "LimitTCPMSS"), dword(path, "LinkSpeed"),
                dword(path, "OverrideMTU")};
    }
    // The values a fresh entry must hold: EventLogging 7, LimitTCPMSS 1, LinkSpeed 0 and
    // OverrideMTU 0.
    static Entry defaults() { return {7u, 1u, 0u, 0u}; }

    // Opens the protocol's property sheet for the adapter, lets edit change
    // the pages as the user would, and presses OK.
    HRESULT changeSettings(INetCfgComponent *adapter,
                           const std::function<void(CGeneralPage *, CAdvancedPage *)> &edit)
    {
        CNetCfgPropertySheet sheet(host.get(), protocol.get(), adapter);
        const HRESULT hr = sheet.openPages();
        // A failure to open the pages is returned as it is. The general page must be tab 0 and the
        // advanced page tab 1, or else E_UNEXPECTED is returned; otherwise the result is whatever
        // OK returns.
        if (hr != S_OK)
            return hr;
        auto *general = qobject_cast<CGeneralPage *>(sheet.tabs()->widget(0));
        auto *advanced = qobject_cast<CAdvancedPage *>(sheet.tabs()->widget(1));
        if (!general || !advanced)
            return E_UNEXPECTED;
        edit(general, advanced);
        return sheet.ok();
    }

    static void tick(CPropertyPage *page, int id, bool on)
    {
        auto *box = qobject_cast<QCheckBox *>(page->item(id));
        ASSERT_NE(box, nullptr) << id;
        // click() emits the box's clicked signal, which setChecked would not. It is skipped when
        // the box already shows the wanted state, so a repeated call never toggles it back.
        if (box->isChecked() != on)
            box->click();
    }
    static void type(CPropertyPage *page, int id, const QString &value)
    {
        auto *field = qobject_cast<QLineEdit *>(page->item(id));
        ASSERT_NE(field, nullptr) << id;
        field->setText(value);
    }

    ComPtr<CNetCfgHost> host;
    ComPtr<INetCfgComponent> protocol;
};
