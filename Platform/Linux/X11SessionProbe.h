#pragma once

#include <QByteArray>
#include <memory>

// Answers what the X11 session offers, through one connection opened on first use and
// opened again when the server went away. Every answer is a few round trips; nothing prompts.
class X11SessionProbe {
public:
    // `display` as in $DISPLAY; empty means $DISPLAY itself.
    explicit X11SessionProbe(QByteArray display = {});
    ~X11SessionProbe();
    X11SessionProbe(const X11SessionProbe&) = delete;
    X11SessionProbe& operator=(const X11SessionProbe&) = delete;

    // An X server answers on the display: screen stills can be taken.
    bool displayReachable();
    // A window manager that follows EWMH runs (its _NET_SUPPORTING_WM_CHECK window points to
    // itself), so other apps' windows can be moved and sized.
    bool windowManagerPresent();
    // The server offers XInput or RECORD, through which keys and clicks can be noticed.
    bool inputEventsAvailable();

private:
    struct Connection;
    Connection* connection();
    QByteArray m_display;
    std::unique_ptr<Connection> m_connection;
};
