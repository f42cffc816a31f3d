// The driver host as a child process on a simulated modem: the device link is
// a socket of mode 0660 owned by the named group, opens by its DOS name, and
// answers device-control requests of later parts as not supported.
#include "platform/kernel/device_link.h"
#include "tests/support/temp_root.h"

#include <QFile>
#include <QProcess>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

    bool startHost(const QStringList &args, QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel)
    {
        m_host.setProcessChannelMode(mode);
        m_host.start(kestrel_test::binDir() + "/corvudslhost-sim", args);
        return m_host.waitForStarted(10000);
    }

    // The link, and its device started: the start waits for the first poll.
    bool waitForLink(bool started = true)
    {
        struct stat st {};
        if (!kestrel_test::waitFor([&] { return ::stat((m_dir + "/CORVUDSL1").c_str(), &st) == 0; }, 20000))
            return false;
        if (!started)
            return true; // a probe connection would count against the test's limits
        return kestrel_test::waitFor(
            [&] {
                NTSTATUS s;
                return devlink::DeviceLink::open("\\\\.\\CORVUDSL1", &s) != nullptr;
            },
            20000);
    }

    // Whether the host's log shows the text (bounded wait: it is written
    // after the client has been turned away).
    bool stderrShows(const QByteArray &text)
    {
        return kestrel_test::waitFor([&] {
            m_log += m_host.readAllStandardError();
            return m_log.contains(text);
        });
    }

    std::string m_dir;
    QProcess m_host;
    QByteArray m_log;
};

TEST_F(HostTest, ServesTheModemsLinkToItsGroupOnly)
{
    std::string grp = myGroup();
    ASSERT_FALSE(grp.empty());
    ASSERT_TRUE(startHost({"--link-dir", QString::fromStdString(m_dir), "--group",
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
    EXPECT_EQ(device->deviceIoControl(0x222400, &oid, 4, out, sizeof(out), &returned), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(device->read(out, 4, &returned), STATUS_INVALID_DEVICE_REQUEST);

    // A pipe by name, held by one file at a time: the firmware interface's
    // OUT pipe (the data pipes belong to the running line).
    auto pipe = devlink::DeviceLink::open("\\\\.\\CORVUDSL1\\1\\2\\0\\0", &s);
    ASSERT_TRUE(pipe) << std::hex << s;
    EXPECT_FALSE(devlink::DeviceLink::open("\\\\.\\CORVUDSL1\\1\\2\\0\\0", &s));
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
    ASSERT_TRUE(startHost({"--link-dir", QString::fromStdString(m_dir), "--group",
                           "no-such-group-kestrel"}));
    ASSERT_TRUE(m_host.waitForFinished(20000));
    EXPECT_EQ(m_host.exitCode(), 1);
    struct stat st {};
    EXPECT_NE(::stat((m_dir + "/CORVUDSL1").c_str(), &st), 0);
}

// A connection that only connects and then waits: how the host treats it.
struct RawConnection {
    int fd = -1;
    explicit RawConnection(const std::string &path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawConnection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Opens the device itself (no file name); true when the host said yes.
    bool openDevice() const
    {
        ULONG open[4] = {devlink::OpOpen, 0, 0, 0};
        LONG reply[2] = {-1, 0};
        return fd >= 0 && ::write(fd, open, sizeof(open)) == ssize_t(sizeof(open))
               && ::read(fd, reply, sizeof(reply)) == ssize_t(sizeof(reply)) && reply[0] == STATUS_SUCCESS;
    }
    // Whether the host hung up within the time.
    bool closedByHostWithin(int ms) const
    {
        pollfd p{fd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, ms) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    }
};

std::unique_ptr<devlink::DeviceLink> openModem(NTSTATUS *status)
{
    return devlink::DeviceLink::open("\\\\.\\CORVUDSL1", status);
}

TEST_F(HostTest, ConnectionsBeyondTheCapAreRefusedAndLogged)
{
    ASSERT_TRUE(startHost({"--link-dir", QString::fromStdString(m_dir), "--group", QString::fromStdString(myGroup()),
                           "--max-connections", "2"},
                          QProcess::SeparateChannels));
    ASSERT_TRUE(waitForLink());

    NTSTATUS s;
    auto first = openModem(&s);
    ASSERT_TRUE(first) << std::hex << s;
    // The start probe's connection may still hold its place for a moment.
    std::unique_ptr<devlink::DeviceLink> second;
    ASSERT_TRUE(kestrel_test::waitFor([&] { return bool(second = openModem(&s)); }, 20000)) << std::hex << s;
    EXPECT_FALSE(openModem(&s)) << "a third connection is over the cap";
    second.reset();
    ASSERT_TRUE(kestrel_test::waitFor([&] { return bool(second = openModem(&s)); }, 20000))
        << "a place given back is taken again";
    unsigned char out[4];
    ULONG returned = 0;
    ULONG oid = 0xFF06B901;
    EXPECT_EQ(first->deviceIoControl(0x222400, &oid, 4, out, sizeof(out), &returned), STATUS_INVALID_PARAMETER)
        << "the connections within the cap are served throughout";
    EXPECT_EQ(m_host.state(), QProcess::Running);
    EXPECT_TRUE(stderrShows("refused a connection to CORVUDSL1: 2 connections already open"));
}

TEST_F(HostTest, SilentConnectionsAreClosed)
{
    ASSERT_TRUE(startHost({"--link-dir", QString::fromStdString(m_dir), "--group", QString::fromStdString(myGroup()),
                           "--idle-timeout", "1"}));
    ASSERT_TRUE(waitForLink());
    RawConnection opened(m_dir + "/CORVUDSL1"), unopened(m_dir + "/CORVUDSL1");
    ASSERT_TRUE(opened.openDevice());
    ASSERT_GE(unopened.fd, 0);
    EXPECT_TRUE(opened.closedByHostWithin(20000)) << "a device left open and unused";
    EXPECT_TRUE(unopened.closedByHostWithin(20000)) << "a connection that never opens a device";
    NTSTATUS s;
    EXPECT_TRUE(openModem(&s)) << "and the host goes on serving";
}

TEST_F(HostTest, AThreadThatCannotStartRefusesOneClientAndTheHostGoesOn)
{
    // The process limit spares root and counts every process of a user, so
    // the host runs as an unprivileged user in a user namespace of its own,
    // where only its own threads count.
    QStringList asHostUser;
    if (::geteuid() == 0)
        asHostUser << "setpriv" << "--reuid=65534" << "--regid=65534" << "--clear-groups" << "--";
    QStringList command = asHostUser;
    command << "unshare" << "-r" << "--" << kestrel_test::binDir() + "/corvudslhost-sim" << "--link-dir"
            << QString::fromStdString(m_dir) << "--group" << "" << "--idle-timeout" << "60";
    ASSERT_EQ(::chmod(m_root.path().toLocal8Bit().constData(), 0777), 0);
    m_host.setProcessChannelMode(QProcess::SeparateChannels);
    m_host.start(command.takeFirst(), command);
    ASSERT_TRUE(m_host.waitForStarted(10000));
    if (!waitForLink())
        GTEST_SKIP() << "no unprivileged user namespace here: " << m_host.readAllStandardError().toStdString();
    // From here on the host's log is read through stderrShows.

    // Room for two more threads than the host has now.
    auto threads = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_host.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Threads:"))
                return line.mid(8).trimmed().toInt();
        return 0;
    };
    // The thread that served waitForLink's probe may still be on its way out.
    const int before = threads();
    kestrel_test::waitFor([&] { return threads() < before; }, 1000);
    const int now = threads();
    ASSERT_GT(now, 0);
    const QString limit = QString::number(now + 2);
    // Set by the host's own user: a lower limit needs no privilege.
    QStringList prlimit = asHostUser;
    prlimit << "prlimit" << "--pid" << QString::number(m_host.processId()) << "--nproc=" + limit + ":" + limit;
    ASSERT_EQ(QProcess::execute(prlimit.takeFirst(), prlimit), 0);

    std::vector<std::unique_ptr<devlink::DeviceLink>> served;
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        NTSTATUS s;
        if (auto link = openModem(&s))
            served.push_back(std::move(link));
        else
            ++refused;
    }
    EXPECT_LE(served.size(), 2u);
    EXPECT_GE(refused, 10);
    EXPECT_EQ(m_host.state(), QProcess::Running) << "the host survives";
    EXPECT_TRUE(stderrShows("refused a connection to CORVUDSL1: no thread to serve it"));

    // Once those hang up, their threads are free for new clients.
    served.clear();
    NTSTATUS s;
    std::unique_ptr<devlink::DeviceLink> again;
    ASSERT_TRUE(kestrel_test::waitFor([&] { return bool(again = openModem(&s)); }, 20000));
    unsigned char out[4];
    ULONG returned = 0;
    ULONG oid = 0xFF06B901;
    EXPECT_EQ(again->deviceIoControl(0x222400, &oid, 4, out, sizeof(out), &returned), STATUS_INVALID_PARAMETER);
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
