// Child process for the registry's multi-process tests.
//   registry_writer write <prefix> <count>  writes <count> values and subkeys
//   registry_writer hang-delete <key>       deletes the tree under HKCU\<key>,
//                                           stopping for good just before commit
//   registry_writer loop                    writes value after value forever,
//                                           printing each committed index
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints which call failed and its error code to stderr and gives 1, the exit status that main
// passes back for every failed call.
int fail(const char *what, LONG error)
{
    std::fprintf(stderr, "registry_writer: %s failed with %d\n", what, int(error));
    return 1;
}

int writeMany(const std::string &prefix, int count)
{
    HKEY key = nullptr;
    // Every run opens the same key under HKCU, so two writers started together write into one key;
    // RegCreateKeyEx opens the key when it already exists.
    if (LONG e = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr))
        return fail("create", e);
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        const DWORD value = DWORD(i);
        if (LONG e = RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                                   sizeof value))
            return fail("set", e);
        // Both writers create the same subkeys: neither may fail or duplicate.
        HKEY sub = nullptr;
        // i % 50 makes the subkey names repeat: with count 120, k0 is asked for at i = 0, 50 and
        // 100, so most calls open a subkey that this writer or the other one already created.
        const std::string shared = "Shared\\k" + std::to_string(i % 50);
        if (LONG e = RegCreateKeyEx(key, shared.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr))
            return fail("create shared", e);
        RegCloseKey(sub);
    }
    RegCloseKey(key);
    return 0;
}

// Installed as the commit hook. It prints the marker and flushes it so the parent sees it at once
// rather than when the buffer fills, then stays in pause forever, so the delete never commits and
// the process ends only when a signal kills it.
void hangBeforeCommit()
{
    std::fputs("IN-TRANSACTION\n", stdout);
    std::fflush(stdout);
    for (;;)
        pause();
}

int hangDelete(const char *path)
{
    RegSetCommitHookForTesting(hangBeforeCommit);
    // Reaching this call means RegDeleteTree returned instead of stopping in the hook; the exit
    // status is 1 whatever code it gave.
    return fail("delete did not stop", RegDeleteTree(HKEY_CURRENT_USER, path));
}

int loop()
{
    HKEY key = nullptr;
    if (LONG e = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Loop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr))
        return fail("create", e);
    // Each value is 4096 bytes; its first sizeof(int) bytes are overwritten with the index, so
    // each stored value differs from the last.
    std::string blob(4096, 'x');
    for (int i = 0;; ++i) {
        const std::string name = "v" + std::to_string(i);
        std::memcpy(&blob[0], &i, sizeof i);
        if (LONG e = RegSetValueEx(key, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE *>(blob.data()),
                                   DWORD(blob.size())))
            return fail("set", e);
        // The index is printed and flushed only after RegSetValueEx returned success, so the last
        // number the parent read belongs to a value that was stored.
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // With no mode argument the mode is empty and falls through to the usage message. atoi gives 0
    // for a count that is not a number, so write then only opens the key.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4)
        return writeMany(argv[2], std::atoi(argv[3]));
    if (mode == "hang-delete" && argc == 3)
        return hangDelete(argv[2]);
    if (mode == "loop")
        return loop();
    std::fprintf(stderr, "usage: registry_writer write <prefix> <count> | hang-delete <key> | loop\n");
    return 2;
}
