#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

// What the shortcut coach remembers: how often each tip was shown, the tips turned off and
// the apps kept quiet. A tip is one menu item of one app, keyed "<app id>|<item title>" exactly
// as the app wrote the title.
struct CoachMemory {
    QMap<QString, qint64> shown;
    QSet<QString> muted;
    QSet<QString> quietApps;

    static QString key(const QString& app, const QString& item) { return app + QLatin1Char('|') + item; }

    // Whether the tip may come up now; a limit of 0 means every time.
    bool shouldShow(const QString& app, const QString& item, qint64 limit) const;
    void record(const QString& app, const QString& item);
    // Tips shown at least `limit` times; 0 with no limit.
    qint64 learned(qint64 limit) const;
    bool isEmpty() const { return shown.isEmpty() && muted.isEmpty() && quietApps.isEmpty(); }

    // {"shown": {key: count}, "muted": [key], "quietApps": [app id]}. All three are required;
    // anything else does not decode.
    QJsonObject toJson() const;
    static std::optional<CoachMemory> fromJson(const QJsonValue& json);

    friend bool operator==(const CoachMemory&, const CoachMemory&) = default;
};
