#pragma once
// Where the system keeps its per-user state (registry store, protected-storage
// key, settings): $KESTREL_ROOT, or ~/.local/share/kestrel when that is unset.
// Header only, so every layer can use it without linking anything. Empty when
// the user has no home folder.
#include <cstdlib>
#include <pwd.h>
#include <string>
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
