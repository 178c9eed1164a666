/*
 * Plays the menu bars of other applications from tables keyed by process id. Reading, finding and
 * pressing walk the same menus, and a stalled process fails all three as well as document lookups.
 * Deadlines are ignored, so a stall is answered at once instead of after a wait. Menu events
 * travel separately: a test raises them, and they reach the watches whose handles are still held.
 */
#pragma once

#include "Platform/AppMenus.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <vector>

// Menus the test sets per process; reads may come from any thread.
class FakeAppMenus : public AppMenus {
public:
    // A menu: its title and items; an item's `key` is its shortcut; a title in `submenu` marks
    // items of a direct submenu (read, but never found or pressed).
    struct Item {
        QString title;
        std::optional<MenuKey> key;
        bool submenu = false;
    };
    struct Menu {
        QString title;
        QList<Item> items;
    };

    void setMenus(qint64 pid, QList<Menu> menus)
    {
        QMutexLocker lock(&m_mutex);
        m_menus[pid] = std::move(menus);
    }
    // A stalled app answers nothing: reads end empty at their deadline.
    void setStalled(qint64 pid, bool stalled)
    {
        QMutexLocker lock(&m_mutex);
        m_stalled[pid] = stalled;
    }
    QList<std::pair<qint64, QStringList>> pressed() const
    {
        QMutexLocker lock(&m_mutex);
        return m_pressed;
    }
    int reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }

    // The document an app's window of that title shows.
    void setDocument(qint64 pid, const QString& title, std::optional<QString> document)
    {
        QMutexLocker lock(&m_mutex);
        m_documents[{pid, title}] = std::move(document);
    }

    bool isAvailable = true;
    bool available() override { return isAvailable; }

    std::optional<QString> document(qint64 pid, const QString& title, double) override
    {
        QMutexLocker lock(&m_mutex);
        if (m_stalled.value(pid)) return std::nullopt;
        // Both an unknown window and one set to have no document come back as nothing.
        return m_documents.value({pid, title});
    }

    AppMenuRead read(qint64 pid, double) override
    {
        QMutexLocker lock(&m_mutex);
        // Counted before the stall check, so reads that time out are included.
        ++m_reads;
        AppMenuRead out;
        if (m_stalled.value(pid)) {
            out.timedOut = true;
            return out;
        }
        // The list opens with an empty title even when the process has no menus, so one File menu
        // gives "" and "File". A stalled read returns before this.
        out.titles << QString();
        for (const Menu& menu : m_menus.value(pid)) {
            out.titles << menu.title;
            for (const Item& item : menu.items)
                out.items << AppMenuItem{menu.title, item.title, item.key};
        }
        return out;
    }

    // Returns the first match in menu order as menu title, then item title, the form `press`
    // takes. `match` runs with the mutex held, and the mutex isn't recursive, so it must not call
    // back into methods that lock it.
    std::optional<QStringList> findItem(qint64 pid, const std::function<bool(const QString&)>& match,
                                        double) override
    {
        QMutexLocker lock(&m_mutex);
        if (m_stalled.value(pid)) return std::nullopt;
        for (const Menu& menu : m_menus.value(pid))
            for (const Item& item : menu.items)
                if (!item.submenu && match(item.title)) return QStringList{menu.title, item.title};
        return std::nullopt;
    }

    bool press(qint64 pid, const QStringList& path, const std::function<bool(const QString&)>& match,
               double) override
    {
        QMutexLocker lock(&m_mutex);
        // The title is tested again with `match`, so a path found earlier is refused if it no
        // longer satisfies the caller. Only two-part paths are accepted, which fits menus one
        // level deep.
        if (m_stalled.value(pid) || path.size() != 2 || !match(path[1])) return false;
        for (const Menu& menu : m_menus.value(pid))
            if (menu.title == path[0])
                for (const Item& item : menu.items)
                    if (!item.submenu && item.title == path[1]) {
                        // Only presses that reach an existing item are recorded; the first of
                        // several equal titles takes the press.
                        m_pressed.append({pid, path});
                        return true;
                    }
        return false;
    }

    std::shared_ptr<void> watch(qint64 pid, AppMenuEvents events) override
    {
        // The caller's handle is the sole lasting owner of the watch; releasing it stops the
        // events.
        auto handle = std::make_shared<Watch>(Watch{pid, std::move(events)});
        m_watches.push_back(handle);
        return handle;
    }
    std::optional<AppMenuItem> itemAt(qint64 pid, QPointF) override
    {
        if (m_under && m_underPid == pid) return m_under;
        return std::nullopt;
    }

    // Test side of the watch.
    void select(qint64 pid, const AppMenuItem& item)
    {
        // Goes through a list of strong references, so a callback may release its handle or add a
        // watch without disturbing the loop.
        for (const auto& w : live())
            if (w->pid == pid && w->events.itemSelected) w->events.itemSelected(item);
    }
    void closeMenu(qint64 pid)
    {
        for (const auto& w : live())
            if (w->pid == pid && w->events.menuClosed) w->events.menuClosed();
    }
    void setItemUnderPointer(qint64 pid, std::optional<AppMenuItem> item)
    {
        m_underPid = pid;
        m_under = std::move(item);
    }
    QList<qint64> watchedPids() const
    {
        QList<qint64> out;
        for (const auto& w : m_watches)
            if (auto s = w.lock()) out << s->pid;
        return out;
    }

private:
    struct Watch {
        qint64 pid;
        AppMenuEvents events;
    };
    // Takes a snapshot of the watches still held, in the order they were made, and keeps them
    // alive until the caller is done with it.
    std::vector<std::shared_ptr<Watch>> live() const
    {
        std::vector<std::shared_ptr<Watch>> out;
        for (const auto& w : m_watches)
            if (auto s = w.lock()) out.push_back(s);
        return out;
    }

    // Guards the menus, stalls, documents, presses and read count. The watches and the item under
    // the pointer are used without it.
    mutable QMutex m_mutex;
    QHash<qint64, QList<Menu>> m_menus;
    QHash<qint64, bool> m_stalled;
    QHash<std::pair<qint64, QString>, std::optional<QString>> m_documents;
    QList<std::pair<qint64, QStringList>> m_pressed;
    int m_reads = 0;
    std::vector<std::weak_ptr<Watch>> m_watches;
    qint64 m_underPid = 0;
    std::optional<AppMenuItem> m_under;
};
