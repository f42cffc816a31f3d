// Router devices and the device finder against the simulated router, in a
// namespace with a veth pair: the PC on kda 192.0.2.1, the router on kdb
// 192.0.2.2. Discovery, every action's success and failure, faults of the
// router, reboot, and a firmware upgrade through BOOTP and TFTP.
#include "lib/business/kestreldev.h"
#include "lib/business/kestreldevfinder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "sim/router/mdap/mdaprouter.h"
#include "tests/support/netns.h"
#include "tests/support/temp_root.h"

namespace {

// Runs CKestrelDev and CKestrelDevFinder against MdapRouterSim. Each test starts a fresh simulator
// on port 3235 with the multicast group and the router address, and fills it with an identity and
// INFO values. device() builds a CKestrelDev the way the finder would and can log it in. Result
// attaches spies to one device, so a test can wait for the first actionFinished or actionFailed
// and read its arguments. Each action is started, the device goes busy, and one of the two signals
// ends it with the device idle again. The simulator's settings produce the failure paths: silence,
// aborts, corrupt answers, small segments, long reboots and a reboot into the boot loader.
const QHostAddress kGroup(QStringLiteral("224.0.0.103"));
const QHostAddress kRouter(QStringLiteral("192.0.2.2"));
const QString kAnt = QStringLiteral("CP0123ABCD");

MdapRouterSim::Identity identity()
{
    MdapRouterSim::Identity id;
    id.antId = kAnt;
    id.antName = QStringLiteral("Office router");
    id.user = QStringLiteral("admin");
    id.password = QStringLiteral("s3cret");
    id.tpVersion = QStringLiteral("4.2.1");
    return id;
}

// What one action ended with.
struct Result {
    // The spies listen from construction on, so a Result must exist before the action starts. A
    // signal emitted inside a call, as by handleDeviceDied, is then already counted when the call
    // returns.
    explicit Result(CKestrelDev &dev)
        : finished(&dev, &CKestrelDev::actionFinished), failed(&dev, &CKestrelDev::actionFailed),
          states(&dev, &CKestrelDev::stateChanged)
    {
    }
    // Returns true once either signal has been seen, or false after ms milliseconds, 10 s by
    // default.
    bool wait(int ms = 10000) { return kestrel_test::waitFor([&] { return finished.count() + failed.count() > 0; }, ms); }
    // actionFinished carries the action, a text and a byte array; actionFailed carries the action,
    // an error and a text. These accessors read the first emission and give empty values or
    // ErrorNone when there was none.
    QString text() const { return finished.isEmpty() ? QString() : finished.at(0).at(1).toString(); }
    QByteArray bytes() const { return finished.isEmpty() ? QByteArray() : finished.at(0).at(2).toByteArray(); }
    CKestrelDev::Error error() const
    {
        return failed.isEmpty() ? CKestrelDev::ErrorNone : failed.at(0).at(1).value<CKestrelDev::Error>();
    }
    QString failText() const { return failed.isEmpty() ? QString() : failed.at(0).at(2).toString(); }
    QSignalSpy finished, failed, states;
};

class KestrelDevNetns : public kestrel_test::TempRootTest
{
protected:
    // Runs once before the suite's tests, for both ends of the veth pair.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kda", "kdb"}); }
    void SetUp() override
    {
        kestrel_test::TempRootTest::SetUp();
        router = std::make_unique<MdapRouterSim>(identity());
        router->setInfo({{QStringLiteral("ANT-NAME"), QStringLiteral("Office router")},
                         {QStringLiteral("IP_MAIN"), QStringLiteral("192.0.2.2")},
                         {QStringLiteral("IPMASK_MAIN"), QStringLiteral("255.255.255.0")},
                         {QStringLiteral("IP_LIST"), QStringLiteral("192.0.2.2;203.0.113.9")},
                         {QStringLiteral("IPMASK_LIST"), QStringLiteral("255.255.255.0;255.255.255.252")}});
        ASSERT_TRUE(router->start(3235, kGroup, {kRouter}));
    }
    // A device as the finder makes it, logged in.
    std::unique_ptr<CKestrelDev> device(bool logIn = true)
    {
        // The third argument true gives a device that needs its information read. The TP version
        // is preset to the simulator's 4.2.1.
        auto dev = std::make_unique<CKestrelDev>(QStringLiteral("Office router"), kAnt, true);
        dev->setInfoValue(QStringLiteral("_TPVERSION"), QStringLiteral("4.2.1"));
        if (logIn) {
            Result r(*dev);
            // Logs in with the simulator's credentials and expects exactly one actionFinished.
            EXPECT_TRUE(dev->authenticate(QStringLiteral("admin"), QStringLiteral("s3cret")));
            EXPECT_TRUE(r.wait());
            EXPECT_EQ(r.finished.count(), 1);
        }
        return dev;
    }
    std::unique_ptr<MdapRouterSim> router;
};

} // namespace

TEST_F(KestrelDevNetns, FinderListsTheRouterAndReportsItDeadWhenItFallsSilent)
{
    CKestrelDevFinder finder;
    struct Seen {
        QString id, name, tp;
        int version;
        bool operational;
        QString interface;
    };
    QList<Seen> found, died;
    QObject::connect(&finder, &CKestrelDevFinder::deviceFound, [&](const CKestrelDev &d) {
        found << Seen{d.id(), d.deviceName(), d.tpVersion(), d.mdapVersion(), d.isOperational(),
                      d.hostInterface().address(0).toString()};
    });
    QObject::connect(&finder, &CKestrelDevFinder::deviceDied, [&](const CKestrelDev &d) {
        died << Seen{d.id(), QString(), QString(), 0, false, QString()};
    });
    // The finder searches every 250 ms. The reported interface address must be the PC's end of the
    // pair, 192.0.2.1.
    finder.start(250);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return found.count() >= 1; }));
    const Seen &dev = found.at(0);
    EXPECT_EQ(dev.id, kAnt);
    EXPECT_EQ(dev.name, QStringLiteral("Office router"));
    EXPECT_EQ(dev.version, 12);
    EXPECT_EQ(dev.tp, QStringLiteral("4.2.1"));
    EXPECT_TRUE(dev.operational);
    EXPECT_EQ(dev.interface, QStringLiteral("192.0.2.1"));
    // 1500 ms is six search periods, so several answers arrive without a second deviceFound.
    kestrel_test::waitFor([] { return false; }, 1500);
    EXPECT_EQ(found.count(), 1) << "answers to every search: listed once";
    EXPECT_EQ(died.count(), 0);

    router->setSilent(true);
    // At 250 ms per tick, 4 to 8 ticks are 1 to 2 s, well inside the 4000 ms wait. The finder's
    // list is empty afterwards.
    ASSERT_TRUE(kestrel_test::waitFor([&] { return died.count() == 1; }, 4000)) << "gone after 4 to 8 ticks";
    EXPECT_TRUE(finder.devices().isEmpty());
    router->setSilent(false);
    ASSERT_TRUE(kestrel_test::waitFor([&] { return found.count() == 2; }));
    finder.stop();
    EXPECT_EQ(died.count(), 1) << "stopping drops the list without deviceDied";
    finder.start(250);
    EXPECT_TRUE(kestrel_test::waitFor([&] { return found.count() == 3; })) << "a new start reports it again";
}

TEST_F(KestrelDevNetns, LogInChecksTheCredentialsAndReadsTheInformation)
{
    auto dev = device(false);
    {
        Result r(*dev);
        // authenticate returns true because the request goes out; a wrong password shows up only
        // through actionFailed, with the router's text.
        ASSERT_TRUE(dev->authenticate(QStringLiteral("admin"), QStringLiteral("guess")));
        ASSERT_TRUE(r.wait());
        EXPECT_EQ(r.error(), CKestrelDev::ErrorAuthentication);
        EXPECT_EQ(r.failText(), QStringLiteral("AuthenticationFailed"));
        EXPECT_FALSE(dev->isAuthenticated());
        EXPECT_EQ(dev->state(), CKestrelDev::StateIdle);
    }
    Result r(*dev);
    ASSERT_TRUE(dev->authenticate(QStringLiteral("admin"), QStringLiteral("s3cret")));
    ASSERT_TRUE(r.wait());
    ASSERT_EQ(r.finished.count(), 1);
    EXPECT_EQ(r.finished.at(0).at(0).value<CKestrelDev::Action>(), CKestrelDev::ActionAuthenticate);
    EXPECT_TRUE(dev->isAuthenticated());
    EXPECT_EQ(dev->infoValue(QStringLiteral("ANT-NAME")), QStringLiteral("Office router"));
    ASSERT_EQ(dev->addresses().count(), 2) << "the main address and the other one of the list";
    EXPECT_EQ(dev->addresses().at(0).toString(true), QStringLiteral("192.0.2.2/24"));
    EXPECT_EQ(dev->addresses().at(1).toString(true), QStringLiteral("203.0.113.9/30"));
    EXPECT_FALSE(router->lastRequest().isEmpty());
}

TEST_F(KestrelDevNetns, EveryActionFinishesWithWhatTheRouterAnswered)
{
    auto dev = device();
    router->setFile(QStringLiteral("user.ini"), "[lan]\r\nip=192.0.2.2\r\n");
    router->setPage(QStringLiteral("TUVO.xml"), "<root/>");
    // The explicit length 17 keeps the leading zero byte and everything after it. Without it the
    // array would end at the first zero byte.
    const QByteArray binary("\x00\x01\x02\xff\xfe" "firmware-ish", 17);

    // Each step pairs a start call with the action its actionFinished must name and a check on the
    // result. The steps run in table order on one logged-in device, so upload bytes writes fw.bin
    // before download bytes reads it back.
    struct Step {
        const char *what;
        std::function<bool()> start;
        CKestrelDev::Action action;
        std::function<void(const Result &)> check;
    } steps[] = {
        {"save", [&] { return dev->saveConfig(); }, CKestrelDev::ActionSaveConfig,
         [](const Result &r) { EXPECT_EQ(r.text(), QStringLiteral("Configuration saved.\r\n")); }},
        {"list configs", [&] { return dev->listConfigs(true); }, CKestrelDev::ActionListConfigs,
         [](const Result &r) {
             EXPECT_TRUE(r.text().contains(QStringLiteral("<file>office.tpl</file>")));
             EXPECT_TRUE(r.text().startsWith(QStringLiteral("<?xml")));
         }},
        {"languages", [&] { return dev->listLanguages(); }, CKestrelDev::ActionListLanguages,
         [](const Result &r) { EXPECT_TRUE(r.text().contains(QStringLiteral("<language>de</language>"))); }},
        {"load", [&] { return dev->loadConfig(); }, CKestrelDev::ActionLoadConfig,
         [](const Result &r) { EXPECT_EQ(r.text(), QStringLiteral("Configuration loaded.\r\n")); }},
        {"reset", [&] { return dev->resetConfig(); }, CKestrelDev::ActionResetConfig, [](const Result &) {}},
        {"cli", [&] { return dev->executeCli(QStringLiteral("echo hello")); }, CKestrelDev::ActionExecuteCli,
         [](const Result &r) { EXPECT_EQ(r.text(), QStringLiteral("hello\r\n")); }},
        {"download", [&] { return dev->downloadFile(QStringLiteral("user.ini")); }, CKestrelDev::ActionDownloadFile,
         [](const Result &r) { EXPECT_EQ(r.text(), QStringLiteral("[lan]\r\nip=192.0.2.2\r\n")); }},
        {"upload", [&] { return dev->uploadFile(QStringLiteral("new.ini"), QStringLiteral("x=1\r\n")); },
         CKestrelDev::ActionUploadFile, [&](const Result &) { EXPECT_EQ(router->file(QStringLiteral("new.ini")), "x=1\r\n"); }},
        {"upload bytes", [&] { return dev->uploadFileBase64(QStringLiteral("fw.bin"), binary); },
         CKestrelDev::ActionUploadFile, [&](const Result &) { EXPECT_EQ(router->file(QStringLiteral("fw.bin")), binary); }},
        {"download bytes", [&] { return dev->downloadFileBase64(QStringLiteral("fw.bin")); },
         CKestrelDev::ActionDownloadFileBase64, [&](const Result &r) {
             // Base64 downloads deliver the bytes in the third argument and leave the text empty.
             EXPECT_EQ(r.bytes(), binary);
             EXPECT_TRUE(r.text().isEmpty());
         }},
        {"page", [&] { return dev->getHttp(QStringLiteral("TUVO.xml")); }, CKestrelDev::ActionGetHttp,
         [](const Result &r) { EXPECT_EQ(r.text(), QStringLiteral("<root/>")); }},
        {"soap",
         [&] {
             return dev->invokeSoap(QStringLiteral("/upnp/control/info/X_GetDeviceInfo"),
                                    QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                                   "<s:Body><u:X_GetDeviceInfo xmlns:u=\"urn:schemas-upnp-org:service:"
                                                   "DeviceInfo:1\"/></s:Body></s:Envelope>"));
         },
         CKestrelDev::ActionInvokeSoap,
         [](const Result &r) { EXPECT_TRUE(r.text().contains(QStringLiteral("X_GetDeviceInfoResponse"))); }},
    };
    for (const Step &s : steps) {
        Result r(*dev);
        ASSERT_TRUE(s.start()) << s.what;
        // Busy is checked right after the start, before any event runs.
        EXPECT_EQ(dev->state(), CKestrelDev::StateBusy) << s.what;
        ASSERT_TRUE(r.wait()) << s.what;
        ASSERT_EQ(r.finished.count(), 1) << s.what << ": " << qPrintable(r.failText());
        EXPECT_EQ(r.finished.at(0).at(0).value<CKestrelDev::Action>(), s.action) << s.what;
        EXPECT_EQ(dev->state(), CKestrelDev::StateIdle) << s.what;
        EXPECT_EQ(r.states.last().at(0).value<CKestrelDev::State>(), CKestrelDev::StateIdle) << s.what;
        s.check(r);
    }
}

TEST_F(KestrelDevNetns, FailuresAreReportedAndLeaveTheDeviceIdle)
{
    auto dev = device();
    // Each failure maps to an error class plus the router's text. An unknown CLI command is a
    // communication error naming the command, and a missing file or page is a file error.
    struct Step {
        const char *what;
        std::function<bool()> start;
        CKestrelDev::Error error;
        QString text;
    } steps[] = {
        {"unknown command", [&] { return dev->executeCli(QStringLiteral("format flash")); },
         CKestrelDev::ErrorCommunication, QStringLiteral("InvalidArgument[format flash]")},
        {"missing file", [&] { return dev->downloadFile(QStringLiteral("nothere.ini")); }, CKestrelDev::ErrorFile,
         QStringLiteral("FileOpenFailed")},
        {"missing page", [&] { return dev->getHttp(QStringLiteral("nothere.html")); }, CKestrelDev::ErrorFile,
         QStringLiteral("FileOpenFailed")},
    };
    for (const Step &s : steps) {
        Result r(*dev);
        ASSERT_TRUE(s.start()) << s.what;
        ASSERT_TRUE(r.wait()) << s.what;
        EXPECT_EQ(r.error(), s.error) << s.what;
        EXPECT_EQ(r.failText(), s.text) << s.what;
        EXPECT_EQ(dev->state(), CKestrelDev::StateIdle) << s.what;
    }

    // One action at a time; an aborted one leaves the device free at once.
    Result r(*dev);
    // While the router is silent, getInfo stays in flight. So saveConfig is refused and the device
    // stays busy until abort.
    router->setSilent(true);
    ASSERT_TRUE(dev->getInfo());
    EXPECT_FALSE(dev->saveConfig());
    EXPECT_EQ(dev->state(), CKestrelDev::StateBusy);
    dev->abort();
    EXPECT_EQ(dev->state(), CKestrelDev::StateIdle);
    router->setSilent(false);
    // r was created before getInfo, so any signal from the aborted action would be the first one
    // it saw.
    ASSERT_TRUE(dev->saveConfig());
    ASSERT_TRUE(r.wait());
    ASSERT_EQ(r.finished.count(), 1);
    EXPECT_EQ(r.finished.at(0).at(0).value<CKestrelDev::Action>(), CKestrelDev::ActionSaveConfig)
        << "the aborted INFO ended without a signal";

    Result silent(*dev);
    router->setSilent(true);
    ASSERT_TRUE(dev->getInfo());
    // Without an abort, the request to the silent router is retried until the retries run out,
    // within the 8 s wait.
    ASSERT_TRUE(silent.wait(8000));
    EXPECT_EQ(silent.error(), CKestrelDev::ErrorCommunication);
    EXPECT_EQ(silent.failText(), QStringLiteral("RetriesExhausted[ReplyTimeout]"));
}

TEST_F(KestrelDevNetns, ADiedOrCopiedBusyDeviceIsFreeForTheNextAction)
{
    auto dev = device();
    router->setSilent(true);
    ASSERT_TRUE(dev->getInfo());

    // A copy takes the busy state but no action: abort still frees it.
    CKestrelDev copy(*dev);
    EXPECT_EQ(copy.state(), CKestrelDev::StateBusy);
    copy.abort();
    EXPECT_EQ(copy.state(), CKestrelDev::StateIdle);

    // The device died with its request in flight: the next action goes out.
    Result died(*dev);
    // handleDeviceDied emits actionFailed before it returns, which is why the count is checked
    // without waiting, and it leaves the device idle.
    dev->handleDeviceDied();
    ASSERT_EQ(died.failed.count(), 1);
    EXPECT_EQ(died.failText(), QStringLiteral("Device died"));
    EXPECT_EQ(dev->state(), CKestrelDev::StateIdle);
    router->setSilent(false);
    Result next(*dev);
    ASSERT_TRUE(dev->saveConfig());
    ASSERT_TRUE(next.wait());
    ASSERT_EQ(next.finished.count(), 1);
    EXPECT_EQ(next.finished.at(0).at(0).value<CKestrelDev::Action>(), CKestrelDev::ActionSaveConfig);
}

TEST_F(KestrelDevNetns, RouterFaultsAreRidOutWithoutRunningACommandTwice)
{
    auto dev = device();
    // Two aborted requests, one corrupt answer and 16-byte segments all hit the same listConfigs,
    // which must still finish exactly once.
    router->setAbortCount(2);
    router->setCorruptCount(1);
    router->setChunkSize(16); // every answer in many segments
    QSignalSpy progress(dev.get(), &CKestrelDev::fileTransferProgress);
    Result r(*dev);
    ASSERT_TRUE(dev->listConfigs(true));
    ASSERT_TRUE(r.wait());
    ASSERT_EQ(r.finished.count(), 1) << qPrintable(r.failText());
    EXPECT_TRUE(r.text().contains(QStringLiteral("<file>backup.ini</file>")));
    EXPECT_EQ(router->commandsRun(), QStringList{QStringLiteral("config list templates=yes")})
        << "aborted requests do not run; a damaged answer is fetched again, not run again";
    EXPECT_GT(progress.count(), 2) << "segments report progress";

    // 3000 bytes at 16 per segment is at least 188 segments, hence the longer 20 s wait.
    const QByteArray big(3000, 'z');
    router->setFile(QStringLiteral("big.txt"), big);
    Result d(*dev);
    ASSERT_TRUE(dev->downloadFile(QStringLiteral("big.txt")));
    ASSERT_TRUE(d.wait(20000));
    EXPECT_EQ(d.text().toLatin1(), big);
}

TEST_F(KestrelDevNetns, DestroyingADeviceInAnActionReportsItDied)
{
    auto dev = device();
    router->setSilent(true);
    QList<QString> texts;
    QObject::connect(dev.get(), &CKestrelDev::actionFailed,
                     [&](CKestrelDev::Action, CKestrelDev::Error, const QString &t) { texts << t; });
    ASSERT_TRUE(dev->getInfo());
    // Destroying the device mid-action emits actionFailed with Device died while it is destroyed,
    // and does so exactly once.
    dev.reset();
    EXPECT_EQ(texts, QList<QString>{QStringLiteral("Device died")});
}

TEST_F(KestrelDevNetns, RebootWaitsForTheRouterToAnswerAgain)
{
    auto dev = device();
    router->setRebootTime(10000); // longer than the command's reply time-out
    Result r(*dev);
    // The device is in StateRebooting at once. It must then pass through StateWaitForDevice before
    // it finishes, because the simulator stays silent for longer than the reply time-out.
    ASSERT_TRUE(dev->reboot(false));
    EXPECT_EQ(dev->state(), CKestrelDev::StateRebooting);
    ASSERT_TRUE(r.wait(30000));
    ASSERT_EQ(r.finished.count(), 1) << qPrintable(r.failText());
    EXPECT_EQ(r.finished.at(0).at(0).value<CKestrelDev::Action>(), CKestrelDev::ActionReboot);
    QList<int> states;
    for (const auto &s : r.states)
        states << s.at(0).value<CKestrelDev::State>();
    EXPECT_TRUE(states.contains(CKestrelDev::StateWaitForDevice));
    EXPECT_EQ(states.last(), CKestrelDev::StateIdle);
}

TEST_F(KestrelDevNetns, RebootThatEndsInTheBootLoaderFailsAsUnexpected)
{
    auto dev = device();
    // The simulator comes back as a boot loader. The reboot then fails, and the device takes over
    // the boot loader's version and is no longer operational.
    router->setRebootIntoBootLoader(true);
    Result r(*dev);
    ASSERT_TRUE(dev->reboot(false));
    ASSERT_TRUE(r.wait(30000));
    ASSERT_EQ(r.failed.count(), 1);
    EXPECT_EQ(r.failed.at(0).at(0).value<CKestrelDev::Action>(), CKestrelDev::ActionReboot);
    EXPECT_EQ(r.error(), CKestrelDev::ErrorUnexpectedBootLoader);
    EXPECT_EQ(r.failText(), QStringLiteral("Unexpected bootloader discovery"));
    EXPECT_EQ(dev->infoValue(QStringLiteral("_VERSION_BOOTLOADER")), QStringLiteral("2.1.0"));
    EXPECT_FALSE(dev->isOperational());
}

TEST_F(KestrelDevNetns, DiscoverFindsTheRouterOrTimesOut)
{
    auto dev = device(false);
    {
        Result r(*dev);
        // discover takes a time-out in milliseconds and finishes with the text operational when
        // the router answers.
        ASSERT_TRUE(dev->discover(3000));
        ASSERT_TRUE(r.wait());
        EXPECT_EQ(r.text(), QStringLiteral("operational"));
    }
    router->setSilent(true);
    Result r(*dev);
    QSignalSpy progress(dev.get(), &CKestrelDev::actionProgress);
    // With the router silent, discover runs out its 2000 ms and fails as ErrorTimeout.
    ASSERT_TRUE(dev->discover(2000));
    ASSERT_TRUE(r.wait());
    EXPECT_EQ(r.error(), CKestrelDev::ErrorTimeout);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.at(0).at(1).toInt(), 50) << "percent of the discover time";
}

TEST_F(KestrelDevNetns, SoftwareUpgradeGoesThroughBootpAndTftpToTheNewVersion)
{
    const QString image = QDir(QString::fromLocal8Bit(qgetenv("KESTREL_ROOT"))).filePath(QStringLiteral("kr240-4.3.0.bin"));
    // The image is a 17-byte header line naming 4.3.0 followed by 150 KiB of random bytes, 153617
    // bytes in all. Random content means only an exact transfer matches.
    QByteArray bytes = "KESTREL-FW 4.3.0\n";
    for (int i = 0; i < 150 * 1024; ++i)
        bytes += char(QRandomGenerator::global()->bounded(256));
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    auto dev = device();
    QSignalSpy progress(dev.get(), &CKestrelDev::fileTransferProgress);
    QSignalSpy upgraded(router.get(), &MdapRouterSim::upgraded);
    Result r(*dev);
    // The recorded states must include waiting for the boot loader, address assignment and waiting
    // for the device before the action finishes.
    ASSERT_TRUE(dev->upgradeSoftware(image));
    EXPECT_EQ(dev->state(), CKestrelDev::StateUpgradeSent);
    ASSERT_TRUE(r.wait(60000));
    ASSERT_EQ(r.finished.count(), 1) << qPrintable(r.failText());
    EXPECT_EQ(r.finished.at(0).at(0).value<CKestrelDev::Action>(), CKestrelDev::ActionUpgradeSoftware);
    ASSERT_EQ(upgraded.count(), 1);
    EXPECT_EQ(router->tpVersion(), QStringLiteral("4.3.0"));
    QList<int> states;
    for (const auto &s : r.states)
        states << s.at(0).value<CKestrelDev::State>();
    for (int s : {CKestrelDev::StateUpgradeSent, CKestrelDev::StateWaitForBootLoader, CKestrelDev::StateAddressAssigned,
                  CKestrelDev::StateWaitForDevice})
        EXPECT_TRUE(states.contains(s)) << s;
    ASSERT_FALSE(progress.isEmpty());
    // The last fileTransferProgress reports 153617 bytes, both as done and as the total.
    EXPECT_EQ(progress.last().at(1).toInt(), bytes.size());
    EXPECT_EQ(progress.last().at(2).toInt(), bytes.size());
    // The restart time follows from the image size: 153617 / 20480 is 7 in integer division, plus
    // 10 gives 17, so 17000 ms.
    EXPECT_EQ(dev->restartTime(), (bytes.size() / 20480 + 10) * 1000);
    EXPECT_EQ(dev->state(), CKestrelDev::StateIdle);
}
