#pragma once

#include <QByteArray>
#include <QList>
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

// The drag keys with which fluxbox moves a window whose title bar is dragged with the left
// button and that one key held, from its keys file (a StartMoving bound to Mouse1 or Move1 on
// the window or its title bar; a later line for the same keys wins), in the order of the four.
QStringList fluxboxMoveKeys(const QByteArray& keysFile);

// What KWin does with a window whose title bar is dragged with a drag key held, from its kwinrc
// files in the order KDE reads them (the system's first, the user's last, later ones winning).
struct KWinDrag {
    // It moves the window: a title-bar drag moves it whatever the key, but the key of its window
    // actions (CommandAllKey, Alt or Meta by its version) does what CommandAll1 says, Move unless
    // set otherwise.
    QStringList moving;
    // It lays the window out in its own tiles while Shift is held, a drag of its own that the
    // zones would fight.
    QStringList tiling;
};
KWinDrag kwinDragKeys(const QList<QByteArray>& kwinrcs);

// What the settings page says under the drag key when the manager named `manager` moves no
// window with `chosen` held, or takes that drag for its own tiling (`tiling`): a key that
// works, from `working`; empty when `chosen` works.
QString advice(const QString& manager, const QStringList& working, const QString& chosen,
               const QStringList& tiling = {});

// The name of a drag key as the page shows it: "option" is "Alt", "control" "Control",
// "command" "Super", anything else "Shift".
QString keyName(const QString& key);

} // namespace WindowManagerDrag
