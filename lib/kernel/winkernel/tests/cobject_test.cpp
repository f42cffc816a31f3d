/*
 * Tests for CObject's deferred deletion and its count of signal emissions in progress, run through
 * a small Emitter subclass with two signals. Each test emits signals, reads emissionDepth() from
 * slots, and uses QPointer to see whether the object still exists. No event loop runs, so deferred
 * deletions are flushed by hand.
 */
#include "lib/kernel/winkernel/cobject.h"

#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include <functional>

namespace {

class Emitter : public CObject
{
    Q_OBJECT
public:
    using CObject::CObject;
    void fire() { emit fired(); }
    void fireOther() { emit other(); }
signals:
    void fired();
    void other();
};

// Delivers only posted DeferredDelete events, for every receiver, so objects queued for deletion
// go away without an event loop.
void runDeferredDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(CObjectTest, DeletesAtOnceOutsideItsSignals)
{
    // The second constructor argument becomes the object name, as the next check expects.
    QPointer<Emitter> object = new Emitter(nullptr, "finder");
    EXPECT_EQ(object->objectName(), "finder");
    object->deleteWhenSafe();
    EXPECT_TRUE(object.isNull());
}

TEST(CObjectTest, DeletesLaterAndOnceFromInsideItsOwnSignal)
{
    QPointer<Emitter> object = new Emitter;
    int calls = 0;
    int destroyed = 0;
    QObject::connect(object, &QObject::destroyed, [&] { ++destroyed; });
    QObject::connect(object, &Emitter::fired, [&] {
        ++calls;
        EXPECT_EQ(object->emissionDepth(), 1);
        // Two requests from inside the slot must queue a single deletion; the destroyed count of 1
        // after flushing checks that.
        object->deleteWhenSafe();
        object->deleteWhenSafe();
        EXPECT_FALSE(object.isNull());
        EXPECT_TRUE(object->isDeletePending());
    });
    // A second slot of the same emission still sees a live object.
    QObject::connect(object, &Emitter::fired, [&] { EXPECT_FALSE(object.isNull()); });
    object->fire();
    ASSERT_FALSE(object.isNull());
    EXPECT_EQ(object->emissionDepth(), 0);
    // The object outlives its own emission and goes only when the posted deferred delete is
    // delivered.
    runDeferredDeletions();
    EXPECT_TRUE(object.isNull());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(CObjectTest, CountsNestedAndInheritedSignals)
{
    Emitter object;
    Emitter other;
    int depthInOther = -1, depthInName = -1, depthOfOther = -1;
    // The chain fired, other, objectNameChanged nests three emissions on one object, so the depth
    // reads 2 in the second slot and 3 in the third, while the unrelated Emitter stays at 0.
    QObject::connect(&object, &Emitter::fired, [&] { object.fireOther(); });
    QObject::connect(&object, &Emitter::other, [&] {
        depthInOther = object.emissionDepth();
        depthOfOther = other.emissionDepth();
        object.setObjectName("renamed"); // objectNameChanged, a QObject signal
    });
    QObject::connect(&object, &QObject::objectNameChanged, [&] { depthInName = object.emissionDepth(); });
    object.fire();
    EXPECT_EQ(depthInOther, 2);
    EXPECT_EQ(depthInName, 3);
    EXPECT_EQ(depthOfOther, 0);
    EXPECT_EQ(object.emissionDepth(), 0);
    // Signals with nothing connected are counted and uncounted too.
    other.fire();
    EXPECT_EQ(other.emissionDepth(), 0);
}

TEST(CObjectTest, SurvivesASlotThatDeletesTheSenderOutright)
{
    auto *object = new Emitter;
    Emitter outer;
    QObject::connect(&outer, &Emitter::fired, [&] { object->fire(); });
    // The inner object is deleted outright inside its own slot, nested in another object's
    // emission; the outer depth must still return to 0.
    QObject::connect(object, &Emitter::fired, [&] { delete object; });
    outer.fire();
    EXPECT_EQ(outer.emissionDepth(), 0);
    // The object deleted mid-emission must not leave a stale entry behind.
    auto *next = new Emitter;
    next->fire();
    EXPECT_EQ(next->emissionDepth(), 0);
    next->deleteWhenSafe();
}

} // namespace

#include "cobject_test.moc"
