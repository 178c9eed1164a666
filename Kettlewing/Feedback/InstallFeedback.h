#pragma once

class Caddow;

// Arms the crash writer, fills the feedback windows and gives the registry the tools' settings
// for a report's diagnostics. Called once by main after the registry exists.
void installFeedback(Caddow& caddow);
