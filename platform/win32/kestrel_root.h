#pragma once
// Where the system keeps its per-user state (registry store, protected-storage
// key, settings): $KESTREL_ROOT, or ~/.local/share/kestrel when that is unset.
// Header only, so every layer can use it without linking anything. Empty when
// the user has no home folder.
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string kestrelRootPath()
{
    if (const char *root = std::getenv("KESTREL_ROOT"); root && *root)
        return root;
    const char *home = std::getenv("HOME");
    std::string base;
    if (home && *home) {
        base = home;
    } else if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) {
        base = pw->pw_dir;
    } else {
        return {}; // no home: callers report that they cannot open their files
    }
    return base + "/.local/share/kestrel";
}

// Makes folder and every missing folder above it; the ones made here get mode
// 0700, as the state below them is the user's alone (folders that exist keep
// their mode). False when one cannot be made.
inline bool makePrivateFolder(const std::string &folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}
