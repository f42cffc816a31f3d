// Test main for non-GUI tests: one QCoreApplication lives for the whole run so
// that sockets, timers and queued signals work inside tests.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
