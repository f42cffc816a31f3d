// The IP Helper loader and the NDIS statistics query over an injected back-end.
#include "lib/kernel/winkernel/ciphelperdll.h"
#include "lib/kernel/winkernel/cndisquery.h"
#include "platform/ip/fake_ip.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A driver that answers one object with fewer bytes than it holds.
class ShortWritingBackend : public FakeIpBackend
{
public:
    // Object whose answer is reported one byte short; the test table uses 0 for every object
    // answered in full.
    DWORD shortOid = 0;

    // Runs the fake's normal query, then, on success for shortOid, lowers the written count by
    // one. The data is complete but the caller sees a field cut short.
    DWORD NdisQueryGlobalStats(const std::string &adapterName, DWORD oid, void *out, DWORD outSize,
                               DWORD *written) override
    {
        const DWORD rc = FakeIpBackend::NdisQueryGlobalStats(adapterName, oid, out, outSize, written);
        if (rc == ERROR_SUCCESS && oid == shortOid && written)
            *written -= 1;
        return rc;
    }
};

// One adapter, eth0, reported disconnected. Its received byte count needs more than 32 bits, so a
// 64-bit field cut short cannot pass unnoticed.
std::shared_ptr<ShortWritingBackend> oneAdapter()
{
    auto backend = std::make_shared<ShortWritingBackend>();
    backend->ndis["eth0"] = {{OID_GEN_MEDIA_CONNECT_STATUS, NdisMediaStateDisconnected},
                             {OID_GEN_RCV_OK, 400},
                             {OID_GEN_XMIT_OK, 300},
                             {OID_GEN_DIRECTED_BYTES_RCV, 0x100000002ull},
                             {OID_GEN_DIRECTED_BYTES_XMIT, 9}};
    return backend;
}

TEST(CNdisQueryTest, AnAdapterThatIsNoNdisDeviceGivesFalse)
{
    // The machine's own back-end, and one that knows no adapter at all.
    for (const bool injected : {false, true}) {
        SCOPED_TRACE(injected ? "injected" : "this machine");
        // Null in the first pass, so the machine's own back-end answers; in the second, the
        // injection lasts only for this loop pass.
        std::unique_ptr<ScopedIpBackend> inject;
        if (injected)
            inject = std::make_unique<ScopedIpBackend>(std::make_shared<FakeIpBackend>());
        CNdisQuery &ndis = CNdisQuery::global();
        // Preset to 7 so the test can see that a failed query sets written to 0.
        DWORD status = 7, written = 7;
        EXPECT_NE(ndis.queryGlobalStats("kestrel-none0", OID_GEN_MEDIA_CONNECT_STATUS, &status, 4, &written), 0u);
        EXPECT_EQ(written, 0u);
        bool connected = true;
        EXPECT_FALSE(ndis.mediaConnected("kestrel-none0", &connected));
        DWORD rx = 5, tx = 6;
        EXPECT_FALSE(ndis.packetCounts("kestrel-none0", &rx, &tx));
        ULONGLONG rxBytes = 5, txBytes = 6;
        EXPECT_FALSE(ndis.directedByteCounts("kestrel-none0", &rxBytes, &txBytes));
        // The outputs keep their preset values, so a failed query leaves them untouched.
        EXPECT_EQ(rx, 5u);
        EXPECT_EQ(rxBytes, 5u) << "nothing is reported for a failed query";
    }
}

TEST(CNdisQueryTest, EachCountMustFillItsWholeField)
{
    struct Case
    {
        const char *what;
        DWORD shortOid; // 0: every object answered in full
        bool packets, bytes;
    };
    // A short answer for a frame counter fails only packetCounts, and a short byte counter fails
    // only directedByteCounts.
    const Case cases[] = {
        {"full answers", 0, true, true},
        {"frames received cut short", OID_GEN_RCV_OK, false, true},
        {"frames sent cut short", OID_GEN_XMIT_OK, false, true},
        {"bytes received cut short", OID_GEN_DIRECTED_BYTES_RCV, true, false},
        {"bytes sent cut short", OID_GEN_DIRECTED_BYTES_XMIT, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto backend = oneAdapter();
        backend->shortOid = c.shortOid;
        ScopedIpBackend inject(backend);
        CNdisQuery &ndis = CNdisQuery::global();
        DWORD rx = 0, tx = 0;
        EXPECT_EQ(ndis.packetCounts("eth0", &rx, &tx), c.packets);
        if (c.packets) {
            EXPECT_EQ(rx, 400u);
            EXPECT_EQ(tx, 300u);
        }
        ULONGLONG rxBytes = 0, txBytes = 0;
        EXPECT_EQ(ndis.directedByteCounts("eth0", &rxBytes, &txBytes), c.bytes);
        if (c.bytes) {
            EXPECT_EQ(rxBytes, 0x100000002ull);
            EXPECT_EQ(txBytes, 9u);
        }
    }
}

TEST(CNdisQueryTest, MediaIsConnectedWhenTheStatusIsZero)
{
    auto backend = oneAdapter();
    ScopedIpBackend inject(backend);
    bool connected = true;
    ASSERT_TRUE(CNdisQuery::global().mediaConnected("eth0", &connected));
    EXPECT_FALSE(connected);
    // The fake's map is changed after injection, and the next query is expected to see the new
    // status.
    backend->ndis["eth0"][OID_GEN_MEDIA_CONNECT_STATUS] = NdisMediaStateConnected;
    ASSERT_TRUE(CNdisQuery::global().mediaConnected("eth0", &connected));
    EXPECT_TRUE(connected);
}

TEST(CIpHelperDllTest, TablesComeFromTheLoadedLibraryOrNotAtAll)
{
    auto backend = std::make_shared<FakeIpBackend>();
    MIB_IFROW row;
    row.wszName = "eth0";
    row.dwIndex = 2;
    backend->ifTable = {row};
    ScopedIpBackend inject(backend);

    CIpHelperDll dll;
    // Before load no entry point is resolved, so every table query returns null.
    EXPECT_EQ(dll.ifTable(false), nullptr) << "nothing before the library is loaded";
    ASSERT_TRUE(dll.load());
    EXPECT_TRUE(dll.load()) << "a second load finds it loaded";
    auto table = dll.ifTable(true);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ(table->front().dwIndex, 2u);

    // Setting the fake's error fields makes the calls fail; the loader is expected to return null
    // rather than a partial table.
    backend->ifTableError = ERROR_NOT_SUPPORTED;
    EXPECT_EQ(dll.ifTable(true), nullptr) << "a failing call gives no table";
    backend->adaptersError = ERROR_NOT_SUPPORTED;
    EXPECT_EQ(dll.adaptersInfo(), nullptr);

    // After unload each entry point gives its failure value: null tables, ERROR_NOT_SUPPORTED, or
    // -1 with the error stored through the pointer.
    dll.unload();
    EXPECT_FALSE(dll.isLoaded());
    backend->ifTableError = ERROR_SUCCESS;
    EXPECT_EQ(dll.ifTable(false), nullptr) << "every entry point is forgotten";
    EXPECT_EQ(dll.ipAddrTable(false), nullptr);
    EXPECT_EQ(dll.perAdapterInfo(2), nullptr);
    EXPECT_EQ(dll.adaptersAddresses(AF_INET_FAMILY, 0), nullptr);
    EXPECT_EQ(dll.interfaceInfo(), nullptr);
    EXPECT_EQ(dll.ipRenewAddress({2, "eth0"}), DWORD(ERROR_NOT_SUPPORTED));
    LONG error = 0;
    EXPECT_EQ(dll.notifyAddrChange(&error), -1);
    EXPECT_EQ(error, ERROR_NOT_SUPPORTED);
}

TEST(CIpHelperDllTest, ControlEntryPointsReachTheIpLayer)
{
    auto backend = std::make_shared<FakeIpBackend>();
    backend->interfaceInfo = {{2, "eth0"}};
    // Neighbour entry keyed by the address later passed to sendARP, holding a six-byte hardware
    // address whose last byte is 4; a key absent from the map is expected to give
    // ERROR_GEN_FAILURE.
    backend->neighbours[0x0102000a] = {0, 0x0a, 1, 2, 3, 4};
    ScopedIpBackend inject(backend);
    CIpHelperDll dll;
    ASSERT_TRUE(dll.load());
    const auto interfaces = dll.interfaceInfo();
    ASSERT_NE(interfaces, nullptr);
    EXPECT_EQ(interfaces->front().Name, "eth0");
    EXPECT_EQ(dll.ipRenewAddress(interfaces->front()), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(dll.ipReleaseAddress(interfaces->front()), DWORD(ERROR_SUCCESS));
    // The fake records each control call with its interface name, in call order.
    EXPECT_EQ(backend->writes, (std::vector<std::string>{"IpRenewAddress eth0", "IpReleaseAddress eth0"}));
    BYTE mac[MAXLEN_PHYSADDR] = {};
    // In: the buffer size; out: the address length, 6 here.
    ULONG length = sizeof mac;
    EXPECT_EQ(dll.sendARP(0x0102000a, 0, mac, &length), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(mac[5], 4);
    EXPECT_EQ(dll.sendARP(0x0202000a, 0, mac, &length), DWORD(ERROR_GEN_FAILURE));
}

} // namespace
