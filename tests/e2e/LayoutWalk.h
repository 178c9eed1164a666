#pragma once

#include <QRect>
#include <QStringList>

class QWidget;

// What a user would see wrong in a shown window, read from its widgets as they are laid out:
// nothing is moved, resized or laid out again to look.
namespace LayoutWalk {

// Text cut (not shortened with "…" and said whole in its tooltip), wrapped text broken though the
// room beside it holds it, visible siblings lying over each other, a widget past the edge of the
// part it is in (a scroll area's content, the window), a visible widget with no width or height, a
// picture larger than its label.
QStringList faults(const QWidget* window);

// The labels whose picture, at its size in points, is larger than they are (a part of faults(),
// for the checks at a screen scale, where pictures take more device pixels).
QStringList picturesCut(const QWidget* window);

// The default button and the push buttons in its row, where any of them is out of view: past the
// window's edge or scrolled out of sight.
QStringList buttonsOutOfView(const QWidget* window);

// The scroll areas and lists that scroll sideways, or whose content is wider than their view.
QStringList sideways(const QWidget* window);

// Waits (at most `ms`) until nothing the event loop holds lays the window's widgets out again and
// they keep their places, for at least `stillMs` where someone else (the window manager) may
// still move them; false if they never kept still.
bool settle(const QWidget* window, int ms = 3000, int stillMs = 0);

// A widget as the findings name it: its class and text, where it is and what holds it.
QString name(const QWidget* w);
// "x,y w×h"
QString rect(const QRect& r);

} // namespace LayoutWalk
