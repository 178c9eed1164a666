#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>

class QMessageBox;

// The one factory for the tools' own windows: titled, closable, minimisable, resizable,
// centred, tinted with the accent, brought to the front, and listed until they close.
// Closing releases the content at once; the last window closed is kept hidden for a while and
// taken by the next call, which saves the display server's share of opening a window.
class ToolWindows {
public:
    // Closes the window it was made for; does nothing once that window is gone.
    using Close = std::function<void()>;
    using Content = std::function<QWidget*(const Close& close)>;

    // A window of its own, or a dialog: one that asks something of the user and goes (a
    // chooser, the permission gate), which the window manager keeps floating at its size.
    enum class Kind { window, dialog };
    // Makes and shows a window of the given content size whose content `content` builds.
    // The window belongs to the list; callers need not keep the answer.
    static QWidget* show(const QString& title, QSize size, const Content& content, Kind kind = Kind::window);
    enum class Risk { safe, destructive };
    // Asks a yes-or-no question in a modal box with the buttons `ok` and "Cancel";
    // true only when `ok` was chosen. Return chooses `ok` unless it destroys something, when
    // Return cancels as Escape does.
    static bool confirm(const QString& message, const QString& info, const QString& ok,
                        Risk risk = Risk::safe);
    // The box that confirm() runs, for callers and tests that drive it themselves.
    static QMessageBox* makeConfirmation(const QString& message, const QString& info, const QString& ok,
                                         Risk risk = Risk::safe);
    // Whether a box of makeConfirmation() was answered with its `ok` button.
    static bool confirmed(const QMessageBox* box);

    // The open tool windows in the order they were opened.
    static QList<QWidget*> openWindows();
    // How long a closed window is kept for the next one (a minute unless set).
    static void keepClosedFor(std::chrono::milliseconds time);
};
