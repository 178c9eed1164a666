/*
 * Reduces a stored list of section names to a full ordering of the standard ones. move() and
 * isStandard() normalize their input first, so they accept a raw list.
 */
#include "KettlewingKit/Menu/MenuOrder.h"

const QStringList& MenuOrder::standard()
{
    static const QStringList s{"Everyday", "Screen", "System", "Presenting", "Windows", "Finder", "Launcher"};
    return s;
}

QStringList MenuOrder::normalized(const std::optional<QStringList>& stored)
{
    if (!stored) return standard();
    QStringList out;
    for (const auto& name : *stored) {
        if (standard().contains(name) && !out.contains(name)) out << name;
    }
    // {"Finder", "Old", "Finder"} becomes Finder, Everyday, Screen, System, Presenting, Windows,
    // Launcher.
    for (const auto& name : standard()) {
        if (!out.contains(name)) out << name;
    }
    return out;
}

QStringList MenuOrder::move(const QString& name, int offset, const QStringList& order)
{
    QStringList n = normalized(order);
    const qsizetype i = n.indexOf(name);
    if (i < 0) return n;
    // Added in 64 bits, so an extreme offset can't overflow before the range check.
    const qint64 j = static_cast<qint64>(i) + offset;
    if (j < 0 || j >= n.size()) return n;
    n.swapItemsAt(i, static_cast<qsizetype>(j));
    return n;
}

bool MenuOrder::isStandard(const QStringList& order)
{
    return normalized(order) == standard();
}
