#include "setupwiz/util/shortcut.h"

#include <QStandardPaths>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "setupwiz/util/file_system.h"
#include "setupwiz/util/process.h"
#include "setupwiz/util/version.h"

namespace setupwiz {

namespace {

// A string value: line breaks and backslashes escaped, so the value stays
// on its line.
std::string EntryValue(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    return out;
}

// One argument of an Exec key: quoted when it holds anything but plain
// characters, with the characters the launcher would read escaped; "%"
// doubled so no field code is ever expanded.
std::string ExecArgument(const std::string &argument)
{
    bool plain = !argument.empty();
    for (char c : argument) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '/' || c == '.' || c == '-' || c == '_' || c == ':' || c == '+' || c == ',' ||
                        c == '@' || c == '=';
        if (!ok)
            plain = false;
    }
    std::string quoted;
    if (!plain)
        quoted += '"';
    for (char c : argument) {
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
    }
    if (!plain)
        quoted += '"';
    return quoted;
}

bool IsUrl(const std::string &target)
{
    return target.find("://") != std::string::npos;
}

} // namespace

std::string GetShellFolderPath(int folderId)
{
    QString path;
    switch (folderId) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case CSIDL_PROGRAMS:
        path = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        break;
    case CSIDL_PERSONAL:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_STARTUP:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (!path.isEmpty())
            path += QStringLiteral("/autostart");
        break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    default:
        break;
    }
    return path.toStdString();
}

CShortcut::CShortcut(const std::string &target) : m_target(target)
{
}

void CShortcut::SetIconLocation(const std::string &file, int index)
{
    m_iconFile = file;
    m_iconIndex = index;
}

std::string CShortcut::ToDesktopEntry(bool asLink, const std::string &name) const
{
    std::string entry = "[Desktop Entry]\n";
    entry += "Version=1.0\n";
    entry += asLink ? "Type=Link\n" : "Type=Application\n";
    std::string title = name;
    if (title.empty())
        title = m_description;
    if (title.empty())
        title = IsUrl(m_target) ? m_target : CFileSystem::GetFileName(m_target);
    entry += "Name=" + EntryValue(title) + "\n";
    if (!m_description.empty())
        entry += "Comment=" + EntryValue(m_description) + "\n";
    if (asLink) {
        entry += "URL=" + EntryValue(m_target) + "\n";
    } else {
        std::string exec = ExecArgument(m_target);
        const std::vector<std::string> arguments = SplitCommandLine("x " + m_arguments);
        for (std::size_t i = 1; i < arguments.size(); ++i)
            exec += " " + ExecArgument(arguments[i]);
        entry += "Exec=" + EntryValue(exec) + "\n";
        if (!m_workingFolder.empty())
            entry += "Path=" + EntryValue(m_workingFolder) + "\n";
        entry += "Terminal=false\n";
    }
    if (!m_iconFile.empty())
        entry += "Icon=" + EntryValue(m_iconFile) + "\n";
    return entry;
}

bool CShortcut::Create(const std::string &name) const
{
    if (name.empty() || m_target.empty())
        return false;
    const COsVersion os;
    const bool shellLinks = os.IsWin2000OrLater() || os.IsWinME();
    const bool asLink = !shellLinks || IsUrl(m_target);
    const std::string path = name + ".desktop";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        file << ToDesktopEntry(asLink, CFileSystem::GetFileName(name));
        if (!file.flush())
            return false;
    }
    // Desktops start only entries marked executable.
    ::chmod(path.c_str(), 0755);
    return true;
}

} // namespace setupwiz
