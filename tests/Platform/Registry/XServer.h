#pragma once

#include <QByteArray>
#include <sys/types.h>

// An Xvfb of the test's own, on a display number the server picks (-displayfd), optionally
// with openbox as its window manager. Stopped when the object goes.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // False (with `error()` saying why) when Xvfb couldn't be started.
    bool start(const QByteArray& screen = "640x480x24");
    // Starts openbox on the display and waits until it has announced itself.
    bool startWindowManager();
    void stopWindowManager();

    QByteArray display() const { return m_display; }
    QByteArray error() const { return m_error; }

private:
    pid_t m_server = -1;
    pid_t m_wm = -1;
    QByteArray m_display;
    QByteArray m_error;
};
