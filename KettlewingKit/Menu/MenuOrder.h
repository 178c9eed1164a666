#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The order of the menu's sections. An order is normalized when it holds each of the seven
// section names exactly once and nothing else; every function here returns a normalized order.
class MenuOrder {
public:
    // Where the order is stored, only while it differs from the standard one.
    static constexpr const char* defaultsKey = "menu.groupOrder";

    // "Everyday", "Screen", "System", "Presenting", "Windows", "Finder", "Launcher". Not the
    // catalogue's group order, which governs section colours.
    static const QStringList& standard();

    // The known names of `stored` in its order, first occurrence only (exact, case-sensitive
    // names), then the missing ones in standard order. No list gives the standard order.
    static QStringList normalized(const std::optional<QStringList>& stored);

    // The normalized order with `name` exchanged with the section `offset` places away; the
    // normalized order unchanged when the name is no section or the target is off the list.
    static QStringList move(const QString& name, int offset, const QStringList& order);

    // Whether the order, once normalized, is the standard one.
    static bool isStandard(const QStringList& order);
};
