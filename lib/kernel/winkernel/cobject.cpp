#include "lib/kernel/winkernel/cobject.h"

#include <iterator>
#include <mutex>
#include <vector>

// QtCore's signal-spy hook: called around every signal emission in the
// process (the same hook QTest's signal dumper uses). Its declaration lives in
// a private Qt header, so it is repeated here as QtCore 5.15 exports it.
struct QSignalSpyCallbackSet
{
    typedef void (*BeginCallback)(QObject *caller, int signal_or_method_index, void **argv);
    typedef void (*EndCallback)(QObject *caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

// Emissions nest strictly within a thread, so a stack per thread pairs each
// end with its begin by comparing pointers only. Qt reports no end for an
// emission whose sender a slot deleted; such entries are dropped when an outer
// emission ends, and a deleted CObject clears its entries so that nobody
// touches it afterwards.
struct CObjectEmissionTracker
{
    struct Emission
    {
        QObject *caller;
        int signal;
        CObject *object; // null when the sender is not (or no longer) a CObject
    };
    static thread_local std::vector<Emission> s_emitting;
    // Set once the thread's stack is destroyed: signals that other static
    // objects emit while the process ends must not touch it.
    static thread_local bool s_gone;
    struct Guard
    {
        ~Guard() { s_gone = true; }
    };
    static thread_local Guard s_guard;

    static void begin(QObject *caller, int signal, void **)
    {
        if (s_gone)
            return;
        (void)&s_guard; // made with the thread's first emission, so it goes before the stack
        CObject *object = qobject_cast<CObject *>(caller);
        if (object)
            ++object->m_emissionDepth;
        s_emitting.push_back({caller, signal, object});
    }

    static void end(QObject *caller, int signal)
    {
        if (s_gone)
            return;
        for (auto it = s_emitting.rbegin(); it != s_emitting.rend(); ++it) {
            if (it->caller != caller || it->signal != signal)
                continue;
            if (it->object)
                --it->object->m_emissionDepth;
            s_emitting.erase(std::next(it).base(), s_emitting.end());
            return;
        }
    }

    static void forget(CObject *object)
    {
        if (s_gone)
            return;
        for (Emission &entry : s_emitting) {
            if (entry.object == object)
                entry.object = nullptr;
        }
    }

    static void install()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            static QSignalSpyCallbackSet callbacks = {begin, nullptr, end, nullptr};
            qt_register_signal_spy_callbacks(&callbacks);
        });
    }
};

thread_local std::vector<CObjectEmissionTracker::Emission> CObjectEmissionTracker::s_emitting;
thread_local bool CObjectEmissionTracker::s_gone = false;
thread_local CObjectEmissionTracker::Guard CObjectEmissionTracker::s_guard;

CObject::CObject(QObject *parent, const char *name)
    : QObject(parent)
{
    CObjectEmissionTracker::install();
    if (name)
        setObjectName(QString::fromLatin1(name));
}

CObject::~CObject()
{
    CObjectEmissionTracker::forget(this);
}

void CObject::deleteWhenSafe()
{
    if (m_deletePending)
        return;
    if (m_emissionDepth > 0) {
        m_deletePending = true;
        deleteLater();
        return;
    }
    delete this;
}
