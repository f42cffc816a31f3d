#pragma once
// The parts of a benchmark program's main that every benchmark shares: running
// the benchmarks the command line selects, and re-running the program in a
// network namespace of its own.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <vector>

namespace kestrel_bench {

// Runs the selected benchmarks; 1 when the command line has an argument
// neither the library nor the program knows.
inline int RunBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Replaces the program with itself run by netns-run (its options before "--");
// returns 2 only when that could not be started.
inline int RerunInNetns(const char *pszNetnsRun, std::vector<const char *> options, int argc, char **argv)
{
    std::vector<char *> args{const_cast<char *>(pszNetnsRun)};
    for (const char *pszOption : options)
        args.push_back(const_cast<char *>(pszOption));
    args.push_back(const_cast<char *>("--"));
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execv(pszNetnsRun, args.data());
    return 2;
}

} // namespace kestrel_bench
