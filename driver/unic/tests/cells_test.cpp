// The receive path: header error check, cell delineation as a table of
// cases, the plain delivery, the order and uniqueness of returned buffers,
// and a mutation loop that checks nothing is written outside a buffer.
#include "driver/unic/tests/fake_device.h"

#include <cstring>
#include <map>
#include <random>

namespace {

using unic_test::FakeDevice;
using Bytes = std::vector<UCHAR>;

// The table is built once, on the first call, by the static initializer.
UCHAR hec(const UCHAR *header)
{
    static UCHAR table[256];
    static bool built = (TVEXUNIC_BuildHecTable(table), true);
    (void)built;
    return TVEXUNIC_Hec(table, header);
}

// A cell with a valid header for this VCI, its payload filled with fill.
Bytes cell(USHORT vci, UCHAR fill)
{
    // 5 header bytes and a 48-byte payload. Byte 4 is the HEC over the first four.
    Bytes c(53, fill);
    c[0] = 0x00;
    c[1] = 0x08; // VPI 0, VCI high bits
    // Example: VCI 32 gives byte 2 = 0x02 and byte 3 = 0x00.
    c[2] = UCHAR(vci >> 4);
    c[3] = UCHAR((vci & 0x0F) << 4);
    c[4] = hec(c.data());
    return c;
}

// Each cell gets its own VCI from 32 upwards and its own fill, so n cells are n * 53 distinct
// bytes.
Bytes cells(int n, UCHAR fill = 0x6A)
{
    Bytes out;
    for (int i = 0; i < n; ++i) {
        Bytes c = cell(USHORT(32 + i), UCHAR(fill + i));
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(HecTest, KnownHeaders)
{
    struct Vector {
        UCHAR header[4];
        UCHAR hec;
    } vectors[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0x55}, // unassigned cell
        {{0x00, 0x00, 0x00, 0x01}, 0x52}, // idle cell
    };
    for (const Vector &v : vectors)
        EXPECT_EQ(hec(v.header), v.hec) << int(v.header[3]);
}

// The table against a bit-by-bit division by x^8 + x^2 + x + 1.
TEST(HecTest, TableAgreesWithBitwiseDivision)
{
    // A fixed seed makes the 2000 headers the same on every run.
    std::mt19937 rng(1);
    for (int n = 0; n < 2000; ++n) {
        UCHAR h[4];
        ULONG word = rng();
        std::memcpy(h, &word, 4);
        unsigned rem = 0;
        // Long division, most significant bit first; 0x107 is the polynomial x^8 + x^2 + x + 1.
        for (UCHAR byte : h)
            for (int bit = 7; bit >= 0; --bit) {
                rem = (rem << 1) | ((byte >> bit) & 1);
                if (rem & 0x100)
                    rem ^= 0x107;
            }
        for (int bit = 0; bit < 8; ++bit) { // multiply by x^8
            rem <<= 1;
            if (rem & 0x100)
                rem ^= 0x107;
        }
        // An all-zero header leaves remainder 0, so the expected HEC is 0x55, matching the first
        // known vector.
        EXPECT_EQ(hec(h), UCHAR(rem ^ 0x55));
    }
}

class CellsTest : public FakeDevice
{
protected:
    void SetUp() override
    {
        FakeDevice::SetUp();
        bind(&m_table);
        // Deliveries are processed only while RxRunning is set; the stopped-engine test clears it.
        m_state.Unic->RxRunning = 1;
    }
};

// One table row: blocks are delivered in order to buffers posted with the listed sizes.
struct DelineationCase {
    const char *name;
    std::vector<Bytes> blocks;
    std::vector<ULONG> bufferSizes;
    // What comes up: per returned buffer its byte count and status.
    std::vector<std::pair<ULONG, NTSTATUS>> up;
    // resyncs and partial are the expected RxResyncs and PartialCount after the row.
    ULONG resyncs;
    ULONG partial;
    Bytes firstBytes; // what the first buffer starts with (may be empty)
};

std::vector<DelineationCase> delineationCases()
{
    // Three cells are 159 bytes, and sixty holds one whole cell plus 7 bytes of the next.
    Bytes three = cells(3);
    Bytes sixty(three.begin(), three.begin() + 60);
    // Five 0xFF bytes in front of real cells force one resync.
    Bytes junk5 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // 65 cells are 3445 bytes, one cell more than the 3392-byte (64-cell) buffers used throughout.
    // In the slip row, 5 junk bytes, 159 cell bytes and 20 trailing bytes give 159 bytes up and 20
    // kept.
    return {
        {"30 then 30 bytes give one cell and keep 7",
         {Bytes(sixty.begin(), sixty.begin() + 30), Bytes(sixty.begin() + 30, sixty.end())},
         {3392},
         {{53, STATUS_SUCCESS}},
         0,
         7,
         Bytes(three.begin(), three.begin() + 53)},
        {"aligned whole cells pass unchanged", {three}, {3392}, {{159, STATUS_SUCCESS}}, 0, 0, three},
        {"a bad first header resyncs to offset 5",
         {cat(junk5, three)},
         {3392},
         {{159, STATUS_SUCCESS}},
         1,
         0,
         three},
        {"a slip inside the block shortens the buffer to whole cells",
         {cat(junk5, cat(three, Bytes(20, 0x11)))},
         {3392},
         {{159, STATUS_SUCCESS}},
         1,
         20,
         three},
        {"no buffer posted: the block is dropped, the partial stays", {three}, {}, {}, 0, 0, {}},
        {"a buffer too small for the block keeps only the partial cell",
         {Bytes(three.begin(), three.begin() + 30), Bytes(three.begin() + 30, three.end())},
         {40},
         {{0, STATUS_SUCCESS}},
         0,
         30,
         {}},
        {"a buffer smaller than the partial cell comes back too small",
         {Bytes(three.begin(), three.begin() + 30), Bytes(three.begin() + 30, three.end())},
         {20},
         {{0, STATUS_BUFFER_TOO_SMALL}},
         0,
         30,
         {}},
        {"a block longer than one transfer is dropped", {cells(65)}, {8000}, {}, 0, 0, {}},
        {"an empty block is dropped", {Bytes()}, {3392}, {}, 0, 0, {}},
        {"two blocks fill two buffers in order",
         {three, cells(1, 0x20)},
         {3392, 3392},
         {{159, STATUS_SUCCESS}, {53, STATUS_SUCCESS}},
         0,
         0,
         three},
    };
}

// Each row resets the counters and drains the indications, then flushes and drains again at the
// end. That way rows do not see each other's buffers or partial cells.
TEST_F(CellsTest, DelineationTable)
{
    for (const DelineationCase &c : delineationCases()) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> g(m_upper.lock);
            m_upper.received.clear();
        }
        m_state.Unic->PartialCount = 0;
        m_state.Stats.RxResyncs = 0;
        std::vector<std::unique_ptr<Buffer>> buffers;
        for (ULONG size : c.bufferSizes) {
            buffers.push_back(std::make_unique<Buffer>(size));
            post(buffers.back().get(), size);
        }
        for (const Bytes &b : c.blocks)
            deliver(b);
        std::vector<unic_test::Indication> got = received();
        ASSERT_EQ(got.size(), c.up.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Buffers come back in the order they were posted.
            EXPECT_EQ(got[i].ref, &buffers[i]->data);
            EXPECT_EQ(got[i].filled, c.up[i].first) << i;
            EXPECT_EQ(got[i].status, c.up[i].second) << i;
        }
        EXPECT_EQ(m_state.Stats.RxResyncs, c.resyncs);
        EXPECT_EQ(m_state.Unic->PartialCount, c.partial);
        if (!c.firstBytes.empty()) {
            EXPECT_EQ(Bytes(buffers[0]->data, buffers[0]->data + c.firstBytes.size()), c.firstBytes);
        }
        for (size_t i = 0; i < buffers.size(); ++i)
            EXPECT_TRUE(buffers[i]->guardIntact(c.bufferSizes[i])) << i;
        // Hands back buffers still posted; received() then discards their indications.
        TVEXUNIC_FlushReceives(m_state.Unic);
        received();
    }
}

// With false, 159 bytes fit the 3392-byte buffer. The 212 bytes of four cells do not fit 100, so
// that buffer comes back empty with STATUS_BUFFER_TOO_SMALL.
TEST_F(CellsTest, PlainDeliveryCopiesWhatFitsAndReturnsTheRestTooSmall)
{
    Buffer fits(3392), small(100);
    post(&fits, 3392);
    post(&small, 100);
    deliver(cells(3), false);
    deliver(cells(4), false);
    deliver(cells(1), false); // no buffer left: dropped
    std::vector<unic_test::Indication> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].filled, 159u);
    EXPECT_EQ(got[0].status, STATUS_SUCCESS);
    EXPECT_EQ(got[1].ref, &small.data);
    EXPECT_EQ(got[1].filled, 0u);
    EXPECT_EQ(got[1].status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_TRUE(small.guardIntact(100));
}

// The flush returns the one posted buffer, which is the only indication.
TEST_F(CellsTest, NothingIsDeliveredWhileTheEngineIsStopped)
{
    Buffer b(3392);
    post(&b, 3392);
    m_state.Unic->RxRunning = 0;
    deliver(cells(2));
    deliver(cells(2), false);
    EXPECT_TRUE(received().empty());
    TVEXUNIC_FlushReceives(m_state.Unic);
    ASSERT_EQ(received().size(), 1u);
}

// A null table fails TVEXUNIC_UpperTableValid, so BindComplete binds with every callback cleared.
TEST_F(CellsTest, UnboundUpperGetsNoCallbacksButBuffersAreStillFreed)
{
    bind(nullptr, STATUS_SUCCESS); // bound, but no table kept
    Buffer b(3392);
    post(&b, 3392);
    deliver(cells(2));
    EXPECT_TRUE(received().empty());
    // TearDown's pool check proves the descriptor went.
}

// Random blocks, random buffer sizes, garbage and slips: no byte is written
// outside a buffer, only whole cells go up, and every buffer comes back once.
TEST_F(CellsTest, MutationLoopWritesOnlyInsideBuffersAndReturnsEachOnce)
{
    // A quarter of the new buffers are under 60 bytes, so some are smaller than a cell. Blocks
    // reach 69 cells, past the 64-cell size. One delivery in five takes the plain path.
    std::mt19937 rng(22);
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::vector<ULONG> sizes;
    std::map<PVOID, size_t> index;
    for (int round = 0; round < 3000; ++round) {
        if (rng() % 3 == 0) {
            ULONG size = rng() % 4 == 0 ? rng() % 60 : rng() % 4000;
            buffers.push_back(std::make_unique<Buffer>(size));
            sizes.push_back(size);
            index[&buffers.back()->data] = buffers.size() - 1;
            post(buffers.back().get(), size);
        }
        Bytes block = cells(int(rng() % 70));
        switch (rng() % 4) {
        case 0: // cut
            block.resize(rng() % (block.size() + 1));
            break;
        case 1: // slip
            if (!block.empty())
                block.erase(block.begin() + rng() % block.size());
            break;
        case 2: // flip
            for (UCHAR &x : block)
                if (rng() % 50 == 0)
                    x = UCHAR(rng());
            break;
        default:
            break;
        }
        deliver(block, rng() % 5 != 0);
    }
    // After the flush, every indication must name a posted buffer and stay within its size, and
    // each buffer must come back once with its guard intact.
    TVEXUNIC_FlushReceives(m_state.Unic);
    std::vector<unic_test::Indication> got = received();
    std::vector<int> returned(buffers.size(), 0);
    for (const unic_test::Indication &i : got) {
        ASSERT_TRUE(index.count(i.ref));
        size_t n = index[i.ref];
        ++returned[n];
        EXPECT_LE(i.filled, sizes[n]);
    }
    for (size_t n = 0; n < buffers.size(); ++n) {
        EXPECT_EQ(returned[n], 1) << "buffer " << n;
        EXPECT_TRUE(buffers[n]->guardIntact(sizes[n])) << "buffer " << n;
    }
}

// 200 buffers of 64 cells each hold far more than 400 cells. Chunks of 1 to 300 bytes split cells
// across deliveries, yet every fill must be whole cells and fills plus the partial must equal the
// 21200 bytes sent.
TEST_F(CellsTest, CellDeliveriesGoUpAsWholeCells)
{
    std::mt19937 rng(7);
    std::vector<std::unique_ptr<Buffer>> buffers;
    for (int i = 0; i < 200; ++i) {
        buffers.push_back(std::make_unique<Buffer>(3392));
        post(buffers.back().get(), 3392);
    }
    Bytes stream = cells(400);
    for (size_t at = 0; at < stream.size();) {
        size_t n = std::min<size_t>(1 + rng() % 300, stream.size() - at);
        deliver(Bytes(stream.begin() + at, stream.begin() + at + n));
        at += n;
    }
    ULONG total = 0;
    for (const unic_test::Indication &i : received()) {
        EXPECT_EQ(i.filled % 53, 0u);
        total += i.filled;
    }
    EXPECT_EQ(total + m_state.Unic->PartialCount, stream.size());
    EXPECT_EQ(m_state.Stats.RxResyncs, 0u);
    TVEXUNIC_FlushReceives(m_state.Unic);
}

} // namespace
