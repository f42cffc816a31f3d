/*
 * Stores settings as registry values. CSettingsPrivate splits a slash-separated key into a path
 * under "Software" and a value name, and each write opens or creates that path under the root the
 * global flag picks. Every read goes through readRaw, which returns the raw bytes and type of the
 * first value found. The typed reads accept only a matching registry type and otherwise return
 * their default. No registry handle is kept between calls.
 */
#include "lib/framework/settings.h"

#include "lib/kernel/winkernel/registrykey.h"

#include <QRegularExpression>

#include <vector>

namespace {

constexpr int kMachineRoot = 5;
constexpr int kUserRoot = 6;
constexpr int kAllAccess = 2;
constexpr int kRead = 0;

int rootFor(bool global)
{
    return global ? kMachineRoot : kUserRoot;
}

// Creates the key path when it is missing, so a write to a new path needs no earlier createKey.
CRegistryKey createFor(bool global, const QString &key)
{
    return CRegistryKey::create(rootFor(global), CSettingsPrivate::registryPath(key), kAllAccess);
}

// Reads the raw value from the user's key, then the machine's.
bool readRaw(const QString &key, DWORD *type, QByteArray *data)
{
    const QByteArray path = CSettingsPrivate::registryPath(key).toUtf8();
    const QByteArray name = CSettingsPrivate::entryName(key).toUtf8();
    // A root where the key or the value is missing, or where the second query fails, passes on to
    // the next root.
    for (int root : {kUserRoot, kMachineRoot}) {
        HKEY handle = nullptr;
        if (RegOpenKeyEx(CRegistryKey::rootKey(root), path.constData(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
            continue;
        DWORD size = 0;
        // The first query only learns the size; the buffer gets at least one byte so data() never
        // belongs to an empty vector.
        LONG error = RegQueryValueEx(handle, name.constData(), nullptr, type, nullptr, &size);
        if (error == ERROR_SUCCESS) {
            std::vector<BYTE> buffer(size ? size : 1);
            error = RegQueryValueEx(handle, name.constData(), nullptr, type, buffer.data(), &size);
            if (error == ERROR_SUCCESS)
                *data = QByteArray(reinterpret_cast<const char *>(buffer.data()), int(size));
        }
        RegCloseKey(handle);
        if (error == ERROR_SUCCESS)
            return true;
    }
    return false;
}

void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

} // namespace

QString CSettingsPrivate::registryPath(const QString &key)
{
    // Without a slash lastIndexOf gives -1, the folders are empty and the path is plain
    // "Software". Example: "//Ferrand///Kestrel//x" keeps "//Ferrand///Kestrel//", becomes
    // "\Ferrand\Kestrel\", loses its trailing backslash and gives "Software\Ferrand\Kestrel".
    QString folders = key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
    folders.replace(QRegularExpression(QStringLiteral("[/]+")), QStringLiteral("\\"));
    if (folders.endsWith(QLatin1Char('\\')))
        folders.chop(1);
    if (!folders.isEmpty() && !folders.startsWith(QLatin1Char('\\')))
        folders.prepend(QLatin1Char('\\'));
    return QStringLiteral("Software") + folders;
}

QString CSettingsPrivate::entryName(const QString &key)
{
    // A key ending in "/" gives an empty name; a key without "/" is its own name.
    return key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
}

// The Qt base is kept for callers that treat the store as a QSettings; the
// values themselves live in the registry, never in its file.
CSettings::CSettings()
    : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kestrel"),
                QStringLiteral("settings"))
{
}

CSettings::~CSettings() = default;

bool CSettings::writeEntry(bool global, const QString &key, const QString &value)
{
    return createFor(global, key).setString(CSettingsPrivate::entryName(key), value);
}

bool CSettings::writeEntry(bool global, const QString &key, int value)
{
    return createFor(global, key).setDword(CSettingsPrivate::entryName(key), DWORD(value));
}

bool CSettings::writeEntry(bool global, const QString &key, const QStringList &value)
{
    return createFor(global, key).setMultiString(CSettingsPrivate::entryName(key), value);
}

bool CSettings::writeBinaryEntry(bool global, const QString &key, const QByteArray &value)
{
    return createFor(global, key).setBinary(CSettingsPrivate::entryName(key), value);
}

bool CSettings::createKey(bool global, int, const QString &key)
{
    return createFor(global, key).isOpen();
}

bool CSettings::removeEntry(bool global, const QString &key)
{
    return createFor(global, key).deleteValue(CSettingsPrivate::entryName(key));
}

QString CSettings::readEntry(const QString &key, const QString &defaultValue, bool *ok) const
{
    DWORD type = 0;
    QByteArray data;
    if (!readRaw(key, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        setOk(ok, false);
        return defaultValue;
    }
    setOk(ok, true);
    // The text ends at its first zero byte if it has one; REG_EXPAND_SZ text is returned as
    // stored, without expansion.
    return QString::fromUtf8(data.left(data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0')));
}

int CSettings::readNumEntry(const QString &key, int defaultValue, bool *ok) const
{
    DWORD type = 0;
    QByteArray data;
    // The size check makes the memcpy below take exactly sizeof(DWORD) bytes.
    if (!readRaw(key, &type, &data) || type != REG_DWORD || data.size() != sizeof(DWORD)) {
        setOk(ok, false);
        return defaultValue;
    }
    setOk(ok, true);
    DWORD value = 0;
    memcpy(&value, data.constData(), sizeof value);
    return int(value);
}

QStringList CSettings::readListEntry(const QString &key, bool *ok) const
{
    DWORD type = 0;
    QByteArray data;
    if (!readRaw(key, &type, &data) || type != REG_MULTI_SZ) {
        setOk(ok, false);
        return {};
    }
    setOk(ok, true);
    QStringList list;
    // The parts end at the first empty one, so texts stored after an empty text are not returned:
    // {"a", "", "b"} reads as {"a"}.
    for (const QByteArray &part : data.split('\0')) {
        if (part.isEmpty())
            break;
        list << QString::fromUtf8(part);
    }
    return list;
}

QByteArray CSettings::readBinaryEntry(const QString &key, bool *ok) const
{
    DWORD type = 0;
    QByteArray data;
    const bool found = readRaw(key, &type, &data) && type == REG_BINARY;
    setOk(ok, found);
    return found ? data : QByteArray();
}

unsigned long CSettings::entryType(const QString &key) const
{
    DWORD type = 0;
    QByteArray data;
    return readRaw(key, &type, &data) ? type : 0;
}

QStringList CSettings::entryList(bool global, const QString &key) const
{
    // Appending "/" makes the whole key the path, so "/K/Z/PasswordList" lists
    // Software\K\Z\PasswordList. Only the chosen root is read, not both as the reads do.
    const CRegistryKey registryKey =
        CRegistryKey::open(rootFor(global), CSettingsPrivate::registryPath(key + QLatin1Char('/')), kRead);
    QStringList names;
    QString name;
    for (DWORD index = 0; registryKey.enumValue(index, name); ++index)
        names << name;
    return names;
}
