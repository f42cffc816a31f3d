// Test main for widget tests: a QApplication on the offscreen platform unless
// the caller picked another one (for instance xcb under Xvfb for screenshots).
#include <QApplication>
#include <gtest/gtest.h>

namespace {
// Qt 5's offscreen platform does not free its screen and cursor when the
// application ends; the application stays alive and reachable until exit so
// the leak check reports only what tests themselves lose.
QApplication *g_application = nullptr;
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_application = new QApplication(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
