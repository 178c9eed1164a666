#pragma once

#include "Platform/AppControl.h"

// An X11 desktop keeps no per-app privacy records, so a reset always fails and the user
// follows the steps by hand. The relaunch starts our own executable directly (argv only)
// with "--after <pid>", so the new process waits for this one to end before it starts.
class LinuxAppControl final : public AppControl {
public:
    QString bundleIdentifier() const override { return {}; }
    bool resetPermissionRecord(const QStringList& arguments) override;
    bool relaunchAfterExit() override;
};
