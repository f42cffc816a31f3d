// Run-time libraries over dlopen.
#include "platform/win32/win32.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

// Only these three casings of ".dll" are stripped, each by its fixed four characters, so
// "codec.dll" becomes "codec".
QString stripWindowsExtension(const QString &name)
{
    for (const char *ext : {".dll", ".DLL", ".Dll"}) {
        if (name.endsWith(QLatin1String(ext)))
            return name.left(name.size() - 4);
    }
    return name;
}

// An absolute name is tried as given; any other is looked up only in the program's folder, in this
// order: "codec.dll" gives folder/codec.dll, then folder/libcodec.so, then folder/codec.so.
QStringList candidates(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return {name};
    const QString folder = programFolder() + QLatin1Char('/');
    const QString base = stripWindowsExtension(name);
    return {folder + name, folder + QStringLiteral("lib") + base + QStringLiteral(".so"),
            folder + base + QStringLiteral(".so")};
}

} // namespace

QString programFolder()
{
    char path[PATH_MAX];
    // readlink does not null-terminate, so the length it returns is passed on; if it fails, Qt's
    // application folder is used instead.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QString::fromLocal8Bit(path, int(length))).absolutePath();
}

HMODULE LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const QString text = QString::fromLocal8Bit(name);
    // A relative path would depend on the current folder; a bare name would
    // let the loader search. Both could load someone else's code.
    if (!text.startsWith(QLatin1Char('/')) && (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A candidate that is not a file is skipped, so dlopen always gets a full path and never does
    // its own search. The first one that loads wins, and RTLD_NOW makes unresolved symbols fail
    // here rather than on first use.
    for (const QString &path : candidates(text)) {
        if (!QFileInfo(path).isFile())
            continue;
        if (void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL)) {
            SetLastError(ERROR_SUCCESS);
            return static_cast<HMODULE>(handle);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Clears any earlier dl error before the lookup.
    dlerror();
    void *symbol = dlsym(module, name);
    if (!symbol)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return symbol;
}
