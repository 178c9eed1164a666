/*
 * Moves a screen capture off the calling thread. The display list and the window ids are read
 * first on the caller's thread, then a pool job hands both to the backend's blocking `capture` and
 * completes the future. The fallback backend answers with a failure at once.
 */
#include "Platform/ScreenGrab.h"

#include <QGuiApplication>
#include <QPromise>
#include <QThreadPool>
#include <QWindow>

QFuture<ScreenGrab::Outcome> ScreenGrab::captureAll()
{
    // QPromise can't be copied, so the job shares it through a pointer.
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [self = shared_from_this(), promise, targets = screenTargets(), own = visibleOwnWindows()] {
            promise->addResult(self->capture(targets, own));
            promise->finish();
        });
    return future;
}

QList<ScreenGrab::Target> ScreenGrab::screenTargets()
{
    QList<Target> targets;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return targets;
    for (QScreen* screen : QGuiApplication::screens())
        targets.append(Target{screen, screen->name(), screen->geometry(), screen->devicePixelRatio(),
                              screen->virtualGeometry()});
    return targets;
}

QList<quintptr> ScreenGrab::visibleOwnWindows()
{
    QList<quintptr> ids;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return ids;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // `winId()` would create a native window where none exists yet, hence the `handle()` test
        // first.
        if (window->isVisible() && window->handle()) ids.append(quintptr(window->winId()));
    }
    return ids;
}

namespace {
class UnavailableScreenGrab : public ScreenGrab {
public:
    Outcome capture(const QList<Target>&, const QList<quintptr>&) override
    {
        return Outcome::failure(QStringLiteral("Screen capture is not available on this desktop."));
    }
};
} // namespace

std::shared_ptr<ScreenGrab> ScreenGrab::unavailable()
{
    return std::make_shared<UnavailableScreenGrab>();
}
