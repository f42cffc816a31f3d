// The stand-alone sheet of Windows NT 4: adapters from the network cards
// list, settings saved per adapter, and the control panel's result.
#include "pppoe/notify/ethlinkd.h"
#include "pppoe/notify/nt_property_sheet.h"
#include "pppoe/notify/property_pages.h"
#include "platform/registry/registry.h"
#include "platform/tapi/tapi.h"
#include "tests/support/temp_root.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <optional>

namespace {

// Each card's subkey under this list names its service in ServiceName, and that service's key
// under kServices holds the protocol's Parameters\ETHLINKP entry.
const std::string kCards = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\";
const std::string kServices = "SYSTEM\\CurrentControlSet\\Services\\";

// With a null name only the key is created, which gives the tests an empty Parameters key. The
// stored size counts the terminating zero.
void setText(const std::string &path, const char *name, const std::string &value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (name) {
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), DWORD(value.size() + 1)),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

void setDword(const std::string &path, const char *name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Unlike the fixture's dword, this one ignores the value's type: any value read successfully into
// four bytes counts.
std::optional<DWORD> dword(const std::string &path, const char *name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0, size = sizeof value, type = 0;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

class NtSheetTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        // A card with the protocol's parameters and a TAPI line.
        setText(kCards + "1", "ServiceName", "E100B1");
        const std::string e100 = kServices + "E100B1\\Parameters\\ETHLINKP";
        setText(e100, "DriverDesc", "Intel 8255x");
        setDword(e100, "EventLogging", 3);
        setDword(e100, "LimitTCPMSS", 0);
        setDword(e100, "LinkSpeed", 5120);
        setDword(e100, "OverrideMTU", 1400);
        // UpperBindings names the card's virtual adapter service, whose own Parameters key holds
        // WanEndPoints 2.
        setText(e100, "UpperBindings", "EthlinkdMp1");
        setDword(kServices + "EthlinkdMp1\\Parameters", "WanEndPoints", 2);
        // The provider information is 17 bytes with an embedded zero and ends with the card's
        // DriverDesc, which is how its TAPI 2 line is matched.
        const std::string info("PPPoE\0Intel 8255x", 17);
        ASSERT_EQ(TapiProviderAddLine("Intel 8255x Line 0", reinterpret_cast<const BYTE *>(info.data()),
                                      DWORD(info.size()), &m_line),
                  0);
        TapiDeviceConfig running;
        running.eventLogging = 3;
        running.limitTcpMss = 0;
        running.currentLinkSpeed = 1000000;
        running.linkSpeed = 5120;
        // A block mtu of 0 appears on the general page as 1492 in effect, as the sheet test below
        // checks.
        running.mtu = 0; // still 1492 until the restart
        running.wanEndPoints = 2;
        const auto bytes = running.toBytes();
        ASSERT_EQ(lineSetDevConfigA(m_line, bytes.data(), DWORD(bytes.size()), "tapi/line"), 0);

        // A card without the protocol.
        setText(kCards + "2", "ServiceName", "NE2000");
        // This card has only its Parameters key and no ETHLINKP subkey, so the collection leaves
        // it out.
        setText(kServices + "NE2000\\Parameters", nullptr, "");

        // A card without a description; its upper binding has no lines value.
        setText(kCards + "3", "ServiceName", "RTL8139");
        // The collection names this card "Unnamed Network Adapter RTL8139" and falls back to one
        // WAN endpoint and the default block.
        setText(kServices + "RTL8139\\Parameters\\ETHLINKP", "UpperBindings", "EthlinkdMp2");
        setText(kServices + "EthlinkdMp2\\Parameters", nullptr, "");

        // Names that would reach other keys than the service's own.
        setText(kCards + "4", "ServiceName", "Outer\\Inner");
        setText(kServices + "Outer\\Inner\\Parameters\\ETHLINKP", "UpperBindings", "EthlinkdMp1");
        setText(kCards + "5", "ServiceName", "Sly");
        setText(kServices + "Sly\\Parameters\\ETHLINKP", "UpperBindings", "EthlinkdMp1\\Parameters\\..");
    }

    // As in the fixture, click() is used so the page's clicked handlers run; these helpers assume
    // the control exists.
    static void tick(CPropertyPage *page, int id, bool on)
    {
        auto *box = qobject_cast<QCheckBox *>(page->item(id));
        if (box->isChecked() != on)
            box->click();
    }
    static void type(CPropertyPage *page, int id, const QString &text)
    {
        qobject_cast<QLineEdit *>(page->item(id))->setText(text);
    }

    DWORD m_line = 0;
};

TEST_F(NtSheetTest, CollectsTheCardsWithTheProtocolsParametersAndOnlyThose)
{
    // E100B1 comes first and the card without a description second. Configured values come from
    // the registry, while the block's in-effect fields, mtu 0 and the 1000000 link speed, come
    // from the line's answer.
    const auto adapters = collectNtAdapters();
    ASSERT_EQ(adapters.size(), 2u);
    const CNtAdapter &e100 = adapters[0];
    EXPECT_EQ(e100.description, "Intel 8255x");
    EXPECT_EQ(e100.serviceName, "E100B1");
    EXPECT_EQ(e100.upperBindings, "EthlinkdMp1");
    EXPECT_EQ(e100.settings.configuredMtu, 1400u);
    EXPECT_EQ(e100.settings.configuredWanEndPoints, 2u);
    EXPECT_EQ(e100.settings.block.mtu, 0u) << "the line's view of what is in effect wins";
    EXPECT_EQ(e100.settings.block.currentLinkSpeed, 1000000u);
    EXPECT_EQ(e100.settings.block.eventLogging, 3u);
    const CNtAdapter &rtl = adapters[1];
    EXPECT_EQ(rtl.description, "Unnamed Network Adapter RTL8139");
    EXPECT_EQ(rtl.settings.configuredWanEndPoints, 1u);
    EXPECT_EQ(rtl.settings.block.eventLogging, 7u) << "defaults where nothing is stored";
}

TEST_F(NtSheetTest, SavingLinesAndMtuAsksForARebind)
{
    // Apply starts disabled and is enabled by the first edit. Both the lines and the MTU change
    // here, and OK reports STATUS_REBIND.
    CNtPropertySheet sheet(collectNtAdapters());
    EXPECT_TRUE(sheet.adapterList()->isEnabled());
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    EXPECT_EQ(sheet.tabs()->tabText(0), QString::fromUtf8("常规"));
    CGeneralPage *general = sheet.generalPage();
    EXPECT_EQ(general->number(IDC_MTU), 1400u);
    EXPECT_FALSE(general->item(IDC_MTU_CURRENT)->isHidden());
    EXPECT_EQ(general->number(IDC_MTU_CURRENT), 1492u);

    type(general, IDC_MTU, "1300");
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    type(general, IDC_WAN_ENDPOINTS, "4");
    sheet.ok();
    EXPECT_STREQ(sheet.resultString(), "STATUS_REBIND");
    const std::string e100 = kServices + "E100B1\\Parameters\\ETHLINKP";
    EXPECT_EQ(dword(e100, "OverrideMTU"), 1300u);
    EXPECT_EQ(dword(kServices + "EthlinkdMp1\\Parameters", "WanEndPoints"), 4u);
    // The second adapter was not edited, so none of its values are written and EventLogging stays
    // absent.
    EXPECT_EQ(dword(kServices + "RTL8139\\Parameters\\ETHLINKP", "EventLogging"), std::nullopt)
        << "an unchanged adapter is not written";

    // The line received a full 168-byte block whose running fields, eventLogging 3 and link speed
    // 1000000, still match what SetUp stored.
    std::vector<BYTE> buffer(512);
    auto *answer = reinterpret_cast<VARSTRING *>(buffer.data());
    answer->dwTotalSize = DWORD(buffer.size());
    ASSERT_EQ(lineGetDevConfigA(m_line, answer, "tapi/line"), 0);
    ASSERT_EQ(answer->dwStringSize, 168u);
    TapiDeviceConfig saved;
    ASSERT_TRUE(saved.fromBytes(buffer.data() + answer->dwStringOffset, 168));
    EXPECT_EQ(saved.eventLogging, 3u);
    EXPECT_EQ(saved.currentLinkSpeed, 1000000u);
}

TEST_F(NtSheetTest, ApplyWritesNowAndAnMtuAloneAsksForARestart)
{
    CNtPropertySheet sheet(collectNtAdapters());
    // Unticking the override changes only the MTU. Apply writes OverrideMTU 0 at once and disables
    // itself again, and a later Cancel still reports STATUS_REBOOT for what was applied.
    tick(sheet.generalPage(), IDC_OVERRIDE_MTU, false);
    sheet.apply();
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    EXPECT_EQ(dword(kServices + "E100B1\\Parameters\\ETHLINKP", "OverrideMTU"), 0u);
    EXPECT_EQ(sheet.adapters()[0].settings.configuredMtu, 0u);
    sheet.cancel();
    EXPECT_STREQ(sheet.resultString(), "STATUS_REBOOT") << "what Apply saved stays saved";
}

TEST_F(NtSheetTest, SwitchingAdaptersKeepsWhatWasTypedForEach)
{
    CNtPropertySheet sheet(collectNtAdapters());
    // Typed values survive switching adapters. The 25 is held for E100B1, and on return it reads
    // back as 10, within its limits, which OK then stores.
    type(sheet.generalPage(), IDC_WAN_ENDPOINTS, "25");
    sheet.adapterList()->setCurrentIndex(1);
    EXPECT_EQ(sheet.selected(), 1);
    EXPECT_EQ(sheet.generalPage()->number(IDC_WAN_ENDPOINTS), 1u);
    // Unticking warnings on the second adapter's advanced page turns its default EventLogging 7
    // into the stored 5.
    tick(sheet.advancedPage(), IDC_LOG_WARNINGS, false);
    sheet.adapterList()->setCurrentIndex(0);
    EXPECT_EQ(sheet.generalPage()->number(IDC_WAN_ENDPOINTS), 10u) << "read back within its limits";
    sheet.ok();
    EXPECT_EQ(dword(kServices + "EthlinkdMp1\\Parameters", "WanEndPoints"), 10u);
    EXPECT_EQ(dword(kServices + "RTL8139\\Parameters\\ETHLINKP", "EventLogging"), 5u);
    EXPECT_STREQ(sheet.resultString(), "STATUS_REBIND");
}

TEST_F(NtSheetTest, CancelWritesNothing)
{
    CNtPropertySheet sheet(collectNtAdapters());
    // Cancel after an edit reports STATUS_USERCANCEL and leaves WanEndPoints at SetUp's 2.
    type(sheet.generalPage(), IDC_WAN_ENDPOINTS, "5");
    sheet.cancel();
    EXPECT_STREQ(sheet.resultString(), "STATUS_USERCANCEL");
    EXPECT_EQ(dword(kServices + "EthlinkdMp1\\Parameters", "WanEndPoints"), 2u);
}

TEST_F(NtSheetTest, AFailedWriteIsReportedAndTriedAgain)
{
    CNtPropertySheet sheet(collectNtAdapters());
    type(sheet.generalPage(), IDC_WAN_ENDPOINTS, "6");
    // Deleting the virtual adapter's service makes Apply fail with STATUS_FAILED. The adapter
    // keeps its changed flag and Apply stays enabled, so OK writes 6 once the Parameters key
    // exists again.
    ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, (kServices + "EthlinkdMp1").c_str()), ERROR_SUCCESS);
    sheet.apply();
    EXPECT_STREQ(sheet.resultString(), "STATUS_FAILED");
    EXPECT_TRUE(sheet.applyButton()->isEnabled()) << "still something to save";
    EXPECT_TRUE(sheet.adapters()[0].wanEndPointsChanged);

    setText(kServices + "EthlinkdMp1\\Parameters", nullptr, "");
    sheet.ok();
    EXPECT_EQ(dword(kServices + "EthlinkdMp1\\Parameters", "WanEndPoints"), 6u);
    EXPECT_STREQ(sheet.resultString(), "STATUS_REBIND");
}

// No cards are written under this fixture, so the control panel finds no adapter.
class NtControlPanel : public kestrel_test::TempRootTest
{
};

TEST_F(NtControlPanel, WithoutAdaptersThereIsNothingToShow)
{
    LPCSTR result = nullptr;
    // argv carries one argument. The function still returns TRUE and hands back the result string
    // through its third parameter.
    char handle[] = "1a2b";
    char *argv[] = {handle};
    EXPECT_EQ(WindowsNTControlPanel(1, argv, &result), TRUE);
    EXPECT_STREQ(result, "STATUS_FILENOTFOUND");

    // The same through the control panel program, in a process of its own.
    QProcess cpl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // KESTREL_ROOT points the child at this test's temporary root, and the offscreen platform lets
    // it run without a display.
    env.insert("KESTREL_ROOT", m_root.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    cpl.setProcessEnvironment(env);
    cpl.start(kestrel_test::binDir() + "/ethlinkcpl", {"0"});
    // Waits up to 30000 ms; an exit code of 0 goes with the result string printed on standard
    // output.
    ASSERT_TRUE(cpl.waitForFinished(30000));
    EXPECT_EQ(cpl.exitCode(), 0) << cpl.readAllStandardError().toStdString();
    EXPECT_EQ(cpl.readAllStandardOutput().trimmed(), "STATUS_FILENOTFOUND");
}

} // namespace
