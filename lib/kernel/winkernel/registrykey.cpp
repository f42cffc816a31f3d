#include "lib/kernel/winkernel/registrykey.h"

#include <QAtomicInt>
#include <QtDebug>

#include <vector>

struct CRegistryKey::Shared
{
    QString path;
    REGSAM access = 0;
    HKEY key = nullptr;
    QAtomicInt references{1};
};

namespace {

constexpr DWORD kStringBuffer = 255;
constexpr DWORD kMultiStringBuffer = 1024;
constexpr DWORD kSubKeyBuffer = 256;

// Zero-separated strings up to the first empty one (or the end).
QStringList splitZeroSeparated(const QByteArray &bytes)
{
    QStringList list;
    for (const QByteArray &part : bytes.split('\0')) {
        if (part.isEmpty())
            break;
        list << QString::fromUtf8(part);
    }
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
    if (d && !d->references.deref()) {
        if (d->key)
            RegCloseKey(d->key);
        delete d;
    }
    d = nullptr;
}

void CRegistryKey::attach(HKEY key, const QString &path, REGSAM access)
{
    release();
    d = new Shared;
    d->key = key;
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
    HKEY key = nullptr;
    if (RegOpenKeyEx(rootKey(rootCode), path.toUtf8().constData(), 0, asked, &key) == ERROR_SUCCESS)
        shared->key = key;
    return CRegistryKey(shared);
}

bool CRegistryKey::isOpen() const
{
    return d && d->key;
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
    return d ? d->key : nullptr;
}

LONG CRegistryKey::query(const QString &name, DWORD *type, void *data, DWORD *size) const
{
    if (!isOpen())
        return ERROR_INVALID_HANDLE;
    return RegQueryValueEx(d->key, name.toUtf8().constData(), nullptr, type, static_cast<BYTE *>(data), size);
}

DWORD CRegistryKey::valueType(const QString &name) const
{
    DWORD type = 0;
    return query(name, &type, nullptr, nullptr) == ERROR_SUCCESS ? type : 0;
}

bool CRegistryKey::hasValue(const QString &name) const
{
    return query(name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

QString CRegistryKey::readString(const QString &name, const QString &defaultValue) const
{
    char buffer[kStringBuffer];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (query(name, &type, buffer, &size) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return defaultValue;
    return QString::fromUtf8(QByteArray(buffer, int(size)).split('\0').first());
}

QStringList CRegistryKey::readMultiString(const QString &name, const QString &defaultValue) const
{
    std::vector<char> buffer(kMultiStringBuffer);
    DWORD size = DWORD(buffer.size());
    DWORD type = 0;
    if (query(name, &type, buffer.data(), &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return splitZeroSeparated(defaultValue.toUtf8());
    return splitZeroSeparated(QByteArray(buffer.data(), int(size)));
}

DWORD CRegistryKey::readDword(const QString &name, DWORD defaultValue) const
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (query(name, &type, &value, &size) != ERROR_SUCCESS || type != REG_DWORD)
        return defaultValue;
    return value;
}

bool CRegistryKey::readBool(const QString &name, bool defaultValue) const
{
    return readDword(name, defaultValue ? 1 : 0) > 0;
}

bool CRegistryKey::readBinary(const QString &name, void *buffer, DWORD size) const
{
    if (!buffer || valueType(name) != REG_BINARY)
        return false;
    DWORD length = size;
    const LONG error = query(name, nullptr, buffer, &length);
    if (error == ERROR_MORE_DATA)
        qDebug("Buffer to small to RegQueryValue!");
    return error == ERROR_SUCCESS;
}

bool CRegistryKey::enumSubKey(DWORD index, QString &name) const
{
    if (!isOpen())
        return false;
    char buffer[kSubKeyBuffer];
    if (RegEnumKey(d->key, index, buffer, sizeof buffer) != ERROR_SUCCESS)
        return false;
    name = QString::fromUtf8(buffer);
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
    HKEY key = nullptr;
    if (RegCreateKeyEx(rootKey(rootCode), withoutLeadingBackslash(path).constData(), 0, nullptr,
                       REG_OPTION_NON_VOLATILE, shared->access, nullptr, &key, nullptr)
        == ERROR_SUCCESS)
        shared->key = key;
    return CRegistryKey(shared);
}

bool CRegistryKey::deleteKey(int rootCode, const QString &path)
{
    const QByteArray subKey = withoutLeadingBackslash(path);
    HKEY key = nullptr;
    if (RegOpenKeyEx(rootKey(rootCode), subKey.constData(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return true; // nothing to delete
    RegCloseKey(key);
    return RegDeleteKey(rootKey(rootCode), subKey.constData()) == ERROR_SUCCESS;
}

bool CRegistryKey::enumValue(DWORD index, QString &name) const
{
    if (!isOpen())
        return false;
    char buffer[kSubKeyBuffer];
    DWORD size = sizeof buffer;
    if (RegEnumValue(d->key, index, buffer, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    name = QString::fromUtf8(buffer, int(size));
    return true;
}

bool CRegistryKey::setString(const QString &name, const QString &value)
{
    if (!isOpen())
        return false;
    const QByteArray bytes = value.toUtf8();
    return RegSetValueEx(d->key, name.toUtf8().constData(), 0, REG_SZ,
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
    if (bytes.size() > kMultiStringLimit) // the texts with their zeros
        return false;
    bytes += '\0';
    return RegSetValueEx(d->key, name.toUtf8().constData(), 0, REG_MULTI_SZ,
                         reinterpret_cast<const BYTE *>(bytes.constData()), DWORD(bytes.size()))
           == ERROR_SUCCESS;
}

bool CRegistryKey::setDword(const QString &name, DWORD value)
{
    if (!isOpen())
        return false;
    return RegSetValueEx(d->key, name.toUtf8().constData(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE *>(&value), sizeof value)
           == ERROR_SUCCESS;
}

bool CRegistryKey::setBinary(const QString &name, const QByteArray &value)
{
    if (!isOpen())
        return false;
    return RegSetValueEx(d->key, name.toUtf8().constData(), 0, REG_BINARY,
                         reinterpret_cast<const BYTE *>(value.constData()), DWORD(value.size()))
           == ERROR_SUCCESS;
}

bool CRegistryKey::deleteValue(const QString &name)
{
    return isOpen() && RegDeleteValue(d->key, name.toUtf8().constData()) == ERROR_SUCCESS;
}
