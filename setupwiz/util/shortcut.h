#pragma once
// Shortcuts as desktop entries (freedesktop.org Desktop Entry files) and the
// folders they go to.
#include <string>

namespace setupwiz {

// Folder ids of the shell folders the wizard asks for.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;

// The folder of a folder id, "" for folders this system does not have
// (such as a desktop shared by all users).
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
