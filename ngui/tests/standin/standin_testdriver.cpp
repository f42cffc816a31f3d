// Stand-in test driver `tuvotestdriver`: reports on standard output which
// entry it was started with and when it is stopped.
#include <cstdio>

class CTuvoNguiItfc;

namespace {
const char *s_pszStarted = "none";
void say(const char *pszText, const char *pszEntry)
{
    std::fprintf(stdout, "%s %s\n", pszText, pszEntry);
    std::fflush(stdout);
}
} // namespace

extern "C" __attribute__((visibility("default"))) void TestDriverMain()
{
    s_pszStarted = "TestDriverMain";
}

extern "C" __attribute__((visibility("default"))) void OtherEntry()
{
    s_pszStarted = "OtherEntry";
}

extern "C" __attribute__((visibility("default"))) void StartTestDriver(void (*entry)(), CTuvoNguiItfc *pItfc)
{
    entry();
    say(pItfc ? "TESTDRIVER started" : "TESTDRIVER without-interface", s_pszStarted);
}

extern "C" __attribute__((visibility("default"))) void AbortTestDriver(int, CTuvoNguiItfc *)
{
    say("TESTDRIVER aborted", s_pszStarted);
}
