#pragma once

#include <QString>
#include <sys/types.h>

// A private D-Bus daemon in the test's own folder, standing in for the accessibility bus of a
// session: an app finds it through AT_SPI_BUS_ADDRESS, so it counts as answering. No app
// registers on it; tests that read menus start the real launcher instead.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Starts the daemon and waits until it listens. False when it didn't come up.
    bool start();
    // "unix:path=…", empty before start().
    const QString& address() const { return m_address; }
    // Sets AT_SPI_BUS_ADDRESS for this process.
    void exportToProcess() const;

private:
    pid_t m_daemon = -1;
    QString m_address;
};
