// The registry shared by real processes: writers at the same time, and
// writers killed with SIGKILL part-way.
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "tests/support/temp_root.h"

#include <QProcess>

#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

// Each test runs the writer program as separate processes and then checks the store those
// processes leave, using this process's own registry calls or a raw SQLite connection.
class RegistryProcessTest : public kestrel_test::TempRootTest
{
protected:
    // Closing this process's store after each test means the next test opens the file under its
    // own root.
    void TearDown() override { RegCloseStoreForTesting(); }

    static void startWriter(QProcess &process, const QStringList &arguments)
    {
        // REGISTRY_WRITER gives the path of the writer program as a string literal.
        process.setProgram(QStringLiteral(REGISTRY_WRITER));
        process.setArguments(arguments);
        // Separate channels keep stdout, which carries the lines the tests read ("IN-TRANSACTION"
        // and the committed indices), apart from stderr, which is only shown when an assertion
        // fails.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    static void kill(QProcess &process)
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the child gets no chance to commit or roll back, and
        // QProcess reports a crash exit.
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    }

    // What SQLite itself says of the file, through a connection of its own.
    std::string integrity() const
    {
        sqlite3 *db = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2(m_root.filePath("registry.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
            if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
                result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return result;
    }

    static DWORD readDword(HKEY key, const std::string &name, LONG *error)
    {
        // value starts at 0 and is returned as it stands after the query. Whether the read
        // succeeded is reported only through *error.
        DWORD value = 0, size = sizeof value, type = 0;
        *error = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
        return value;
    }
};

TEST_F(RegistryProcessTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each writer stores kCount values under its own prefix. All 4000 must be present afterwards,
    // each holding its own index.
    constexpr int kCount = 2000;
    QProcess first, second;
    startWriter(first, {"write", "a", QString::number(kCount)});
    startWriter(second, {"write", "b", QString::number(kCount)});
    // The generous wait allows for the two processes queueing on each other's write locks
    // thousands of times.
    ASSERT_TRUE(first.waitForFinished(120000));
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, DWORD(2 * kCount));
    for (const char *prefix : {"a", "b"}) {
        for (int i = 0; i < kCount; ++i) {
            LONG error = 0;
            const DWORD value = readDword(key, prefix + std::to_string(i), &error);
            ASSERT_EQ(error, ERROR_SUCCESS) << prefix << i;
            EXPECT_EQ(value, DWORD(i));
        }
    }
    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key, "Shared", 0, KEY_READ, &shared), ERROR_SUCCESS);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Under Shared the two writers together must leave 50 subkeys. Any lost or duplicated creation
    // would change the count.
    EXPECT_EQ(subKeys, 50u);
    RegCloseKey(shared);
    RegCloseKey(key);
    EXPECT_EQ(integrity(), "ok");
}

TEST_F(RegistryProcessTest, AWriterKilledInsideItsTransactionChangesNothing)
{
    HKEY key = nullptr;
    // 100 values under a nested key give the killed delete a whole tree of rows to remove.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Existing\\Child", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (DWORD i = 0; i < 100; ++i) {
        const std::string name = "v" + std::to_string(i);
        ASSERT_EQ(RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), sizeof i),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);

    // The child deletes the whole tree and is killed just before it commits.
    QProcess writer;
    // The writer deletes Software\Existing, then stops in its commit hook and prints
    // IN-TRANSACTION. That line proves the kill lands after every delete but before COMMIT.
    startWriter(writer, {"hang-delete", "Software\\Existing"});
    ASSERT_TRUE(kestrel_test::waitFor([&] { return writer.canReadLine(); }, 20000))
        << writer.readAllStandardError().toStdString();
    ASSERT_EQ(writer.readLine().trimmed(), "IN-TRANSACTION");
    kill(writer);

    // After the kill, the file must pass the integrity check, and all 100 values must read back as
    // though the delete had never run.
    EXPECT_EQ(integrity(), "ok");
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Existing\\Child", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    for (int i = 0; i < 100; ++i) {
        LONG error = 0;
        EXPECT_EQ(readDword(key, "v" + std::to_string(i), &error), DWORD(i));
        EXPECT_EQ(error, ERROR_SUCCESS);
    }
    // The dead writer's lock went with it.
    const DWORD one = 1;
    // A new write succeeding right away shows that no write lock outlived the killed process.
    EXPECT_EQ(RegSetValueEx(key, "after", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryProcessTest, AWriterKilledAtRandomKeepsEveryCommittedValue)
{
    QProcess writer;
    // The loop writer prints each index after its value has committed. Each value is 4096 bytes
    // and begins with its index as an int.
    startWriter(writer, {"loop"});
    int committed = -1;
    // Let it get well into its work, then kill it wherever it is.
    ASSERT_TRUE(kestrel_test::waitFor(
        [&] {
            // Only the newest line matters, so every buffered line is read and the last one wins.
            while (writer.canReadLine())
                committed = writer.readLine().trimmed().toInt();
            return committed >= 300;
        },
        60000))
        << writer.readAllStandardError().toStdString();
    kill(writer);
    // Lines the writer printed just before the kill are still in the pipe and may raise committed
    // further.
    while (writer.canReadLine())
        committed = writer.readLine().trimmed().toInt();

    EXPECT_EQ(integrity(), "ok");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Loop", 0, KEY_READ, &key), ERROR_SUCCESS);
    // Only indices up to the last one reported are checked. The next value may have committed
    // without its line being printed, so its presence is left open.
    for (int i = 0; i <= committed; ++i) {
        std::string data(4096, '\0');
        DWORD size = DWORD(data.size()), type = 0;
        ASSERT_EQ(RegQueryValueEx(key, ("v" + std::to_string(i)).c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE *>(&data[0]), &size),
                  ERROR_SUCCESS)
            << i;
        int stored = -1;
        std::memcpy(&stored, data.data(), sizeof stored);
        EXPECT_EQ(stored, i);
        // A full 4096 bytes holding the right index shows that no committed value was cut short by
        // the kill.
        EXPECT_EQ(size, 4096u);
    }
    RegCloseKey(key);
}

} // namespace
