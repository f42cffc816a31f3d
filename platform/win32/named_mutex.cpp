/*
 * Emulates named mutexes with a process-wide table that maps each name to one reference-counted
 * NamedMutex, plus a second map of issued Handle pointers. CreateMutexA hands out a fresh Handle
 * on every call, and CloseHandle checks the pointer against that map, so a handle never issued, or
 * already closed, is refused. CreateMutexA, CloseHandle and namedMutexHandleCount each take the
 * one table lock before touching either map.
 */
#include "platform/win32/win32.h"

#include <map>
#include <mutex>
#include <string>

// One table per process, kept in this shared library, so that modules which
// each link their own copy of a component still meet in one mutex per name.
namespace {

struct NamedMutex
{
    std::mutex mutex;
    std::string name;
    // Count of open Handles for this name; the object is deleted when it drops to zero.
    int handles = 0;
};

struct Handle
{
    NamedMutex *object;
};

std::mutex &tableLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, NamedMutex *> &table()
{
    static auto *objects = new std::map<std::string, NamedMutex *>;  // outlives every static handle
    return *objects;
}

std::map<Handle *, NamedMutex *> &handles()
{
    // Records every live Handle, so CloseHandle can tell an issued pointer from a stale or foreign
    // one.
    static auto *open = new std::map<Handle *, NamedMutex *>;
    return *open;
}

} // namespace

HANDLE CreateMutexA(void *, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(tableLock());
    // operator[] inserts a null entry for a new name, so existed tells whether some handle already
    // holds it.
    NamedMutex *&object = table()[name];
    const bool existed = object != nullptr;
    if (!existed) {
        object = new NamedMutex;
        object->name = name;
    }
    ++object->handles;
    auto *handle = new Handle{object};
    handles()[handle] = object;
    // The code is set on success as well, so callers tell first creation from reuse by
    // GetLastError.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL CloseHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(tableLock());
    auto it = handles().find(static_cast<Handle *>(handle));
    if (it == handles().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    NamedMutex *object = it->second;
    delete it->first;
    handles().erase(it);
    // The last close removes the name, so a later CreateMutexA of it reports ERROR_SUCCESS again.
    if (--object->handles == 0) {
        table().erase(object->name);
        delete object;
    }
    return TRUE;
}

int namedMutexHandleCount(LPCSTR name)
{
    if (!name)
        return 0;
    std::lock_guard<std::mutex> guard(tableLock());
    auto it = table().find(name);
    return it == table().end() ? 0 : it->second->handles;
}
