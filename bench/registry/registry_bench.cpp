// Registry value writes and reads per second, on a store in a fresh folder.
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "bench/support/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A store of its own for the whole run, removed at the end.
struct BenchRoot
{
    // Makes a new folder from the template (mkdtemp replaces the trailing XXXXXX) and points
    // KESTREL_ROOT at it, overwriting any value already set. main builds this before any benchmark
    // runs, so every registry call of the run uses this folder.
    BenchRoot()
    {
        char templ[] = "/tmp/kestrel-registry-bench-XXXXXX";
        path = mkdtemp(templ);
        setenv("KESTREL_ROOT", path.c_str(), 1);
    }
    ~BenchRoot()
    {
        // The store is closed first, and only then is its folder deleted with everything in it.
        RegCloseStoreForTesting();
        std::filesystem::remove_all(path);
    }
    std::string path;
};

// Creates the bench key under HKEY_CURRENT_USER, or opens it if it exists, with full access; each
// caller closes the handle it gets. The call's status is not checked, so the handle stays null if
// the call does not fill it.
HKEY benchKey()
{
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Kestrel\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                   nullptr);
    return key;
}

void BM_SetDword(benchmark::State &state)
{
    HKEY key = benchKey();
    DWORD value = 0;
    for (auto _ : state) {
        // Each pass writes a new number, so no write repeats the stored value; a nonzero status
        // counts as a failed write.
        ++value;
        if (RegSetValueEx(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
    RegCloseKey(key);
}

void BM_SetManyNames(benchmark::State &state)
{
    HKEY key = benchKey();
    // range(0) is 16 or 1024, so each value is that many 't' characters; the written size adds the
    // terminating null, giving 17 or 1025 bytes.
    const std::string text(size_t(state.range(0)), 't');
    size_t i = 0;
    for (auto _ : state) {
        // Names cycle through Value0 to Value999, so from the 1001st pass on, each write replaces
        // a value that already exists.
        const std::string name = "Value" + std::to_string(i++ % 1000);
        if (RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                          DWORD(text.size() + 1)))
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
    RegCloseKey(key);
}

void BM_QueryDword(benchmark::State &state)
{
    HKEY key = benchKey();
    const DWORD stored = 7;
    RegSetValueEx(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&stored), sizeof stored);
    for (auto _ : state) {
        // size is reset on each pass because the query writes back the byte count it returned. The
        // lookup name differs from the stored "Counter" only in letter case.
        DWORD value = 0, size = sizeof value, type = 0;
        if (RegQueryValueEx(key, "COUNTER", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    RegCloseKey(key);
}

void BM_OpenQueryClose(benchmark::State &state)
{
    HKEY setup = benchKey();
    const DWORD stored = 7;
    RegSetValueEx(setup, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&stored), sizeof stored);
    // The setup handle is closed before the loop, so each pass measures a full open, read and
    // close with KEY_READ.
    RegCloseKey(setup);
    for (auto _ : state) {
        HKEY key = nullptr;
        DWORD value = 0, size = sizeof value;
        // When the open fails, || skips the query and the pass is marked as failed; the close
        // after it runs either way.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Kestrel\\Bench", 0, KEY_READ, &key) ||
            RegQueryValueEx(key, "Counter", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size))
            state.SkipWithError("read failed");
        RegCloseKey(key);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SetDword);
BENCHMARK(BM_SetManyNames)->Arg(16)->Arg(1024);
BENCHMARK(BM_QueryDword);
BENCHMARK(BM_OpenQueryClose);

} // namespace

int main(int argc, char **argv)
{
    BenchRoot root;
    return kestrel_bench::RunBenchmarks(argc, argv);
}
