// The driver host as a child process on a simulated modem: the device link is
// a socket of mode 0660 owned by the named group, opens by its DOS name, and
// answers device-control requests of later parts as not supported.
#include "platform/kernel/device_link.h"
#include "tests/support/temp_root.h"

#include <QProcess>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string myGroup()
{
    group *g = getgrgid(getegid());
    return g ? g->gr_name : std::string();
}

class HostTest : public kestrel_test::TempRootTest
{
protected:
    void SetUp() override
    {
        m_dir = m_root.filePath("dev").toStdString();
        qputenv("KESTREL_DEVICE_DIR", QByteArray::fromStdString(m_dir));
    }
    void TearDown() override
    {
        if (m_host.state() != QProcess::NotRunning) {
            m_host.terminate();
            m_host.waitForFinished(10000);
        }
        qunsetenv("KESTREL_DEVICE_DIR");
    }

    bool startHost(const QStringList &args)
    {
        m_host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_host.start(kestrel_test::binDir() + "/corvudslhost", args);
        return m_host.waitForStarted(10000);
    }

    std::string m_dir;
    QProcess m_host;
};

TEST_F(HostTest, ServesTheModemsLinkToItsGroupOnly)
{
    std::string grp = myGroup();
    ASSERT_FALSE(grp.empty());
    ASSERT_TRUE(startHost({"--sim", "--link-dir", QString::fromStdString(m_dir), "--group",
                           QString::fromStdString(grp)}));
    std::string socketPath = m_dir + "/CORVUDSL1";
    struct stat st {};
    ASSERT_TRUE(kestrel_test::waitFor([&] { return ::stat(socketPath.c_str(), &st) == 0; }, 20000));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, getegid());

    // The device opens once its start (which waits for the first poll) is done.
    NTSTATUS s;
    std::unique_ptr<devlink::DeviceLink> device;
    kestrel_test::waitFor([&] { return bool(device = devlink::DeviceLink::open("\\\\.\\CORVUDSL1", &s)); }, 20000);
    ASSERT_TRUE(device) << std::hex << s;
    unsigned char out[64];
    ULONG returned = 99;
    ULONG oid = 0xFF06B901;
    EXPECT_EQ(device->deviceIoControl(0x172000, &oid, 4, out, sizeof(out), &returned), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(device->read(out, 4, &returned), STATUS_INVALID_DEVICE_REQUEST);

    // A pipe by name, held by one file at a time.
    auto pipe = devlink::DeviceLink::open("\\\\.\\CORVUDSL1\\1\\1\\1\\1", &s);
    ASSERT_TRUE(pipe) << std::hex << s;
    EXPECT_FALSE(devlink::DeviceLink::open("\\\\.\\CORVUDSL1\\1\\1\\1\\1", &s));
    EXPECT_EQ(s, STATUS_DEVICE_BUSY);
    const unsigned char cell[3] = {1, 2, 3};
    EXPECT_EQ(pipe->write(cell, 3, &returned), STATUS_SUCCESS);
    EXPECT_EQ(returned, 3u);

    EXPECT_FALSE(devlink::DeviceLink::open("\\\\.\\CORVUDSL2", &s));
    EXPECT_EQ(s, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_FALSE(devlink::DeviceLink::open("\\\\.\\..", &s));
    EXPECT_EQ(s, STATUS_OBJECT_NAME_INVALID);

    // A file name that does not continue the link cannot name another device.
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
        ULONG open[5] = {devlink::OpOpen, 0, 1, 0, 0};
        std::memcpy(&open[4], "2", 1);
        ASSERT_EQ(::write(fd, open, 17), 17);
        LONG reply[2] = {};
        ASSERT_EQ(::read(fd, reply, sizeof(reply)), ssize_t(sizeof(reply)));
        EXPECT_EQ(reply[0], STATUS_OBJECT_NAME_INVALID);
        ::close(fd);
    }

    device.reset();
    pipe.reset();
    m_host.terminate();
    ASSERT_TRUE(m_host.waitForFinished(20000));
    EXPECT_EQ(m_host.exitCode(), 0);
    EXPECT_NE(::stat(socketPath.c_str(), &st), 0);
}

TEST_F(HostTest, RefusesToServeWithoutItsGroup)
{
    ASSERT_TRUE(startHost({"--sim", "--link-dir", QString::fromStdString(m_dir), "--group",
                           "no-such-group-kestrel"}));
    ASSERT_TRUE(m_host.waitForFinished(20000));
    EXPECT_EQ(m_host.exitCode(), 1);
    struct stat st {};
    EXPECT_NE(::stat((m_dir + "/CORVUDSL1").c_str(), &st), 0);
}

TEST(DeviceNames, SplitIntoLinkAndFileName)
{
    struct Case {
        const char *name;
        bool ok;
        const char *link;
        const char *file;
    } cases[] = {
        {"\\\\.\\CORVUDSL1", true, "CORVUDSL1", ""},
        {"CORVUDSL1", true, "CORVUDSL1", ""},
        {"\\\\.\\CORVUDSL1\\1\\1\\2\\0", true, "CORVUDSL1", "\\1\\1\\2\\0"},
        {"\\\\.\\..", false, "", ""},
        {"\\\\.\\a/b", false, "", ""},
        {"\\\\.\\", false, "", ""},
    };
    for (auto &c : cases) {
        std::string link, file;
        EXPECT_EQ(devlink::splitName(c.name, &link, &file), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(link, c.link) << c.name;
            EXPECT_EQ(file, c.file) << c.name;
        }
    }
}

} // namespace
