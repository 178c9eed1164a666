/*
 * Keeps a record of each closed window, chooses how it could be opened again, and turns single
 * records and whole lists into JSON and back. In memory the closing time counts from 1970, while
 * the stored number counts from 2001, so toJson and fromJson shift it in opposite directions.
 * Reading is strict: one bad value rejects the record, and one bad record rejects its list. push
 * puts the newest entry first, drops older entries for the same document and keeps the list within
 * its limit.
 */
#include "KettlewingKit/Reopen/ClosedWindow.h"

#include <QRegularExpression>
#include <QUuid>
#include <cmath>

namespace {

// Stored dates count from 2001-01-01 UTC.
constexpr double closedReferenceOffset = 978307200.0;

// Upper case, as fromJson also makes the ids it reads, so that ids compare equal as plain text.
QString freshID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Only the 8-4-4-4-12 grouping of hex digits is checked, in either case and without braces. The
// version digits may be anything.
bool isClosedUuidText(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return form.match(text).hasMatch();
}

// Nothing for a missing key, null or a number written as text, so callers need only one test.
std::optional<double> finiteNumber(const QJsonValue& v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

// Compares the four numbers exactly, because QRectF's own comparison allows a small tolerance. Two
// missing frames are equal; one missing and one present are not.
bool sameRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->x() == b->x() && a->y() == b->y() && a->width() == b->width() && a->height() == b->height();
}

} // namespace

ClosedWindow::ClosedWindow() : id(freshID()) {}

ClosedWindow::ClosedWindow(QString bundleID, QString appName, QString title, std::optional<QString> document,
                           std::optional<QStringList> reopenItem, std::optional<QRectF> frame, double closed)
    : id(freshID()), bundleID(std::move(bundleID)), appName(std::move(appName)), title(std::move(title)),
      document(std::move(document)), reopenItem(std::move(reopenItem)), frame(frame), closed(closed)
{
}

ClosedWindow::Route ClosedWindow::route() const
{
    if (document && document->startsWith(QLatin1String("file://"))) return ByDocument{*document};
    if (reopenItem) return ByMenu{*reopenItem};
    return NoRoute{};
}

bool operator==(const ClosedWindow& a, const ClosedWindow& b)
{
    // The id takes part, so two records made separately for the same window are not equal even if
    // all else matches.
    return a.id == b.id && a.bundleID == b.bundleID && a.appName == b.appName && a.title == b.title &&
           a.document == b.document && a.reopenItem == b.reopenItem && sameRect(a.frame, b.frame) &&
           a.closed == b.closed;
}

QJsonObject ClosedWindow::toJson() const
{
    // The closing time is shifted to the 2001 count: 978307260 in memory is stored as 60. Optional
    // values that aren't set get no key at all.
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("bundleID"), bundleID},
                  {QStringLiteral("appName"), appName},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("closed"), closed - closedReferenceOffset}};
    if (document) o.insert(QStringLiteral("document"), *document);
    if (reopenItem) o.insert(QStringLiteral("reopenItem"), QJsonArray::fromStringList(*reopenItem));
    // Stored as origin and size, for example [[10,20],[800,600]] for a window 800 wide and 600
    // high at 10, 20.
    if (frame)
        o.insert(QStringLiteral("frame"),
                 QJsonArray{QJsonArray{frame->x(), frame->y()}, QJsonArray{frame->width(), frame->height()}});
    return o;
}

std::optional<ClosedWindow> ClosedWindow::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue id = o.value(QLatin1String("id")), bundle = o.value(QLatin1String("bundleID")),
                     name = o.value(QLatin1String("appName")), title = o.value(QLatin1String("title"));
    if (!id.isString() || !isClosedUuidText(id.toString())) return std::nullopt;
    if (!bundle.isString() || !name.isString() || !title.isString()) return std::nullopt;
    const auto closed = finiteNumber(o.value(QLatin1String("closed")));
    if (!closed) return std::nullopt;

    // The fresh id made by the constructor is replaced at once by the stored one.
    ClosedWindow w;
    w.id = id.toString().toUpper();
    w.bundleID = bundle.toString();
    w.appName = name.toString();
    w.title = title.toString();
    w.closed = *closed + closedReferenceOffset;

    // Optional keys: absent or null is absent; any other type fails.
    const QJsonValue doc = o.value(QLatin1String("document"));
    if (doc.isString())
        w.document = doc.toString();
    else if (!doc.isUndefined() && !doc.isNull())
        return std::nullopt;

    const QJsonValue path = o.value(QLatin1String("reopenItem"));
    if (path.isArray()) {
        QStringList texts;
        // A single text that isn't a string rejects the whole record, since a path with a step
        // left out would lead to another item.
        for (const QJsonValue& t : path.toArray()) {
            if (!t.isString()) return std::nullopt;
            texts << t.toString();
        }
        w.reopenItem = texts;
    } else if (!path.isUndefined() && !path.isNull()) {
        return std::nullopt;
    }

    const QJsonValue frame = o.value(QLatin1String("frame"));
    if (frame.isArray()) {
        const QJsonArray outer = frame.toArray();
        // Exactly two pairs are accepted, and all four values must be finite numbers.
        if (outer.size() != 2 || !outer[0].isArray() || !outer[1].isArray()) return std::nullopt;
        const QJsonArray origin = outer[0].toArray(), size = outer[1].toArray();
        if (origin.size() != 2 || size.size() != 2) return std::nullopt;
        const auto x = finiteNumber(origin[0]), y = finiteNumber(origin[1]);
        const auto width = finiteNumber(size[0]), height = finiteNumber(size[1]);
        if (!x || !y || !width || !height) return std::nullopt;
        w.frame = QRectF(*x, *y, *width, *height);
    } else if (!frame.isUndefined() && !frame.isNull()) {
        return std::nullopt;
    }
    return w;
}

namespace ClosedWindows {

bool isReopenItem(const QString& title)
{
    // Looks for three English words anywhere in the title, in any case and order. "Reopen Last
    // Closed Window…" matches, and "Reopen Closed Tab" doesn't.
    QString t = title.toLower();
    t.remove(QChar(0x2026));
    return t.contains(QLatin1String("reopen")) && t.contains(QLatin1String("closed")) &&
           t.contains(QLatin1String("window"));
}

QList<ClosedWindow> push(const ClosedWindow& entry, const QList<ClosedWindow>& list, int limit)
{
    QList<ClosedWindow> out{entry};
    for (const ClosedWindow& old : list) {
        // Only entries with a document replace older ones, and the application must match too.
        // With a limit of 2, pushing document A onto [A, B] gives the new A and B, while windows
        // without a document pile up side by side.
        if (entry.document && old.document == entry.document && old.bundleID == entry.bundleID) continue;
        out << old;
    }
    // The oldest entries fall off the end. A limit of zero or less gives an empty list, without
    // even the new entry.
    if (out.size() > std::max(limit, 0)) out.resize(std::max(limit, 0));
    return out;
}

const QSet<QString>& skipped()
{
    // Built at the first call and shared by later ones. Lookups in the set are exact, including
    // upper and lower case.
    static const QSet<QString> ids{
        QStringLiteral("kettlewing"),      QStringLiteral("com.orrindale.Kettlewing"),
        QStringLiteral("org.gnome.Shell"), QStringLiteral("gnome-panel"),
        QStringLiteral("xfce4-panel"),     QStringLiteral("org.kde.plasmashell"),
        QStringLiteral("xfce4-notifyd"),
    };
    return ids;
}

QJsonArray toJson(const QList<ClosedWindow>& list)
{
    QJsonArray out;
    for (const ClosedWindow& w : list)
        out.append(w.toJson());
    return out;
}

std::optional<QList<ClosedWindow>> fromJson(const QJsonValue& json)
{
    if (!json.isArray()) return std::nullopt;
    QList<ClosedWindow> out;
    for (const QJsonValue& v : json.toArray()) {
        auto w = ClosedWindow::fromJson(v);
        // Nothing is returned rather than a shortened list. An empty array is valid and gives an
        // empty list, which callers can tell from a failure.
        if (!w) return std::nullopt;
        out << *w;
    }
    return out;
}

} // namespace ClosedWindows
