#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

// Waits of the tests whose services answer on the test's private bus.
namespace BusWaits {

// Runs the event loop until `done`, for about `ms` at most: whether `done` holds then.
inline bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Lets pending answers arrive; used only where the test expects nothing to happen.
inline void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace BusWaits
