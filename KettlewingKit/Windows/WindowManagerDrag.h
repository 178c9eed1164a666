#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Which drag keys of the zones tool the running window manager moves a window with, as far as
// its configuration tells. Zones asks the manager to move nothing: a drag with the key held
// snaps only when the manager itself moves the window while that key is held.
namespace WindowManagerDrag {

// The drag keys ("shift", "option", "control", "command") with which openbox moves a window
// whose title bar is dragged with the left button and that one key held, from its rc.xml, in
// the order of those four. None when the text is no openbox configuration.
std::optional<QStringList> openboxMoveKeys(const QByteArray& rcXml);

// What the settings page says under the drag key when the manager named `manager` moves no
// window with `chosen` held: a key that works, from `working`; empty when `chosen` works.
QString advice(const QString& manager, const QStringList& working, const QString& chosen);

// The name of a drag key as the page shows it: "option" is "Alt", "control" "Control",
// "command" "Super", anything else "Shift".
QString keyName(const QString& key);

} // namespace WindowManagerDrag
