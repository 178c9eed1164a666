/*
 * Converts saved workspaces to and from JSON and decides where their windows go when restored.
 * match pairs saved frames with current windows by index, and fit adjusts one frame to the areas
 * it is given; neither calls the other. Reading is all or nothing: a fault in one frame fails its
 * app, then its workspace, then the list, each level passing on an empty optional.
 */
#include "KettlewingKit/Windows/Workspace.h"

#include "KettlewingKit/Windows/ScreenSpace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

namespace {

// A difference in the last bit of one coordinate counts as a change, and a frame holding NaN is
// unequal even to its own copy.
bool sameRect(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

std::optional<double> number(const QJsonValue& v)
{
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

// [[x, y], [w, h]]
std::optional<QRectF> frameFromJson(const QJsonValue& json)
{
    if (!json.isArray()) return std::nullopt;
    const QJsonArray outer = json.toArray();
    // Both levels must hold exactly two items; extra ones are refused, not ignored. The sign of
    // the sizes isn't checked, which is why fit takes absolute values.
    if (outer.size() != 2 || !outer[0].isArray() || !outer[1].isArray()) return std::nullopt;
    const QJsonArray origin = outer[0].toArray(), size = outer[1].toArray();
    if (origin.size() != 2 || size.size() != 2) return std::nullopt;
    const auto x = number(origin[0]), y = number(origin[1]);
    const auto w = number(size[0]), h = number(size[1]);
    if (!x || !y || !w || !h) return std::nullopt;
    return QRectF(*x, *y, *w, *h);
}

QJsonArray frameToJson(const QRectF& r)
{
    return {QJsonArray{r.x(), r.y()}, QJsonArray{r.width(), r.height()}};
}

// Checked before parsing because QUuid::fromString reports bad text only as a null UUID and also
// takes forms with braces.
bool isWorkspaceUuidText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace

// The std::equal form with both ends compares the counts too, so lists of different length are
// unequal. The defaulted comparison of Workspace goes through this one for its apps.
bool operator==(const Workspace::App& a, const Workspace::App& b)
{
    return a.bundleID == b.bundleID && a.name == b.name &&
           std::equal(a.windows.begin(), a.windows.end(), b.windows.begin(), b.windows.end(), sameRect);
}

std::vector<Workspace::Pair> Workspace::match(const std::vector<QRectF>& saved, int current)
{
    // A negative count becomes 0, and the shorter side sets the length: 3 saved frames and 5
    // windows give pairs for windows 0 to 2, and the other two get none.
    const int n = std::min(std::max(current, 0), int(saved.size()));
    std::vector<Pair> out;
    for (int i = 0; i < n; ++i)
        out.push_back({i, saved[size_t(i)]});
    return out;
}

QRectF Workspace::fit(const QRectF& frame, const std::vector<QRectF>& into)
{
    for (const QRectF& area : into) {
        const QRectF overlap = ScreenSpace::intersection(frame, area);
        // The negated comparisons also reject NaN sizes, which a plain "<= 0" would let through.
        if (ScreenSpace::isNull(overlap) || !(overlap.width() > 0) || !(overlap.height() > 0)) continue;
        // Each area is judged alone: a frame 800 wide needs 100 of overlap with one area, a frame
        // 80 wide needs all 80. Any positive overlap in height is enough.
        if (overlap.width() >= std::min(std::abs(frame.width()), 100.0)) return frame;
    }
    // With no areas there is nothing to fit to, and front() below needs one.
    if (into.empty()) return frame;
    const QRectF a = ScreenSpace::standardized(into.front());
    const double w = std::min(std::abs(frame.width()), a.width());
    const double h = std::min(std::abs(frame.height()), a.height());
    // The old position plays no part here. A 1200 by 400 frame in an area of 1000 by 800 at the
    // origin becomes 1000 by 400 at (0, 200).
    return {a.x() + (a.width() - w) / 2, a.y() + (a.height() - h) / 2, w, h};
}

QJsonObject Workspace::App::toJson() const
{
    QJsonArray frames;
    for (const QRectF& r : windows)
        frames.append(frameToJson(r));
    return {{QStringLiteral("bundleID"), bundleID},
            {QStringLiteral("name"), name},
            {QStringLiteral("windows"), frames}};
}

std::optional<Workspace::App> Workspace::App::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue bundleID = o.value(QLatin1String("bundleID"));
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue windows = o.value(QLatin1String("windows"));
    // A missing key reads as an undefined value, which fails these type tests, so absence needs no
    // test of its own.
    if (!bundleID.isString() || !name.isString() || !windows.isArray()) return std::nullopt;
    App app{bundleID.toString(), name.toString(), {}};
    for (const QJsonValue& w : windows.toArray()) {
        const auto frame = frameFromJson(w);
        // Skipping just the bad frame would shift the later ones, and match would then hand them
        // to the wrong windows.
        if (!frame) return std::nullopt;
        app.windows.push_back(*frame);
    }
    return app;
}

QJsonObject Workspace::toJson() const
{
    QJsonArray list;
    for (const App& a : apps)
        list.append(a.toJson());
    // Written in upper case without braces, the form isWorkspaceUuidText requires; reading takes
    // either case.
    return {{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), name},
            {QStringLiteral("apps"), list},
            {QStringLiteral("saved"), saved}};
}

std::optional<Workspace> Workspace::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue name = o.value(QLatin1String("name"));
    const QJsonValue apps = o.value(QLatin1String("apps"));
    const QJsonValue saved = o.value(QLatin1String("saved"));
    // The id text is tested before it is parsed, so malformed text fails the read instead of
    // becoming a null id.
    if (!id.isString() || !isWorkspaceUuidText(id.toString()) || !name.isString() || !apps.isArray() ||
        !saved.isDouble())
        return std::nullopt;
    Workspace w{QUuid::fromString(id.toString()), name.toString(), {}, saved.toDouble()};
    for (const QJsonValue& a : apps.toArray()) {
        auto app = App::fromJson(a);
        if (!app) return std::nullopt;
        w.apps.push_back(std::move(*app));
    }
    return w;
}

QByteArray Workspace::listToJson(const std::vector<Workspace>& workspaces)
{
    QJsonArray array;
    for (const Workspace& w : workspaces)
        array.append(w.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<Workspace>> Workspace::listFromJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // An empty array passes and gives an empty list, so callers can tell "nothing saved" from
    // "unreadable".
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    std::vector<Workspace> out;
    for (const QJsonValue& v : doc.array()) {
        auto w = fromJson(v);
        if (!w) return std::nullopt;
        out.push_back(std::move(*w));
    }
    return out;
}
