// The pages' tests run with the program's own application object.
#include "lib/framework/application.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    auto *application = new CApplication(argc, argv); // kept to the end, as the platform is
    application->setTitle(QStringLiteral("NAT Manager"));
    application->settingsKey = QStringLiteral("/Kestrel/PortWiz/");
    return RUN_ALL_TESTS();
}
