#pragma once

#include <QString>

namespace Platform {
// Why the app can't show itself here, in one line, or empty: checked before the first window,
// as Qt would otherwise abort with advice to reinstall. Only X11 (Xwayland included) is
// checked; a platform named in QT_QPA_PLATFORM is taken as chosen on purpose.
QString graphicalSessionProblem();

// Installs every Linux backend. Called once by the app before it builds anything.
void installLinuxBackends();

// One installer per service area, each in its own file beside this one.
void installLinuxCore();
void installLinuxKeys();
void installLinuxAwake();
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
} // namespace Platform
