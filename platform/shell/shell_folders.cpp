/*
 * Maps the folder ids to local paths. Most come from the QStandardPaths writable locations, the
 * startup folder is built here from the config home, and any other id gives an empty string.
 */
#include "platform/shell/shell.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
QString configHome()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one: XDG_CONFIG_HOME=relative/config gives
    // $HOME/.config.
    if (config.isEmpty() || QDir::isRelativePath(config))
        return QDir::homePath() + QStringLiteral("/.config");
    return config;
}

} // namespace

QString shellFolderPath(int folderId)
{
    switch (folderId) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case CSIDL_PROGRAMS:
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    case CSIDL_PERSONAL:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case CSIDL_STARTUP:
        return configHome() + QStringLiteral("/autostart");
    // The roaming and local data ids both give the same generic data folder.
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    default:
        return QString();
    }
}
