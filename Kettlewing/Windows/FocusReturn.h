#pragma once

#include <QtGlobal>
#include <optional>

// The window of another application that was active when one of our windows took the keyboard
// behind the window manager's back (the overlays and break screens bypass it), handed back when
// ours goes. X would leave the focus on the root window while the manager still names that
// window active, and typing would go nowhere until a click. Main thread only.
class FocusReturn {
public:
    // Remembers the active window now; nothing when none is or it is one of ours.
    void remember();
    // Asks the window manager to make the remembered window active again, as a task bar does,
    // while it is still listed; then forgets it. Does nothing when nothing is remembered.
    void giveBack();
    void forget() { m_window.reset(); }
    std::optional<quint32> window() const { return m_window; }

private:
    std::optional<quint32> m_window;
};
