#pragma once

class QWidget;

// Keeps a settings page whole in whatever width its column has, also one narrower than the
// page was made for (a tiling window manager gives the window the size it likes): what a
// squeezed text needs is more lines, never more width.
namespace PageFit {
// Until nothing on `page` is squeezed narrower than its text: a label wraps, a check box's or
// button's text breaks onto more lines, a drop-down gives up width (it shortens its text
// itself). Returns whether anything changed.
bool fit(QWidget* page);
// Puts every text back on the lines it had, before fitting a column that grew.
void unfit(QWidget* page);
} // namespace PageFit
