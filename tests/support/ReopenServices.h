#pragma once

#include "Kettlewing/Reopen/ReopenWindows.h"
#include "Platform/Clock.h"
#include "Platform/Fake/FakeAppMenus.h"
#include "Platform/Fake/MemoryDefaults.h"

#include <QCoreApplication>
#include <QTimer>

// The reopen tool's services for a test against a desktop's real window service `apps`: kept in
// memory, menus unread, background work done at once, nothing launched, and every app "keeps
// running" when a window goes, so that only the window's own going decides.
inline ReopenWindows::Services reopenServicesOver(std::shared_ptr<RunningApps> apps)
{
    ReopenWindows::Services s;
    s.defaults = std::make_shared<MemoryDefaults>();
    s.clock = Clock::unavailable();
    s.apps = std::move(apps);
    s.menus = std::make_shared<FakeAppMenus>();
    s.toast = [](const QString&, const QString&) {};
    s.later = [](double seconds, std::function<void()> step) {
        QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), std::move(step));
    };
    s.background = [](std::function<void()> work, std::function<void()> done) {
        work();
        done();
    };
    s.launch = [](const QString&, const std::optional<std::filesystem::path>&) { return false; };
    s.isRunning = [](qint64) { return true; };
    s.ownPid = QCoreApplication::applicationPid();
    return s;
}
