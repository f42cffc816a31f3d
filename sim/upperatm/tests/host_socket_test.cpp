// Every control code through the real socket of corvudslhost-sim, whose
// modem is paired with the stand-in upper driver: one table of codes, then
// the link record with its cell counters rising.
#include "platform/kernel/device_link.h"
#include "tests/support/temp_root.h"

#include <QProcess>
#include <chrono>
#include <cstring>
#include <grp.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<UCHAR>;

// Runs the host simulator as a child process serving links in a temporary dev directory, then
// opens the CORVUDSL1 device through its socket for each test.
class HostSocketTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        m_dir = m_root.filePath("dev").toStdString();
        // It is set before the child starts, so the child inherits it, and before the open below
        // in this process.
        qputenv("KESTREL_DEVICE_DIR", QByteArray::fromStdString(m_dir));
        // The host is given the name of this process's effective group. getgrgid returns null when
        // that group has no entry, and the assertion then fails the set-up.
        group *g = getgrgid(getegid());
        ASSERT_TRUE(g);
        m_host.setProcessChannelMode(QProcess::SeparateChannels);
        m_host.start(kestrel_test::binDir() + "/corvudslhost-sim",
                     {"--link-dir", QString::fromStdString(m_dir), "--group", g->gr_name});
        ASSERT_TRUE(m_host.waitForStarted(10000));
        // Serving starts once the modem is paired.
        ASSERT_TRUE(kestrel_test::waitFor([&] { return m_host.readAllStandardError().contains("bound to CORVUDSL1"); }, 30000));
        NTSTATUS s = 0;
        // The open is retried for up to 20 s, and on failure the last status is printed in hex.
        ASSERT_TRUE(kestrel_test::waitFor([&] { return bool(m_device = devlink::DeviceLink::open("\\\\.\\CORVUDSL1", &s)); }, 20000))
            << std::hex << s;
    }
    void TearDown() override
    {
        // The device link is closed while the host is still running.
        m_device.reset();
        if (m_host.state() != QProcess::NotRunning) {
            m_host.terminate();
            m_host.waitForFinished(10000);
        }
        // Removed so that later tests in the process do not inherit the directory.
        qunsetenv("KESTREL_DEVICE_DIR");
    }

    std::string m_dir;
    QProcess m_host;
    std::unique_ptr<devlink::DeviceLink> m_device;
};

// Reads a 4-byte word in host byte order. memcpy avoids an unaligned load, and the caller must
// keep at + 4 within b.
ULONG word(const Bytes &b, size_t at)
{
    ULONG v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(HostSocketTest, EveryCodeAnswersThroughTheSocket)
{
    Bytes vendor = {0xC0, 0x12, 9, 0, 0, 0, 11, 0};
    vendor.resize(19, 0);
    ULONG oid = 0xFF06B901;
    Bytes oidIn(4);
    std::memcpy(oidIn.data(), &oid, 4);
    struct Case {
        const char *name;
        ULONG code;
        Bytes in;
        ULONG out;
        NTSTATUS status;
        // An expected info of 0xFFFFFFFF means the returned length is not checked.
        ULONG info;
    } cases[] = {
        {"device count", 0x222000, {}, 4, STATUS_SUCCESS, 4},
        {"device descriptor", 0x222008, {}, 18, STATUS_SUCCESS, 18},
        {"configuration head", 0x22200C, {}, 9, STATUS_SUCCESS, 9},
        {"device state", 0x22202C, {}, 16, STATUS_SUCCESS, 16},
        {"present bitmap", 0x22204C, {}, 4, STATUS_SUCCESS, 1},
        // The boot program answers no vendor request: refused by the bus until firmware runs.
        {"vendor request before firmware", 0x222028, vendor, 19, STATUS_UNSUCCESSFUL, 0},
        {"vendor request with wLength past the buffer", 0x222028, vendor, 18, STATUS_INVALID_PARAMETER, 0},
        {"interface table", 0x22203C, {}, 1024, STATUS_SUCCESS, 0xFFFFFFFF},
        {"link record", 0x172000, oidIn, 16 + 292, STATUS_SUCCESS, 16 + 292},
        {"link record, too small an output", 0x172000, oidIn, 8, STATUS_BUFFER_TOO_SMALL, 0},
        {"registration codes are not the device's", 0x222400, Bytes(44), 44, STATUS_INVALID_PARAMETER, 0},
        {"iso on a device handle", 0x222038, Bytes(32), 32, STATUS_INVALID_DEVICE_REQUEST, 0},
    };
    for (const Case &c : cases) {
        // The buffer always has at least one byte, so data() is never null, but only c.out is
        // passed as the output length.
        Bytes out(std::max<ULONG>(c.out, 1));
        // Starts at 99 so that a call which writes no length fails an expected 0.
        ULONG info = 99;
        NTSTATUS s = m_device->deviceIoControl(c.code, c.in.empty() ? nullptr : c.in.data(), ULONG(c.in.size()),
                                               out.data(), c.out, &info);
        EXPECT_EQ(s, c.status) << c.name;
        if (c.info != 0xFFFFFFFF) {
            EXPECT_EQ(info, c.info) << c.name;
        }
    }
}

TEST_F(HostSocketTest, LinkRecordCountersRise)
{
    ULONG oid = 0xFF06B901;
    // Each call reads the link record, which follows a 16-byte header. Offset 104 in the record is
    // where the upper driver writes cells received.
    auto cellsReceived = [&] {
        Bytes out(16 + 292);
        ULONG info = 0;
        EXPECT_EQ(m_device->deviceIoControl(0x172000, &oid, 4, out.data(), ULONG(out.size()), &info), STATUS_SUCCESS);
        EXPECT_EQ(word(out, 4), 0u);
        return word(out, 16 + 104);
    };
    ULONG first = cellsReceived();
    // Passes only if a later read shows more cells than the first one within 20 s.
    EXPECT_TRUE(kestrel_test::waitFor([&] { return cellsReceived() > first; }, 20000));
}

} // namespace
