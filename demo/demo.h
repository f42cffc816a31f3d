#pragma once
// What the demo's steps share: the settings they run with, the router they
// found, and a narrator that prints each step in plain words.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>

namespace demo {

struct Settings {
    QString user;
    QString password; // from a file; travels only inside requests, never printed
    QString application; // its ports are forwarded to this PC
    QString profile;     // provider profile to load
    QString programDir;  // where the modules live (tuvodc, ApplPortMaps.xml)
    QString routerInterface; // a simulated router's end of the wire, on this host
};

// What the router steps learnt, for the steps after them.
struct Router {
    QString name;
    QString antId;
    QString address; // the router's main address, from its INFO
    QString pcAddress; // this PC's address on the interface the router answered on
};

// Prints to stdout, flushed at once so the lines interleave properly with
// the simulators' output.
void say(const QString &text);
// "n. title" for each step, numbered in order.
void step(const QString &title);
// An indented line of a step's result.
void detail(const QString &text);
// A failed step: printed to stderr; the step then returns false.
bool fail(const QString &text);

// Runs the event loop until done() holds or the time is up; returns done().
template <typename Pred>
bool waitUntil(Pred done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// The steps; each prints what it does and returns false on failure.
bool findRouter(const Settings &settings, Router &router);
bool forwardPorts(const Settings &settings, const Router &router);
bool askCollector(const Settings &settings, const Router &router);
bool expandProfile(const Settings &settings);
bool wizardFindsRouter(const Settings &settings);

} // namespace demo
