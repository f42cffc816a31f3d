#pragma once
// Protected storage for the current user: a secret is sealed with a random
// per-user key (libsodium secretbox: XSalsa20 and Poly1305) kept in
// $KESTREL_ROOT/protect/user.key, a file of mode 0600 in a folder of mode
// 0700 that is made on first use. Sealed data carries a marker, so that
// callers can tell it from a plain value stored before. Tampered, truncated or
// foreign data (sealed with another user's key) is refused, never returned as
// garbage.
#include <QByteArray>
#include <QString>

enum class ProtectStatus {
    Ok,
    NotProtected,   // the data does not carry the marker of sealed data
    Tampered,       // damaged, cut short, or sealed with another key
    KeyUnavailable, // the key file cannot be made or read, or is not a key
    KeyUnsafe,      // the key file is not the user's own, or others may read it
};

ProtectStatus protectForUser(const QByteArray &plain, QByteArray *sealed);
ProtectStatus unprotectForUser(const QByteArray &sealed, QByteArray *plain);
// Whether data carries the marker of sealed data (it may still be damaged).
bool isProtected(const QByteArray &data);
// A sentence for messages and logs (never containing the data).
QString protectStatusText(ProtectStatus status);
