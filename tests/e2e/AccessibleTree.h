#pragma once

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

// Other processes' windows as a screen reader reads them over the session's accessibility bus
// (AT-SPI): the names in a window, where a named item is on the screen, who listens for state
// changes. Every answer is read anew; a process not on the bus has none.
class AccessibleTree {
public:
    AccessibleTree();
    ~AccessibleTree();
    AccessibleTree(const AccessibleTree&) = delete;
    AccessibleTree& operator=(const AccessibleTree&) = delete;

    // The accessible names under the window titled `window` of process `pid`, depth first in
    // the app's order, empty ones left out.
    QStringList of(qint64 pid, const QString& window);
    // Where the first item named `item` under that window is on the screen.
    std::optional<QRect> placeOf(qint64 pid, const QString& window, const QString& item);
    // Whether the process hears other apps' state changes (a menu opening, an item picked): it
    // asked the registry for them.
    bool hearsStateChanges(qint64 pid);

private:
    struct Node {
        QString bus;
        QString path;
    };
    qint64 pidOf(const QString& bus);
    std::optional<Node> windowOf(qint64 pid, const QString& window);
    std::optional<Node> find(const Node& node, const QString& named, int depth);
    QList<Node> children(const Node& of);
    QString name(const Node& of);
    void walk(const Node& node, QStringList& out, int depth);

    QString m_name;
    QDBusConnection m_bus;
};
