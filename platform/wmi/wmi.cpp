/*
 * Keeps the process's one back-end behind a mutex, creating the Linux back-end on the first
 * request after none, or nullptr, was set, and turns sysfs hexadecimal words into numbers.
 */
#include "platform/wmi/wmi.h"

#include <QMutex>

WmiBackend::~WmiBackend() = default;

namespace {
QMutex s_Mutex;
std::shared_ptr<WmiBackend> s_Backend;
} // namespace

void WmiSetBackend(std::shared_ptr<WmiBackend> backend)
{
    QMutexLocker lock(&s_Mutex);
    s_Backend = std::move(backend);
}

std::shared_ptr<WmiBackend> WmiCurrentBackend()
{
    QMutexLocker lock(&s_Mutex);
    if (!s_Backend)
        s_Backend = WmiCreateLinuxBackend();
    return s_Backend;
}

quint16 WmiHexWord(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    return ok && value <= 0xFFFF ? quint16(value) : 0;
}
