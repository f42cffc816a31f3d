// The stand-in upper driver bound to corvudsl on a simulated modem: AAL5
// frames up and down on both selectors with counts that match the modem's,
// its VPI/VCI read through the service table, and the link record and PPPoE
// list through the device's OID codes.
#include "sim/upperatm/upper_atm.h"

#include "driver/unic/tests/modem_host.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using unic_test::eventually;
using unic_test::word;
using Bytes = std::vector<UCHAR>;

// Plugs a simulated modem, stores a VPI/VCI of 8/35 in the device's driver key, selects data
// setting 1, and binds and starts a sim::UpperAtm, so each test begins with its receive buffers
// posted.
class UpperAtmTest : public unic_test::ModemHost
{
protected:
    void SetUp() override
    {
        ModemHost::SetUp();
        // An assertion that fails in the base set-up returns only from that function, so this
        // check stops the rest of the set-up.
        if (HasFatalFailure())
            return;
        m_modem = plug();
        m_d = fdo(1);
        ASSERT_NE(m_d, nullptr);
        // The VC of the phone book, in the device's driver key.
        std::string key = kernel::driverKeyPath(TVEXUSB_Ext(m_d)->Pdo) + "\\0001";
        HKEY k;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        DWORD vpi = 8, vci = 35;
        // Each value is four bytes, and start keeps only the low 16 bits.
        RegSetValueEx(k, "VpiVci_Vpi", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&vpi), 4);
        RegSetValueEx(k, "VpiVci_Vci", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&vci), 4);
        RegCloseKey(k);
        state(m_d)->SettingGiven = TRUE;
        ASSERT_EQ(TVEXUDSL_SelectDataSetting(m_d, 1), STATUS_SUCCESS);
        m_upper = std::make_unique<sim::UpperAtm>();
        // The bind hands the modem the upper driver's handle and callback table; start then copies
        // the device's service table.
        TVEXUNIC_BindComplete(nullptr, state(m_d), STATUS_SUCCESS, FALSE, nullptr, m_upper->handle(),
                              reinterpret_cast<const TVEXUNIC_UpperTable *>(m_upper->upperTable()));
        ASSERT_EQ(m_upper->start(m_d, reinterpret_cast<const ULONG *>(TVEXUNIC_GetServiceTable(m_d))),
                  STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // Calling stop before reset waits for the posted buffers to come back.
        if (m_upper)
            m_upper->stop();
        m_upper.reset();
        ModemHost::TearDown();
    }

    // Splits what the modem was sent into AAL5 payloads, checking each cell.
    static std::vector<Bytes> framesIn(const Bytes &cells)
    {
        std::vector<Bytes> frames;
        Bytes pdu;
        EXPECT_EQ(cells.size() % 53, 0u);
        for (size_t at = 0; at + 53 <= cells.size(); at += 53) {
            const UCHAR *c = cells.data() + at;
            // Every cell must carry a correct header checksum.
            EXPECT_EQ(sim::UpperAtm::hec(c), c[4]);
            pdu.insert(pdu.end(), c + 5, c + 53);
            // Bit 0x02 of the fourth header byte marks the last cell of a frame. The trailer then
            // holds a big-endian CRC over all but its last four bytes, and six and five bytes from
            // the end the payload length, which cuts off the padding.
            if (c[3] & 0x02) {
                size_t n = pdu.size();
                ULONG crc = ULONG(pdu[n - 4]) << 24 | ULONG(pdu[n - 3]) << 16 | ULONG(pdu[n - 2]) << 8 | pdu[n - 1];
                EXPECT_EQ(sim::UpperAtm::aal5Crc(pdu.data(), n - 4), crc);
                frames.emplace_back(pdu.begin(), pdu.begin() + (pdu[n - 6] << 8 | pdu[n - 5]));
                pdu.clear();
            }
        }
        return frames;
    }

    std::shared_ptr<sim::SimModem> m_modem;
    PDEVICE_OBJECT m_d = nullptr;
    std::unique_ptr<sim::UpperAtm> m_upper;
};

TEST_F(UpperAtmTest, FramesPassUpAndDownAndTheCountsMatch)
{
    EXPECT_EQ(m_upper->vpi(), 8);
    EXPECT_EQ(m_upper->vci(), 35);
    // Cells per frame are size + 8 rounded up to 48 bytes: 40 gives 1 cell, 1500 gives 32 and 1
    // gives 1, so cellsFed ends at 34.
    std::vector<Bytes> payloads = {Bytes(40, 0x11), Bytes(1500, 0x22), Bytes(1, 0x33)};
    ULONG cellsFed = 0;
    for (const Bytes &p : payloads) {
        Bytes c = sim::UpperAtm::aal5Cells(8, 35, p);
        cellsFed += ULONG(c.size() / 53);
        // Each feed waits until exactly one read is pending on the receive endpoint.
        ASSERT_TRUE(eventually([&] { return m_modem->pending(sim::kEpRxBulk) == 1; }));
        ASSERT_TRUE(m_modem->feed(sim::kEpRxBulk, c));
    }
    ASSERT_TRUE(eventually([&] { return m_upper->counts().framesReceived == 3; }));
    EXPECT_EQ(m_upper->frames(), payloads);
    EXPECT_EQ(m_upper->counts().cellsReceived, cellsFed);
    EXPECT_EQ(m_upper->counts().crcErrors, 0u);

    // The checks below show selector 0 going to kEpSendB and selector 1 to kEpSendA. Both sends
    // complete later, which is why each call returns STATUS_PENDING.
    EXPECT_EQ(m_upper->sendFrame(payloads[1], 0), STATUS_PENDING);
    EXPECT_EQ(m_upper->sendFrame(payloads[0], 1), STATUS_PENDING);
    ASSERT_TRUE(eventually([&] { return m_upper->counts().sendsCompleted == 2; }));
    EXPECT_EQ(framesIn(m_modem->written(sim::kEpSendB)), std::vector<Bytes>{payloads[1]});
    EXPECT_EQ(framesIn(m_modem->written(sim::kEpSendA)), std::vector<Bytes>{payloads[0]});
    // cellsSent adds up the cells reported by send-complete: 32 + 1 here.
    EXPECT_EQ(m_upper->counts().cellsSent,
              (m_modem->written(sim::kEpSendA).size() + m_modem->written(sim::kEpSendB).size()) / 53);
}

TEST_F(UpperAtmTest, LinkRecordAndPppoeListThroughTheOidCodes)
{
    ASSERT_TRUE(eventually([&] { return m_modem->pending(sim::kEpRxBulk) == 1; }));
    // 100 bytes plus the 8-byte trailer need 3 cells, and the link record must show that count.
    ASSERT_TRUE(m_modem->feed(sim::kEpRxBulk, sim::UpperAtm::aal5Cells(8, 35, Bytes(100, 7))));
    ASSERT_TRUE(eventually([&] { return m_upper->counts().framesReceived == 1; }));
    NTSTATUS s;
    auto dev = kernel::File::open("\\DosDevices\\CORVUDSL1", &s);
    ASSERT_TRUE(dev);
    Bytes out(16 + 292);
    ULONG oid = sim::UpperAtm::kOidLinkRecord, info = 0;
    ASSERT_EQ(dev->deviceControl(0x172000, &oid, 4, out.data(), ULONG(out.size()), &info), STATUS_SUCCESS);
    // 308 is the 16-byte header plus the 292-byte record; the header's word at 12 repeats the
    // record size.
    EXPECT_EQ(info, 308u);
    EXPECT_EQ(word(out, 4), 0u);
    EXPECT_EQ(word(out, 12), 292u);
    const UCHAR *r = out.data() + 16;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r + 80), 12), "0030A1B2C3D4");
    EXPECT_EQ(word(out, 16 + 104), 3u); // cells received
    EXPECT_EQ(word(out, 16 + 196), 1u); // frames received
    // VPI and VCI are little-endian 16-bit fields at offsets 262 and 264 of the record.
    EXPECT_EQ(r[262] | r[263] << 8, 8);
    EXPECT_EQ(r[264] | r[265] << 8, 35);

    // The set input is the 4-byte OID followed by the whole list, which oidSet needs to be at
    // least kPppoeListSize bytes. The bytes after "service-a" stay zero.
    Bytes list(4 + sim::UpperAtm::kPppoeListSize, 0);
    ULONG setOid = sim::UpperAtm::kOidPppoeList;
    std::memcpy(list.data(), &setOid, 4);
    std::memcpy(list.data() + 4, "service-a", 9);
    Bytes header(16);
    ASSERT_EQ(dev->deviceControl(0x172004, list.data(), ULONG(list.size()), header.data(), 16, &info),
              STATUS_SUCCESS);
    EXPECT_EQ(word(header, 4), 0u);
    EXPECT_EQ(word(header, 8), sim::UpperAtm::kPppoeListSize);
    Bytes back(16 + sim::UpperAtm::kPppoeListSize);
    ASSERT_EQ(dev->deviceControl(0x172000, &setOid, 4, back.data(), ULONG(back.size()), &info), STATUS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(back.data() + 16), 9), "service-a");
}

} // namespace
