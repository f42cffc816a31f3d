// The finder's relay: every found router is announced for its interface
// first, then as added, with the same router.
#include "lib/business/kestreldevfinderex.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(CKestrelDevFinderEx, AnnouncesTheInterfaceBeforeTheDevice)
{
    CKestrelDevFinderEx finder;
    QStringList seen;
    QObject::connect(&finder, &CKestrelDevFinderEx::updateDeviceItfc,
                     [&seen](const CKestrelDev &d) { seen << "interface " + d.id(); });
    QObject::connect(&finder, &CKestrelDevFinderEx::deviceAdded,
                     [&seen](const CKestrelDev &d) { seen << "added " + d.id(); });
    const CKestrelDev first(QStringLiteral("Kestrel 240"), QStringLiteral("CP0001"), true);
    const CKestrelDev second(QStringLiteral("Kestrel 380"), QStringLiteral("CP0002"), true);
    // The relay reacts to its own deviceFound signal, so the test emits that signal directly.
    emit finder.deviceFound(first);
    emit finder.deviceFound(second);
    // Each router gets its interface announcement before its added signal, and both come before
    // the next router's.
    EXPECT_EQ(seen, QStringList({"interface CP0001", "added CP0001", "interface CP0002", "added CP0002"}));
    // The meta-object is the subclass's own, so the class name comes from it.
    EXPECT_STREQ(finder.metaObject()->className(), "CKestrelDevFinderEx");
}
