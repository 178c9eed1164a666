#pragma once

#include "KettlewingKit/Guide/MenuKeys.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// One menu item as read from another app's menus.
struct AppMenuItem {
    // The menu-bar menu it sits under (also for items of submenus).
    QString menu;
    QString title;
    // Its shortcut, as the toolkit's key binding reads; none when it shows none.
    std::optional<MenuKey> key;
    friend bool operator==(const AppMenuItem&, const AppMenuItem&) = default;
};

// What one read of an app's menus found.
struct AppMenuRead {
    // The menu-bar titles from left to right. Index 0 is an empty placeholder: apps here have
    // no system menu there, and callers skip the first menu.
    QStringList titles;
    // The items of every menu and of their direct submenus, in menu order.
    QList<AppMenuItem> items;
    // The deadline passed before the read was done; what was read by then is kept.
    bool timedOut = false;
};

// What a menu watch reports, on the main thread.
struct AppMenuEvents {
    // An item of the watched app became the one selected (hovered or moved to by keys).
    std::function<void(const AppMenuItem& item)> itemSelected;
    // One of the watched app's menus closed.
    std::function<void()> menuClosed;
};

// Other apps' menus, through the accessibility bus. Apps that keep their menus elsewhere
// (a global menu) or don't expose them show none.
class AppMenus {
public:
    virtual ~AppMenus() = default;

    // Whether the accessibility bus answers; quick.
    virtual bool available() = 0;

    // The menus of the app with process `pid`, one submenu level deep, within `deadline`
    // seconds for the whole read. Blocks: call it off the main thread.
    virtual AppMenuRead read(qint64 pid, double deadline) = 0;
    // The first item of a menu's first level (submenus not searched, the placeholder menu
    // skipped) whose title passes `match`: its path (menu title, item title). Blocks.
    virtual std::optional<QStringList> findItem(qint64 pid, const std::function<bool(const QString&)>& match,
                                                double deadline) = 0;
    // Presses the item at `path` (menu title, item title; exact texts) when its title still
    // passes `match`. True when the app took the press. Blocks up to `deadline` seconds.
    virtual bool press(qint64 pid, const QStringList& path, const std::function<bool(const QString&)>& match,
                       double deadline) = 0;

    // The document the app's top-level window titled `title` shows, as the Document interface of
    // that window or of something in it names it ("DocURL"); none where it offers none. Blocks
    // up to `deadline` seconds.
    virtual std::optional<QString> document(qint64 pid, const QString& title, double deadline)
    {
        (void)pid;
        (void)title;
        (void)deadline;
        return std::nullopt;
    }

    // The top-level window the accessibility tree marks active (its ACTIVE state), with its
    // app's process and title: the front app where the window manager can't tell it (a native
    // Wayland window). None when no window is marked so, or not within `deadline` seconds.
    // Blocks.
    struct ActiveWindow {
        qint64 pid = 0;
        QString title;
    };
    virtual std::optional<ActiveWindow> activeWindow(double deadline)
    {
        (void)deadline;
        return std::nullopt;
    }

    // Reports the app's menu selections and closings until the handle is dropped. An empty
    // handle when the bus can't be watched. Main thread.
    virtual std::shared_ptr<void> watch(qint64 pid, AppMenuEvents events) = 0;
    // The item of an open menu of `pid` under a global point. Main thread; quick.
    virtual std::optional<AppMenuItem> itemAt(qint64 pid, QPointF point) = 0;

    // Reads nothing, watches nothing.
    static std::shared_ptr<AppMenus> unavailable();
};
