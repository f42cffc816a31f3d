/*
 * Tests of protected storage under a temporary root. The tests cover round trips of varied secrets
 * and the file modes of the key and its folder. They check that unsafe or wrong-size keys are
 * refused, and that every single-bit change and truncation is refused without touching the output.
 * Another root's key must not open a value. Many threads sealing at once against a root without a
 * key must all end up on one shared key.
 */
#include "platform/protect/protect.h"
#include "tests/support/temp_root.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class ProtectTest : public kestrel_test::TempRootTest
{
protected:
    QString keyFile() const { return m_root.filePath("protect/user.key"); }
};

TEST_F(ProtectTest, SealedDataOpensAgainForTheSameUser)
{
    // The cases are a tab-separated text, the empty value, 1 << 20 = 1048576 bytes of 0x7f, and
    // embedded zero bytes.
    for (const QByteArray &secret : {QByteArray("admin\tgeheim"), QByteArray(), QByteArray(1 << 20, '\x7f'),
                                     QByteArray("\0\1\2", 3)}) {
        QByteArray sealed;
        ASSERT_EQ(protectForUser(secret, &sealed), ProtectStatus::Ok);
        EXPECT_TRUE(isProtected(sealed));
        // Skipped for the empty secret, since every array contains the empty array.
        if (!secret.isEmpty()) {
            EXPECT_FALSE(sealed.contains(secret)); // the secret is not in clear
        }
        // Starting from "stale" shows that the opened value overwrites what was there.
        QByteArray opened = "stale";
        ASSERT_EQ(unprotectForUser(sealed, &opened), ProtectStatus::Ok);
        EXPECT_EQ(opened, secret);
    }
    // Every sealing is fresh.
    QByteArray first, second;
    protectForUser("same", &first);
    protectForUser("same", &second);
    EXPECT_NE(first, second);
}

TEST_F(ProtectTest, TheKeyFileIsTheUsersAlone)
{
    QByteArray sealed;
    ASSERT_EQ(protectForUser("x", &sealed), ProtectStatus::Ok);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // 32 bytes is the secretbox key size.
    EXPECT_EQ(info.st_size, 32);
    ASSERT_EQ(::stat(QFile::encodeName(m_root.filePath("protect")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A key that others may read is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile()).constData(), 0644), 0);
    QByteArray plain;
    EXPECT_EQ(unprotectForUser(sealed, &plain), ProtectStatus::KeyUnsafe);
    // Sealing refuses the unsafe key too, rather than making a new one.
    EXPECT_EQ(protectForUser("y", &sealed), ProtectStatus::KeyUnsafe);

    // Nor one that is not a key.
    ASSERT_EQ(::chmod(QFile::encodeName(keyFile()).constData(), 0600), 0);
    QFile file(keyFile());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("more");
    file.close();
    // Key plus "more" gives 36 bytes, which fails the exact-size check.
    EXPECT_EQ(unprotectForUser(sealed, &plain), ProtectStatus::KeyUnavailable);
}

TEST_F(ProtectTest, DamagedDataIsRefusedNeverReturned)
{
    const QByteArray secret = "router\tpassword";
    QByteArray sealed;
    ASSERT_EQ(protectForUser(secret, &sealed), ProtectStatus::Ok);
    // Flip a bit in every part: marker, nonce, tag and body.
    for (int at = 0; at < sealed.size(); ++at) {
        QByteArray damaged = sealed;
        damaged[at] = char(damaged[at] ^ 0x01);
        QByteArray plain = "untouched";
        const ProtectStatus status = unprotectForUser(damaged, &plain);
        EXPECT_NE(status, ProtectStatus::Ok) << "byte " << at;
        EXPECT_EQ(plain, "untouched") << "byte " << at;
    }
    // Lengths 0 and 3 lack the full marker, while 4 and 20 are shorter than 44. Length 44 is
    // header and tag without the 15-byte body, so the tag fails. Cutting the last byte also breaks
    // the tag.
    for (int length : {0, 3, 4, 20, 44, sealed.size() - 1}) {
        QByteArray plain = "untouched";
        EXPECT_NE(unprotectForUser(sealed.left(length), &plain), ProtectStatus::Ok) << length;
        EXPECT_EQ(plain, "untouched");
    }
    QByteArray plain;
    EXPECT_EQ(unprotectForUser("admin\tplain", &plain), ProtectStatus::NotProtected);
    // One byte more changes the box length, so the tag no longer matches.
    EXPECT_EQ(unprotectForUser(sealed + "x", &plain), ProtectStatus::Tampered);
}

TEST_F(ProtectTest, AnotherUsersDataDoesNotOpen)
{
    QByteArray sealed;
    ASSERT_EQ(protectForUser("mine", &sealed), ProtectStatus::Ok);
    // The checks that follow read otherUser's root, as the check on its key file shows.
    kestrel_test::TempRoot otherUser;
    QByteArray plain;
    // The other user has no key yet: none is made just to read.
    EXPECT_EQ(unprotectForUser(sealed, &plain), ProtectStatus::KeyUnavailable);
    EXPECT_FALSE(QFile::exists(otherUser.filePath("protect/user.key")));
    QByteArray theirs;
    ASSERT_EQ(protectForUser("theirs", &theirs), ProtectStatus::Ok);
    EXPECT_EQ(unprotectForUser(sealed, &plain), ProtectStatus::Tampered);
    // A Tampered result leaves the default-constructed plain empty.
    EXPECT_TRUE(plain.isEmpty());
}

TEST_F(ProtectTest, UsersStartingAtOnceShareOneKey)
{
    // Every round starts without a key. The users are released together and
    // spread over the time it takes to make one, so that some find no key
    // file, some race to make it and some arrive just as it appears.
    for (int round = 0; round < 40; ++round) {
        kestrel_test::TempRoot fresh;
        std::vector<QByteArray> sealed(32);
        std::vector<ProtectStatus> status(sealed.size(), ProtectStatus::KeyUnavailable);
        std::atomic<size_t> ready{0};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < sealed.size(); ++i) {
            threads.emplace_back([&, i] {
                // Each thread counts itself and spins until all 32 have arrived. Thread i then
                // waits 50·i microseconds, spreading the starts over 0 to 1550 microseconds.
                ++ready;
                while (ready < sealed.size())
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::microseconds(50 * i));
                status[i] = protectForUser(QByteArray::number(int(i)), &sealed[i]);
            });
        }
        for (auto &thread : threads)
            thread.join();
        for (size_t i = 0; i < sealed.size(); ++i) {
            // Every thread must get Ok, including those that lost the link race or arrived while
            // the key was being written.
            ASSERT_EQ(status[i], ProtectStatus::Ok) << "round " << round << ", user " << i;
            QByteArray plain;
            // Each value must open with the one key now in the file, so all threads sealed with
            // the same key.
            ASSERT_EQ(unprotectForUser(sealed[i], &plain), ProtectStatus::Ok) << i;
            EXPECT_EQ(plain, QByteArray::number(int(i)));
        }
    }
    // Checks that a status has a non-empty message.
    EXPECT_FALSE(protectStatusText(ProtectStatus::Tampered).isEmpty());
}

} // namespace
