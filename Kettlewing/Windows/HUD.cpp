/*
 * Puts a toast window on the pointer's screen and takes it away after a delay. Two file-wide
 * pointers hold the current toast and its hide timer; show() clears both before it builds the next
 * pair. Once shown, a toast lives on its own: the timer starts the fade-out, and the end of that
 * fade deletes the view.
 */
#include "Kettlewing/Windows/HUD.h"

#include "Kettlewing/Screen/ClickThrough.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/SeeThrough.h"
#include "Kettlewing/Windows/HUDView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {
// Both objects delete themselves later and have no parent. QPointer turns null when that happens,
// so the next show() never touches a dead one.
QPointer<HUDView> g_panel;
QPointer<QTimer> g_hideTask;

QScreen* screenUnderPointer()
{
    const QPoint pointer = QCursor::pos();
    const auto screens = QGuiApplication::screens();
    for (QScreen* s : screens)
        if (s->geometry().contains(pointer)) return s;
    // The pointer may lie outside every screen's geometry; the primary screen, then the first one,
    // stands in.
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    return screens.isEmpty() ? nullptr : screens.first();
}

void fade(HUDView* view, double to, int ms, std::function<void()> done = {})
{
    // As a child of the view, the animation dies with it, and done is then not called. No start
    // value is set, so the fade begins at the opacity of the moment.
    auto* a = new QPropertyAnimation(view, "windowOpacity", view);
    a->setDuration(ms);
    a->setEndValue(to);
    if (done) QObject::connect(a, &QPropertyAnimation::finished, view, std::move(done));
    a->start(QAbstractAnimation::DeleteWhenStopped);
}
} // namespace

namespace HUD {

void show(const QString& title, const std::optional<QString>& detail, const std::optional<QColor>& swatch,
          double seconds)
{
    if (g_hideTask) {
        g_hideTask->stop();
        g_hideTask->deleteLater();
    }
    if (g_panel) {
        g_panel->hide();
        g_panel->deleteLater();
        g_panel = nullptr;
    }

    QScreen* screen = screenUnderPointer();
    // The old toast is already gone by this point, even if no new one can be shown.
    if (!screen) return;

    auto* view = new HUDView(title, detail, swatch, ScreenLook::reduceMotion());
    // Click-through and never focused: the toast must not take the keyboard from anyone.
    ClickThrough::setUp(view);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(QStringLiteral("Kettlewing toast"));
    // Asked at each toast: a compositor may come and go while the app runs.
    if (!SeeThrough::shared().blended()) view->cutToShape();

    const QSize size = view->sizeHint();
    const QRect visible = screen->availableGeometry();
    // Centred, with the window's bottom edge 90 pixels above the bottom of the available area. For
    // a 182 by 62 window on a 1920 by 1080 area at the origin, x is 960 - 91 = 869 and y is 1080 -
    // 90 - 62 = 928.
    const int x = qRound(visible.x() + visible.width() * 0.5 - size.width() * 0.5);
    const int y = visible.y() + visible.height() - 90 - size.height();
    view->setGeometry(QRect(QPoint(x, y), size));
    // Forces the native window into being; windowHandle() could be null before that, and the
    // screen could not be set.
    view->winId();
    if (QWindow* w = view->windowHandle()) w->setScreen(screen);
    view->setGeometry(QRect(QPoint(x, y), size));
    // Set before show(), so the toast doesn't flash at full strength before its fade-in.
    view->setWindowOpacity(0.0);
    view->show();
    view->enter();
    fade(view, 1.0, 120);
    g_panel = view;

    auto* task = new QTimer;
    task->setSingleShot(true);
    task->setTimerType(Qt::PreciseTimer);
    // 1.8 seconds gives 1800 ms. A negative time becomes 0, which fires on the next pass of the
    // event loop.
    task->setInterval(qMax(0, qRound(seconds * 1000)));
    // The task holds its own toast: a later toast is never faded by it.
    QPointer<HUDView> own = view;
    QObject::connect(task, &QTimer::timeout, task, [task, own] {
        task->deleteLater();
        if (!own) return;
        fade(own, 0.0, 250, [own] {
            if (own) {
                own->hide();
                own->deleteLater();
            }
        });
    });
    task->start();
    g_hideTask = task;
}

HUDView* panel()
{
    // A toast that has faded out is hidden before it is deleted, so the visibility test covers
    // that gap.
    return g_panel && g_panel->isVisible() ? g_panel.data() : nullptr;
}

} // namespace HUD
