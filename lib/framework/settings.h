#pragma once
// CSettings: the program's settings store over the registry.
//
// A settings key such as "/Ferrand/Kestrel/ZuroVur/pollInterval" names the
// value "pollInterval" of the registry key "Software\Ferrand\Kestrel\ZuroVur",
// under HKEY_LOCAL_MACHINE for machine-wide ("global") settings and under
// HKEY_CURRENT_USER otherwise. Reads look in the user's key first, then in the
// machine's. Writes open or create the key with all access and write the value
// at once; each reports success only by its result. Make one object for a
// group of reads or writes and drop it afterwards.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>

class CSettingsPrivate
{
public:
    // "Software" followed by the key up to its last "/", each run of "/" one
    // backslash: "/Kestrel/PortWiz/passwords/x" gives "Software\Kestrel\PortWiz\passwords".
    static QString registryPath(const QString &key);
    // The part of the key after its last "/".
    static QString entryName(const QString &key);
};

class CSettings : public QSettings
{
public:
    CSettings();
    ~CSettings() override;

    bool writeEntry(bool global, const QString &key, const QString &value); // REG_SZ
    bool writeEntry(bool global, const QString &key, int value);            // REG_DWORD
    bool writeEntry(bool global, const QString &key, const QStringList &value); // REG_MULTI_SZ
    bool writeEntry(bool global, const QString &key, const char *value)
    {
        return writeEntry(global, key, QString::fromUtf8(value));
    }
    // REG_BINARY (sealed secrets).
    bool writeBinaryEntry(bool global, const QString &key, const QByteArray &value);
    // Creates the registry key of the settings key (the number is not used).
    bool createKey(bool global, int unused, const QString &key);
    bool removeEntry(bool global, const QString &key);

    // *ok (when given) tells whether the value was found with a fitting type.
    QString readEntry(const QString &key, const QString &defaultValue = QString(), bool *ok = nullptr) const;
    int readNumEntry(const QString &key, int defaultValue = 0, bool *ok = nullptr) const;
    QStringList readListEntry(const QString &key, bool *ok = nullptr) const;
    QByteArray readBinaryEntry(const QString &key, bool *ok = nullptr) const;
    // The registry type of the value the reads would find (0: none).
    unsigned long entryType(const QString &key) const;
    // The value names of the registry key that "key/" + name would address.
    QStringList entryList(bool global, const QString &key) const;
};
