/*
 * Turns a shortcut's settings into a desktop entry. Create chooses between a link entry and an
 * application entry and writes it next to the given name. Entry fills the DesktopEntry fields, and
 * ToDesktopEntry renders those same fields as text. The hot key, icon index and show command are
 * stored but never reach the entry.
 */
#include "setupwiz/util/shortcut.h"

#include <vector>

#include "setupwiz/util/file_system.h"
#include "setupwiz/util/process.h"
#include "setupwiz/util/version.h"

namespace setupwiz {

namespace {

bool IsUrl(const std::string &target)
{
    return target.find("://") != std::string::npos;
}

} // namespace

std::string GetShellFolderPath(int folderId)
{
    return shellFolderPath(folderId).toStdString();
}

CShortcut::CShortcut(const std::string &target) : m_target(target)
{
}

void CShortcut::SetIconLocation(const std::string &file, int index)
{
    m_iconFile = file;
    m_iconIndex = index;
}

DesktopEntry CShortcut::Entry(bool asLink, const std::string &name) const
{
    DesktopEntry entry;
    std::string title = name;
    if (title.empty())
        title = m_description;
    // The title falls back from the given name to the description, then to the whole URL or, for a
    // file, its name alone. For example, target /opt/k/run.sh with no name and no description
    // gives run.sh.
    if (title.empty())
        title = IsUrl(m_target) ? m_target : CFileSystem::GetFileName(m_target);
    entry.name = QString::fromStdString(title);
    entry.comment = QString::fromStdString(m_description);
    entry.icon = QString::fromStdString(m_iconFile);
    if (asLink) {
        entry.type = DesktopEntry::Type::Link;
        entry.url = QString::fromStdString(m_target);
    } else {
        entry.command << QString::fromStdString(m_target);
        // A placeholder program name x goes in front so the arguments are split as the tail of a
        // command line. Index 0 holds that placeholder and is skipped.
        const std::vector<std::string> arguments = SplitCommandLine("x " + m_arguments);
        for (std::size_t i = 1; i < arguments.size(); ++i)
            entry.command << QString::fromStdString(arguments[i]);
        entry.workingFolder = QString::fromStdString(m_workingFolder);
    }
    return entry;
}

std::string CShortcut::ToDesktopEntry(bool asLink, const std::string &name) const
{
    return desktopEntryText(Entry(asLink, name)).toStdString();
}

bool CShortcut::Create(const std::string &name) const
{
    if (name.empty() || m_target.empty())
        return false;
    const COsVersion os;
    const bool shellLinks = os.IsWin2000OrLater() || os.IsWinME();
    const bool asLink = !shellLinks || IsUrl(m_target);
    return writeDesktopEntry(QString::fromStdString(name + ".desktop"),
                             Entry(asLink, CFileSystem::GetFileName(name)));
}

} // namespace setupwiz
