#include "Kettlewing/Screen/Overlay.h"

#include "Kettlewing/Screen/OverlayWindow.h"
#include "Kettlewing/Windows/HUD.h"
#include "Kettlewing/Windows/PermissionGate.h"
#include "Platform/Platform.h"
#include "Platform/ResidentMemory.h"
#include "Platform/SystemLog.h"

#include <QApplication>
#include <QCursor>
#include <QWindow>

namespace {
Overlay* g_current = nullptr;
int g_watchdogMs = 10000;
constexpr int grabRetryMs = 50;
constexpr int grabTries = 200;
const QString cannotSee = QStringLiteral("Couldn't see the screen");
} // namespace

Overlay::Overlay(Qt::CursorShape cursor, Content content) : m_cursor(cursor), m_content(std::move(content))
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &Overlay::giveUp);
    m_grabRetry.setSingleShot(true);
    m_grabRetry.setInterval(grabRetryMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &Overlay::grabKeyboard);
}

Overlay::~Overlay()
{
    m_destroying = true;
    end();
    // The stills (8 MB a monitor) and the windows' buffers are freed by now or in this same
    // round of deletions: hand what the allocator keeps back to the system once they are.
    QTimer::singleShot(0, [] { Platform::get<ResidentMemory>().giveBack(); });
}

Overlay* Overlay::current()
{
    return g_current;
}

void Overlay::setWatchdogSeconds(double seconds)
{
    g_watchdogMs = qMax(1, int(seconds * 1000));
}

void Overlay::begin(ToolID tool, Qt::CursorShape cursor, Content content)
{
    if (g_current) return;
    // Asked live at this moment; a refusal has opened the gate window instead.
    if (!PermissionGate::require(Permission::screenRecording, tool)) return;
    auto* overlay = new Overlay(cursor, std::move(content));
    g_current = overlay;
    overlay->m_watchdog.start(g_watchdogMs);
    // The stills always arrive later, on the main thread, and never once the overlay is gone,
    // also when the capture finished at once.
    Platform::shared<ScreenGrab>()->captureAll().then(overlay, [overlay](const ScreenGrab::Outcome& outcome) {
        QMetaObject::invokeMethod(
            overlay, [overlay, outcome] { overlay->captured(outcome); }, Qt::QueuedConnection);
    });
}

void Overlay::captured(const ScreenGrab::Outcome& outcome)
{
    // Ended while the stills were being taken (the tool was switched off, the watchdog gave
    // up): windows opened now could not be closed with Esc.
    if (g_current != this || m_ended) return;
    if (outcome.failed) {
        end();
        HUD::show(cannotSee, outcome.error.isEmpty() ? std::nullopt : std::optional<QString>(outcome.error));
        return;
    }
    if (outcome.shots.isEmpty()) {
        end();
        HUD::show(cannotSee);
        return;
    }
    open(outcome.shots);
}

int Overlay::keyWindowIndex(const QList<QRect>& frames, QPoint point)
{
    for (int i = 0; i < frames.size(); ++i)
        if (frames[i].contains(point)) return i;
    return 0;
}

void Overlay::open(const QList<Shot>& shots)
{
    const QPoint pointer = QCursor::pos();
    m_focus.remember();
    QList<QRect> frames;
    for (const Shot& shot : shots)
        frames.append(shot.frame);
    const int keyIndex = keyWindowIndex(frames, pointer);
    for (const Shot& shot : shots) {
        auto* window = new OverlayWindow(nullptr, m_windows.size() == keyIndex);
        window->setGeometry(shot.frame);
        if (shot.screen) {
            window->winId();
            if (QWindow* handle = window->windowHandle()) handle->setScreen(shot.screen);
        }
        window->setContent(m_content(shot, *this));
        window->setGeometry(shot.frame);
        connect(window, &OverlayWindow::painted, this, &Overlay::firstPaint);
        m_windows.append(window);
    }
    for (OverlayWindow* window : std::as_const(m_windows)) {
        window->show();
        window->raise();
    }
    m_keyWindow = m_windows.value(keyIndex);
    if (m_keyWindow) {
        m_keyWindow->activateWindow();
        m_keyWindow->setFocus(Qt::OtherFocusReason);
    }
    QGuiApplication::setOverrideCursor(QCursor(m_cursor));
    m_cursorPushed = true;
    // A view installs its key handler once its window exists; windows opened here get it.
    m_watchdog.start(g_watchdogMs);
    grabKeyboard();
    emit opened();
}

void Overlay::firstPaint()
{
    if (m_painted || m_ended) return;
    m_painted = true;
    m_watchdog.stop();
    grabKeyboard();
}

void Overlay::grabKeyboard()
{
    if (m_ended || !m_keyWindow) return;
    m_keyWindow->grabKeyboard();
    QWindow* handle = m_keyWindow->windowHandle();
    // The server refuses a grab on a window not mapped yet; try again shortly.
    if (handle && !handle->setKeyboardGrabEnabled(true) && ++m_grabTries < grabTries) m_grabRetry.start();
}

void Overlay::giveUp()
{
    if (m_ended) return;
    const bool capturing = m_windows.isEmpty();
    systemLog(capturing ? QStringLiteral("The screen capture did not finish; the overlay was ended.")
                        : QStringLiteral("The overlay was not drawn in time; it was ended."));
    end();
    // Said on screen too: otherwise the key press seems to have done nothing.
    HUD::show(cannotSee, capturing ? QStringLiteral("The screen capture took too long.")
                                   : QStringLiteral("The overlay took too long to draw."));
}

void Overlay::end()
{
    const bool first = !m_ended;
    m_ended = true;
    m_watchdog.stop();
    m_grabRetry.stop();
    if (m_keyWindow) {
        m_keyWindow->releaseKeyboard();
        if (QWindow* handle = m_keyWindow->windowHandle()) handle->setKeyboardGrabEnabled(false);
    }
    m_keyWindow = nullptr;
    const QList<OverlayWindow*> windows = std::exchange(m_windows, {});
    for (OverlayWindow* window : windows) {
        window->hide();
        window->close();
        // A view may be ending the overlay from inside its own event handler.
        window->deleteLater();
    }
    if (m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
    // Once the windows are gone, or the manager would hand the focus straight back to them.
    if (!windows.isEmpty()) m_focus.giveBack();
    if (g_current == this) g_current = nullptr;
    if (first && !m_destroying) {
        emit ended();
        deleteLater();
    }
}

void Overlay::setKeyHandler(KeyHandler handler)
{
    for (OverlayWindow* window : std::as_const(m_windows))
        window->setKeyHandler(handler);
}

OverlayWindow* Overlay::keyWindow() const
{
    return m_keyWindow;
}

QWidget* Overlay::contentUnderPointer() const
{
    if (m_windows.isEmpty()) return nullptr;
    const QPoint pointer = QCursor::pos();
    for (OverlayWindow* window : m_windows)
        if (window->geometry().contains(pointer)) return window->content();
    if (m_keyWindow) return m_keyWindow->content();
    return m_windows.first()->content();
}
