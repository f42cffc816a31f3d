#pragma once
// Shortcuts as desktop entries (freedesktop.org Desktop Entry files) and the
// folders they go to.
#include <string>

#include "platform/shell/shell.h"

namespace setupwiz {

// The folder of a folder id (CSIDL_*), "" for folders this system does not
// have (such as a desktop shared by all users).
std::string GetShellFolderPath(int folderId);

class CShortcut
{
public:
    explicit CShortcut(const std::string &target = std::string());

    void SetTarget(const std::string &target) { m_target = target; }
    void SetArguments(const std::string &arguments) { m_arguments = arguments; }
    void SetDescription(const std::string &description) { m_description = description; }
    void SetHotKey(unsigned short hotKey) { m_hotKey = hotKey; }
    void SetIconLocation(const std::string &file, int index);
    void SetShowCommand(int showCommand) { m_showCommand = showCommand; }
    void SetWorkingFolder(const std::string &folder) { m_workingFolder = folder; }

    const std::string &GetTarget() const { return m_target; }

    // Writes name + ".desktop" (name is a path without extension). A URL
    // target, and every target on systems older than Windows 2000 and ME,
    // makes a link entry (the internet shortcut); any other target an
    // application entry that starts it with the arguments, split as a
    // command line and never given to a shell.
    bool Create(const std::string &name) const;

    // The entry's text, shown under the given name.
    std::string ToDesktopEntry(bool asLink, const std::string &name) const;

private:
    DesktopEntry Entry(bool asLink, const std::string &name) const;

    std::string m_target;
    std::string m_arguments;
    std::string m_description;
    unsigned short m_hotKey = 0; // desktop entries have no hot keys
    std::string m_iconFile;
    int m_iconIndex = 0;
    int m_showCommand = 5;
    std::string m_workingFolder;
};

} // namespace setupwiz
