#pragma once

class QWidget;

// The set-up of windows that only show something over the desktop (the toast, click rings,
// crosshairs, the pointer spotlight): frameless, above everything, on every workspace, with a
// see-through background, never taking focus, and letting every click through to what lies
// beneath. Call before the window is first shown.
namespace ClickThrough {
void setUp(QWidget* window);
} // namespace ClickThrough
