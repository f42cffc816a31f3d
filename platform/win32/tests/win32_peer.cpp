// Another instance for the single-instance tests.
//   win32_peer send <name> <message>  as a second instance: posts the message
//                                     and exits 183, or 1 when it got the lock
//   win32_peer hold <name>            takes the lock, says LOCKED and waits
#include "platform/win32/win32.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "send") {
        SingleInstance instance(args[2]);
        if (instance.tryLock())
            return 1;
        return instance.sendMessage(args[3].toUtf8()) ? ERROR_ALREADY_EXISTS : 2;
    }
    if (args.size() == 3 && args[1] == "hold") {
        SingleInstance instance(args[2]);
        if (!instance.tryLock())
            return 1;
        std::puts("LOCKED");
        std::fflush(stdout);
        return app.exec();
    }
    std::fputs("usage: win32_peer send <name> <message> | hold <name>\n", stderr);
    return 3;
}
