#pragma once
// A stand-in for the upper ATM driver that binds to the modem driver's
// service interface, as tests and the simulated driver host need one: it
// opens the data path, keeps 64-cell receive buffers posted, reads its
// VPI/VCI through the table's registry operation, reassembles AAL5 frames
// (CRC-32) on that VC, sends frames on either pipe selector, counts cells
// and frames, and answers the link-record and PPPoE-list OIDs.
//
// It knows the modem only through the tables' documented word layouts and
// the kernel layer's handle table; it shares no code with the driver.
#include "platform/kernel/kernel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class UpperAtm
{
public:
    struct Settings {
        std::string serial = "0030A1B2C3D4"; // the modem's, for the link record
        ULONG encapsulation = 0;            // 0 to 3
        ULONG fcs = 0;
        USHORT mtu = 1492;
        USHORT mru = 1492;
        ULONG pppoeState = 0;
        ULONG buffers = 8; // receive buffers kept posted
    };
    static constexpr ULONG kOidLinkRecord = 0xFF06B901;
    static constexpr ULONG kOidLinkRecord2 = 0xFF06B902;
    static constexpr ULONG kOidPppoeList = 0xFF06B904;
    static constexpr ULONG kLinkRecordSize = 292;
    static constexpr ULONG kPppoeListSize = 2050;

    UpperAtm();
    explicit UpperAtm(Settings settings);
    ~UpperAtm();

    // What the binding hands the modem: the upper handle and the upper table
    // (eight 32-bit words).
    PVOID handle() { return this; }
    const ULONG *upperTable() const { return m_table; }

    // Once bound: reads VPI/VCI, opens the data path and posts the buffers.
    NTSTATUS start(PVOID modem, const ULONG *serviceTable);
    // Closes the data path; every buffer has come back when it returns (bounded).
    void stop();

    // Segments an AAL5 frame onto the VC and sends it on selector 0 (0x07) or 1 (0x06).
    NTSTATUS sendFrame(const std::vector<UCHAR> &payload, ULONG selector);

    struct Counts {
        ULONG cellsReceived, cellsSent, cellsDiscarded, framesReceived, framesSent, crcErrors;
        ULONG buffersReturned, sendsCompleted;
        bool lineUp;
    };
    Counts counts() const;
    std::vector<std::vector<UCHAR>> frames() const;
    USHORT vpi() const { return m_vpi; }
    USHORT vci() const { return m_vci; }
    std::vector<UCHAR> linkRecord() const;

    // Helpers for peers that build or check cells.
    static ULONG aal5Crc(const UCHAR *data, size_t length);
    static UCHAR hec(const UCHAR *header);
    static std::vector<UCHAR> aal5Cells(USHORT vpi, USHORT vci, const std::vector<UCHAR> &payload);

private:
    struct Buffer;
    static void sendComplete(PVOID upper, PVOID data, ULONG bytes, NTSTATUS status);
    static void receive(PVOID upper, PVOID ref, ULONG filled, NTSTATUS status);
    static void lineState(PVOID upper, ULONG, ULONG up, ULONG, ULONG);
    using OidCompletion = void (*)(PVOID context, NTSTATUS status);
    static NTSTATUS oidQuery(PVOID upper, ULONG oid, PVOID buffer, ULONG length, PULONG written,
                             PULONG needed, OidCompletion completion, PVOID context);
    static NTSTATUS oidSet(PVOID upper, ULONG oid, PVOID buffer, ULONG length, PULONG read,
                           PULONG needed, OidCompletion completion, PVOID context);
    void takeCell(const UCHAR *cell);
    PVOID op(ULONG n) const;

    Settings m_settings;
    ULONG m_table[8];
    ULONG m_handles[5];
    PVOID m_modem = nullptr;
    ULONG m_service[24];
    USHORT m_vpi = 0, m_vci = 0;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    std::atomic<bool> m_running{false};
    mutable std::mutex m_lock;
    std::vector<UCHAR> m_reassembly;
    std::vector<std::vector<UCHAR>> m_frames;
    std::vector<std::vector<UCHAR>> m_inFlight;
    std::vector<UCHAR> m_pppoe;
    Counts m_counts{};
};

} // namespace sim
