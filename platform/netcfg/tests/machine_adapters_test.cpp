// The machine's adapters as the host lists them.
#include "platform/netcfg/machine_adapters.h"
#include "platform/netcfg/netcfg_host.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>

namespace {

// An ASSERT in this void helper ends only the helper on failure, not the calling test.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Four device folders are made, with an address file only for eth0. The expected list leaves out
// lo, sorts the rest by name, reads a missing address as empty, and gives nothing for a folder
// that does not exist.
TEST(MachineAdapters, ListsEveryDeviceButLoopbackSortedByName)
{
    QTemporaryDir dir;
    for (const char *name : {"lo", "wlan0", "eth0", "br-lan"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(name));
    writeFile(dir.filePath("eth0/address"), "00:11:22:33:44:55\n");
    const auto adapters = listMachineAdapters(dir.path().toStdString());
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].name, "br-lan");
    EXPECT_EQ(adapters[1].name, "eth0");
    EXPECT_EQ(adapters[1].hardwareAddress, "00:11:22:33:44:55");
    EXPECT_EQ(adapters[2].name, "wlan0");
    EXPECT_EQ(adapters[2].hardwareAddress, "");
    EXPECT_TRUE(listMachineAdapters(dir.filePath("missing").toStdString()).empty());
}

class HostMachineAdapters : public kestrel_test::TempRootTest
{
};

// Two separate hosts list the real adapters, and their GUIDs must match position by position. Each
// bind name must be the string form of its instance GUID.
TEST_F(HostMachineAdapters, RealAdaptersKeepTheirGuidBetweenRuns)
{
    std::vector<GUID> first, second;
    for (auto *out : {&first, &second}) {
        auto host = CNetCfgHost::create();
        std::vector<ComPtr<INetCfgComponent>> adapters;
        ASSERT_EQ(host->addMachineAdapters(&adapters), S_OK);
        EXPECT_EQ(adapters.size(), listMachineAdapters().size());
        for (const auto &a : adapters) {
            GUID g{};
            a->GetInstanceGuid(&g);
            out->push_back(g);
            LPSTR bind = nullptr;
            ASSERT_EQ(a->GetBindName(&bind), S_OK);
            EXPECT_EQ(std::string(bind), GuidToString(g));
            CoTaskMemFree(bind);
        }
        // Listing again adds nothing twice.
        std::vector<ComPtr<INetCfgComponent>> again;
        // A second call on the same host still succeeds but must return no adapters.
        ASSERT_EQ(host->addMachineAdapters(&again), S_OK);
        EXPECT_TRUE(again.empty());
        // Releases the host's notify objects before the next round makes a new host.
        host->Uninitialize();
    }
    EXPECT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], second[i]);
}

} // namespace
