#pragma once

#include "KettlewingKit/Core/SystemShortcut.h"

#include <memory>
#include <vector>

// The desktop's own keyboard shortcuts, so that a tool's shortcut can be warned about when the
// desktop already uses the same keys. Main thread only.
class SystemShortcuts {
public:
    virtual ~SystemShortcuts() = default;

    // Read afresh on every call (the user may change them at any time); no caching, no prompts,
    // and quick enough to call once per tool while shortcuts are applied.
    // Each record carries the identifier the name table knows where the desktop's entry has a
    // counterpart there (show desktop "36", input sources "60"/"61", screenshots "28"-"31", the
    // launcher search "64"), else an identifier of the backend's own, which is shown with the
    // generic name. Disabled shortcuts may be included as disabled records. Modifier flags are
    // key-event flags (Shortcut::eventFlags), with Super as command.
    // Empty when the desktop's settings cannot be read; then no shortcut is taken for the desktop's.
    virtual std::vector<SystemShortcut> shortcuts() const = 0;

    // The window manager's keys that it takes on each window rather than on the whole screen
    // (IceWM's window menu on Alt-Space), apart from shortcuts(): they never keep a key from
    // the app, since a key the app holds for the whole screen reaches it first; the window
    // manager's binding then stops working. Read from plain files, quick enough for every
    // registration; empty where none are known.
    virtual std::vector<SystemShortcut> windowKeys() const { return {}; }

    // Reads nothing: always empty.
    static std::shared_ptr<SystemShortcuts> unavailable();
};
