#pragma once

#include "Platform/AppControl.h"

#include <QByteArray>

// An X11 desktop keeps no per-app privacy records, so a reset always fails and the user
// follows the steps by hand. The relaunch starts our own executable directly (argv only)
// with "--after <pid>", so the new process waits for this one to end before it starts.
// The display's end is heard on an X connection of the watch's own that asks for nothing, so
// the server writes to it only as it closes it (and when the keyboard mapping changes, which
// every client hears): nothing is polled.
class LinuxAppControl final : public AppControl {
public:
    // `display` empty means $DISPLAY.
    explicit LinuxAppControl(QByteArray display = {}) : m_display(std::move(display)) {}
    QString bundleIdentifier() const override { return {}; }
    bool resetPermissionRecord(const QStringList& arguments) override;
    bool relaunchAfterExit() override;
    std::shared_ptr<void> watchDisplayEnd(std::function<void()> ended) override;

private:
    QByteArray m_display;
};
