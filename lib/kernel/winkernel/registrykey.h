#pragma once
// CRegistryKey: a shared handle to an open registry key with typed reads that
// fall back to a default. Copies share the key; the last one closes it.
#include "platform/registry/registry_key.h"

#include <QString>
#include <QStringList>

class CRegistryKey
{
public:
    CRegistryKey(); // not open
    CRegistryKey(const CRegistryKey &other);
    CRegistryKey &operator=(const CRegistryKey &other);
    ~CRegistryKey();

    // Root codes: 0 and 5 HKEY_LOCAL_MACHINE, 2 HKEY_CURRENT_CONFIG,
    // 3 HKEY_CLASSES_ROOT, 4 HKEY_USERS, 7 and 8 HKEY_DYN_DATA, any other
    // HKEY_CURRENT_USER. Access codes: 0 KEY_READ, 1 KEY_WRITE, any other full
    // access; as this class only reads, full access is asked as KEY_READ, so a
    // key the user may read but not change still opens.
    static CRegistryKey open(int rootCode, const QString &path, int accessCode);
    // Creates the key (and missing parents) or opens it, with the access asked
    // for; a leading backslash of the path is dropped. Not open on failure.
    static CRegistryKey create(int rootCode, const QString &path, int accessCode);
    // The same as create, under the name the settings writer uses.
    static CRegistryKey createOrOpen(int rootCode, const QString &path, int accessCode)
    {
        return create(rootCode, path, accessCode);
    }
    // Lets go of the key held, then holds an open handle (closed by the last
    // copy) with its path and access.
    void attach(HKEY key, const QString &path, REGSAM access);
    // A key that does not exist counts as deleted; a key with subkeys is kept.
    static bool deleteKey(int rootCode, const QString &path);
    static HKEY rootKey(int rootCode);
    static REGSAM accessMask(int accessCode);

    bool isOpen() const;
    QString path() const;
    REGSAM access() const;
    HKEY handle() const;

    // The value's registry type, 0 when it cannot be queried.
    DWORD valueType(const QString &name) const;
    bool hasValue(const QString &name) const;
    // REG_SZ or REG_EXPAND_SZ (not expanded) that fits 255 bytes, else the default.
    QString readString(const QString &name, const QString &defaultValue) const;
    // REG_MULTI_SZ that fits 1024 bytes: its strings up to the first empty one.
    // The default is given in the same zero-separated form.
    QStringList readMultiString(const QString &name, const QString &defaultValue) const;
    DWORD readDword(const QString &name, DWORD defaultValue) const;
    bool readBool(const QString &name, bool defaultValue) const;
    // REG_BINARY: at most size bytes into buffer; false on any failure.
    bool readBinary(const QString &name, void *buffer, DWORD size) const;
    // The name of the index-th subkey; false when there is none.
    bool enumSubKey(DWORD index, QString &name) const;
    // The name of the index-th value; false when there is none.
    bool enumValue(DWORD index, QString &name) const;

    // Writes; each reports only success or failure.
    bool setString(const QString &name, const QString &value);
    // REG_MULTI_SZ: each text and a zero, then one more zero. Refused (nothing
    // written) when the texts with their zeros pass 1023 bytes.
    bool setMultiString(const QString &name, const QStringList &values);
    bool setDword(const QString &name, DWORD value);
    bool setBinary(const QString &name, const QByteArray &value);
    bool deleteValue(const QString &name);

private:
    struct Shared;
    explicit CRegistryKey(Shared *shared);
    void release();

    Shared *d = nullptr;
};
