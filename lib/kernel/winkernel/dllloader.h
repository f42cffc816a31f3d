#pragma once
// CDllLoader: a library bound at run time, loaded by name and counted, so that
// several users share one load. Derived loaders resolve the entry points they
// use after load() and forget them in unload().
#include "platform/win32/win32.h"

#include <optional>
#include <string>

class CDllLoader
{
public:
    explicit CDllLoader(const char *libraryName = nullptr);
    virtual ~CDllLoader();
    CDllLoader(const CDllLoader &) = delete;
    CDllLoader &operator=(const CDllLoader &) = delete;

    // Refused (false) while the module is loaded; otherwise keeps a copy of
    // the name (none for null).
    bool setLibraryName(const char *name);

    // Counts a load; the first one loads the library by its name. A failing
    // load with a non-zero traceId writes "Failed to load DLL: <traceId>".
    // True when the module is loaded now.
    virtual bool load(short traceId = 0);
    // Counts an unload; when the count falls below 1 the module is freed and
    // the name dropped.
    virtual void unload();

    bool isLoaded() const { return m_module != nullptr; }
    HMODULE module() const { return m_module; }
    unsigned loadCount() const { return m_loadCount; }
    // Null when no name is set.
    const char *libraryName() const { return m_libraryName ? m_libraryName->c_str() : nullptr; }

protected:
    // An entry point of the loaded module, or null.
    FARPROC resolve(const char *entryPoint) const;

private:
    std::optional<std::string> m_libraryName;
    HMODULE m_module = nullptr;
    unsigned m_loadCount = 0;
};
