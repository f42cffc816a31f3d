/*
 * Maps "Settings." names onto stored configuration: each row pairs a local name, or a name
 * pattern, with a descriptor giving the storage path, type, scope and default. An element made
 * from a row reads its stored value when built and writes through to storage before taking a new
 * value. A full-path row is written straight to the registry, and the row named "Run" is also
 * mirrored into an autostart desktop entry. Values under "PasswordList." are sealed with per-user
 * protection. Two plain elements in the "Delete." child act as commands: a value sent on them
 * clears the saved passwords or the autostart entry.
 */
#include "ngui/tuvonguirepsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "lib/framework/settings.h"
#include "lib/kernel/winkernel/registrykey.h"
#include "ngui/tuvonguidefs.h"
#include "platform/protect/protect.h"
#include "platform/shell/shell.h"
#include "platform/win32/win32.h"

const QString CTuvoNguiRepSettings::s_sRoot = QStringLiteral("/Ferrand/Kestrel/ZuroVur/");

namespace {

const QString s_sPasswordList = QStringLiteral("PasswordList");
const QString s_sRun = QStringLiteral("Run");
constexpr int kUserRoot = 1;
constexpr int kMachineRoot = 0;
constexpr int kAllAccess = 2;

bool isMachine(const CTuvoNguiSettingDescriptor &rRow)
{
    return rRow.m_iStorage == CTuvoNguiSettingDescriptor::Machine;
}

// "1000" gives "1000"; an empty, null or non-numeric default gives "0".
QString numberText(const QString &rsDefault)
{
    return QString::number(rsDefault.toInt()); // empty or null gives "0"
}

} // namespace

// ---- CTuvoNguiDataElementSetting ----

CTuvoNguiDataElementSetting::CTuvoNguiDataElementSetting(const QString &rsName,
                                                         const CTuvoNguiSettingDescriptor &rRow, bool bSecret,
                                                         CTuvoNguiRepository *pOwner)
    : CTuvoNguiDataElement(rsName, QString(), pOwner), m_Row(rRow), m_bSecret(bSecret)
{
    // The stored value is read here, once; a later change to storage is not seen by this element.
    m_sValue = readStoredValue();
}

// "HKEY_CURRENT_USER/Software/A//B/Name" gives the user root, key "Software\A\B" (runs of slashes
// become one backslash) and value "Name". With a single slash the key is empty and the rest is the
// value name; no slash, or another root name, gives false.
bool CTuvoNguiDataElementSetting::parseRegistryPath(const QString &rsPath, int *piRoot, QString *psKey,
                                                    QString *psValue)
{
    const int iFirst = rsPath.indexOf(QLatin1Char('/'));
    const int iLast = rsPath.lastIndexOf(QLatin1Char('/'));
    if (iFirst < 0)
        return false;
    const QString sRoot = rsPath.left(iFirst);
    if (sRoot == QLatin1String("HKEY_CURRENT_USER"))
        *piRoot = kUserRoot;
    else if (sRoot == QLatin1String("HKEY_LOCAL_MACHINE"))
        *piRoot = kMachineRoot;
    else
        return false;
    *psValue = rsPath.mid(iLast + 1);
    QString sKey = iLast > iFirst ? rsPath.mid(iFirst + 1, iLast - iFirst - 1) : QString();
    sKey.replace(QRegularExpression(QStringLiteral("/+")), QStringLiteral("\\"));
    *psKey = sKey;
    return true;
}

QString CTuvoNguiDataElementSetting::readStoredValue()
{
    CSettings settings;
    const bool bMachine = isMachine(m_Row);
    if (m_Row.m_iStorage == CTuvoNguiSettingDescriptor::FullPath) {
        // Full-path rows hold text only; any other type reads as empty.
        if (m_Row.m_iType != CTuvoNguiSettingDescriptor::Text)
            return QString(QLatin1String(""));
        int iRoot = 0;
        QString sKey, sValue;
        if (!parseRegistryPath(m_Row.m_sPath, &iRoot, &sKey, &sValue))
            return m_Row.m_sDefault;
        return CRegistryKey::create(iRoot, sKey, kAllAccess).readString(sValue, m_Row.m_sDefault);
    }
    bool bFound = false;
    switch (m_Row.m_iType) {
    case CTuvoNguiSettingDescriptor::Number: {
        const int iValue = settings.readNumEntry(m_Row.m_sPath, 0, &bFound);
        if (bFound)
            return QString::number(iValue);
        // A missing number is written back only when the row asks for it; either way the caller
        // gets the default as a number, so the null default of "UserLevel" reads "0".
        if (m_Row.m_bWriteDefault)
            settings.writeEntry(bMachine, m_Row.m_sPath, m_Row.m_sDefault.toInt());
        return numberText(m_Row.m_sDefault);
    }
    case CTuvoNguiSettingDescriptor::Text: {
        // A secret stored in binary form is opened with the user's protection; if that fails, the
        // default is returned instead of the raw bytes.
        if (m_bSecret && settings.entryType(m_Row.m_sPath) == REG_BINARY) {
            QByteArray plain;
            if (unprotectForUser(settings.readBinaryEntry(m_Row.m_sPath), &plain) == ProtectStatus::Ok)
                return QString::fromUtf8(plain);
            return m_Row.m_sDefault; // not ours, or damaged: never shown as garbage
        }
        // A plain value saved before is still read; the next write seals it.
        const QString sValue = settings.readEntry(m_Row.m_sPath, QString(), &bFound);
        if (bFound)
            return sValue;
        // The default is written through writeStoredValue(), so for a secret row it would be
        // stored sealed, not plain.
        if (m_Row.m_bWriteDefault)
            writeStoredValue(m_Row.m_sDefault);
        return m_Row.m_sDefault;
    }
    case CTuvoNguiSettingDescriptor::List: {
        const QStringList list = settings.readListEntry(m_Row.m_sPath, &bFound);
        // Joined with the same separator that writeStoredValue() splits on, so a list survives a
        // read-write round trip, empty items included.
        if (bFound)
            return list.join(TuvoNgui::s_sSeparator);
        if (m_Row.m_bWriteDefault)
            writeStoredValue(m_Row.m_sDefault);
        return m_Row.m_sDefault;
    }
    default:
        return m_Row.m_sDefault;
    }
}

void CTuvoNguiDataElementSetting::writeStoredValue(const QString &rsValue)
{
    CSettings settings;
    const bool bMachine = isMachine(m_Row);
    if (m_Row.m_iStorage == CTuvoNguiSettingDescriptor::FullPath) {
        if (m_Row.m_iType != CTuvoNguiSettingDescriptor::Text)
            return;
        int iRoot = 0;
        QString sKey, sValue;
        if (!parseRegistryPath(m_Row.m_sPath, &iRoot, &sKey, &sValue))
            return;
        CRegistryKey::create(iRoot, sKey, kAllAccess).setString(sValue, rsValue);
        // Only the "Run" row mirrors the registry value: an empty command removes the autostart
        // entry, anything else rewrites it.
        if (m_sName == s_sRun) {
            if (rsValue.isEmpty())
                TuvoAutostart::remove();
            else
                TuvoAutostart::write(rsValue);
        }
        return;
    }
    switch (m_Row.m_iType) {
    case CTuvoNguiSettingDescriptor::Number:
        settings.writeEntry(bMachine, m_Row.m_sPath, rsValue.toInt());
        break;
    case CTuvoNguiSettingDescriptor::Text:
        // If sealing fails, nothing is stored and the previous stored value stays.
        if (m_bSecret) {
            QByteArray sealed;
            if (protectForUser(rsValue.toUtf8(), &sealed) == ProtectStatus::Ok)
                settings.writeBinaryEntry(bMachine, m_Row.m_sPath, sealed);
            else
                qWarning("A saved password was not stored: protected storage is unavailable.");
        } else {
            settings.writeEntry(bMachine, m_Row.m_sPath, rsValue);
        }
        break;
    case CTuvoNguiSettingDescriptor::List:
        settings.writeEntry(bMachine, m_Row.m_sPath, rsValue.split(TuvoNgui::s_sSeparator, Qt::KeepEmptyParts));
        break;
    default:
        break;
    }
}

void CTuvoNguiDataElementSetting::setValue(const QString &rsValue)
{
    // Storage is written first; the value then passes to the base class even when the write was
    // skipped or failed.
    writeStoredValue(rsValue);
    CTuvoNguiDataElement::setValue(rsValue);
}

// ---- CTuvoNguiRepSettings ----

CTuvoNguiRepSettings::CTuvoNguiRepSettings()
    : CTuvoNguiRepository(QStringLiteral("Settings."))
{
    using D = CTuvoNguiSettingDescriptor;
    // Builds a descriptor from its parts so each row below fits in one expression.
    auto row = [](const QString &rsPath, const QString &rsDefault, bool bWrite, int iType, int iStorage) {
        D descriptor;
        descriptor.m_sPath = rsPath;
        descriptor.m_sDefault = rsDefault;
        descriptor.m_bWriteDefault = bWrite;
        descriptor.m_iType = iType;
        descriptor.m_iStorage = iStorage;
        return descriptor;
    };
    const QString sEmpty(QLatin1String(""));
    m_Rows.push_back({QStringLiteral("PollInterval"), {}, row(s_sRoot + "pollInterval", "1000", true, D::Number, D::User)});
    m_Rows.push_back({QStringLiteral("BackgroundPollInterval"), {},
                      row(s_sRoot + "backgroundPollInterval", "5000", true, D::Number, D::User)});
    m_Rows.push_back({QStringLiteral("Language"), {}, row(s_sRoot + "language", sEmpty, true, D::Text, D::User)});
    m_Rows.push_back({QStringLiteral("UserLevel"), {}, row(s_sRoot + "userLevel", QString(), true, D::Number, D::Machine)});
    // The status window's hidden key sequences (technician, help desk, end user, test window), 20 keys.
    m_Rows.push_back({QStringLiteral("HiddenKeys"), {},
                      row(s_sRoot + "hiddenKeys",
                          QStringLiteral("Control K R M B Control K L N W Control K Escape Control K J G F Z H"), false,
                          D::Text, D::Machine)});
    // A full-path row: the path names a registry root, key and value directly instead of a
    // settings entry.
    m_Rows.push_back({s_sRun, {},
                      row("HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Run/KRManager", sEmpty, false,
                          D::Text, D::FullPath)});
    // The only pattern row: its key is never compared as a name, and its path is only a base to
    // which createElement() appends the folder and the escaped device id.
    m_Rows.push_back({QStringLiteral("PasswordList\\..*"), QRegularExpression(QStringLiteral("^PasswordList\\..*")),
                      row(s_sRoot, QStringLiteral("\t"), false, D::Text, D::User)});

    // Gives "Settings.Delete." names a plain child repository, so initialise() gets ordinary
    // elements to watch.
    addChild(std::make_unique<CTuvoNguiRepository>(QStringLiteral("Delete.")));
}

CTuvoNguiRepSettings::~CTuvoNguiRepSettings()
{
    // Disconnecting first means no value signal sent while an element is released reaches this
    // repository's slots.
    for (CTuvoNguiDataElement **ppElement : {&m_pDeletePasswords, &m_pDeleteRun}) {
        if (*ppElement) {
            disconnect(*ppElement, nullptr, this, nullptr);
            (*ppElement)->release();
            *ppElement = nullptr;
        }
    }
}

void CTuvoNguiRepSettings::initialise()
{
    // Goes through this repository's own lookup: the name loses "Settings.", then "Delete." routes
    // it to the child, which makes a plain element named after the rest.
    m_pDeletePasswords = getElement(QStringLiteral("Settings.Delete.PasswordList"));
    m_pDeleteRun = getElement(QStringLiteral("Settings.Delete.Run"));
    if (m_pDeletePasswords)
        connect(m_pDeletePasswords, &CTuvoNguiDataElement::value, this, &CTuvoNguiRepSettings::deletePasswordsSlot);
    if (m_pDeleteRun)
        connect(m_pDeleteRun, &CTuvoNguiDataElement::value, this, &CTuvoNguiRepSettings::deleteRunSlot);
}

// Percent-encodes everything but letters, digits and "-._~", so "ab/c" becomes "ab%2Fc" and an id
// cannot add levels to the storage path.
QString CTuvoNguiRepSettings::escapeComponent(const QString &rsName)
{
    return QString::fromLatin1(rsName.toUtf8().toPercentEncoding(QByteArray(), QByteArray(".~")));
}

CTuvoNguiDataElement *CTuvoNguiRepSettings::createElement(const QString &rsName)
{
    // Exact names are tried first, over the rows without a pattern, so a pattern row cannot
    // capture one of those names.
    for (const Row &rRow : m_Rows) {
        if (!rRow.m_Pattern.isValid() || rRow.m_Pattern.pattern().isEmpty()) {
            if (rRow.m_sKey == rsName)
                return new CTuvoNguiDataElementSetting(rsName, rRow.m_Descriptor, false, this);
        }
    }
    for (const Row &rRow : m_Rows) {
        if (rRow.m_Pattern.pattern().isEmpty() || !rRow.m_Pattern.match(rsName).hasMatch())
            continue;
        // "PasswordList." + device id: the id is one value name, whatever it holds.
        const int iDot = rsName.indexOf(QLatin1Char('.'));
        CTuvoNguiSettingDescriptor descriptor = rRow.m_Descriptor;
        descriptor.m_sPath += rsName.left(iDot) + QLatin1Char('/') + escapeComponent(rsName.mid(iDot + 1));
        const bool bSecret = rsName.startsWith(s_sPasswordList + QLatin1Char('.'));
        return new CTuvoNguiDataElementSetting(rsName, descriptor, bSecret, this);
    }
    return nullptr;
}

void CTuvoNguiRepSettings::deletePasswordsSlot()
{
    // On the NT platform each entry under the password folder is removed one by one; otherwise the
    // whole registry key under the user root is deleted.
    if (currentSystemVersion().platformId == VER_PLATFORM_WIN32_NT) {
        CSettings settings;
        const QString sFolder = s_sRoot + s_sPasswordList;
        for (const QString &rsEntry : settings.entryList(false, sFolder))
            settings.removeEntry(false, sFolder + QLatin1Char('/') + rsEntry);
        return;
    }
    // The settings path is turned into a registry key under "\Software", with every slash made a
    // backslash.
    QString sKey = QStringLiteral("\\Software") + s_sRoot + s_sPasswordList;
    sKey.replace(QLatin1Char('/'), QLatin1Char('\\'));
    CRegistryKey::deleteKey(kUserRoot, sKey);
}

void CTuvoNguiRepSettings::deleteRunSlot()
{
    // The value name and key come from the "Run" row, so this deletes the same value that
    // writeStoredValue() sets for that row.
    for (const Row &rRow : m_Rows) {
        if (rRow.m_sKey != s_sRun)
            continue;
        int iRoot = 0;
        QString sKey, sValue;
        if (CTuvoNguiDataElementSetting::parseRegistryPath(rRow.m_Descriptor.m_sPath, &iRoot, &sKey, &sValue))
            CRegistryKey::create(kUserRoot, sKey, kAllAccess).deleteValue(sValue);
    }
    TuvoAutostart::remove();
}

// ---- TuvoAutostart ----

QString TuvoAutostart::entryPath()
{
    return shellFolderPath(CSIDL_STARTUP) + QStringLiteral("/KRManager.desktop");
}

// Splits a command into program and arguments: "\"/a b/x\" -s" gives "/a b/x" and "-s"; an
// existing file path with blanks is taken whole; otherwise "/opt/x -a -b" is cut at the first " -"
// into "/opt/x" with "-a" and "-b".
QStringList TuvoAutostart::command(const QString &rsCommand)
{
    QString sProgram;
    QStringList arguments;
    const QString sCommand = rsCommand.trimmed();
    if (sCommand.startsWith(QLatin1Char('"'))) {
        arguments = QProcess::splitCommand(sCommand);
        sProgram = arguments.isEmpty() ? QString() : arguments.takeFirst();
    } else if (QFileInfo(sCommand).isFile()) {
        sProgram = sCommand; // a program path with blanks in it
    } else {
        // The path is written unquoted, followed by switches.
        const int iSwitch = sCommand.indexOf(QLatin1String(" -"));
        sProgram = iSwitch < 0 ? sCommand : sCommand.left(iSwitch);
        if (iSwitch >= 0)
            arguments = QProcess::splitCommand(sCommand.mid(iSwitch + 1));
    }
    return QStringList{sProgram} + arguments;
}

QString TuvoAutostart::execLine(const QString &rsCommand)
{
    return desktopEntryValue(desktopExecLine(command(rsCommand)));
}

bool TuvoAutostart::write(const QString &rsCommand)
{
    const QString sPath = entryPath();
    // Fails, writing nothing, when the startup folder cannot be made.
    if (!QDir().mkpath(QFileInfo(sPath).absolutePath()))
        return false;
    DesktopEntry entry;
    entry.name = QStringLiteral("Tuvo Assistant");
    entry.command = command(rsCommand);
    entry.extraKeys = {{QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")}};
    return writeDesktopEntry(sPath, entry);
}

bool TuvoAutostart::remove()
{
    const QString sPath = entryPath();
    // An entry that is already absent counts as removed.
    return !QFile::exists(sPath) || QFile::remove(sPath);
}
