/*
 * Seals and opens secrets of the current user with libsodium's secretbox. A sealed value is the
 * four-byte marker, a random 24-byte nonce and the secretbox output (16-byte tag plus ciphertext),
 * so it is 44 bytes longer than the secret. Both directions get the key through userKey, which
 * reads protect/user.key under the root path and makes it first only when sealing. Keys sit in
 * KeyHolder so that every return path wipes them.
 */
#include "platform/protect/protect.h"
#include "platform/win32/kestrel_root.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr char kMarker[4] = {'K', 'P', 'R', '1'};
constexpr size_t kMarkerSize = sizeof kMarker;
// 4 marker bytes plus 24 nonce bytes give 28; with the 16-byte tag the smallest sealed value, that
// of an empty secret, is 44 bytes.
constexpr size_t kHeaderSize = kMarkerSize + crypto_secretbox_NONCEBYTES;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder
{
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// Retries after EINTR and continues after short writes. A zero-byte write counts as failure, so
// the loop cannot spin forever.
bool writeAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Makes a new key file without ever exposing a partial one: the key is
// written to a private temporary file that is then linked under the final
// name, which fails if another process got there first.
void createKeyFile(const std::string &folder, const std::string &path)
{
    // mkstemp replaces the XXXXXX inside temp itself, so link and unlink below use the real
    // temporary name.
    std::string temp = folder + "/user.key.XXXXXX";
    const int fd = ::mkstemp(&temp[0]); // mode 0600
    if (fd < 0)
        return;
    KeyHolder fresh;
    crypto_secretbox_keygen(fresh.key.data());
    const bool written = writeAll(fd, fresh.key.data(), fresh.key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // link fails if the key already exists, leaving the first key in place; the caller reads the
    // file again either way. unlink drops only the temporary name.
    if (written)
        ::link(temp.c_str(), path.c_str());
    ::unlink(temp.c_str());
}

ProtectStatus readKeyFile(const std::string &path, Key *key)
{
    // O_NOFOLLOW makes a symbolic link at the key's place fail to open, which is reported as
    // KeyUnavailable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return ProtectStatus::KeyUnavailable;
    struct stat info{};
    ProtectStatus status = ProtectStatus::Ok;
    // Type and size are checked before owner and mode, so a 36-byte file is KeyUnavailable even
    // when others may read it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != off_t(key->size()))
        status = ProtectStatus::KeyUnavailable;
    else if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        status = ProtectStatus::KeyUnsafe;
    else if (::read(fd, key->data(), key->size()) != ssize_t(key->size()))
        status = ProtectStatus::KeyUnavailable;
    ::close(fd);
    return status;
}

ProtectStatus userKey(Key *key, bool create)
{
    // sodium_init returns 1 when already initialised; only a negative value is a failure.
    if (sodium_init() < 0)
        return ProtectStatus::KeyUnavailable;
    const std::string root = kestrelRootPath();
    if (root.empty())
        return ProtectStatus::KeyUnavailable;
    const std::string folder = root + "/protect";
    const std::string path = folder + "/user.key";
    ProtectStatus status = readKeyFile(path, key);
    // Only a missing or unreadable key leads to making one; a KeyUnsafe key is returned as is,
    // never replaced.
    if (status == ProtectStatus::KeyUnavailable && create) {
        // A new key is made only when nothing exists at the path; a wrong-size file is just read
        // again and refused as before.
        if (::access(path.c_str(), F_OK) != 0) {
            if (!makePrivateFolder(folder))
                return ProtectStatus::KeyUnavailable;
            createKeyFile(folder, path);
        }
        // Read again in every case: the key may have been made here, or by
        // another user of it since the first read found none.
        status = readKeyFile(path, key);
    }
    return status;
}

} // namespace

// Only the first four bytes are compared; anything shorter than the marker is not protected.
bool isProtected(const QByteArray &data)
{
    return data.size() >= int(kMarkerSize) && std::memcmp(data.constData(), kMarker, kMarkerSize) == 0;
}

ProtectStatus protectForUser(const QByteArray &plain, QByteArray *sealed)
{
    KeyHolder holder;
    if (const ProtectStatus status = userKey(&holder.key, true); status != ProtectStatus::Ok)
        return status;
    // For a 3-byte secret this is 44 + 3 = 47 bytes.
    QByteArray out(int(kHeaderSize + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    std::memcpy(bytes, kMarker, kMarkerSize);
    unsigned char *nonce = bytes + kMarkerSize;
    // A fresh random nonce for every call makes two sealings of the same value differ.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + kHeaderSize, reinterpret_cast<const unsigned char *>(plain.constData()),
                          size_t(plain.size()), nonce, holder.key.data());
    *sealed = out;
    return ProtectStatus::Ok;
}

ProtectStatus unprotectForUser(const QByteArray &sealed, QByteArray *plain)
{
    if (!isProtected(sealed))
        return ProtectStatus::NotProtected;
    // Marker present but under 44 bytes: refused as Tampered before any key is read.
    if (size_t(sealed.size()) < kHeaderSize + crypto_secretbox_MACBYTES)
        return ProtectStatus::Tampered;
    KeyHolder holder;
    // Without a key file nothing sealed here can be opened: no key is made.
    if (const ProtectStatus status = userKey(&holder.key, false); status != ProtectStatus::Ok)
        return status;
    const auto *bytes = reinterpret_cast<const unsigned char *>(sealed.constData());
    const size_t boxSize = size_t(sealed.size()) - kHeaderSize;
    QByteArray out(int(boxSize - crypto_secretbox_MACBYTES), '\0');
    // The tag is checked before anything is decrypted. *plain is assigned only on success, so a
    // refused value leaves it unchanged.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(out.data()), bytes + kHeaderSize, boxSize,
                                   bytes + kMarkerSize, holder.key.data()) != 0)
        return ProtectStatus::Tampered;
    *plain = out;
    return ProtectStatus::Ok;
}

// The empty string after the switch is reached only for a value outside the enumerators.
QString protectStatusText(ProtectStatus status)
{
    switch (status) {
    case ProtectStatus::Ok:
        return QStringLiteral("The data was processed.");
    case ProtectStatus::NotProtected:
        return QStringLiteral("The data is not protected.");
    case ProtectStatus::Tampered:
        return QStringLiteral("The protected data is damaged or belongs to another user.");
    case ProtectStatus::KeyUnavailable:
        return QStringLiteral("The key of the protected storage cannot be read or created.");
    case ProtectStatus::KeyUnsafe:
        return QStringLiteral("The key of the protected storage may be read by others; it is not used.");
    }
    return {};
}
