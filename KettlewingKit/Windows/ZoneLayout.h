#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// A zone layout: columns left to right, each a stack of rows top to bottom; every row of every
// column is one zone. Widths and heights are shares relative to their siblings' sum, so a layout
// fits any area. Rectangles are in any space whose y grows downwards.
struct ZoneLayout {
    struct Column {
        double width = 0;
        std::vector<double> rows;

        friend bool operator==(const Column&, const Column&) = default;
    };

    // A zone as placed in an area; its number is its index in placed()'s list.
    struct Placed {
        QRectF rect;
        int column = 0;
        int row = 0;
    };

    // The editing operations never go beyond these; stored layouts beyond them are unreadable.
    static constexpr int maxColumns = 6;
    static constexpr int maxRows = 4;
    static constexpr double maxGap = 40;
    static constexpr double minShare = 0.1;

    QString name;
    std::vector<Column> columns;
    double gap = 0;

    const QString& id() const { return name; }
    friend bool operator==(const ZoneLayout&, const ZoneLayout&) = default;

    // Halves, Thirds, Grid, Main and side, Centre focus; gap 8.
    static const std::vector<ZoneLayout>& builtIn();

    // The zones in `in`, in number order: rows of zones whose tops fall in the same band
    // (a fiftieth of the area's height, at least 1), top to bottom, each left to right.
    std::vector<Placed> placed(const QRectF& in) const;
    std::vector<QRectF> zones(const QRectF& in) const;
    // The lowest-numbered zone that, grown by half the gap, holds the point.
    std::optional<int> zone(QPointF at, const QRectF& in) const;
    // (column, row) of zone `of`.
    std::optional<std::pair<int, int>> position(int of) const;

    // Editing; an argument out of range changes nothing.
    void moveColumnDivider(int after, double by);
    void moveRowDivider(int column, int after, double by);
    void splitColumn(int column);
    void splitRow(int column, int row);
    void remove(int column, int row);

    // {"name": ..., "columns": [{"width": ..., "rows": [...]}], "gap": ...}
    QJsonObject toJson() const;
    // Every key required with the right kind; shares must be finite and positive, the gap within
    // 0-40, at most 6 columns of at most 4 rows.
    static std::optional<ZoneLayout> fromJson(const QJsonValue& json);

    // The stored list ("zones.layouts"): a JSON array; one bad layout fails the whole list.
    static QByteArray listToJson(const std::vector<ZoneLayout>& layouts);
    static std::optional<std::vector<ZoneLayout>> listFromJson(const QByteArray& data);
    // The user's layouts: the built-ins when nothing is stored or it can't be read; a stored
    // empty list stays empty.
    static std::vector<ZoneLayout> stored(const std::optional<QByteArray>& data);
};
