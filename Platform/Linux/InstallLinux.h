#pragma once

#include <QString>
#include <memory>

class GlobalHotKeys;
class RunningApps;

namespace Platform {
// Why the app can't show itself here, in one line, or empty: checked before the first window,
// as Qt would otherwise abort with advice to reinstall. Without QT_QPA_PLATFORM the app runs
// on X11 (Xwayland included); a platform named there must have its plugin and, for Wayland, a
// compositor that answers.
QString graphicalSessionProblem();
// Whether QT_QPA_PLATFORM names the platform; else the app asks Qt for X11 itself.
bool platformNamed();

// Installs every Linux backend. Called once by the app before it builds anything.
void installLinuxBackends();

// One installer per service area, each in its own file beside this one.
void installLinuxCore();
void installLinuxKeys();
void installLinuxAwake();
// The window service this session's desktop answers through: sway's IPC, KWin's scripting, or the
// X server's window manager.
std::shared_ptr<RunningApps> makeRunningApps();
void installLinuxScreen();
void installLinuxShell();
void installLinuxRegistry();
void installLinuxFiles();
void installLinuxImages();
void installLinuxResize();
void installLinuxLocksmith();
void installLinuxFeedback();
void installLinuxHosts();
void installLinuxMenus();
void installLinuxLaunch();
void installLinuxPrint();
void installLinuxSound();
void installLinuxHttp();
void installLinuxRun();
void installLinuxWindows();
void installLinuxGuests();
void installLinuxTape();

// The hot keys of a Wayland session's desktop (WaylandHotKeys), whose bindings run `program`
// (the app's own executable) with --hotkey.
std::shared_ptr<GlobalHotKeys> makeWaylandHotKeys(const QString& program);
} // namespace Platform
