#pragma once

#include "KettlewingKit/Stage/StageMark.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>

// The laser pointer's look, chosen on the settings page and stored under "stage.pointer".
struct PointerStyle {
    enum class Shape { dot, ring, arrow, crosshair };
    static constexpr std::array<Shape, 4> allShapes{Shape::dot, Shape::ring, Shape::arrow, Shape::crosshair};
    static QString rawValue(Shape shape);
    static std::optional<Shape> shapeFromRaw(QStringView raw);

    Shape shape = Shape::dot;
    StageColor color;
    double size = 18;
    bool soft = true;
    bool trail = true;
    double trailSeconds = 0.6;

    // The settings sliders' ranges; nothing else enforces them.
    static constexpr double minSize = 8, maxSize = 60;
    static constexpr double minTrailSeconds = 0.2, maxTrailSeconds = 2.0;

    // {"shape","color":{"hex"},"size","soft","trail","trailSeconds"}, every key required.
    QJsonObject toJson() const;
    static std::optional<PointerStyle> fromJson(const QJsonValue& json);

    friend bool operator==(const PointerStyle&, const PointerStyle&) = default;
};

// The recent pointer positions a fading trail is drawn from.
struct PointerTrail {
    struct Entry {
        QPointF p;
        double t = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Visible {
        QPointF p;
        double fade = 0; // 1 for the newest, 0 for one `seconds` old
        friend bool operator==(const Visible&, const Visible&) = default;
    };

    QList<Entry> points;

    // Records a move; a move of less than half a point changes nothing at all. Then drops every
    // entry more than `keep` seconds older than `time`.
    void add(QPointF point, double time, double keep);
    // The entries at most `seconds` old at `time`, oldest first, with their fade.
    QList<Visible> visible(double time, double seconds) const;
};
