#pragma once
// The single-instance guard: the first guard of a name (per user) owns it;
// later ones, in this or another process, report that it already runs.
#include <memory>
#include <string>

#include "platform/win32/win32.h"

namespace setupwiz {

class COneInstance
{
public:
    explicit COneInstance(const std::string &name);
    ~COneInstance();
    COneInstance(const COneInstance &) = delete;
    COneInstance &operator=(const COneInstance &) = delete;

    // Another instance of the name owns the guard.
    bool AlreadyRunning() const { return m_error == ERROR_ALREADY_EXISTS; }
    // ERROR_SUCCESS, ERROR_ALREADY_EXISTS, or ERROR_CANTOPEN when the guard
    // could not be made at all.
    LONG GetError() const { return m_error; }
    // The guard itself: the first instance receives the messages that later
    // ones send (SingleInstance::sendMessage) to bring it forward.
    SingleInstance &GetGuard() { return *m_guard; }

private:
    std::unique_ptr<SingleInstance> m_guard;
    LONG m_error = ERROR_SUCCESS;
};

} // namespace setupwiz
