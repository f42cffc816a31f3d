// Opens the PPP over Ethernet settings of the network cards the way the
// Windows NT 4 network control panel does: loads Ethlinkd from this
// program's folder and calls its WindowsNTControlPanel. Prints the result
// string; the exit code is 0 unless the module could not be used.
//   ethlinkcpl [parent window, hexadecimal]
#include <QApplication>
#include <QLibrary>

#include <cstdio>
#include <vector>

using WindowsNTControlPanelFn = int (*)(unsigned int argc, char **argv, const char **result);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/libEthlinkd.so"));
    auto entry = reinterpret_cast<WindowsNTControlPanelFn>(module.resolve("WindowsNTControlPanel"));
    if (!entry) {
        std::fprintf(stderr, "ethlinkcpl: %s\n", qPrintable(module.errorString()));
        return 2;
    }
    std::vector<char *> args(argv + 1, argv + argc);
    const char *result = nullptr;
    entry(unsigned(args.size()), args.data(), &result);
    std::printf("%s\n", result ? result : "STATUS_FAILED");
    return 0;
}
