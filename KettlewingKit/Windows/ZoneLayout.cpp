/*
 * Turns a layout of relative column and row shares into zone rectangles, edits those shares, and
 * stores layouts as JSON. placed does the geometry and numbering; zones, zone and position all
 * build on its list, so a change to its sorting renumbers zones for them too. The editing methods
 * change shares only and need no area, and rectangles are computed anew on each call. Reading
 * checks shares, gap and counts before a layout is accepted.
 */
#include "KettlewingKit/Windows/ZoneLayout.h"

#include "KettlewingKit/Windows/ScreenSpace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace {

// Moves the divider between a and b; the pair's sum stays, neither drops below the minimum.
void moveDivider(double& a, double& b, double by)
{
    const double total = a + b;
    // An infinite or NaN step or sum would spread into both shares, so the pair is left as it was.
    if (!std::isfinite(by) || !std::isfinite(total)) return;
    // Stored shares may be tiny: a pair under twice the minimum gets a smaller one, so neither
    // reaches 0 (a layout with a share of 0 no longer reads back).
    const double least = std::min(ZoneLayout::minShare, total / 4);
    // For 0.5 and 0.5, least is 0.1 and upper 0.9: a step of 0.7 wants 1.2 and ends at 0.9 and
    // 0.1. For a pair summing to 0.2, least is 0.05 and upper 0.15.
    const double upper = total - least;
    const double wanted = std::max(least, a + by);
    if (wanted >= upper) {
        // Set, not subtracted: total - (total - 0.1) is not 0.1 in doubles.
        a = upper;
        b = least;
    } else {
        a = wanted;
        // Derived from the total, so the pair keeps its sum and the other siblings keep their
        // size.
        b = total - wanted;
    }
}

// Shares as they divide `total`: relative to their sum, at least 1e-9. Stored shares may be
// huge; their sum or product must not overflow into infinite or NaN zones.
class Shares {
public:
    template <class Range, class Get> Shares(const Range& range, Get get)
    {
        for (const auto& item : range) {
            m_sum += get(item);
            m_largest = std::max(m_largest, get(item));
        }
        // Finite shares can still overflow when added. Dividing each by the largest first brings
        // them to 1 or less: two shares of 1e308 give a scale of 1e308 and a sum of 2, so each
        // gets half.
        if (!std::isfinite(m_sum)) {
            m_scale = m_largest;
            m_sum = 0;
            for (const auto& item : range)
                m_sum += get(item) / m_scale;
        }
        // An empty range, or shares that add up to almost nothing, would otherwise make part
        // divide by 0 or close to it.
        m_sum = std::max(m_sum, 1e-9);
    }
    double part(double total, double share) const
    {
        share /= m_scale;
        const double r = total * share / m_sum;
        // Multiplying first can overflow for a large total and share; the fallback divides first,
        // which keeps the factor small.
        return std::isfinite(r) ? r : total * (share / m_sum);
    }

private:
    // Held in units of m_scale, so part must divide a share by m_scale before using it with this
    // sum.
    double m_sum = 0;
    double m_largest = 0;
    double m_scale = 1;
};

// Shared by column widths and row heights. The finite test also turns away NaN.
bool validShare(double s)
{
    return std::isfinite(s) && s > 0;
}

} // namespace

// Built once on first use and kept for the life of the program, so the reference stays valid. Each
// column is a width followed by its row shares, with {1} meaning one row of full height.
const std::vector<ZoneLayout>& ZoneLayout::builtIn()
{
    static const std::vector<ZoneLayout> layouts{
        {"Halves", {{0.5, {1}}, {0.5, {1}}}, 8},
        {"Thirds", {{1.0 / 3, {1}}, {1.0 / 3, {1}}, {1.0 / 3, {1}}}, 8},
        {"Grid", {{0.5, {0.5, 0.5}}, {0.5, {0.5, 0.5}}}, 8},
        {"Main and side", {{0.65, {1}}, {0.35, {0.5, 0.5}}}, 8},
        {"Centre focus", {{0.25, {1}}, {0.5, {1}}, {0.25, {1}}}, 8},
    };
    return layouts;
}

// Walks the columns and their rows, giving each zone its part of the area and then shrinking it by
// half the gap. Halves with gap 8 in 1000 by 800 at the origin gives (4, 4, 492, 792) and (504, 4,
// 492, 792).
std::vector<ZoneLayout::Placed> ZoneLayout::placed(const QRectF& in) const
{
    const QRectF area = ScreenSpace::standardized(in);
    const Shares widths(columns, [](const Column& c) { return c.width; });
    // Taken off every side, so neighbours end up a full gap apart while the area's edge is half a
    // gap away.
    const double half = gap * 0.5;

    std::vector<Placed> out;
    double x = area.x();
    for (int c = 0; c < int(columns.size()); ++c) {
        const Column& column = columns[size_t(c)];
        const double w = widths.part(area.width(), column.width);
        // Rows are measured against their own column's sum, so columns may divide their height
        // differently.
        const Shares heights(column.rows, [](double r) { return r; });
        double y = area.y();
        for (int r = 0; r < int(column.rows.size()); ++r) {
            const double h = heights.part(area.height(), column.rows[size_t(r)]);
            out.push_back({ScreenSpace::integral(ScreenSpace::inset({x, y, w, h}, half, half)), c, r});
            // Advances by the unrounded height, so rounding a rectangle doesn't push the zones
            // after it out of place.
            y += h;
        }
        x += w;
    }

    // Tops that differ slightly should count as one row: at height 1000 the band is 20, and tops
    // of 504 and 509 both round to band 25, so those zones are numbered left to right.
    const double band = std::max(1.0, area.height() / 50);
    // NaN keys would break the sort's ordering; they go last like the null rectangle's.
    const auto key = [](double v) { return std::isnan(v) ? HUGE_VAL : v; };
    // The list was built column by column, and this puts it in reading order: Grid goes from
    // (0,0), (0,1), (1,0), (1,1) to (0,0), (1,0), (0,1), (1,1) as column and row. Being stable, it
    // leaves ties in the order they were built.
    std::stable_sort(out.begin(), out.end(), [&](const Placed& a, const Placed& b) {
        const double ra = key(std::round(a.rect.y() / band)), rb = key(std::round(b.rect.y() / band));
        if (ra != rb) return ra < rb;
        return key(a.rect.x()) < key(b.rect.x());
    });
    return out;
}

std::vector<QRectF> ZoneLayout::zones(const QRectF& in) const
{
    std::vector<QRectF> out;
    for (const Placed& p : placed(in))
        out.push_back(p.rect);
    return out;
}

std::optional<int> ZoneLayout::zone(QPointF at, const QRectF& in) const
{
    const std::vector<QRectF> all = zones(in);
    const double half = gap * 0.5;
    for (int n = 0; n < int(all.size()); ++n) {
        // A negative inset grows the zone back over the gap, so a point between zones still hits
        // one: in the Halves example x = 498 lies past the first zone's edge at 496 but inside its
        // grown edge at 500.
        if (ScreenSpace::contains(ScreenSpace::inset(all[size_t(n)], -half, -half), at)) return n;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> ZoneLayout::position(int of) const
{
    // Only the numbering is wanted, so a fixed area stands in for a real one; its band is 20.
    const std::vector<Placed> all = placed({0, 0, 1000, 1000});
    if (of < 0 || of >= int(all.size())) return std::nullopt;
    return std::pair{all[size_t(of)].column, all[size_t(of)].row};
}

void ZoneLayout::moveColumnDivider(int after, double by)
{
    // Divider number `after` lies between that column and the next, so the last column has none.
    // The step is in share units, not in screen units.
    if (after < 0 || after + 1 >= int(columns.size())) return;
    moveDivider(columns[size_t(after)].width, columns[size_t(after) + 1].width, by);
}

void ZoneLayout::moveRowDivider(int column, int after, double by)
{
    if (column < 0 || column >= int(columns.size())) return;
    std::vector<double>& rows = columns[size_t(column)].rows;
    if (after < 0 || after + 1 >= int(rows.size())) return;
    moveDivider(rows[size_t(after)], rows[size_t(after) + 1], by);
}

// The two halves add up to the old width, so the other columns stay where they are. The new column
// repeats the rows of the one it came from.
void ZoneLayout::splitColumn(int column)
{
    if (column < 0 || column >= int(columns.size()) || int(columns.size()) >= maxColumns) return;
    Column& c = columns[size_t(column)];
    // Halving the smallest double gives 0, a share fromJson refuses; such a column stays whole.
    // NaN fails the test as well.
    if (!(c.width / 2 > 0)) return;
    c.width /= 2;
    // c refers into columns, and insert may move the elements, so c must not be used after the
    // insertion.
    const Column copy = c;
    columns.insert(columns.begin() + column + 1, copy);
}

void ZoneLayout::splitRow(int column, int row)
{
    if (column < 0 || column >= int(columns.size())) return;
    std::vector<double>& rows = columns[size_t(column)].rows;
    if (row < 0 || row >= int(rows.size()) || int(rows.size()) >= maxRows) return;
    if (!(rows[size_t(row)] / 2 > 0)) return;
    rows[size_t(row)] /= 2;
    // Copied out for the same reason as in splitColumn: the insertion may move the rows.
    const double share = rows[size_t(row)];
    rows.insert(rows.begin() + row + 1, share);
}

// The freed share goes to one neighbour, so the siblings' sum is kept: removing row 1 of 0.5, 0.3,
// 0.2 leaves 0.5 and 0.5. Removing a column's only row removes the column, and the very last zone
// can't be removed.
void ZoneLayout::remove(int column, int row)
{
    if (column < 0 || column >= int(columns.size())) return;
    std::vector<double>& rows = columns[size_t(column)].rows;
    if (row < 0 || row >= int(rows.size())) return;
    if (rows.size() == 1) {
        if (columns.size() == 1) return;
        const double width = columns[size_t(column)].width;
        // The neighbour that takes the width: right, or left for the last column.
        const size_t to = size_t(column) + 1 < columns.size() ? size_t(column) + 1 : size_t(column) - 1;
        // Tested before anything is erased, so a refused removal leaves the layout as it was.
        if (!std::isfinite(columns[to].width + width)) return;
        columns.erase(columns.begin() + column);
        // After the erase the right neighbour has slid into this index; if the last column went,
        // the min picks the new last one. Either way it is the column checked above as `to`.
        columns[size_t(std::min(column, int(columns.size()) - 1))].width += width;
        return;
    }
    const double share = rows[size_t(row)];
    const size_t to = size_t(row) + 1 < rows.size() ? size_t(row) + 1 : size_t(row) - 1;
    if (!std::isfinite(rows[to] + share)) return;
    rows.erase(rows.begin() + row);
    // The same index shift as for columns: the row below has moved up, or the new last row takes
    // the share.
    rows[size_t(std::min(row, int(rows.size()) - 1))] += share;
}

QJsonObject ZoneLayout::toJson() const
{
    QJsonArray cols;
    for (const Column& c : columns) {
        QJsonArray rows;
        for (double r : c.rows)
            rows.append(r);
        cols.append(QJsonObject{{QStringLiteral("width"), c.width}, {QStringLiteral("rows"), rows}});
    }
    return {{QStringLiteral("name"), name}, {QStringLiteral("columns"), cols}, {QStringLiteral("gap"), gap}};
}

std::optional<ZoneLayout> ZoneLayout::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue cols = o.value(QLatin1String("columns"));
    const QJsonValue gap = o.value(QLatin1String("gap"));
    if (!name.isString() || !cols.isArray() || !gap.isDouble()) return std::nullopt;
    ZoneLayout layout{name.toString(), {}, gap.toDouble()};
    // Gap and shares go straight into frames handed to other apps' windows: NaN, negative or
    // huge values would throw windows off screen.
    if (!std::isfinite(layout.gap) || layout.gap < 0 || layout.gap > maxGap) return std::nullopt;
    const QJsonArray columns = cols.toArray();
    // Only the upper count is limited. An empty columns array passes and gives a layout without
    // zones, and a column with no rows likewise adds none.
    if (columns.size() > maxColumns) return std::nullopt;
    for (const QJsonValue& c : columns) {
        // For a value that isn't an object this is an empty object, so the lookups are harmless
        // and the test below rejects it.
        const QJsonObject co = c.toObject();
        const QJsonValue width = co.value(QLatin1String("width"));
        const QJsonValue rows = co.value(QLatin1String("rows"));
        if (!c.isObject() || !width.isDouble() || !rows.isArray()) return std::nullopt;
        Column column{width.toDouble(), {}};
        if (!validShare(column.width) || rows.toArray().size() > maxRows) return std::nullopt;
        for (const QJsonValue& r : rows.toArray()) {
            if (!r.isDouble() || !validShare(r.toDouble())) return std::nullopt;
            column.rows.push_back(r.toDouble());
        }
        layout.columns.push_back(std::move(column));
    }
    return layout;
}

QByteArray ZoneLayout::listToJson(const std::vector<ZoneLayout>& layouts)
{
    QJsonArray array;
    for (const ZoneLayout& l : layouts)
        array.append(l.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<ZoneLayout>> ZoneLayout::listFromJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    std::vector<ZoneLayout> out;
    for (const QJsonValue& v : doc.array()) {
        auto layout = fromJson(v);
        if (!layout) return std::nullopt;
        out.push_back(std::move(*layout));
    }
    return out;
}

// Returns a copy in both cases, so a caller can edit the result without touching the shared
// built-in list. Data that can't be read is treated like no data, with no sign of it to the
// caller.
std::vector<ZoneLayout> ZoneLayout::stored(const std::optional<QByteArray>& data)
{
    if (data) {
        if (auto list = listFromJson(*data)) return *list;
    }
    return builtIn();
}
