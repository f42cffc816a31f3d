// The notify object in a network configuration: virtual adapters follow the
// protocol's bindings, settings are kept per adapter, removal cleans up.
#include "pppoe/notify/tests/notify_fixture.h"
#include "platform/tapi/tapi.h"

#include <cstring>

namespace {

std::vector<BYTE> lineConfig(DWORD line)
{
    std::vector<BYTE> buffer(512);
    auto *answer = reinterpret_cast<VARSTRING *>(buffer.data());
    answer->dwTotalSize = DWORD(buffer.size());
    EXPECT_EQ(lineGetDevConfigA(line, answer, "tapi/line"), 0);
    return std::vector<BYTE>(buffer.begin() + answer->dwStringOffset,
                             buffer.begin() + answer->dwStringOffset + answer->dwStringSize);
}

TEST_F(NotifyTest, VirtualAdaptersFollowTheBindingsAndSettingsStayWithTheirAdapter)
{
    auto a = addAdapter("Adapter A");
    auto b = addAdapter("Adapter B");
    DWORD lineA = 0;
    ASSERT_EQ(TapiProviderAddLine("Adapter A Line 0", nullptr, 0, &lineA), 0);

    // Bind two adapters: one virtual adapter each, entries with the defaults.
    ASSERT_EQ(host->bind(protocol.get(), a.get()), S_OK);
    ASSERT_EQ(host->bind(protocol.get(), b.get()), S_OK);
    ASSERT_EQ(virtualAdapters().size(), 2u);
    for (auto *adapter : {a.get(), b.get()}) {
        EXPECT_EQ(entry(adapter), defaults());
        ASSERT_TRUE(virtualOf(adapter)) << bindName(adapter);
    }
    EXPECT_EQ(text(entryPath(a.get()), "DriverDesc"), "Adapter A");
    EXPECT_NE(bindName(virtualOf(a.get()).get()), bindName(virtualOf(b.get()).get()));

    // Change the settings of A on its pages.
    ASSERT_EQ(changeSettings(a.get(),
                             [](CGeneralPage *general, CAdvancedPage *advanced) {
                                 tick(general, IDC_LIMIT_TCP_MSS, false);
                                 tick(general, IDC_OVERRIDE_MTU, true);
                                 type(general, IDC_MTU, "1400");
                                 type(general, IDC_WAN_ENDPOINTS, "3");
                                 tick(advanced, IDC_SET_LINK_SPEED, true);
                                 type(advanced, IDC_LINK_SPEED, "2048");
                                 tick(advanced, IDC_LOG_INFORMATIONAL, false);
                             }),
              S_OK);
    const Entry changed{6u, 0u, 20480u, 1400u};
    EXPECT_EQ(entry(a.get()), changed);
    EXPECT_EQ(wanEndPoints(virtualOf(a.get()).get()), 3u);
    EXPECT_EQ(entry(b.get()), defaults());

    // The block went to A's line: event logging 6, MSS off, link speed 20480,
    // the values in effect unchanged until the protocol restarts.
    const std::vector<BYTE> stored = lineConfig(lineA);
    ASSERT_EQ(stored.size(), 168u);
    EXPECT_EQ(std::memcmp(stored.data(), "NXPE\x00\x62", 6), 0);
    const BYTE fields[] = {6, 0, 0, 0, /*mss*/ 0, 0, 0, 0, /*current*/ 0, 0, 0, 0,
                           /*speed*/ 0x00, 0x50, 0, 0, /*mtu*/ 0, 0, 0, 0, /*lines*/ 1, 0, 0, 0};
    EXPECT_EQ(std::vector<BYTE>(stored.begin() + 12, stored.begin() + 36),
              std::vector<BYTE>(std::begin(fields), std::end(fields)));

    // Enabling or updating A's binding again keeps A's settings and its
    // virtual adapter.
    const std::string virtualA = bindName(virtualOf(a.get()).get());
    ASSERT_EQ(host->updateBinding(protocol.get(), a.get()), S_OK);
    ASSERT_EQ(host->enableBinding(protocol.get(), a.get(), true), S_OK);
    EXPECT_EQ(entry(a.get()), changed);
    EXPECT_EQ(bindName(virtualOf(a.get()).get()), virtualA);
    EXPECT_EQ(virtualAdapters().size(), 2u);

    // Unbind B: its virtual adapter and entry go, A stays.
    ASSERT_EQ(host->unbind(protocol.get(), b.get()), S_OK);
    EXPECT_EQ(virtualAdapters().size(), 1u);
    EXPECT_FALSE(keyExists(entryPath(b.get())));
    EXPECT_EQ(entry(a.get()), changed);

    // Rebind B: a new virtual adapter with the defaults; A still keeps its own.
    ASSERT_EQ(host->bind(protocol.get(), b.get()), S_OK);
    EXPECT_EQ(virtualAdapters().size(), 2u);
    EXPECT_EQ(entry(b.get()), defaults());
    EXPECT_EQ(entry(a.get()), changed);
    EXPECT_EQ(wanEndPoints(virtualOf(a.get()).get()), 3u);

    // The pages of A show what was stored, with the protocol's view from the line.
    CNetCfgPropertySheet sheet(host.get(), protocol.get(), a.get());
    ASSERT_EQ(sheet.openPages(), S_OK);
    auto *general = qobject_cast<CGeneralPage *>(sheet.tabs()->widget(0));
    EXPECT_FALSE(general->isChecked(IDC_LIMIT_TCP_MSS));
    EXPECT_EQ(general->number(IDC_MTU), 1400u);
    EXPECT_EQ(general->number(IDC_WAN_ENDPOINTS), 3u);
    EXPECT_FALSE(general->item(IDC_WAN_ENDPOINTS_CURRENT)->isHidden()) << "3 lines wait for a restart";
    EXPECT_EQ(general->number(IDC_WAN_ENDPOINTS_CURRENT), 1u);
    sheet.cancel();

    // Remove the protocol: every virtual adapter, the uninstall entry and
    // the protocol's keys go.
    const int appliesBefore = host->applyCount();
    ASSERT_EQ(host->removeComponent(protocol.get()), S_OK);
    EXPECT_TRUE(virtualAdapters().empty());
    EXPECT_EQ(host->applyCount() - appliesBefore, 2);
    EXPECT_FALSE(keyExists(kUninstallKey));
    EXPECT_FALSE(keyExists(kProtocolKey));
    EXPECT_EQ(host->components(GUID_DEVCLASS_NET).size(), 2u) << "the real adapters stay";
}

TEST_F(NotifyTest, RemovingTheProtocolWithThreeBoundAdaptersAppliesAfterEachRemoval)
{
    std::vector<ComPtr<INetCfgComponent>> adapters;
    for (const char *name : {"A", "B", "C"}) {
        adapters.push_back(addAdapter(name));
        ASSERT_EQ(host->bind(protocol.get(), adapters.back().get()), S_OK);
    }
    ASSERT_EQ(virtualAdapters().size(), 3u);
    const int appliesBefore = host->applyCount();
    ASSERT_EQ(host->removeComponent(protocol.get()), S_OK);
    EXPECT_EQ(host->applyCount() - appliesBefore, 3);
    EXPECT_TRUE(virtualAdapters().empty());
    EXPECT_FALSE(keyExists(kUninstallKey));
}

TEST_F(NotifyTest, AFailedRemovalStopsAndIsReported)
{
    auto a = addAdapter("A");
    ASSERT_EQ(host->bind(protocol.get(), a.get()), S_OK);
    host->failNextDeInstall(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(host->removeComponent(protocol.get()), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(virtualAdapters().size(), 1u);
    EXPECT_TRUE(keyExists(kUninstallKey)) << "kept while a virtual adapter is left";

    // Unbinding reports a failed de-installation too, and keeps the entry.
    host->failNextDeInstall(E_FAIL);
    EXPECT_EQ(host->unbind(protocol.get(), a.get()), E_FAIL);
    EXPECT_TRUE(keyExists(entryPath(a.get())));
}

TEST_F(NotifyTest, AVirtualAdapterWhoseEntryCannotBeWrittenIsTakenOutAgain)
{
    auto a = addAdapter("A");
    host->setParamKeyAccess(protocol.get(), KEY_READ);
    const int appliesBefore = host->applyCount();
    EXPECT_EQ(host->bind(protocol.get(), a.get()), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(virtualAdapters().empty());
    EXPECT_EQ(host->applyCount() - appliesBefore, 2) << "after installing and after taking it out";
}

TEST_F(NotifyTest, FailedSettingWritesAreReportedNotSwallowed)
{
    auto a = addAdapter("A");
    ASSERT_EQ(host->bind(protocol.get(), a.get()), S_OK);
    // The virtual adapter's key becomes read-only: saving the lines must say so.
    auto virtualA = virtualOf(a.get());
    host->setParamKeyAccess(virtualA.get(), KEY_READ);
    EXPECT_EQ(changeSettings(a.get(), [](CGeneralPage *general, CAdvancedPage *) { type(general, IDC_WAN_ENDPOINTS, "4"); }),
              HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    host->setParamKeyAccess(virtualA.get(), KEY_ALL_ACCESS);

    // The adapter's entry went away under the sheet: its settings cannot be
    // stored, and saving says so instead of reporting the lines alone.
    {
        CNetCfgPropertySheet sheet(host.get(), protocol.get(), a.get());
        ASSERT_EQ(sheet.openPages(), S_OK);
        ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, entryPath(a.get()).c_str()), ERROR_SUCCESS);
        EXPECT_EQ(sheet.ok(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        EXPECT_NE(sheet.result(), QDialog::Accepted) << "the sheet stays for another try";
        sheet.cancel();
    }

    // An adapter that is not bound has no virtual adapter to take the lines.
    auto loose = addAdapter("Loose");
    const HRESULT hr = changeSettings(loose.get(), [](CGeneralPage *, CAdvancedPage *) {});
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

TEST_F(NotifyTest, ChangeFlagsChooseAddingOverRemoving)
{
    auto a = addAdapter("A");
    ASSERT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_ADD | NCN_REMOVE), S_OK);
    EXPECT_EQ(virtualAdapters().size(), 1u);
    ASSERT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_DISABLE), S_OK);
    EXPECT_TRUE(virtualAdapters().empty());
    ASSERT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_ENABLE | NCN_DISABLE), S_OK);
    EXPECT_EQ(virtualAdapters().size(), 1u);
    // Neither adding nor removing: nothing happens.
    ASSERT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_PROPERTYCHANGE), S_OK);
    EXPECT_EQ(virtualAdapters().size(), 1u);
}

TEST_F(NotifyTest, RemovingABindingWithoutEntryDoesNothingAndSucceeds)
{
    auto a = addAdapter("A");
    auto b = addAdapter("B");
    // No "Adapters" key at all yet.
    EXPECT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_REMOVE), S_OK);
    ASSERT_EQ(host->bind(protocol.get(), b.get()), S_OK);
    // "Adapters" exists, A has no entry in it.
    EXPECT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_REMOVE), S_OK);
    EXPECT_EQ(virtualAdapters().size(), 1u);
}

// An entry whose UpperBindings does not name a device is no virtual adapter:
// removal leaves the installed ones alone, adding installs a fresh one.
TEST_F(NotifyTest, UpperBindingsIsCheckedBeforeUse)
{
    struct Case
    {
        const char *what;
        DWORD type;
        std::string data; // with its terminating zero where there is one
    };
    const std::string longName = "\\Device\\" + std::string(200, 'X') + std::string(1, '\0');
    const Case cases[] = {
        {"only the prefix", REG_SZ, std::string("\\Device\\", 9)},
        {"no prefix", REG_SZ, std::string("{ABC}\0", 6)},
        {"prefix cut short", REG_SZ, std::string("\\Dev\0", 5)},
        {"not a string", REG_BINARY, std::string("\\Device\\X\0", 10)},
        {"longer than a device name", REG_SZ, longName},
        {"names no adapter", REG_SZ, std::string("\\Device\\{00000000-0000-0000-0000-000000000000}\0", 47)},
    };
    auto a = addAdapter("A");
    auto other = addAdapter("Other");
    ASSERT_EQ(host->bind(protocol.get(), other.get()), S_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setValue(entryPath(a.get()), "UpperBindings", c.type, c.data.data(), DWORD(c.data.size()));
        EXPECT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_REMOVE), S_OK);
        EXPECT_EQ(virtualAdapters().size(), 1u);
        ASSERT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_ADD), S_OK);
        EXPECT_EQ(virtualAdapters().size(), 2u);
        ASSERT_TRUE(virtualOf(a.get()));
        EXPECT_EQ(entry(a.get()), defaults());
        ASSERT_EQ(host->notifyBinding(protocol.get(), a.get(), NCN_REMOVE), S_OK);
        EXPECT_EQ(virtualAdapters().size(), 1u);
    }
}

} // namespace
