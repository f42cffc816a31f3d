// The router plug-in as the diagnostic tool runs it, in a namespace of its
// own: the real core `tuvodc` in a child program loads `tuvodchost`, whose
// device manager finds the routers over real multicast and loads
// `tuvodckrETH`; the simulated routers are child processes on the far end of
// a veth pair (the PC on kea 192.0.2.1, the routers on keb 192.0.2.2).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TuvoDc/TuvoDcHostGeneric/tests/collector_child.h"
#include "tests/support/netns.h"

using host_test::CollectorChild;
using host_test::SimRouter;

namespace {

const QString kID = QStringLiteral("CP0123ABCD");

// The collector with the real router plug-in in its folder.
class Collector : public CollectorChild
{
public:
    // Any earlier copy is removed first, because QFile::copy fails when the target already exists.
    // The collector then loads this copy of the plug-in from its own folder.
    Collector()
    {
        const QString sTarget = QDir(Folder()).filePath("libtuvodckrETH.so");
        QFile::remove(sTarget);
        EXPECT_TRUE(QFile::copy(KR240_MODULE, sTarget));
    }
    // Waits until the router's branch is there (the host collector finds it and requests it).
    bool Branch(const QString &rsID)
    {
        // Polls the tree under "KR240" for up to 30000 ms. Access exists before any login, so its
        // presence marks that the branch was built, not that the router accepted a login.
        return TreeUntil("KR240", [&](const QMap<QString, QString> &t) {
            return t.contains("KR240." + rsID + ".Authentication.Access");
        }, 30000);
    }
};

class KR240EndToEnd : public ::testing::Test
{
protected:
    // Runs once for the whole suite, before any test starts routers on either end of the pair.
    static void SetUpTestSuite() { kestrel_test::acceptOwnSourcesFromTheWire({"kea", "keb"}); }
    void SetUp() override
    {
        // The password is written to a file readable and writable by its owner only. Every
        // simulated router reads it through "--password-file" in RouterArgs.
        QFile file(m_Folder.filePath("password"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write("s3cret\n");
    }
    // All routers listen on the routers' end of the pair and share the user "admin" and the one
    // password file. So the file's password logs in, and "guess" in the first test is refused.
    QStringList RouterArgs(const QString &rsName, const QString &rsID)
    {
        return {"--name", rsName, "--ant-id", rsID, "--user", "admin", "--password-file", m_Folder.filePath("password"),
                "--on", "192.0.2.2"};
    }
    QTemporaryDir m_Folder;
};

} // namespace

TEST_F(KR240EndToEnd, TheLoginOpensTheBranchWithTheSimulatorsValues)
{
    // With an empty default connection from the router, DefaultConnectionService must still name
    // WANPPPConnection.0, which is taken from the router's description.
    SimRouter router(RouterArgs("Kestrel 240", kID) << "--empty-default-connection");
    Collector child;
    ASSERT_TRUE(child.Start());
    ASSERT_TRUE(child.Branch(kID));
    const QString P = kID + ".";
    QMap<QString, QString> tree = child.Tree("KR240." + kID);
    // Before a login, the loop demands that every key is either the router's own ID or lies under
    // Authentication.
    EXPECT_EQ(tree.value(P + "Authentication.Access"), "UnknownAccess");
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        EXPECT_TRUE(it.key() == kID || it.key().startsWith(P + "Authentication")) << it.key().toStdString();

    EXPECT_TRUE(child.Set("KR240." + P + "Authentication.UserInfo.UserName", "admin"));
    EXPECT_TRUE(child.Set("KR240." + P + "Authentication.UserInfo.Password", "guess"));
    // Setting a wrong password still succeeds, because the outcome is read only through Access. It
    // reads FALSE, and DeviceInfo stays absent.
    EXPECT_EQ(child.Value("KR240." + P + "Authentication.Access"), "FALSE");
    EXPECT_FALSE(child.Tree("KR240." + kID).contains(P + "DeviceInfo.ProductName"));

    EXPECT_TRUE(child.Set("KR240." + P + "Authentication.UserInfo.Password", "s3cret"));
    // The tree is read anew after the correct password, and each expected value is checked against
    // it.
    tree = child.Tree("KR240." + kID);
    const QString c = P + "WANDevice.WANConnectionDevice.0.";
    const QMap<QString, QString> expected{
        {P + "Authentication.Access", "TRUE"},
        {P + "DeviceInfo.ProductName", "Kestrel 240"},
        {P + "DeviceInfo.SerialNumber", kID},
        {P + "Layer3Forwarding.DefaultConnectionService", "WANDevice.WANConnectionDevice.0.WANPPPConnection.0"},
        {P + "WANDevice.WANCommonInterfaceConfig.Layer1DownstreamMaxBitRate", "8128000"},
        {c + "WANDSLLinkConfig.LinkStatus", "Up"},
        {c + "WANPPPConnection.0.ConnectionStatus", "Connected"},
        {c + "WANPPPConnection.0.ExternalIPAddress", "203.0.113.7"},
        {P + "LANDevice.0.LANHostConfigManagement.LANDeviceIPAddress.0.LANDeviceIPAddress", "192.0.2.254"},
    };
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_EQ(tree.value(it.key()), it.value()) << it.key().toStdString();
    const QString sCounter = P + "WANDevice.WANCommonInterfaceConfig.TotalBytesSent";
    // A second read must show a larger TotalBytesSent. Statistics run again at the first use after
    // each request, so the counter from the earlier read is the smaller.
    EXPECT_LT(tree.value(sCounter).toLongLong(), child.Tree("KR240." + kID).value(sCounter).toLongLong());
    // The collector must report no load failure for the copied plug-in.
    for (const QString &sError : child.Errors())
        EXPECT_FALSE(sError.contains("Unable to load")) << sError.toStdString();
}

TEST_F(KR240EndToEnd, RoutersOfBothFamiliesShareOnePlugAndOthersGetNoBranch)
{
    SimRouter r240(RouterArgs("Kestrel 240", "CP0000000240"));
    SimRouter r380(RouterArgs("Kestrel 380", "CP0000000380"));
    // Two routers belong to the families and one does not. The third must get no branch.
    SimRouter other(RouterArgs("Office router", "CP0000000999"));
    Collector child;
    ASSERT_TRUE(child.Start());
    ASSERT_TRUE(child.Branch("CP0000000240"));
    ASSERT_TRUE(child.Branch("CP0000000380"));
    const QMap<QString, QString> tree = child.Tree("KR240");
    QStringList branches;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        if (it.key().count('.') == 1)
            branches << it.key();
    EXPECT_EQ(branches, (QStringList{"KR240.CP0000000240", "KR240.CP0000000380"}));
    // The whole tree is read. Keys that are "KR240" or end in ".KR240" are counted, and a count of
    // 1 means both families share one plug.
    const QMap<QString, QString> root = child.Tree("");
    int iProxies = 0;
    for (auto it = root.cbegin(); it != root.cend(); ++it)
        iProxies += it.key().endsWith(".KR240") || it.key() == "KR240";
    EXPECT_EQ(iProxies, 1) << "one plug for both families";
}
