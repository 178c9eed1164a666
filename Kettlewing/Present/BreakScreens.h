#pragma once

#include "Kettlewing/Windows/FocusReturn.h"
#include "KettlewingKit/Present/BreakTimer.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

class OverlayWindow;
class QKeyEvent;

// The break clock: one window over every display, on top of everything and on every
// workspace, counting down to the end of a break. ↑ and ↓ add or take a minute, Esc ends it;
// at zero the sound theme's "complete" plays once and the windows say "Time's up" until Esc.
// Times come from the Clock service. Main thread only.
class BreakScreens : public QObject {
    Q_OBJECT
public:
    explicit BreakScreens(QObject* parent = nullptr);
    ~BreakScreens() override;
    static BreakScreens& shared();

    // Ends any break on screen, then starts one of `minutes` (clamped to 1-240) on every display.
    void start(double minutes);
    // Closes the windows, stops the tick and hands the focus back to the window that was active
    // before the break. Any number of calls.
    void stop();

    // The key handler of the windows; true when the key was consumed.
    bool key(QKeyEvent* event);
    // The tick: reads the clock and plays the sound at the end.
    void update();

    const std::optional<BreakTimer>& timer() const { return m_timer; }
    // The time of the last tick or key.
    double now() const { return m_now; }
    // Seconds left at the last tick or key; 0 without a break.
    double left() const { return m_timer ? m_timer->remaining(m_now) : 0; }
    bool rang() const { return m_rang; }
    const QList<OverlayWindow*>& windows() const { return m_windows; }
    bool isTicking() const { return m_tick.isActive(); }

    static constexpr int tickMs = 500;
    // The sound theme's event played at the end.
    static constexpr const char* endSound = "complete";

signals:
    // The timer or the time changed: views read the state again.
    void changed();

private:
    void takeFocus();
    void closeWindows();

    std::optional<BreakTimer> m_timer;
    double m_now = 0;
    QList<OverlayWindow*> m_windows;
    // Without a compositor: each display as the break began, in the order of the windows.
    QList<QImage> m_stills;
    QTimer m_tick;
    QTimer m_focusRetry;
    int m_focusTries = 0;
    bool m_rang = false;
    FocusReturn m_focus;
};

// One break window's content: "Break" or "Time's up", the clock, the time the break ends and
// the key hint, on nearly opaque black through which the desktop shows faintly. Repaints only
// when the text it shows changes.
class BreakView : public QWidget {
    Q_OBJECT
public:
    // Without `still` the view is drawn see-through, for a compositor to blend; with one (the
    // display as the break began, where nothing blends windows), the dimming is laid over it.
    explicit BreakView(BreakScreens& model, QImage still = {}, QWidget* parent = nullptr);
    // How much of the desktop the dimming hides.
    static constexpr double dimming = 0.88;

    // The texts shown now, top to bottom ("Back at" is empty once time is up).
    QString heading() const;
    QString clock() const;
    QString backAt() const;
    static QString hint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    BreakScreens& m_model;
    QImage m_still;
    QString m_shown;
};
