#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

// A saved set of applications with one frame per window, in top-left screen coordinates.
// Identified by `id`; `saved` is kept as the stored number (seconds since 2001-01-01 UTC) so a
// value read back writes the very same number.
struct Workspace {
    struct App {
        QString bundleID;
        QString name;
        std::vector<QRectF> windows;

        // Frames compare exactly, not with QRectF's fuzzy comparison.
        friend bool operator==(const App& a, const App& b);

        // {"bundleID", "name", "windows": [[[x, y], [w, h]], ...]}
        QJsonObject toJson() const;
        static std::optional<App> fromJson(const QJsonValue& json);
    };

    struct Pair {
        int window = 0;
        QRectF frame;
    };

    QUuid id;
    QString name;
    std::vector<App> apps;
    double saved = 0;

    friend bool operator==(const Workspace&, const Workspace&) = default;

    // Pairs by position: the i-th current window gets the i-th saved frame.
    static std::vector<Pair> match(const std::vector<QRectF>& saved, int current);
    // The frame as saved while it still lies on a display (horizontal overlap of at least
    // min(width, 100)); else shrunk to the first area and centred on it.
    static QRectF fit(const QRectF& frame, const std::vector<QRectF>& into);

    // {"id": "<upper-case UUID>", "name", "apps", "saved"}; all keys required when reading.
    QJsonObject toJson() const;
    static std::optional<Workspace> fromJson(const QJsonValue& json);

    // The stored list ("workspaces"); one fault anywhere fails the whole list.
    static QByteArray listToJson(const std::vector<Workspace>& workspaces);
    static std::optional<std::vector<Workspace>> listFromJson(const QByteArray& data);
};
