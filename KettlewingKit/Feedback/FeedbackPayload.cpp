/*
 * Converts a feedback report to JSON bytes and back, and makes the ids and timestamps it carries.
 * Encoding builds one object from small per-struct helpers and adds an optional part only when it
 * is set. Decoding reads through typed helpers that give none on a mismatch, and a single none for
 * a required value ends the whole decode. The key names appear once on each side, so a renamed key
 * must change in both.
 */
#include "KettlewingKit/Feedback/FeedbackPayload.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <cmath>

namespace {
// Keeps the list's order; an empty list becomes an empty array, which textList reads back as an
// empty list.
QJsonArray strings(const QStringList& list)
{
    QJsonArray a;
    for (const auto& s : list)
        a.append(s);
    return a;
}

QJsonObject appJson(const FeedbackPayload::App& app)
{
    return {{"name", app.name}, {"version", app.version}, {"build", app.build}, {"bundleId", app.bundleId}};
}

QJsonObject systemJson(const FeedbackPayload::System& s)
{
    return {{"macos", s.macos},       {"model", s.model},   {"arch", s.arch},
            {"memoryGB", s.memoryGB}, {"locale", s.locale}, {"language", s.language}};
}

QJsonObject crashJson(const FeedbackPayload::Crash& c)
{
    return {{"time", c.time},
            {"appVersion", c.appVersion},
            {"exception", c.exception},
            {"frames", strings(c.frames)}};
}

QJsonObject diagnosticsJson(const FeedbackPayload::Diagnostics& d)
{
    // These three keys are written even when their values are empty, since decode fails a
    // diagnostics object that lacks one.
    QJsonObject o{
        {"toolsOn", strings(d.toolsOn)}, {"permissions", strings(d.permissions)}, {"options", d.options}};
    if (d.crash) o.insert("crash", crashJson(*d.crash));
    return o;
}

// Decoding: every reader gives none for a missing key or a value of another type.
std::optional<QString> text(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<qint64> integer(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    // True for whole and fractional JSON numbers alike, so 1.5 gets this far and is refused by the
    // trunc test below, while 1.0 gives 1.
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range first: converting a number beyond it is undefined.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18 || d != std::trunc(d)) return std::nullopt;
    // The 9.2e18 bound lies just under 2^63, about 9.223e18, so this cast is in range. Above 2^53
    // the double may already have rounded the number.
    return qint64(d);
}

std::optional<QStringList> textList(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const auto& e : v.toArray()) {
        // One element that isn't text refuses the whole list, rather than leaving a shorter one
        // that looks complete.
        if (!e.isString()) return std::nullopt;
        out << e.toString();
    }
    return out;
}

std::optional<QJsonObject> object(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    return v.isObject() ? std::optional(v.toObject()) : std::nullopt;
}

// An optional key: absent or null is fine (none), another type fails.
bool absent(const QJsonObject& o, const char* key)
{
    const auto v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull();
}

std::optional<FeedbackPayload::Crash> decodeCrash(const QJsonObject& o)
{
    auto time = text(o, "time");
    auto version = text(o, "appVersion");
    auto exception = text(o, "exception");
    auto frames = textList(o, "frames");
    if (!time || !version || !exception || !frames) return std::nullopt;
    // Filled by position: the first three fields are all QString, so a swap here or in the struct
    // would compile and mix up their values.
    return FeedbackPayload::Crash{*time, *version, *exception, *frames};
}
} // namespace

QJsonObject FeedbackPayload::toJson() const
{
    QJsonObject o{{"schema", schema},           {"id", id},
                  {"type", rawValue(type)},     {"title", title},
                  {"description", description}, {"app", appJson(app)},
                  {"createdAt", createdAt}};
    if (email) o.insert("email", *email);
    if (system) o.insert("system", systemJson(*system));
    if (diagnostics) o.insert("diagnostics", diagnosticsJson(*diagnostics));
    if (area) o.insert("area", *area);
    return o;
}

QByteArray FeedbackPayload::encode() const
{
    // QJsonObject keeps its keys sorted, at every level.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

QByteArray FeedbackPayload::encodeIndented() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

std::optional<FeedbackPayload> FeedbackPayload::decode(const QByteArray& json)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(json, &error);
    // Empty or malformed bytes fail the first test; valid JSON with an array at the top fails the
    // second.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();

    FeedbackPayload p;
    const auto schema = integer(o, "schema");
    const auto id = text(o, "id");
    const auto typeText = text(o, "type");
    // A missing type and an unknown word such as "Bug" both end as none, which the check below
    // refuses.
    const auto type = typeText ? feedbackKindFromRaw(*typeText) : std::nullopt;
    const auto title = text(o, "title");
    const auto description = text(o, "description");
    const auto app = object(o, "app");
    const auto createdAt = text(o, "createdAt");
    // Must come before the dereferences that follow. Any whole number passes as the schema; it
    // isn't compared with 1.
    if (!schema || !id || !type || !title || !description || !app || !createdAt) return std::nullopt;
    p.schema = *schema;
    p.id = *id;
    p.type = *type;
    p.title = *title;
    p.description = *description;
    p.createdAt = *createdAt;

    const auto name = text(*app, "name");
    const auto version = text(*app, "version");
    const auto build = text(*app, "build");
    const auto bundleId = text(*app, "bundleId");
    if (!name || !version || !build || !bundleId) return std::nullopt;
    p.app = {*name, *version, *build, *bundleId};

    if (!absent(o, "email")) {
        // Assigns and tests in one step. A null email never gets here and stays none, "" is kept
        // as empty text, and a number makes text give none and fails the report.
        if (!(p.email = text(o, "email"))) return std::nullopt;
    }
    if (!absent(o, "area")) {
        if (!(p.area = text(o, "area"))) return std::nullopt;
    }
    if (!absent(o, "system")) {
        const auto s = object(o, "system");
        if (!s) return std::nullopt;
        const auto macos = text(*s, "macos");
        const auto model = text(*s, "model");
        const auto arch = text(*s, "arch");
        const auto memory = integer(*s, "memoryGB");
        const auto locale = text(*s, "locale");
        const auto language = text(*s, "language");
        if (!macos || !model || !arch || !memory || !locale || !language) return std::nullopt;
        // Positional again, with five text fields around the one number, so the order must follow
        // the struct's.
        p.system = System{*macos, *model, *arch, *memory, *locale, *language};
    }
    if (!absent(o, "diagnostics")) {
        const auto d = object(o, "diagnostics");
        if (!d) return std::nullopt;
        const auto tools = textList(*d, "toolsOn");
        const auto permissions = textList(*d, "permissions");
        const auto options = text(*d, "options");
        if (!tools || !permissions || !options) return std::nullopt;
        Diagnostics diag{*tools, *permissions, *options, std::nullopt};
        if (!absent(*d, "crash")) {
            const auto c = object(*d, "crash");
            // The object is tested before it is dereferenced, and the decoded crash is stored
            // within the same condition. A damaged crash fails the whole report instead of being
            // dropped from it.
            if (!c || !(diag.crash = decodeCrash(*c))) return std::nullopt;
        }
        p.diagnostics = diag;
    }
    return p;
}

QString FeedbackTime::iso8601(qint64 secondsSince1970)
{
    // The conversion is fixed to UTC so that the digits agree with the Z added by hand; local time
    // would shift them. 0 gives "1970-01-01T00:00:00Z".
    return QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QLatin1Char('Z');
}

QString newReportId()
{
    // The lower case matters: isReportId refuses capitals, and Outbox accepts only ids that pass
    // it.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool isReportId(const QString& id)
{
    // Checks only the grouping and the lower-case hex digits, not the UUID's version digit. Being
    // static, the pattern is built once and reused by later calls.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(id).hasMatch();
}
