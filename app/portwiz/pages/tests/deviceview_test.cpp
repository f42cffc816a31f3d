// The device list with devices made here: rows, their texts after answers
// and failures, and removal.
#include "lib/widgets/comwidgets/deviceview.h"
#include "tests/support/temp_root.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A device built with false as its third argument and already holding its build and board, so its
// row is filled at once.
CKestrelDev bootLoader(const QString &id)
{
    CKestrelDev device(QStringLiteral("Kestrel"), id, false);
    device.setInfoValue(QStringLiteral("_BUILD"), QStringLiteral("1.2.3"));
    device.setInfoValue(QStringLiteral("_BOARD_NAME"), QStringLiteral("KR240"));
    return device;
}

class DeviceViewTest : public kestrel_test::TempRootTest
{
protected:
    // Each test gets a fresh, empty list.
    CDeviceView view;
};

// Adding the same id again returns the existing row instead of a second row. A device built with
// true gets an empty address until its information arrives.
TEST_F(DeviceViewTest, ARowPerDeviceAndTheSameDeviceTwiceKeepsOne)
{
    CDeviceViewItem *first = view.addDevice(bootLoader(QStringLiteral("CP1")));
    CDeviceViewItem *again = view.addDevice(bootLoader(QStringLiteral("CP1")));
    view.addDevice(CKestrelDev(QStringLiteral("Other"), QStringLiteral("CP2"), true));
    EXPECT_EQ(first, again);
    EXPECT_EQ(view.topLevelItemCount(), 2);
    EXPECT_EQ(first->text(0), QStringLiteral("Kestrel"));
    EXPECT_EQ(first->text(1), QStringLiteral("CP1"));
    EXPECT_EQ(first->text(3), QStringLiteral("1.2.3")) << "a boot loader needs no info request";
    EXPECT_EQ(first->text(4), QStringLiteral("KR240"));
    CDeviceViewItem *operational = view.findItem(QStringLiteral("CP2"));
    ASSERT_NE(operational, nullptr);
    EXPECT_TRUE(operational->text(2).isEmpty()) << "empty while its info is fetched";
}

// A refusal of the information request fills columns 2 to 4 with dashes, and any other error with
// question marks. A failure of another action leaves the texts alone but still emits
// devicePropertiesUpdated once.
TEST_F(DeviceViewTest, RefusalShowsDashesOtherFailuresQuestionMarks)
{
    CDeviceViewItem *item = view.addDevice(CKestrelDev(QStringLiteral("K"), QStringLiteral("CP1"), true));
    item->slotDeviceActionFailed(CKestrelDev::ActionGetInfo, CKestrelDev::ErrorAuthentication, QString());
    for (int c = 2; c <= 4; ++c)
        EXPECT_EQ(item->text(c), QStringLiteral("-"));
    EXPECT_EQ(item->lastError(), int(CKestrelDev::ErrorAuthentication));
    item->slotDeviceActionFailed(CKestrelDev::ActionGetInfo, CKestrelDev::ErrorCommunication, QString());
    for (int c = 2; c <= 4; ++c)
        EXPECT_EQ(item->text(c), QStringLiteral("?"));
    QSignalSpy updated(&view, &CDeviceView::devicePropertiesUpdated);
    item->slotDeviceActionFailed(CKestrelDev::ActionSaveConfig, CKestrelDev::ErrorOther, QString());
    EXPECT_EQ(item->text(2), QStringLiteral("?")) << "another action changes no text";
    EXPECT_EQ(updated.count(), 1);
}

// A version read as "Unknown" goes through processUnknownVersion by reference, so a receiver's
// text is what the row shows.
TEST_F(DeviceViewTest, AnUnknownVersionCanBeRenamedByAReceiver)
{
    CKestrelDev device = bootLoader(QStringLiteral("CP1"));
    device.setInfoValue(QStringLiteral("_BUILD"), QStringLiteral("Unknown"));
    CDeviceViewItem *item = view.addDevice(device);
    QObject::connect(&view, &CDeviceView::processUnknownVersion, [](QString &v) { v = QStringLiteral("n/a"); });
    item->slotDeviceActionFinished(CKestrelDev::ActionGetInfo, QString(), QByteArray());
    EXPECT_EQ(item->text(3), QStringLiteral("n/a"));
}

// Removing the selected row first reports a null selection, while both rows still exist. It then
// returns a copy of the device that the caller owns. An unknown id returns null and leaves the
// list unchanged.
TEST_F(DeviceViewTest, RemovingTheSelectedRowReportsNoSelectionFirst)
{
    view.addDevice(bootLoader(QStringLiteral("CP1")));
    CDeviceViewItem *second = view.addDevice(bootLoader(QStringLiteral("CP2")));
    view.setCurrentItem(second);
    QList<CDeviceViewItem *> selections;
    int rowsWhenReported = -1;
    QObject::connect(&view, &CDeviceView::selectionChanged, [&](CDeviceViewItem *i) {
        selections << i;
        rowsWhenReported = view.topLevelItemCount();
    });
    std::unique_ptr<CKestrelDev> copy(view.removeDevice(bootLoader(QStringLiteral("CP2"))));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id(), QStringLiteral("CP2"));
    ASSERT_FALSE(selections.isEmpty());
    EXPECT_EQ(selections.first(), nullptr);
    EXPECT_EQ(rowsWhenReported, 2) << "reported before the row goes";
    EXPECT_EQ(view.topLevelItemCount(), 1);
    EXPECT_EQ(view.removeDevice(bootLoader(QStringLiteral("CP9"))), nullptr);
    EXPECT_EQ(view.topLevelItemCount(), 1);
}

} // namespace
