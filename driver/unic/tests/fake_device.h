#pragma once
// A modem device as the service interface sees it, without a bus: the core's
// extension and the device layer's state, and a stand-in upper driver that
// records every callback. For tests of the tables and the receive path.
#include "driver/unic/unic.h"
#include "platform/kernel/host.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace unic_test {

struct Indication {
    PVOID ref;
    ULONG filled;
    NTSTATUS status;
};

// The upper driver's side: callbacks land here (any thread).
struct Upper {
    std::mutex lock;
    std::vector<Indication> received;
    std::vector<Indication> sent;
    std::vector<ULONG> lineStates;

    static void receive(PVOID upper, PVOID ref, ULONG filled, NTSTATUS status)
    {
        auto *u = static_cast<Upper *>(upper);
        std::lock_guard<std::mutex> g(u->lock);
        u->received.push_back({ref, filled, status});
    }
    static void sendComplete(PVOID upper, PVOID data, ULONG bytes, NTSTATUS status)
    {
        auto *u = static_cast<Upper *>(upper);
        std::lock_guard<std::mutex> g(u->lock);
        u->sent.push_back({data, bytes, status});
    }
    static void lineState(PVOID upper, ULONG, ULONG up, ULONG, ULONG)
    {
        auto *u = static_cast<Upper *>(upper);
        std::lock_guard<std::mutex> g(u->lock);
        u->lineStates.push_back(up);
    }
    // A table that passes the checks, with these three callbacks.
    static TVEXUNIC_UpperTable table()
    {
        return {TVEXUNIC_UPPER_TAG,
                TVEXUNIC_UPPER_SIZE,
                KeHandleInsert(reinterpret_cast<PVOID>(&Upper::sendComplete)),
                KeHandleInsert(reinterpret_cast<PVOID>(&Upper::receive)),
                KeHandleInsert(reinterpret_cast<PVOID>(&Upper::lineState)),
                0,
                0,
                TVEXUNIC_UPPER_END};
    }
};

class FakeDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel::startup();
        m_ext.ModemState = &m_state;
        m_fdo.DeviceExtension = &m_ext;
        m_state.Fdo = &m_fdo;
        KeInitializeSpinLock(&m_state.StatsLock);
        m_state.Unic = TVEXUNIC_Create(&m_fdo);
        ASSERT_NE(m_state.Unic, nullptr);
        m_table = Upper::table();
    }

    void TearDown() override
    {
        TVEXUNIC_Destroy(m_state.Unic);
        kernel::drainQueues();
        for (const kernel::PoolTagCount &c : kernel::outstandingPool())
            ADD_FAILURE() << "pool tag " << kernel::tagText(c.tag) << " keeps " << c.blocks << " blocks";
        kernel::shutdown();
    }

    void bind(const TVEXUNIC_UpperTable *table, NTSTATUS status = STATUS_SUCCESS, BOOLEAN removed = FALSE)
    {
        TVEXUNIC_BindComplete(nullptr, &m_state, status, removed, nullptr, &m_upper, table);
    }

    // A posted buffer: the reference record whose first word is the data area.
    struct Buffer {
        std::vector<UCHAR> bytes;
        PUCHAR data;
        explicit Buffer(size_t size, size_t guard = 16) : bytes(size + guard, 0xA5), data(bytes.data()) {}
        bool guardIntact(size_t size) const
        {
            for (size_t i = size; i < bytes.size(); ++i)
                if (bytes[i] != 0xA5)
                    return false;
            return true;
        }
    };

    void post(Buffer *b, ULONG size) { ASSERT_EQ(TVEXUNIC_PostReceiveBuffer(&m_fdo, &b->data, size), STATUS_SUCCESS); }

    // The engines deliver at DISPATCH_LEVEL.
    void deliver(const std::vector<UCHAR> &block, bool cells = true)
    {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        std::vector<UCHAR> copy = block;
        if (cells)
            TVEXUNIC_DeliverCells(&m_fdo, copy.data(), ULONG(copy.size()), m_state.Unic);
        else
            TVEXUNIC_DeliverPlain(&m_fdo, copy.data(), ULONG(copy.size()), m_state.Unic);
        KeLowerIrql(old);
    }

    std::vector<Indication> received()
    {
        kernel::drainQueues();
        std::lock_guard<std::mutex> g(m_upper.lock);
        return m_upper.received;
    }

    DEVICE_OBJECT m_fdo{};
    TVEXUSB_DeviceExtension m_ext{};
    TVEXUDSL_DeviceState m_state{};
    Upper m_upper;
    TVEXUNIC_UpperTable m_table{};
};

} // namespace unic_test
