#pragma once
// Test helpers shared by every component's tests.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel_test {

// Points $KESTREL_ROOT (registry store, protected-storage key, settings) at a
// fresh temporary folder for the lifetime of the object and restores the old
// value afterwards.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// GoogleTest fixture owning a TempRoot.
class TempRootTest : public ::testing::Test
{
protected:
    TempRoot m_root;
};

// Spins the Qt event loop until pred() is true or timeoutMs passes; returns pred().
template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 5000);

// The build's folder of programs and modules (bin/), from $KESTREL_BIN_DIR.
QString binDir();
// The top of the source tree, from $KESTREL_SOURCE_DIR.
QString sourceDir();

} // namespace kestrel_test

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

template <typename Pred>
bool kestrel_test::waitFor(Pred pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
