#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>

// The four guest settings as stored in the preferences. A key that is missing or holds a value
// of another type keeps its default; lists keep their stored order.
struct GuestSettings {
    static inline const QString previewKey = QStringLiteral("stage.guests.preview");
    static inline const QString blockedKey = QStringLiteral("stage.guests.blocked");
    static inline const QString stampsKey = QStringLiteral("stage.guests.stamps");
    static inline const QString screenKey = QStringLiteral("stage.guests.screen");

    bool preview = true;
    QStringList blocked;
    QStringList stamps;
    bool screen = true;

    // `stored` answers the stored value of a key (undefined when absent); `defaults` gives the
    // values a missing key keeps.
    static GuestSettings read(const std::function<QJsonValue(const QString&)>& stored,
                              GuestSettings defaults);
    // The four keys and their values, to write.
    QList<std::pair<QString, QJsonValue>> values() const;

    friend bool operator==(const GuestSettings&, const GuestSettings&) = default;
};
