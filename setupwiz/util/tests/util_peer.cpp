// Another wizard instance for the tests:
//   setupwiz_util_peer hold <name>  takes the guard, says FIRST (or RUNNING
//                                   when another has it) and waits until its
//                                   input closes
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include "setupwiz/util/one_instance.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 || std::strcmp(argv[1], "hold") != 0) {
        std::fputs("usage: setupwiz_util_peer hold <name>\n", stderr);
        return 3;
    }
    setupwiz::COneInstance guard(argv[2]);
    std::puts(guard.AlreadyRunning() ? "RUNNING" : (guard.GetError() == 0 ? "FIRST" : "ERROR"));
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    }
    return 0;
}
