#pragma once
// The Win32 services the system calls that are not the registry: the system
// version (injectable), the last-error value, run-time library loading, module
// version information, process start, reboot and the single-instance guard.
#include "platform/win32/windef.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

using CHAR = char;
using HMODULE = struct ModuleHandle *;
using FARPROC = void *;

constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;
constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// ---- Last error (per thread, as on Windows) ----
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- System version ----
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1; // Windows 95/98/Me
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_SERVER = 3;

// The short record (148 bytes) and the extended one (156 bytes).
struct OSVERSIONINFOA
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156, "Win32 record sizes");

// The Windows version the system behaves as. Linux has none, so this is a
// setting: by default the newest Windows the system knows (Windows XP SP3,
// 5.1.2600, workstation); tests and special set-ups inject another.
struct SystemVersion
{
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    QByteArray servicePack = "Service Pack 3";
    WORD servicePackMajor = 3;
    WORD servicePackMinor = 0;
    WORD suiteMask = 0;
    BYTE productType = VER_NT_WORKSTATION;
    // Whether the extended record is offered (old systems refuse it).
    bool extendedRecord = true;
};
SystemVersion currentSystemVersion();
void setSystemVersion(const SystemVersion &version);
void resetSystemVersion();

// Fills a record whose size field is 148 or 156; FALSE (ERROR_INVALID_PARAMETER)
// for any other size, or for 156 when the injected system has no extended record.
BOOL GetVersionExA(OSVERSIONINFOA *info);

// ---- Run-time libraries ----
// Loads a shared library by absolute path, or by a bare name from the
// program's own folder ("name", "libname.so" and "name.so" are tried, without
// a Windows extension). Never from a search path or a relative path. Null on
// failure, with ERROR_MOD_NOT_FOUND or ERROR_INVALID_PARAMETER as last error.
HMODULE LoadLibraryA(LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// Null (ERROR_PROC_NOT_FOUND) when the entry point is missing.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The folder of the running program (where the loaders look for modules).
QString programFolder();

// ---- Module version information ----
// Version resources of the package's own modules come from the build: every
// program, module and driver of this build carries the package version. Files
// are matched by their base name without case and without extension ("" is the
// running program); anything else has no version information.
struct VS_FIXEDFILEINFO
{
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
constexpr DWORD VS_FF_DEBUG = 0x1;
constexpr DWORD VS_FF_PRERELEASE = 0x2;

// 0 (ERROR_RESOURCE_TYPE_NOT_FOUND) when the file has no version information.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, void *data);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and
// code page pair, "\StringFileInfo\<lang><cp>\<name>" a zero-terminated text.
// Pointers point into block; len counts bytes (characters with the zero for texts).
BOOL VerQueryValueA(const void *block, LPCSTR subBlock, void **buffer, UINT *len);

// ---- Processes ----
// Programs start from an argument list; no shell ever sees the arguments.
struct ProcessResult
{
    bool started = false;
    bool finished = false; // false: timed out (the process was killed)
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};
ProcessResult runProcess(const QString &program, const QStringList &arguments, int timeoutMs,
                         const QByteArray &input = {});
bool startDetachedProcess(const QString &program, const QStringList &arguments,
                          const QString &workingFolder = {}, qint64 *pid = nullptr);

// A started program whose end the caller may ask about. It gets the standard
// streams and no other open file; dropping the handle leaves it running.
class ChildProcess
{
public:
    // Starts arguments[0] (searched on PATH when it holds no '/') with the
    // rest as its arguments, byte for byte. Null for an empty list or a
    // program that cannot be started, with ERROR_FILE_NOT_FOUND or
    // ERROR_ACCESS_DENIED as last error.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string> &arguments);

    ~ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    enum class State { Running, Ended, Unknown };
    // Never waits. Ended: *exitCode is the program's exit code, or 128 + the
    // signal number when a signal ended it; asked again, the same. Unknown:
    // the program cannot be asked about (it is not this process's child).
    State exitCode(DWORD *exitCode);
    qint64 pid() const { return m_pid; }

private:
    explicit ChildProcess(qint64 pid) : m_pid(pid) {}

    qint64 m_pid;
    bool m_ended = false;
    DWORD m_exitCode = 0;
};

// ---- Reboot ----
// Asks logind for a reboot (`systemctl reboot`). The command is injectable so
// that tests run something harmless in its place.
struct RebootCommand
{
    QString program = QStringLiteral("systemctl");
    QStringList arguments = {QStringLiteral("reboot")};
};
void setRebootCommand(const RebootCommand &command);
void resetRebootCommand();
// True when the reboot was accepted (the command succeeded); on failure the
// command's message goes to *error.
bool rebootSystem(QString *error = nullptr);

constexpr UINT EWX_LOGOFF = 0x0;
constexpr UINT EWX_SHUTDOWN = 0x1;
constexpr UINT EWX_REBOOT = 0x2;
constexpr UINT EWX_FORCE = 0x4;
// Only EWX_REBOOT is offered (ERROR_NOT_SUPPORTED otherwise).
BOOL ExitWindowsEx(UINT flags, DWORD reason);

// ---- Named mutexes ----
// A mutex known by name: every module of the program that opens a name gets a
// handle to the same mutex object, which exists while a handle to it is open.
// (Security attributes are not kept; the mutex is never owned at creation.)
using HANDLE = void *;
// Null (ERROR_INVALID_PARAMETER) for a null or empty name; ERROR_ALREADY_EXISTS
// as last error when the mutex existed before.
HANDLE CreateMutexA(void *securityAttributes, BOOL initialOwner, LPCSTR name);
// Closes a handle from CreateMutexA; FALSE (ERROR_INVALID_HANDLE) for any other.
BOOL CloseHandle(HANDLE handle);
// Open handles to the mutex of that name (0: no such mutex exists).
int namedMutexHandleCount(LPCSTR name);

// ---- Single instance ----
// One running instance per name and user: the first takes a lock file under
// $KESTREL_ROOT/run and listens on a local socket beside it (the folder has
// mode 0700, and peers of another user are refused); a later instance finds
// the lock taken and may send the first one a message.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is now the one instance (the lock is ours and messages
    // are received). False when another instance runs, or on error.
    bool tryLock();
    bool isPrimary() const { return m_primary; }
    // From a later instance: hands message to the running one. False when no
    // instance answers within timeoutMs.
    bool sendMessage(const QByteArray &message, int timeoutMs = 3000);
    QString errorString() const { return m_error; }

    static constexpr int kMaxMessage = 64 * 1024;

signals:
    void messageReceived(const QByteArray &message);

private:
    void acceptConnections();

    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_primary = false;
    QString m_error;
};
