/*
 * Prints the demo's narration: every line goes to stdout and is flushed at once; steps take their
 * numbers from one counter shared by all calls, and failures go to stderr.
 */
#include "demo/demo.h"

#include <cstdio>

namespace demo {

namespace {
int s_step = 0;
}

void say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void step(const QString &title)
{
    say(QString());
    say(QStringLiteral("%1. %2").arg(++s_step).arg(title));
}

void detail(const QString &text) { say(QStringLiteral("   ") + text); }

bool fail(const QString &text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "   FAILED: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    return false;
}

} // namespace demo
