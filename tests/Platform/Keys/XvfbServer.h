#pragma once

#include <string>
#include <sys/types.h>

// A private Xvfb for one test binary, started on first use with -displayfd so
// parallel test processes never collide, and stopped when the process ends.
class XvfbServer {
public:
    // The shared server, or nullptr when Xvfb is missing or did not start.
    static XvfbServer* shared();
    ~XvfbServer();

    // ":N"
    const std::string& display() const { return m_display; }

private:
    XvfbServer() = default;
    bool start();
    pid_t m_pid = -1;
    std::string m_display;
};
