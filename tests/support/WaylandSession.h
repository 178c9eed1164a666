#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>
#include <utility>
#include <vector>

// A private Wayland session for tests: weston with its headless backend, listening in a runtime
// folder of its own, and with Xwayland when asked (started by weston at the first X client, on
// a display number weston picks and logs). The compositor dies with the test process.
//
// Tests that use it carry the label `x11` or `e2e`. When a start fails, fail or skip with
// KW_UNAVAILABLE() (tests/support/TestEnvironment.h) and `error()`.
class WaylandSession {
public:
    explicit WaylandSession(bool xwayland);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // False, with error() saying why, when weston (or Xwayland) did not come up in time.
    bool start();
    void stop();
    const QString& error() const { return m_error; }

    // What a login to this session sets: XDG_SESSION_TYPE, XDG_RUNTIME_DIR, WAYLAND_DISPLAY
    // and, with Xwayland, DISPLAY. Name and value each.
    std::vector<std::pair<QByteArray, QByteArray>> variables() const;
    // ":N" of Xwayland; empty without it.
    const QByteArray& display() const { return m_display; }

private:
    bool socketAnswers() const;

    bool m_xwayland;
    pid_t m_weston = -1;
    QByteArray m_runtime;
    QByteArray m_socket;
    QByteArray m_log;
    QByteArray m_display;
    QString m_error;
};
