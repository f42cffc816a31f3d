#include "setupwiz/util/one_instance.h"

namespace setupwiz {

COneInstance::COneInstance(const std::string &name)
    : m_guard(std::make_unique<SingleInstance>(QString::fromStdString(name)))
{
    if (m_guard->tryLock())
        return;
    // Only a lock held by a live process means another instance; a guard that
    // cannot be made at all is an error of its own.
    m_error = m_guard->errorString() == QLatin1String("another instance is running") ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_CANTOPEN;
}

COneInstance::~COneInstance() = default;

} // namespace setupwiz
