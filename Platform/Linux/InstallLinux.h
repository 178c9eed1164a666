#pragma once

namespace Platform {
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
void installLinuxFeedback();
void installLinuxHosts();
} // namespace Platform
