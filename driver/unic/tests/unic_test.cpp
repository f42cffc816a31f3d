// The service table, the upper table's checks and the bound flag, statistics,
// line information and the small operations.
#include "driver/unic/tests/fake_device.h"

#include <cstring>

namespace {

using unic_test::FakeDevice;

// fromWorkItem starts at 9, so reading 0 afterwards proves the callback set it.
struct Completed {
    int calls = 0;
    NTSTATUS status = 0;
    ULONG fromWorkItem = 9;
    static void done(PVOID, PVOID context, NTSTATUS status, ULONG fromWorkItem)
    {
        auto *c = static_cast<Completed *>(context);
        ++c->calls;
        c->status = status;
        c->fromWorkItem = fromWorkItem;
    }
};

class ServiceTest : public FakeDevice
{
};

// The table read as 32-bit words: word 0 is the tag and word 1 the size, 96 bytes or 24 words, so
// the end tag is word 23. Each operation handle must resolve, and two of them are matched to the
// exported functions.
TEST_F(ServiceTest, TableHoldsTagSizeEndAndResolvableOperations)
{
    const TVEXUNIC_ServiceTable *t = TVEXUNIC_GetServiceTable(&m_fdo);
    const auto *words = reinterpret_cast<const ULONG *>(t);
    EXPECT_EQ(words[0], 0x97103102u);
    EXPECT_EQ(words[1], 96u);
    EXPECT_EQ(words[23], 0x02130179u);
    for (ULONG n = 0; n < TVEXUNIC_OPERATION_COUNT; ++n)
        EXPECT_NE(KeHandleLookup(t->Operations[n]), nullptr) << "operation " << n;
    EXPECT_EQ(TVEXUNIC_Op<TVEXUNIC_SendFn>(t, UnicSend), &TVEXUNIC_Send);
    EXPECT_EQ(TVEXUNIC_Op<TVEXUNIC_GetStatisticsFn>(t, UnicGetStatistics), &TVEXUNIC_GetStatistics);
}

// The operations are called by index, with the device failed or not. Each returns its status and
// also passes it to the completion exactly once. Operation 9 answers STATUS_DEVICE_BUSY when the
// device has failed, and 10 and 11 take one more argument.
TEST_F(ServiceTest, OperationsNotOfferedCompleteWithTheirStatus)
{
    const TVEXUNIC_ServiceTable *t = TVEXUNIC_GetServiceTable(&m_fdo);
    struct Case {
        ULONG n;
        bool failed;
        NTSTATUS expected;
    } cases[] = {{6, false, STATUS_NOT_SUPPORTED}, {8, false, STATUS_NOT_SUPPORTED},
                 {9, true, STATUS_DEVICE_BUSY},    {7, false, STATUS_UNSUCCESSFUL},
                 {15, true, STATUS_UNSUCCESSFUL}};
    for (const Case &c : cases) {
        m_state.DeviceFailed = c.failed;
        Completed done;
        NTSTATUS s = TVEXUNIC_Op<TVEXUNIC_NotOffered1Fn>(t, c.n)(&m_fdo, 0, Completed::done, &done);
        EXPECT_EQ(s, c.expected) << "operation " << c.n;
        EXPECT_EQ(done.calls, 1);
        EXPECT_EQ(done.status, c.expected);
    }
    for (ULONG n : {10u, 11u}) {
        Completed done;
        EXPECT_EQ(TVEXUNIC_Op<TVEXUNIC_NotOffered2Fn>(t, n)(&m_fdo, 0, 0, Completed::done, &done),
                  STATUS_UNSUCCESSFUL);
        EXPECT_EQ(done.calls, 1);
    }
}

// Only a table that passes all three checks is taken, and only while a
// binding is in force are callbacks made.
TEST_F(ServiceTest, CallbacksNeedAValidTableAndABindingInForce)
{
    struct Case {
        const char *name;
        ULONG word;
        ULONG value;
        NTSTATUS status;
        BOOLEAN removed;
        bool callback;
    } cases[] = {
        {"valid", 0, TVEXUNIC_UPPER_TAG, STATUS_SUCCESS, FALSE, true},
        {"size word 28", 1, 28, STATUS_SUCCESS, FALSE, false},
        {"first tag wrong", 0, 0x71120346, STATUS_SUCCESS, FALSE, false},
        {"last tag wrong", 7, 0, STATUS_SUCCESS, FALSE, false},
        {"registration removed", 0, TVEXUNIC_UPPER_TAG, 266, TRUE, false},
        {"bind failed", 0, TVEXUNIC_UPPER_TAG, STATUS_UNSUCCESSFUL, FALSE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The failed bind with no table leaves nothing in force from the previous case.
        bind(nullptr, STATUS_UNSUCCESSFUL); // nothing in force
        {
            std::lock_guard<std::mutex> g(m_upper.lock);
            m_upper.received.clear();
            m_upper.lineStates.clear();
        }
        TVEXUNIC_UpperTable t = m_table;
        // The valid case writes TVEXUNIC_UPPER_TAG back into word 0, which already holds it.
        reinterpret_cast<ULONG *>(&t)[c.word] = c.value;
        if (c.removed)
            bind(&m_table); // a binding that the removal then ends
        bind(&t, c.status, c.removed);
        m_state.InterfaceOpen = TRUE;
        Buffer b(53);
        post(&b, 53);
        TVEXUNIC_Abort(&m_fdo);
        // NotifyLineState returns TRUE whether or not a callback is made.
        EXPECT_EQ(TVEXUDSL_NotifyLineState(&m_fdo, TRUE), BOOLEAN(true));
        std::vector<unic_test::Indication> got = received();
        std::lock_guard<std::mutex> g(m_upper.lock);
        EXPECT_EQ(got.size(), c.callback ? 1u : 0u);
        EXPECT_EQ(m_upper.lineStates.size(), c.callback ? 1u : 0u);
        if (c.callback) {
            EXPECT_EQ(got[0].status, STATUS_CANCELLED);
            EXPECT_EQ(got[0].filled, 0u);
            // The reference given back is the address of the posted data pointer, not the data
            // itself.
            EXPECT_EQ(got[0].ref, &b.data);
        }
        m_state.InterfaceOpen = FALSE;
    }
}

TEST_F(ServiceTest, NoLineStateCallbackWhileTheInterfaceIsClosed)
{
    bind(&m_table);
    m_state.InterfaceOpen = FALSE;
    TVEXUNIC_IndicateLineState(&m_fdo, TRUE);
    std::lock_guard<std::mutex> g(m_upper.lock);
    EXPECT_TRUE(m_upper.lineStates.empty());
}

// Words 0 to 25 are set to 100 + i. A read with reset flag 1 clears words 0 to 11 except 2 to 4,
// so word 5 goes from 105 to 0 while words 3 and 12 keep 103 and 112. The first copy already shows
// the cleared values. Once the device has failed, the read is refused with STATUS_DEVICE_BUSY.
TEST_F(ServiceTest, StatisticsResetClearsCountersAndKeepsRatesIdentityAndPipeWords)
{
    auto *w = reinterpret_cast<ULONG *>(&m_state.Stats);
    for (ULONG i = 0; i < 26; ++i)
        w[i] = 100 + i;
    TVEXUNIC_Statistics first, second;
    Completed done;
    ASSERT_EQ(TVEXUNIC_GetStatistics(&m_fdo, &first, Completed::done, &done, 1), STATUS_SUCCESS);
    EXPECT_EQ(done.calls, 1);
    ASSERT_EQ(TVEXUNIC_GetStatistics(&m_fdo, &second, nullptr, nullptr, 0), STATUS_SUCCESS);
    const auto *a = reinterpret_cast<const ULONG *>(&first);
    const auto *b = reinterpret_cast<const ULONG *>(&second);
    for (ULONG i = 0; i < 26; ++i) {
        bool cleared = i <= 11 && !(i >= 2 && i <= 4);
        EXPECT_EQ(b[i], cleared ? 0u : 100 + i) << "word " << i;
        EXPECT_EQ(a[i], b[i]) << "word " << i; // the reset is done before the copy
    }
    m_state.DeviceFailed = TRUE;
    EXPECT_EQ(TVEXUNIC_GetStatistics(&m_fdo, &second, nullptr, nullptr, 0), STATUS_DEVICE_BUSY);
}

TEST_F(ServiceTest, LineInformationCarriesTheStationAddressAndKeepsTheLastTwoBytes)
{
    const UCHAR mac[6] = {0x00, 0x30, 0xA1, 0xB2, 0xC3, 0xD4};
    std::memcpy(m_state.StationAddress, mac, 6);
    // The 0xEE fill shows which bytes the query writes: 12 zero bytes, then the 6-byte address.
    // Bytes 18 and 19 are left untouched.
    UCHAR record[20];
    std::memset(record, 0xEE, sizeof(record));
    Completed done;
    ASSERT_EQ(TVEXUNIC_QueryInfo(&m_fdo, record, Completed::done, &done), STATUS_SUCCESS);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.fromWorkItem, 0u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(record[i], 0);
    EXPECT_EQ(std::memcmp(record + 12, mac, 6), 0);
    EXPECT_EQ(record[18], 0xEE);
    EXPECT_EQ(record[19], 0xEE);
    m_state.DeviceFailed = TRUE;
    EXPECT_EQ(TVEXUNIC_QueryInfo(&m_fdo, record, Completed::done, &done), STATUS_DEVICE_BUSY);
    EXPECT_EQ(done.status, STATUS_DEVICE_BUSY);
}

TEST_F(ServiceTest, CopyWordsCopiesWholeWordsOnlyWhenTheDestinationHoldsTheCount)
{
    const UCHAR src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    UCHAR dst[12] = {};
    ULONG length = 12;
    Completed done;
    // 10 bytes into room for 12 copies two whole words, 8 bytes, and sets the length to 8. Byte 8
    // stays 0.
    EXPECT_EQ(TVEXUNIC_CopyWords(&m_fdo, src, 10, dst, &length, 0, Completed::done, &done), STATUS_SUCCESS);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(std::memcmp(dst, src, 8), 0);
    EXPECT_EQ(dst[8], 0);
    length = 4;
    std::memset(dst, 0, sizeof(dst));
    // 8 bytes do not fit in 4, so nothing is copied and the length becomes 0. The completion still
    // runs, making two calls in all.
    EXPECT_EQ(TVEXUNIC_CopyWords(&m_fdo, src, 8, dst, &length, 0, Completed::done, &done), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(done.calls, 2);
    EXPECT_EQ(done.status, STATUS_UNSUCCESSFUL);
}

TEST_F(ServiceTest, InterlockedOperationsThroughTheTable)
{
    const TVEXUNIC_ServiceTable *t = TVEXUNIC_GetServiceTable(&m_fdo);
    volatile LONG v = 5;
    // Exchange returns the old value, 5 then 9. Increment and decrement return the new value, 1 to
    // 2 and back to 1.
    EXPECT_EQ(TVEXUNIC_Op<TVEXUNIC_ExchangeFn>(t, UnicExchange)(&m_fdo, &v, 9), 5);
    EXPECT_EQ(TVEXUNIC_Op<TVEXUNIC_ExchangeFn>(t, UnicExchange2)(&m_fdo, &v, 1), 9);
    EXPECT_EQ(TVEXUNIC_Op<TVEXUNIC_CountFn>(t, UnicIncrement)(&m_fdo, &v), 2);
    EXPECT_EQ(TVEXUNIC_Op<TVEXUNIC_CountFn>(t, UnicDecrement)(&m_fdo, &v), 1);
}

TEST_F(ServiceTest, SendOnAnUnknownSelectorOrMissingPipeIsRefused)
{
    bind(&m_table);
    UCHAR cell[53] = {};
    // Selector 2 is refused before any send-complete callback.
    EXPECT_EQ(TVEXUNIC_Send(&m_fdo, cell, 53, 2), STATUS_UNSUCCESSFUL);
    {
        std::lock_guard<std::mutex> g(m_upper.lock);
        EXPECT_TRUE(m_upper.sent.empty()); // selector 2: no send-complete
    }
    // Selector 0 is refused because this device has no pipe. The refusal still reaches the upper
    // driver as a send-complete with 0 bytes and STATUS_UNSUCCESSFUL.
    EXPECT_EQ(TVEXUNIC_Send(&m_fdo, cell, 53, 0), STATUS_UNSUCCESSFUL);
    std::lock_guard<std::mutex> g(m_upper.lock);
    ASSERT_EQ(m_upper.sent.size(), 1u);
    EXPECT_EQ(m_upper.sent[0].ref, cell);
    EXPECT_EQ(m_upper.sent[0].filled, 0u);
    EXPECT_EQ(m_upper.sent[0].status, STATUS_UNSUCCESSFUL);
}

} // namespace
