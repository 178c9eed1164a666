/*
 * Supplies the shared frame clock and a stream that never starts.
 */
#include "Platform/ScreenStream.h"

#include <chrono>

namespace {
class NoScreenStream : public ScreenStream {
public:
    std::shared_ptr<void> start(const QRect&, int, Listener, QString* error) override
    {
        // `error` may be null; the empty handle alone tells the caller that nothing started.
        if (error) *error = QStringLiteral("The screen can't be recorded in this session.");
        return {};
    }
};
} // namespace

double ScreenStream::steadySeconds()
{
    // The clock's zero point is arbitrary, so only differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<ScreenStream> ScreenStream::unavailable()
{
    return std::make_shared<NoScreenStream>();
}
