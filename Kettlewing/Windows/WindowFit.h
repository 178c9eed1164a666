#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// The one place that sizes and places the app's own windows (the welcome, the settings, the
// feedback form, the tool windows, the pop-ups) in the part of a screen windows may use
// (usableArea). A window opens at the size it asks for wherever that fits with its frame, which
// is every ordinary screen at scale 1; on a smaller screen, or a scaled one (1920 × 1080 at
// scale 2 is 960 × 540 points), it gets what there is, and its content scrolls.
//
// Sizes are in points: Qt's device-independent pixels, which the screen's scale turns into
// device pixels.
namespace WindowFit {

// The client size a window gets in `area` with `frame` around it: `wanted`, less where the area
// has no room for it. Never less than one point either way.
QSize fitted(QSize wanted, const QRect& area, const QMargins& frame = {});
// Where the outer frame's top-left corner goes to keep `outer` (frame included) inside `area`,
// moved as little as it takes; one larger than the area keeps its top-left corner in it, so that
// its title bar stays within reach.
QPoint inside(const QRect& outer, const QRect& area);
// The outer top-left that centres a client of `size` with `frame` in `area`, kept inside it.
QPoint centred(QSize size, const QRect& area, const QMargins& frame = {});

// The screen a new window opens on: the one under the pointer, where there are several.
QScreen* screenForNewWindow();
// The frame the window manager puts around `window`: its own once it is framed, else the last
// one seen around a window of ours (none before the first, and none for a frameless window).
QMargins frame(const QWidget* window);
// What `window`'s client may take on `screen`: its usable area less the window's frame.
QSize room(const QWidget* window, const QScreen* screen);

// Sizes a top-level window to `wanted` within the room of the screen new windows open on and
// centres it there, before it is shown; a window whose layout fixes its size to its content
// takes that size (pass its sizeHint). Once the window manager has framed it, it is moved and
// shrunk again if its frame runs past the usable area. Content put in `scrolling` learns the room.
void open(QWidget* window, QSize wanted);
// The same for a panel that opens by a corner of the usable area, `margin` in from its top and
// right edges (the Stage's guests panel), not centred.
void openTopRight(QWidget* window, QSize wanted, int margin);
// The least size the user may give a window: `minimum` where its screen has room, less where it
// has not. Call it when the window is about to show (its screen is known then).
void setMinimum(QWidget* window, QSize minimum);

// `content` in a borderless scroll area that asks for all of the content's size up to its
// window's room, and the content's least size up to that room too: at scale 1 on an ordinary
// screen nothing scrolls and the window behaves as the content alone would; where the room is
// smaller, the content scrolls instead of running off the screen. Heights for a width are the
// content's own, so a window sized by its wrapped texts still is.
QWidget* scrolling(QWidget* content);
// `content` scrolling so above `footer` (a window's buttons), which never scrolls: the window opens
// as tall as all of the content where the screen has room, and below that only the content
// scrolls, down to `least` for the two together (less where the room is less). Content holding
// such a part is not wrapped again by scrolling(content).
QWidget* scrolling(QWidget* content, QWidget* footer, QSize least = {});

} // namespace WindowFit
