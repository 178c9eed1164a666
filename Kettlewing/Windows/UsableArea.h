#pragma once

#include <QRect>

class QScreen;

// The part of `screen` that windows may use: its geometry less the edges that panels, docks and
// bars reserve, as the window system finds them. Qt's available geometry goes by _NET_WORKAREA
// alone, which some managers never publish (i3) and publish late (IceWM). An empty rectangle
// for no screen.
QRect usableArea(const QScreen* screen);
