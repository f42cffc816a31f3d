// The cell paths on a simulated modem: the service interface opened through
// its table, cells received by the plain reader and by the bulk stream,
// sends on both selectors, a stalled send, and every posted buffer returned
// exactly once by close and by unplugging.
#include "driver/unic/tests/fake_device.h"
#include "driver/unic/tests/modem_host.h"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace {

using unic_test::ModemHost;
using unic_test::Upper;
using unic_test::eventually;
using Bytes = std::vector<UCHAR>;

// Builds n consecutive 53-byte ATM cells, each a 5-byte header and 48 payload bytes. Byte 3 varies
// with the index, byte 4 is the HEC computed over the header, and the payload is filled with 0x40
// + i. Each cell is therefore distinct; for example, cells(3) is 159 bytes and cells(2) is 106.
Bytes cells(int n)
{
    UCHAR table[256];
    TVEXUNIC_BuildHecTable(table);
    Bytes out;
    for (int i = 0; i < n; ++i) {
        Bytes c(53, UCHAR(0x40 + i));
        c[0] = 0;
        c[1] = 0x08;
        c[2] = 0x02;
        c[3] = UCHAR(i << 4);
        c[4] = TVEXUNIC_Hec(table, c.data());
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// The completion can run on another thread, so its fields are atomic. done keeps the last status
// and counts the calls.
struct Completion {
    std::atomic<int> calls{0};
    std::atomic<NTSTATUS> status{0};
    static void done(PVOID, PVOID context, NTSTATUS status, ULONG)
    {
        auto *c = static_cast<Completion *>(context);
        c->status = status;
        ++c->calls;
    }
};

// Each test starts with a plugged modem and the upper table bound. Data setting 1 is chosen and
// the interface is opened through the service table. Posting buffers and sending can therefore
// start at once.
class PathsTest : public ModemHost
{
protected:
    void SetUp() override
    {
        ModemHost::SetUp();
        // Stops if the base setup already failed, so plug is never called on a half-started bus.
        if (HasFatalFailure())
            return;
        m_modem = plug();
        m_d = fdo(1);
        ASSERT_NE(m_d, nullptr);
        m_table = Upper::table();
        TVEXUNIC_BindComplete(nullptr, state(m_d), STATUS_SUCCESS, FALSE, nullptr, &m_upper, &m_table);
        // The bulk data setting, as the alternate-setting code would choose it.
        state(m_d)->SettingGiven = TRUE;
        ASSERT_EQ(TVEXUDSL_SelectDataSetting(m_d, 1), STATUS_SUCCESS);
        const TVEXUNIC_ServiceTable *t = TVEXUNIC_GetServiceTable(m_d);
        Completion opened;
        ASSERT_EQ(TVEXUNIC_Op<TVEXUNIC_OpenCloseFn>(t, UnicOpenDevice)(m_d, 0, Completion::done, &opened),
                  STATUS_SUCCESS);
        // The open completes inline: its completion has run once before the call returns.
        ASSERT_EQ(opened.calls, 1);
        ASSERT_TRUE(state(m_d)->InterfaceOpen);
    }

    // The close may finish inline or pend, so the helper waits for its single completion either
    // way.
    void close()
    {
        Completion closed;
        NTSTATUS s = TVEXUNIC_CloseDevice(m_d, 0, Completion::done, &closed);
        EXPECT_TRUE(s == STATUS_SUCCESS || s == STATUS_PENDING);
        EXPECT_TRUE(eventually([&] { return closed.calls == 1; }));
    }

    size_t receivedCount()
    {
        std::lock_guard<std::mutex> g(m_upper.lock);
        return m_upper.received.size();
    }

    std::shared_ptr<sim::SimModem> m_modem;
    PDEVICE_OBJECT m_d = nullptr;
    Upper m_upper;
    TVEXUNIC_UpperTable m_table{};
};

TEST_F(PathsTest, PlainReaderAndBulkStreamFillPostedBuffers)
{
    // Posts four 3392-byte areas. The plain reader fills the first, the bulk stream the second,
    // and close returns the other two.
    std::vector<Bytes> areas(4, Bytes(3392, 0));
    std::vector<PUCHAR> refs;
    for (Bytes &a : areas)
        refs.push_back(a.data());
    for (PUCHAR &r : refs)
        ASSERT_EQ(TVEXUNIC_PostReceiveBuffer(m_d, &r, 3392), STATUS_SUCCESS);
    // The plain reader hands whole transfers over.
    ASSERT_TRUE(eventually([&] { return m_modem->pending(sim::kEpRxBulk) == 1; }));
    ASSERT_TRUE(m_modem->feed(sim::kEpRxBulk, cells(3)));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    EXPECT_EQ(Bytes(areas[0].begin(), areas[0].begin() + 159), cells(3));

    // The bulk stream delineates cells across transfers.
    TVEXUNIC_StopRx(m_d);
    state(m_d)->Settings.EnableRxBulkStream = 1;
    state(m_d)->Settings.nRxBulkStreamObjects = 2;
    ASSERT_EQ(TVEXUNIC_StartRx(m_d), STATUS_SUCCESS);
    Bytes two = cells(2);
    ASSERT_TRUE(eventually([&] { return m_modem->pending(sim::kEpRxBulk) == 2; }));
    // The 106 bytes arrive split 30 and 76 across two transfers. The stream joins them into one
    // indication of 106 bytes.
    ASSERT_TRUE(m_modem->feed(sim::kEpRxBulk, Bytes(two.begin(), two.begin() + 30)));
    ASSERT_TRUE(m_modem->feed(sim::kEpRxBulk, Bytes(two.begin() + 30, two.end())));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 2; }));
    {
        std::lock_guard<std::mutex> g(m_upper.lock);
        EXPECT_EQ(m_upper.received[1].filled, 106u);
        EXPECT_EQ(Bytes(areas[1].begin(), areas[1].begin() + 106), two);
        m_upper.received.clear();
    }
    // After close, the two areas never filled come back with STATUS_CANCELLED.
    close();
    std::lock_guard<std::mutex> g(m_upper.lock);
    ASSERT_EQ(m_upper.received.size(), 2u);
    for (const unic_test::Indication &i : m_upper.received)
        EXPECT_EQ(i.status, STATUS_CANCELLED);
}

TEST_F(PathsTest, SendsReachTheirEndpointsAndAStallIsCancelledAfterAReset)
{
    Bytes a = cells(2), b = cells(1);
    // Selector 0 goes to endpoint kEpSendB and selector 1 to kEpSendA. Their completions may come
    // in either order, so they are matched by data pointer.
    EXPECT_EQ(TVEXUNIC_Send(m_d, a.data(), ULONG(a.size()), 0), STATUS_PENDING);
    EXPECT_EQ(TVEXUNIC_Send(m_d, b.data(), ULONG(b.size()), 1), STATUS_PENDING);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m_upper.lock);
        return m_upper.sent.size() == 2;
    }));
    EXPECT_EQ(m_modem->written(sim::kEpSendB), a);
    EXPECT_EQ(m_modem->written(sim::kEpSendA), b);
    {
        std::lock_guard<std::mutex> g(m_upper.lock);
        std::map<PVOID, ULONG> bytes;
        for (const unic_test::Indication &i : m_upper.sent) {
            EXPECT_EQ(i.status, STATUS_SUCCESS);
            bytes[i.ref] = i.filled;
        }
        EXPECT_EQ(bytes[a.data()], 106u);
        EXPECT_EQ(bytes[b.data()], 53u);
        m_upper.sent.clear();
    }
    int clears = m_modem->haltClears(sim::kEpSendB);
    // After the stall, the send completes with 0 bytes and STATUS_CANCELLED. The halt on kEpSendB
    // is cleared exactly once, and the device is not marked failed.
    m_modem->injectFault(sim::kEpSendB, sim::SimModem::Fault::Stall);
    EXPECT_EQ(TVEXUNIC_Send(m_d, a.data(), ULONG(a.size()), 0), STATUS_PENDING);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m_upper.lock);
        return m_upper.sent.size() == 1;
    }));
    {
        std::lock_guard<std::mutex> g(m_upper.lock);
        EXPECT_EQ(m_upper.sent[0].filled, 0u);
        EXPECT_EQ(m_upper.sent[0].status, STATUS_CANCELLED);
        m_upper.sent.clear();
    }
    EXPECT_EQ(m_modem->haltClears(sim::kEpSendB), clears + 1);
    EXPECT_FALSE(state(m_d)->DeviceFailed);
    // The reset worked: the pipe sends again.
    EXPECT_EQ(TVEXUNIC_Send(m_d, b.data(), ULONG(b.size()), 0), STATUS_PENDING);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(m_upper.lock);
        return m_upper.sent.size() == 1;
    }));
    {
        std::lock_guard<std::mutex> g(m_upper.lock);
        EXPECT_EQ(m_upper.sent[0].status, STATUS_SUCCESS);
    }
    close();
}

TEST_F(PathsTest, PlainReaderRecoversFromABusErrorAndAFailingBusMarksTheDeviceFailed)
{
    PUCHAR ref = nullptr;
    Bytes area(3392);
    ref = area.data();
    ASSERT_EQ(TVEXUNIC_PostReceiveBuffer(m_d, &ref, 3392), STATUS_SUCCESS);
    ASSERT_TRUE(eventually([&] { return m_modem->pending(sim::kEpRxBulk) == 1; }));
    int clears = m_modem->haltClears(sim::kEpRxBulk);
    // A single bus error clears the halt and queues a new read, and the reader then delivers
    // normally.
    m_modem->injectFault(sim::kEpRxBulk, sim::SimModem::Fault::Error);
    // The halt is cleared and the reader reads on.
    ASSERT_TRUE(eventually([&] {
        return m_modem->haltClears(sim::kEpRxBulk) > clears && m_modem->pending(sim::kEpRxBulk) == 1;
    }));
    ASSERT_TRUE(m_modem->feed(sim::kEpRxBulk, cells(1)));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    EXPECT_FALSE(state(m_d)->DeviceFailed);
    int cancels = m_modem->cancels();

    // Errors with nothing delivered between them: given up, the device fails.
    // The reader had ended by then: its stop sends no cancel.
    for (int i = 0; i < 4 && !state(m_d)->DeviceFailed; ++i) {
        ASSERT_TRUE(eventually([&] { return m_modem->pending(sim::kEpRxBulk) == 1 || state(m_d)->DeviceFailed; }));
        m_modem->injectFault(sim::kEpRxBulk, sim::SimModem::Fault::Error);
        kernel::drainQueues();
    }
    ASSERT_TRUE(eventually([&] { return bool(state(m_d)->DeviceFailed); }));
    // The cancel count is unchanged because the reader had already ended when the engine stopped.
    EXPECT_EQ(m_modem->cancels(), cancels);
    EXPECT_FALSE(state(m_d)->Unic->RxRunning);
    EXPECT_EQ(state(m_d)->RxReader, nullptr);
    // The next open starts the engine again.
    EXPECT_EQ(TVEXUNIC_OpenDevice(m_d, 0, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_TRUE(state(m_d)->Unic->RxRunning);
    close();
}

TEST_F(PathsTest, UnpluggingReturnsEachPostedBufferOnce)
{
    // Posts six buffers, one of which gets a cell before the unplug.
    std::vector<PUCHAR> refs(6, nullptr);
    std::vector<Bytes> areas(6, Bytes(3392));
    for (size_t i = 0; i < refs.size(); ++i) {
        refs[i] = areas[i].data();
        ASSERT_EQ(TVEXUNIC_PostReceiveBuffer(m_d, &refs[i], 3392), STATUS_SUCCESS);
    }
    ASSERT_TRUE(eventually([&] { return m_modem->pending(sim::kEpRxBulk) == 1; }));
    ASSERT_TRUE(m_modem->feed(sim::kEpRxBulk, cells(1)));
    ASSERT_TRUE(eventually([&] { return receivedCount() == 1; }));
    m_backend.unplug(m_modem.get());
    m_bus->waitIdle();
    kernel::drainQueues();
    std::lock_guard<std::mutex> g(m_upper.lock);
    std::map<PVOID, int> seen;
    for (const unic_test::Indication &i : m_upper.received)
        ++seen[i.ref];
    EXPECT_EQ(seen.size(), refs.size());
    // The indication's ref is the address of the posted pointer, so each &r must appear exactly
    // once: one filled and five returned, never twice.
    for (PUCHAR &r : refs)
        EXPECT_EQ(seen[&r], 1);
}

} // namespace
