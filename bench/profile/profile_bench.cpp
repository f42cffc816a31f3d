// Loading a large provider profile and turning it into the router's text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "setupwiz/profile/profile.h"

namespace {

// About 5000 lines: variables, translations and router files with blocks.
std::string MakeProfile(int lines)
{
    // The env.ini section comes first; written tracks the lines emitted so far, so the config
    // section can fill up to the target.
    std::string text = "[ env.ini ]\r\n"
                       "set var=CONF_PROVIDER value=\"Bench Net\"\r\n"
                       "set var=CONF_REGION value=\"tr(1,Region)\"\r\n"
                       "set var=CONF_SERVICE value=\"ADSL\"\r\n"
                       "set var=CONF_TPVERSION value=\"2.0\"\r\n"
                       "set var=MODE value=\"pppoe\"\r\n";
    int written = 7;
    // For 5000 lines this gives 500 definitions and then 500 settings, referencing translation IDs
    // 10 to 509.
    for (int i = 0; i < lines / 10; ++i, ++written)
        text += "def var=V" + std::to_string(i) + " type=string alias=\"tr(" + std::to_string(i + 10) +
                ",Field " + std::to_string(i) + ")\" default=\"x\"\r\n";
    for (int i = 0; i < lines / 10; ++i, ++written)
        text += "set var=V" + std::to_string(i) + " value=\"tr(" + std::to_string(i + 10) + ",Value " +
                std::to_string(i) + ")\"\r\n";
    text += "\r\n[ language.ini ]\r\nlangdef lang=de\r\n";
    written += 3;
    // 1000 German translations with IDs 10 to 1009, covering every ID used above.
    for (int i = 0; i < lines / 5; ++i, ++written)
        text += "t r=\"" + std::to_string(i + 10) + ",Feld " + std::to_string(i) + "\"\r\n";
    text += "\r\n[ config.cfg ]\r\n";
    written += 2;
    // Starts at 2012 lines, since 7 + 500 + 500 + 3 + 1000 + 2 = 2012, and fills up to 4998. Every
    // tenth step emits a five-line #if/#elif/#endif block and the other steps emit one route line.
    for (int i = 0; written < lines - 2; ++i) {
        if (i % 10 == 0) {
            text += "#if MODE=pppoe\r\nppp ifconfig intf=pppoe_" + std::to_string(i) +
                    "\r\n#elif MODE=pppoa\r\nppp ifconfig intf=pppoa_" + std::to_string(i) + "\r\n#endif\r\n";
            written += 5;
        } else {
            // i % 256 keeps the second octet within 0 to 255.
            text += "ip rtadd dst=10." + std::to_string(i % 256) + ".0.0/16 gateway=$KR_LAN_IP_ADDR\r\n";
            ++written;
        }
    }
    // These two lines make up the two left out by the loop bound.
    text += "\r\n[ endofarch ]\r\n";
    return text;
}

void BM_LoadAndExpand5000Lines(benchmark::State &state)
{
    // mkstemp replaces the XXXXXX and creates the file. The descriptor is closed because the file
    // is rewritten by path.
    char path[] = "/tmp/kestrel-profile-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("cannot create a temporary file");
        return;
    }
    ::close(fd);
    const std::string text = MakeProfile(5000);
    { std::ofstream(path, std::ios::binary) << text; }

    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new profile each iteration, so loading is timed along with the expansion.
        setupwiz::CProfile profile;
        profile.Load(path);
        profile.SetLanguage("de");
        // Every topic is expanded before the texts are read.
        for (const auto &topic : profile.GetTopics())
            topic->Expand();
        const std::string ini = profile.GetIniText();
        const std::string tpl = profile.GetTemplateText();
        bytes += ini.size() + tpl.size();
        benchmark::DoNotOptimize(ini.data());
        benchmark::DoNotOptimize(tpl.data());
    }
    std::remove(path);
    // Counts the newlines actually written rather than the 5000 requested.
    state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

} // namespace

// Nine repetitions, reporting only their aggregates.
BENCHMARK(BM_LoadAndExpand5000Lines)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
