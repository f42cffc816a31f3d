/*
 * Acts as an upper driver for the modem. It registers five callbacks as kernel handles in a table
 * the modem calls back through, and it reaches the modem through the service table copied in
 * start. start reads the VPI/VCI from the registry, opens the modem and posts receive buffers.
 * receive splits each filled buffer into 53-byte cells, and takeCell filters them by VC and
 * reassembles CRC-checked AAL5 frames. sendFrame turns a payload into cells and keeps them until
 * sendComplete, while counters shared under m_lock feed counts() and the link record that the OID
 * queries return.
 */
#include "sim/upperatm/upper_atm.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace sim {

namespace {

// The documented words of the two tables.
constexpr ULONG kUpperTag = 0x71120345;
constexpr ULONG kUpperEnd = 0x54302117;
constexpr ULONG kCell = 53;
// A receive buffer holds 64 whole cells, 3392 bytes.
constexpr ULONG kBufferSize = 64 * kCell;
constexpr NTSTATUS kBufferTooSmall = (NTSTATUS)0xC0000023;

using Completion = void (*)(PVOID upper, PVOID context, NTSTATUS status, ULONG fromWorkItem);
using OpenClose = NTSTATUS (*)(PVOID modem, ULONG flag, Completion, PVOID);
using Send = NTSTATUS (*)(PVOID modem, PVOID data, ULONG length, ULONG selector);
using Post = NTSTATUS (*)(PVOID modem, PVOID ref, ULONG size);
using ReadRegistry = NTSTATUS (*)(PVOID modem, ULONG keyType, const char *path, PVOID buffer, ULONG size,
                                  ULONG absolute, PULONG length, Completion, PVOID);

// Both helpers write little-endian, the byte order of the link record.
void put16(UCHAR *p, USHORT v) { p[0] = UCHAR(v); p[1] = UCHAR(v >> 8); }
void put32(UCHAR *p, ULONG v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = UCHAR(v >> (8 * i));
}

} // namespace

// The address of data, not of the area, is posted as the reference, and receive reads the area
// pointer back through it. Each Buffer lives on the heap behind a unique_ptr, so that address
// stays put while the modem holds it.
struct UpperAtm::Buffer {
    std::vector<UCHAR> area = std::vector<UCHAR>(kBufferSize);
    PUCHAR data = area.data(); // the reference record: its first word is the data area
};

UpperAtm::UpperAtm() : UpperAtm(Settings()) {}

UpperAtm::UpperAtm(Settings settings) : m_settings(std::move(settings))
{
    // The table carries handle numbers, not function pointers, and the destructor removes each of
    // them again.
    m_handles[0] = KeHandleInsert(reinterpret_cast<PVOID>(&UpperAtm::sendComplete));
    m_handles[1] = KeHandleInsert(reinterpret_cast<PVOID>(&UpperAtm::receive));
    m_handles[2] = KeHandleInsert(reinterpret_cast<PVOID>(&UpperAtm::lineState));
    m_handles[3] = KeHandleInsert(reinterpret_cast<PVOID>(&UpperAtm::oidQuery));
    m_handles[4] = KeHandleInsert(reinterpret_cast<PVOID>(&UpperAtm::oidSet));
    // Eight words: the tag, 32 (which equals sizeof(t)), the five handles in this order, and the
    // end word.
    ULONG t[8] = {kUpperTag, 32, m_handles[0], m_handles[1], m_handles[2], m_handles[3], m_handles[4], kUpperEnd};
    std::memcpy(m_table, t, sizeof(t));
    m_pppoe.assign(kPppoeListSize, 0);
}

UpperAtm::~UpperAtm()
{
    // stop runs first so that the posted buffers come back before the handles are removed.
    stop();
    for (ULONG h : m_handles)
        KeHandleRemove(h);
}

// Service entries from index 2 on are operation handles: op(n) looks up entry 2 + n.
PVOID UpperAtm::op(ULONG n) const { return KeHandleLookup(m_service[2 + n]); }

NTSTATUS UpperAtm::start(PVOID modem, const ULONG *serviceTable)
{
    m_modem = modem;
    std::memcpy(m_service, serviceTable, sizeof(m_service));
    auto read = reinterpret_cast<ReadRegistry>(op(13));
    ULONG value = 0, length = 0;
    // Each read runs with no completion routine and counts only when it succeeds with a non-zero
    // length; otherwise m_vpi or m_vci keeps the value it already held.
    if (read && NT_SUCCESS(read(modem, 2, "0001\\VpiVci_Vpi", &value, 4, 0, &length, nullptr, nullptr)) && length)
        m_vpi = USHORT(value);
    value = 0;
    if (read && NT_SUCCESS(read(modem, 2, "0001\\VpiVci_Vci", &value, 4, 0, &length, nullptr, nullptr)) && length)
        m_vci = USHORT(value);
    auto open = reinterpret_cast<OpenClose>(op(0));
    NTSTATUS s = open ? open(modem, 0, nullptr, nullptr) : STATUS_UNSUCCESSFUL;
    // A failed open returns before m_running is set or any buffer is posted.
    if (!NT_SUCCESS(s))
        return s;
    m_running = true;
    auto post = reinterpret_cast<Post>(op(4));
    for (ULONG i = 0; i < m_settings.buffers; ++i) {
        m_buffers.push_back(std::make_unique<Buffer>());
        post(modem, &m_buffers.back()->data, kBufferSize);
    }
    return STATUS_SUCCESS;
}

void UpperAtm::stop()
{
    // exchange makes a second call, such as the destructor's after an explicit stop, return at
    // once.
    if (!m_running.exchange(false))
        return;
    auto close = reinterpret_cast<OpenClose>(op(1));
    if (close)
        close(m_modem, 0, nullptr, nullptr);
    // Every buffer comes back before its memory goes.
    for (int i = 0; i < 10000; ++i) {
        if (counts().buffersReturned >= m_buffers.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void UpperAtm::receive(PVOID upper, PVOID ref, ULONG filled, NTSTATUS status)
{
    auto *u = static_cast<UpperAtm *>(upper);
    PUCHAR data = *static_cast<PUCHAR *>(ref);
    // Only whole cells are taken: filled = 110 gives two cells and leaves 4 bytes unread. A failed
    // status takes none.
    for (ULONG at = 0; status == STATUS_SUCCESS && at + kCell <= filled; at += kCell)
        u->takeCell(data + at);
    // A buffer is reposted while running. Once stop has cleared m_running, or when a status fails,
    // it is counted as returned instead, and that count is what ends stop's wait.
    if (status == STATUS_SUCCESS && u->m_running) {
        reinterpret_cast<Post>(u->op(4))(u->m_modem, ref, kBufferSize);
        return;
    }
    std::lock_guard<std::mutex> g(u->m_lock);
    ++u->m_counts.buffersReturned;
}

void UpperAtm::takeCell(const UCHAR *c)
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_counts.cellsReceived;
    // For the header that aal5Cells builds for 8/35, bytes 00 80 02 30: vpi = 0 << 4 | 0x80 >> 4 =
    // 8, and vci = 0x02 << 4 | 0x30 >> 4 = 35.
    USHORT vpi = USHORT((c[0] & 0x0F) << 4 | c[1] >> 4);
    USHORT vci = USHORT((c[1] & 0x0F) << 12 | c[2] << 4 | c[3] >> 4);
    if (vpi != m_vpi || vci != m_vci || (c[3] & 0x08)) {
        ++m_counts.cellsDiscarded; // another VC, idle, or OAM
        return;
    }
    m_reassembly.insert(m_reassembly.end(), c + 5, c + kCell);
    if (!(c[3] & 0x02)) {
        // 65568 is the largest PDU a 16-bit length can need, 65535 + 8 rounded up to 48 bytes. A
        // frame that grows past it without an end cell is thrown away.
        if (m_reassembly.size() > 65568)
            m_reassembly.clear();
        return;
    }
    const std::vector<UCHAR> &pdu = m_reassembly;
    size_t n = pdu.size();
    ULONG crc = ULONG(pdu[n - 4]) << 24 | ULONG(pdu[n - 3]) << 16 | ULONG(pdu[n - 2]) << 8 | pdu[n - 1];
    size_t length = size_t(pdu[n - 6]) << 8 | pdu[n - 5];
    // A length that leaves no room for the 8-byte trailer is also counted as a CRC error.
    if (aal5Crc(pdu.data(), n - 4) != crc || length + 8 > n) {
        ++m_counts.crcErrors;
    } else {
        ++m_counts.framesReceived;
        m_frames.emplace_back(pdu.begin(), pdu.begin() + long(length));
    }
    m_reassembly.clear();
}

NTSTATUS UpperAtm::sendFrame(const std::vector<UCHAR> &payload, ULONG selector)
{
    // The cells stay here until send-complete gives their address back.
    PUCHAR data;
    ULONG length;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Each frame's cells live in their own inner vector, whose storage does not move when
        // m_inFlight grows. data therefore stays valid until send-complete or the refusal branch
        // below removes it.
        m_inFlight.push_back(aal5Cells(m_vpi, m_vci, payload));
        data = m_inFlight.back().data();
        length = ULONG(m_inFlight.back().size());
    }
    // The lock is released for this call so that a send-complete arriving meanwhile can take it.
    NTSTATUS s = reinterpret_cast<Send>(op(3))(m_modem, data, length, selector);
    std::lock_guard<std::mutex> g(m_lock);
    if (NT_SUCCESS(s)) {
        ++m_counts.framesSent;
    } else {
        // Refused without a send-complete (an unknown selector): not in flight.
        auto &f = m_inFlight;
        f.erase(std::remove_if(f.begin(), f.end(), [&](const std::vector<UCHAR> &v) { return v.data() == data; }),
                f.end());
    }
    return s;
}

void UpperAtm::sendComplete(PVOID upper, PVOID data, ULONG bytes, NTSTATUS)
{
    auto *u = static_cast<UpperAtm *>(upper);
    std::lock_guard<std::mutex> g(u->m_lock);
    auto &f = u->m_inFlight;
    f.erase(std::remove_if(f.begin(), f.end(), [&](const std::vector<UCHAR> &v) { return v.data() == data; }),
            f.end());
    // The status is ignored: every completion adds its bytes as whole cells.
    u->m_counts.cellsSent += bytes / kCell;
    ++u->m_counts.sendsCompleted;
}

void UpperAtm::lineState(PVOID upper, ULONG, ULONG up, ULONG, ULONG)
{
    auto *u = static_cast<UpperAtm *>(upper);
    std::lock_guard<std::mutex> g(u->m_lock);
    // Only the second argument is read, and any non-zero value means the line is up.
    u->m_counts.lineUp = up != 0;
}

NTSTATUS UpperAtm::oidQuery(PVOID upper, ULONG oid, PVOID buffer, ULONG length, PULONG written, PULONG needed,
                            OidCompletion completion, PVOID context)
{
    auto *u = static_cast<UpperAtm *>(upper);
    std::vector<UCHAR> answer;
    // Both link-record OIDs return the same record. linkRecord takes m_lock itself, so it is
    // called outside the lock here.
    if (oid == kOidLinkRecord || oid == kOidLinkRecord2) {
        answer = u->linkRecord();
    } else if (oid == kOidPppoeList) {
        std::lock_guard<std::mutex> g(u->m_lock);
        answer = u->m_pppoe;
    } else {
        *written = *needed = 0;
        completion(context, STATUS_NOT_SUPPORTED);
        // The result is delivered through completion, which runs before the return; the return
        // value is STATUS_PENDING in every case.
        return STATUS_PENDING;
    }
    *needed = ULONG(answer.size());
    NTSTATUS s = STATUS_SUCCESS;
    // needed reports the full size even when the buffer is too short, so the caller learns how
    // much to provide.
    if (length < answer.size()) {
        *written = 0;
        s = kBufferTooSmall;
    } else {
        std::memcpy(buffer, answer.data(), answer.size());
        *written = ULONG(answer.size());
    }
    completion(context, s);
    return STATUS_PENDING;
}

NTSTATUS UpperAtm::oidSet(PVOID upper, ULONG oid, PVOID buffer, ULONG length, PULONG read, PULONG needed,
                          OidCompletion completion, PVOID context)
{
    auto *u = static_cast<UpperAtm *>(upper);
    *read = *needed = 0;
    if (oid != kOidPppoeList) {
        completion(context, STATUS_NOT_SUPPORTED);
        return STATUS_PENDING;
    }
    if (length < kPppoeListSize) {
        *needed = kPppoeListSize;
        completion(context, kBufferTooSmall);
        return STATUS_PENDING;
    }
    {
        std::lock_guard<std::mutex> g(u->m_lock);
        // Exactly kPppoeListSize bytes are copied, and any extra bytes of a longer input are
        // ignored.
        std::memcpy(u->m_pppoe.data(), buffer, kPppoeListSize);
    }
    *read = kPppoeListSize;
    completion(context, STATUS_SUCCESS);
    return STATUS_PENDING;
}

UpperAtm::Counts UpperAtm::counts() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_counts;
}

std::vector<std::vector<UCHAR>> UpperAtm::frames() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_frames;
}

std::vector<UCHAR> UpperAtm::linkRecord() const
{
    // Fields not set here stay zero. A serial shorter than 12 bytes leaves the rest zero, and a
    // longer one is cut at 12.
    std::vector<UCHAR> r(kLinkRecordSize, 0);
    std::lock_guard<std::mutex> g(m_lock);
    r[40] = 1; // modulation
    std::memcpy(r.data() + 80, m_settings.serial.data(), std::min<size_t>(12, m_settings.serial.size()));
    put32(r.data() + 104, m_counts.cellsReceived);
    put32(r.data() + 108, m_counts.cellsSent);
    put32(r.data() + 112, m_counts.cellsDiscarded);
    put32(r.data() + 196, m_counts.framesReceived);
    put32(r.data() + 200, m_counts.framesSent);
    put32(r.data() + 252, m_settings.pppoeState);
    r[256] = m_counts.lineUp ? 1 : 0;
    put16(r.data() + 262, m_vpi);
    put16(r.data() + 264, m_vci);
    put32(r.data() + 268, m_settings.encapsulation);
    put32(r.data() + 272, m_settings.fcs);
    // The frame counts appear a second time here, with sent first.
    put32(r.data() + 276, m_counts.framesSent);
    put32(r.data() + 280, m_counts.framesReceived);
    put16(r.data() + 284, m_settings.mtu);
    put16(r.data() + 286, m_settings.mru);
    return r;
}

// Bitwise CRC-32 with polynomial 0x04C11DB7, most significant bit first, starting from all ones
// and complemented at the end; callers store and compare it big-endian.
ULONG UpperAtm::aal5Crc(const UCHAR *data, size_t length)
{
    ULONG crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= ULONG(data[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return ~crc;
}

// CRC-8 with polynomial 0x07 over the four header bytes, then XOR with 0x55.
UCHAR UpperAtm::hec(const UCHAR *header)
{
    UCHAR c = 0;
    for (int i = 0; i < 4; ++i) {
        c ^= header[i];
        for (int b = 0; b < 8; ++b)
            c = UCHAR(c & 0x80 ? (c << 1) ^ 0x07 : c << 1);
    }
    return UCHAR(c ^ 0x55);
}

std::vector<UCHAR> UpperAtm::aal5Cells(USHORT vpi, USHORT vci, const std::vector<UCHAR> &payload)
{
    // The payload plus the 8-byte trailer is rounded up to whole 48-byte cells: 40 bytes gives 48,
    // 41 gives 96, and 1500 gives 1536 with 28 bytes of padding.
    size_t total = (payload.size() + 8 + 47) / 48 * 48;
    std::vector<UCHAR> pdu(total, 0);
    std::copy(payload.begin(), payload.end(), pdu.begin());
    // The two bytes before the length stay zero, and the length is written big-endian.
    pdu[total - 6] = UCHAR(payload.size() >> 8);
    pdu[total - 5] = UCHAR(payload.size());
    ULONG crc = aal5Crc(pdu.data(), total - 4);
    for (int i = 0; i < 4; ++i)
        pdu[total - 4 + i] = UCHAR(crc >> (24 - 8 * i));
    std::vector<UCHAR> cells;
    for (size_t at = 0; at < total; at += 48) {
        // The first nibble stays zero, the 8-bit VPI and 16-bit VCI go where takeCell reads them,
        // and 0x02 is set only in the last cell.
        UCHAR h[5] = {UCHAR(vpi >> 4), UCHAR((vpi & 0x0F) << 4 | vci >> 12), UCHAR(vci >> 4),
                      UCHAR((vci & 0x0F) << 4 | (at + 48 == total ? 0x02 : 0)), 0};
        h[4] = hec(h);
        cells.insert(cells.end(), h, h + 5);
        cells.insert(cells.end(), pdu.begin() + long(at), pdu.begin() + long(at + 48));
    }
    return cells;
}

} // namespace sim
