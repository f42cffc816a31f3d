// kestrel-platform-demo: shows the platform layers working together on this
// machine: the Windows version the system behaves as, the package's version
// information, a registry round trip and a protected secret.
#include "platform/protect/protect.h"
#include "platform/registry/registry.h"
#include "platform/win32/kestrel_root.h"
#include "platform/win32/win32.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <vector>

namespace {

// Prints the step and its code and returns 1, so each error path can end main with return
// fail(...).
int fail(const char *what, long code)
{
    std::fprintf(stderr, "kestrel-platform-demo: %s failed (%ld)\n", what, code);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("State folder: %s\n", kestrelRootPath().c_str());

    OSVERSIONINFOEXA os{};
    os.dwOSVersionInfoSize = sizeof os;
    // The cast is valid because the EX structure begins with the plain one, and its size field
    // tells the call which form it received.
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&os)))
        return fail("GetVersionEx", long(GetLastError()));
    std::printf("Behaves as Windows %lu.%lu build %lu (%s), platform %lu\n", (unsigned long)os.dwMajorVersion,
                (unsigned long)os.dwMinorVersion, (unsigned long)os.dwBuildNumber, os.szCSDVersion,
                (unsigned long)os.dwPlatformId);

    // A size of 0 (no such file, or no version resource) skips the version line without failing
    // the run.
    const DWORD size = GetFileVersionInfoSizeA("tuvo.exe", nullptr);
    std::vector<char> block(size);
    void *text = nullptr;
    UINT length = 0;
    if (size && GetFileVersionInfoA("tuvo.exe", 0, size, block.data()) &&
        VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileVersion", &text, &length))
        std::printf("Package version: %s\n", static_cast<const char *>(text));

    HKEY key = nullptr;
    DWORD disposition = 0;
    if (LONG e = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Kestrel\\Demo", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, &disposition))
        return fail("RegCreateKeyEx", e);
    DWORD runs = 0, runsSize = sizeof runs;
    // The return value is ignored: when the value does not exist yet, runs stays 0 and this first
    // run is stored as 1. Registry value names ignore case, so this reads the same value as "Runs"
    // below.
    RegQueryValueEx(key, "RUNS", nullptr, nullptr, reinterpret_cast<BYTE *>(&runs), &runsSize);
    ++runs;
    const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
    if (LONG e = RegSetValueEx(key, "Runs", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&runs), sizeof runs))
        return fail("RegSetValueEx", e);
    // The size includes the terminating NUL that QByteArray keeps after its data, as REG_SZ
    // expects.
    if (LONG e = RegSetValueEx(key, "LastRun", 0, REG_SZ, reinterpret_cast<const BYTE *>(now.constData()),
                               DWORD(now.size() + 1)))
        return fail("RegSetValueEx", e);
    std::printf("Registry: HKEY_CURRENT_USER\\Software\\Kestrel\\Demo %s, run %lu\n",
                disposition == REG_CREATED_NEW_KEY ? "created" : "opened", (unsigned long)runs);

    std::printf("Keys under HKEY_CURRENT_USER\\Software\\Kestrel:\n");
    HKEY parent = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kestrel", 0, KEY_READ, &parent) == ERROR_SUCCESS) {
        char name[256];
        // Enumeration stops at the first index that does not succeed, normally after the last
        // subkey; names longer than the 256-byte buffer also stop it.
        for (DWORD i = 0; RegEnumKey(parent, i, name, sizeof name) == ERROR_SUCCESS; ++i)
            std::printf("  %s\n", name);
        RegCloseKey(parent);
    }

    QByteArray sealed, opened;
    const ProtectStatus sealedStatus = protectForUser("demo secret", &sealed);
    // Opening is attempted only after a successful seal; otherwise the seal's status is passed on,
    // so fail reports the first step that went wrong.
    const ProtectStatus openedStatus =
        sealedStatus == ProtectStatus::Ok ? unprotectForUser(sealed, &opened) : sealedStatus;
    // The round trip must also give back the same bytes; a status of Ok with different data still
    // fails.
    if (openedStatus != ProtectStatus::Ok || opened != "demo secret")
        return fail("protected storage", long(openedStatus));
    // Only the sealed bytes are stored, never the plain secret.
    if (LONG e = RegSetValueEx(key, "Secret", 0, REG_BINARY, reinterpret_cast<const BYTE *>(sealed.constData()),
                               DWORD(sealed.size())))
        return fail("RegSetValueEx", e);
    std::printf("Protected storage: a secret sealed into %d bytes (stored as Secret) and opened again\n",
                int(sealed.size()));
    RegCloseKey(key);
    return 0;
}
