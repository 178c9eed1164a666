#pragma once

#include "tests/support/XSession.h"

#include <string>

// The keys tests' shared server: two screens, so grabs must cover every root window. A thin
// face of XSession (tests/support/XSession.h), which new tests use directly.
class XvfbServer {
public:
    // The shared server, or nullptr when it did not start (why in `error()`).
    static XvfbServer* shared();
    static QString error();

    // ":N"
    const std::string& display() const { return m_display; }

private:
    explicit XvfbServer(std::string display) : m_display(std::move(display)) {}
    std::string m_display;
};
