#pragma once

// Points Shortcut's layout characters and system-shortcut list at the installed KeyLayout and
// SystemShortcuts services. Each read goes through Platform::get, so services installed later
// (or fakes in tests) are used. Called once by the app at start-up, on the main thread.
namespace Platform {
void bindShortcutSources();
}
