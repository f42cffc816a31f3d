#pragma once
// "Settings.": values kept in the registry, one row of the settings table per
// name (or name pattern). Saved device passwords are sealed for the current
// user; the start-with-the-session value also keeps an XDG autostart entry.
#include <QRegularExpression>
#include <QStringList>

#include "ngui/tuvonguirepository.h"

struct CTuvoNguiSettingDescriptor
{
    enum Type { Number = 0, Text = 1, List = 2 };
    enum Storage { FullPath = 0, User = 1, Machine = 2 };
    QString m_sPath;
    QString m_sDefault; // null: none
    bool m_bWriteDefault = false;
    int m_iType = Text;
    int m_iStorage = User;
};

class CTuvoNguiDataElementSetting : public CTuvoNguiDataElement
{
    Q_OBJECT

public:
    CTuvoNguiDataElementSetting(const QString &rsName, const CTuvoNguiSettingDescriptor &rRow, bool bSecret,
                                CTuvoNguiRepository *pOwner);

    // Splits "HKEY_CURRENT_USER/a/b/value" into root (1 user, 0 machine), key
    // "a\b" and value name; false for any other root.
    static bool parseRegistryPath(const QString &rsPath, int *piRoot, QString *psKey, QString *psValue);

public slots:
    // Writes to the registry first, then stores and signals.
    void setValue(const QString &rsValue) override;

private:
    QString readStoredValue();
    void writeStoredValue(const QString &rsValue);

    CTuvoNguiSettingDescriptor m_Row;
    bool m_bSecret; // sealed for the current user, never stored in clear text
};

class CTuvoNguiRepSettings : public CTuvoNguiRepository
{
    Q_OBJECT

public:
    static const QString s_sRoot; // "/Ferrand/Kestrel/ZuroVur/"
    CTuvoNguiRepSettings();
    ~CTuvoNguiRepSettings() override;
    void initialise() override;
    CTuvoNguiDataElement *createElement(const QString &rsName) override;

    // The registry component made of an outside name (a device id): letters,
    // digits, "-" and "_" stay, everything else is %XX, so it cannot reach
    // another key or value.
    static QString escapeComponent(const QString &rsName);

public slots:
    void deletePasswordsSlot();
    void deleteRunSlot();

private:
    struct Row
    {
        QString m_sKey;
        QRegularExpression m_Pattern; // invalid for plain keys
        CTuvoNguiSettingDescriptor m_Descriptor;
    };
    std::vector<Row> m_Rows;
    CTuvoNguiDataElement *m_pDeletePasswords = nullptr;
    CTuvoNguiDataElement *m_pDeleteRun = nullptr;
};

// The desktop's autostart entry for a command line (absolute program path,
// then its arguments). An empty command removes the entry.
namespace TuvoAutostart {
QString entryPath(); // $XDG_CONFIG_HOME/autostart/KRManager.desktop
bool write(const QString &rsCommand);
bool remove();
// The program and arguments of a stored command line.
QStringList command(const QString &rsCommand);
// The Exec value of a command as the entry holds it: the program path and
// each argument quoted where needed, then escaped.
QString execLine(const QString &rsCommand);
} // namespace TuvoAutostart
