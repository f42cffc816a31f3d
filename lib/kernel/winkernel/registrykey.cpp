/*
 * Shares one registry key among copies of CRegistryKey through a heap Shared block that holds the
 * path, the access mask and the key holder, counted atomically. The last copy to release the block
 * deletes it, and the key holder with it. open() and create() build the block and hand it over
 * already counted once, and attach() replaces it. Every read or write checks isOpen() first and
 * returns its default or false when the key is not open. Names and texts are passed to the
 * registry calls as UTF-8 bytes.
 */
#include "lib/kernel/winkernel/registrykey.h"

#include <QAtomicInt>
#include <QtDebug>

struct CRegistryKey::Shared
{
    QString path;
    REGSAM access = 0;
    registry::KeyHolder key;
    // Starts at 1 for the handle that creates the block; CRegistryKey(Shared *) adopts that
    // reference without adding one.
    QAtomicInt references{1};
};

namespace {

constexpr DWORD kStringBuffer = 255;
constexpr DWORD kMultiStringBuffer = 1024;
constexpr DWORD kSubKeyBuffer = 256;

QStringList toStringList(const std::vector<std::string> &texts)
{
    QStringList list;
    for (const std::string &text : texts)
        list << QString::fromStdString(text);
    return list;
}

} // namespace

HKEY CRegistryKey::rootKey(int rootCode)
{
    switch (rootCode) {
    case 0:
    case 5:
        return HKEY_LOCAL_MACHINE;
    case 2:
        return HKEY_CURRENT_CONFIG;
    case 3:
        return HKEY_CLASSES_ROOT;
    case 4:
        return HKEY_USERS;
    case 7:
    case 8:
        return HKEY_DYN_DATA;
    default:
        return HKEY_CURRENT_USER;
    }
}

REGSAM CRegistryKey::accessMask(int accessCode)
{
    switch (accessCode) {
    case 0:
        return KEY_READ;
    case 1:
        return KEY_WRITE;
    default:
        return KEY_ALL_ACCESS;
    }
}

CRegistryKey::CRegistryKey() = default;

CRegistryKey::CRegistryKey(Shared *shared)
    : d(shared)
{
}

CRegistryKey::CRegistryKey(const CRegistryKey &other)
    : d(other.d)
{
    if (d)
        d->references.ref();
}

CRegistryKey &CRegistryKey::operator=(const CRegistryKey &other)
{
    // Taking the new reference before letting go of the old one keeps self-assignment alive: a
    // count of 1 goes to 2 and back to 1, never to 0.
    if (other.d)
        other.d->references.ref();
    release();
    d = other.d;
    return *this;
}

CRegistryKey::~CRegistryKey()
{
    release();
}

void CRegistryKey::release()
{
    // deref() is false only when the count reaches zero, so just the last holder deletes the
    // block.
    if (d && !d->references.deref())
        delete d;
    d = nullptr;
}

void CRegistryKey::attach(HKEY key, const QString &path, REGSAM access)
{
    // Releasing first drops this copy's share of the old key; the new block starts with this
    // copy's one reference, and reset hands the handle to the holder.
    release();
    d = new Shared;
    d->key.reset(key);
    d->path = path;
    d->access = access;
}

CRegistryKey CRegistryKey::open(int rootCode, const QString &path, int accessCode)
{
    auto *shared = new Shared;
    shared->path = path;
    shared->access = accessMask(accessCode);
    // Nothing here writes: full access would only shut out users who may read.
    const REGSAM asked = shared->access == KEY_ALL_ACCESS ? KEY_READ : shared->access;
    // The result is ignored here; the caller tests isOpen() on the returned key.
    RegOpenKeyEx(rootKey(rootCode), path.toUtf8().constData(), 0, asked, shared->key.put());
    return CRegistryKey(shared);
}

bool CRegistryKey::isOpen() const
{
    return d && d->key.isOpen();
}

QString CRegistryKey::path() const
{
    return d ? d->path : QString();
}

REGSAM CRegistryKey::access() const
{
    return d ? d->access : 0;
}

HKEY CRegistryKey::handle() const
{
    return d ? d->key.get() : nullptr;
}

DWORD CRegistryKey::valueType(const QString &name) const
{
    return isOpen() ? registry::valueType(d->key.get(), name.toUtf8().constData()) : 0;
}

bool CRegistryKey::hasValue(const QString &name) const
{
    // Null type, data and size pointers ask only whether the value exists, whatever its type.
    return isOpen()
           && RegQueryValueEx(d->key.get(), name.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr)
                  == ERROR_SUCCESS;
}

QString CRegistryKey::readString(const QString &name, const QString &defaultValue) const
{
    std::string text;
    if (!isOpen()
        || registry::readString(d->key.get(), name.toUtf8().constData(), kStringBuffer, &text) != ERROR_SUCCESS)
        return defaultValue;
    return QString::fromStdString(text);
}

QStringList CRegistryKey::readMultiString(const QString &name, const QString &defaultValue) const
{
    std::vector<std::string> texts;
    if (!isOpen()
        || registry::readMultiString(d->key.get(), name.toUtf8().constData(), kMultiStringBuffer, &texts)
               != ERROR_SUCCESS)
        return toStringList(registry::splitMultiString(defaultValue.toStdString()));
    return toStringList(texts);
}

DWORD CRegistryKey::readDword(const QString &name, DWORD defaultValue) const
{
    DWORD value = 0;
    if (!isOpen() || registry::readDword(d->key.get(), name.toUtf8().constData(), &value) != ERROR_SUCCESS)
        return defaultValue;
    return value;
}

bool CRegistryKey::readBool(const QString &name, bool defaultValue) const
{
    // Any non-zero stored value reads as true, for example 2; the default goes in as 1 or 0, so a
    // missing value returns it unchanged.
    return readDword(name, defaultValue ? 1 : 0) > 0;
}

bool CRegistryKey::readBinary(const QString &name, void *buffer, DWORD size) const
{
    // valueType() is 0 for a key that is not open, so this test also refuses a closed key before d
    // is used.
    if (!buffer || valueType(name) != REG_BINARY)
        return false;
    DWORD length = size;
    const LONG error = registry::readBinary(d->key.get(), name.toUtf8().constData(), buffer, &length);
    // On ERROR_MORE_DATA the value is larger than size and false is returned.
    if (error == ERROR_MORE_DATA)
        qDebug("Buffer to small to RegQueryValue!");
    return error == ERROR_SUCCESS;
}

bool CRegistryKey::enumSubKey(DWORD index, QString &name) const
{
    std::string text;
    if (!isOpen() || registry::enumSubKey(d->key.get(), index, kSubKeyBuffer, &text) != ERROR_SUCCESS)
        return false;
    name = QString::fromStdString(text);
    return true;
}

namespace {

QByteArray withoutLeadingBackslash(const QString &path)
{
    QByteArray bytes = path.toUtf8();
    if (bytes.startsWith('\\'))
        bytes.remove(0, 1);
    return bytes;
}

constexpr int kMultiStringLimit = 1023;

} // namespace

CRegistryKey CRegistryKey::create(int rootCode, const QString &path, int accessCode)
{
    auto *shared = new Shared;
    shared->path = path;
    shared->access = accessMask(accessCode);
    // Unlike open(), the access is passed as asked, so codes other than 0 and 1 request full
    // access.
    RegCreateKeyEx(rootKey(rootCode), withoutLeadingBackslash(path).constData(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                   shared->access, nullptr, shared->key.put(), nullptr);
    return CRegistryKey(shared);
}

bool CRegistryKey::deleteKey(int rootCode, const QString &path)
{
    const QByteArray subKey = withoutLeadingBackslash(path);
    // A throwaway holder only tests that the key exists; RegDeleteKey then takes the root and the
    // path again.
    if (RegOpenKeyEx(rootKey(rootCode), subKey.constData(), 0, KEY_READ, registry::KeyHolder().put()) != ERROR_SUCCESS)
        return true; // nothing to delete
    return RegDeleteKey(rootKey(rootCode), subKey.constData()) == ERROR_SUCCESS;
}

bool CRegistryKey::enumValue(DWORD index, QString &name) const
{
    if (!isOpen())
        return false;
    char buffer[kSubKeyBuffer];
    DWORD size = sizeof buffer;
    if (RegEnumValue(d->key.get(), index, buffer, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // size comes back as the name's length without its terminating zero.
    name = QString::fromUtf8(buffer, int(size));
    return true;
}

bool CRegistryKey::setString(const QString &name, const QString &value)
{
    if (!isOpen())
        return false;
    const QByteArray bytes = value.toUtf8();
    return RegSetValueEx(d->key.get(), name.toUtf8().constData(), 0, REG_SZ,
                         reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size() + 1))
           == ERROR_SUCCESS;
}

bool CRegistryKey::setMultiString(const QString &name, const QStringList &values)
{
    if (!isOpen())
        return false;
    QByteArray bytes;
    for (const QString &value : values) {
        bytes += value.toUtf8();
        bytes += '\0';
    }
    // With the final zero added below, the value is at most 1024 bytes; for example, the texts
    // "ab" and "c" give 5 bytes here, then 6.
    if (bytes.size() > kMultiStringLimit) // the texts with their zeros
        return false;
    bytes += '\0';
    return RegSetValueEx(d->key.get(), name.toUtf8().constData(), 0, REG_MULTI_SZ,
                         reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size()))
           == ERROR_SUCCESS;
}

bool CRegistryKey::setDword(const QString &name, DWORD value)
{
    if (!isOpen())
        return false;
    return RegSetValueEx(d->key.get(), name.toUtf8().constData(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE *>(&value), sizeof value)
           == ERROR_SUCCESS;
}

bool CRegistryKey::setBinary(const QString &name, const QByteArray &value)
{
    if (!isOpen())
        return false;
    return RegSetValueEx(d->key.get(), name.toUtf8().constData(), 0, REG_BINARY,
                         reinterpret_cast<const BYTE *>(value.constData()), DWORD(value.size()))
           == ERROR_SUCCESS;
}

bool CRegistryKey::deleteValue(const QString &name)
{
    return isOpen() && RegDeleteValue(d->key.get(), name.toUtf8().constData()) == ERROR_SUCCESS;
}
