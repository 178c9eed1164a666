/*
 * Reads the guest settings through a lookup function and lists them again for writing under the
 * same keys. Each setting is checked on its own, so one bad value leaves the others unaffected.
 */
#include "KettlewingKit/Stage/GuestSettings.h"

#include <QJsonArray>

namespace {
std::optional<QStringList> textList(const QJsonValue& value)
{
    if (!value.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& v : value.toArray()) {
        // One item that is not a string rejects the whole list, and the caller then keeps its
        // default.
        if (!v.isString()) return std::nullopt;
        out << v.toString();
    }
    return out;
}
} // namespace

GuestSettings GuestSettings::read(const std::function<QJsonValue(const QString&)>& stored,
                                  GuestSettings defaults)
{
    GuestSettings s = std::move(defaults);
    if (const QJsonValue v = stored(previewKey); v.isBool()) s.preview = v.toBool();
    // A stored empty array is a valid value and replaces a default that has entries.
    if (auto words = textList(stored(blockedKey))) s.blocked = std::move(*words);
    if (auto ids = textList(stored(stampsKey))) s.stamps = std::move(*ids);
    if (const QJsonValue v = stored(screenKey); v.isBool()) s.screen = v.toBool();
    return s;
}

QList<std::pair<QString, QJsonValue>> GuestSettings::values() const
{
    return {{previewKey, preview},
            {blockedKey, QJsonArray::fromStringList(blocked)},
            {stampsKey, QJsonArray::fromStringList(stamps)},
            {screenKey, screen}};
}
