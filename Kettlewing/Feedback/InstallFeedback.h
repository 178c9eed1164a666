#pragma once

class Caddow;

// Arms the crash writer. Called once by main before anything of the app is made, so that a crash
// on the way to the tray icon leaves its report too.
void armCrashReports();
// Fills the feedback windows and gives the registry the tools' settings for a report's
// diagnostics. Called once by main after the registry exists.
void installFeedback(Caddow& caddow);
