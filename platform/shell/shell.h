#pragma once
// The desktop side of the shell: the shell folders the programs ask for by
// their CSIDL ids, mapped to the user's XDG folders; desktop entries
// (freedesktop.org Desktop Entry files) for shortcuts and for starting with
// the session, all written here with one Exec quoter and one value escaper;
// and the Win32 values of file attributes and process states the programs
// test for.
//
// An entry written here starts exactly the argument list it was given: no
// argument is read by a shell or expanded as a field code by the launcher.
#include "platform/win32/windef.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// ---- Shell folders ----
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;

// The folder of a folder id: the desktop, the applications menu
// ($XDG_DATA_HOME/applications), the documents, the session's autostart
// folder ($XDG_CONFIG_HOME/autostart; a relative $XDG_CONFIG_HOME is ignored,
// as the XDG rules ask) and the data folder. "" for folders Linux does not
// have (such as a desktop shared by all users) and unknown ids.
QString shellFolderPath(int folderId);

// ---- File attributes and process states (the Win32 values) ----
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// The exit code reported for a program that still runs.
constexpr DWORD STILL_ACTIVE = 259;

// ---- Desktop entries ----
struct DesktopEntry
{
    enum class Type { Application, Link };
    Type type = Type::Application;
    QString name;
    QString comment;           // left out when empty
    QStringList command;       // Application: the program, then its arguments
    QString workingFolder;     // Application: Path, left out when empty
    QString url;               // Link
    QString icon;              // left out when empty
    QList<QPair<QString, QString>> extraKeys; // written last, in order
};

// The entry's text, each value escaped and the command quoted.
QString desktopEntryText(const DesktopEntry &entry);

// Writes the entry to path (replacing what was there, never leaving half a
// file) and marks it executable, as desktops start only such entries. The
// folder must exist. False when it cannot be written.
bool writeDesktopEntry(const QString &path, const DesktopEntry &entry);

// The Exec value of an argument list before escaping: each argument as it
// is when made only of characters no launcher reads, else in double quotes
// with '"', '`', '$' and '\' escaped; '%' doubled everywhere.
QString desktopExecLine(const QStringList &arguments);

// A string value as the file holds it: backslash, line feed, carriage return
// and tab escaped, a leading blank written as \s, so the value stays one
// line and reads back whole. Other control characters cannot stand in an
// entry and are left out.
QString desktopEntryValue(const QString &text);

// ---- Opening an address ----

// Opens the address with the desktop's handler (xdg-open, started without a
// shell, the address one argument, in a session of its own so the browser
// outlives this program). False when it cannot start or exits with a
// non-zero code within waitMs; a handler still running then is taken as a
// browser in its foreground and left to run.
bool shellOpenUrl(const QString &url, int waitMs = 5000);
