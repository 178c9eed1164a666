/*
 * Turns resize settings and presets into JSON and back, and supplies the texts that stand for a
 * fit or a format. Reading passes each number through one of two helpers that refuse a wrong type
 * and clamp the rest, and each enum through a search over its raw values. An object is read whole
 * or not at all: one bad part gives nothing. Writing checks no ranges, so a number out of bounds
 * is stored as it is and clamped only when read back.
 */
#include "KettlewingKit/Resize/ResizeOptions.h"

#include <algorithm>
#include <cmath>

namespace {
// Inverts rawValue by trying each value in `all`, so the strings are spelled in one place. An enum
// value left out of that array could be written but not read back. Case counts: "JPEG" finds
// nothing.
template <class E, size_t N> std::optional<E> resizeFromRaw(const std::array<E, N>& all, QStringView raw)
{
    for (E e : all)
        if (ResizeOptions::rawValue(e) == raw) return e;
    return std::nullopt;
}

// A whole JSON number, clamped to [lo, hi]. Fractions are a wrong type, as the stored integer
// would be; huge values only come from hand edits and clamp like any other.
std::optional<qint64> side(const QJsonValue& v, qint64 lo, qint64 hi)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Infinity equals its own floor, so it needs the separate test. 800.0 passes, 800.5 doesn't.
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
    // Clamps while still a double, because casting a double beyond the range of qint64 is
    // undefined. With bounds 1 and 65535, 0 gives 1 and 1e300 gives 65535.
    return qint64(std::clamp(d, double(lo), double(hi)));
}

// The counterpart of side() for values that may have fractions. The finite test has to come first:
// NaN would pass through std::clamp unchanged.
std::optional<double> number(const QJsonValue& v, double lo, double hi)
{
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return std::clamp(d, lo, hi);
}
} // namespace

const std::vector<ResizePreset>& ResizePreset::builtIn()
{
    // Built on the first call and kept, so the returned reference stays valid. Names must stay
    // distinct, as they are the identity. "Medium" repeats the default box of ResizeOptions::size;
    // change both together.
    static const std::vector<ResizePreset> presets{
        {QStringLiteral("Small"), 854, 480},   {QStringLiteral("Medium"), 1366, 768},
        {QStringLiteral("Large"), 1920, 1080}, {QStringLiteral("Email"), 1024, 1024},
        {QStringLiteral("4K"), 3840, 2160},
    };
    return presets;
}

QJsonObject ResizePreset::toJson() const
{
    return QJsonObject{{"name", name}, {"width", width}, {"height", height}};
}

std::optional<ResizePreset> ResizePreset::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue name = o.value(QLatin1String("name"));
    // A missing key yields an undefined value, which side() refuses like any wrong type, so no
    // separate test for presence is needed.
    const auto w = side(o.value(QLatin1String("width")), 1, ResizeOptions::maxSide);
    const auto h = side(o.value(QLatin1String("height")), 1, ResizeOptions::maxSide);
    if (!name.isString() || !w || !h) return std::nullopt;
    return ResizePreset{name.toString(), *w, *h};
}

// These strings are the stored form: changing one makes settings saved with it unreadable. The
// empty string at the end is reached only by a value outside the enum.
QString ResizeOptions::rawValue(Fit fit)
{
    switch (fit) {
    case Fit::fit:
        return QStringLiteral("fit");
    case Fit::fill:
        return QStringLiteral("fill");
    case Fit::stretch:
        return QStringLiteral("stretch");
    }
    return {};
}

QString ResizeOptions::rawValue(Format format)
{
    switch (format) {
    case Format::same:
        return QStringLiteral("same");
    case Format::jpeg:
        return QStringLiteral("jpeg");
    case Format::png:
        return QStringLiteral("png");
    case Format::heic:
        return QStringLiteral("heic");
    }
    return {};
}

std::optional<ResizeOptions::Fit> ResizeOptions::fitFromRaw(QStringView raw)
{
    return resizeFromRaw(allFits, raw);
}

std::optional<ResizeOptions::Format> ResizeOptions::formatFromRaw(QStringView raw)
{
    return resizeFromRaw(allFormats, raw);
}

// Display text only; toJson never writes it, so the wording can change without touching stored
// settings.
QString ResizeOptions::title(Fit fit)
{
    switch (fit) {
    case Fit::fit:
        return QStringLiteral("Fit inside");
    case Fit::fill:
        return QStringLiteral("Fill and crop");
    case Fit::stretch:
        return QStringLiteral("Stretch to exact size");
    }
    return {};
}

QString ResizeOptions::title(Format format)
{
    switch (format) {
    case Format::same:
        return QStringLiteral("Same as the original");
    case Format::jpeg:
        return QStringLiteral("JPEG");
    case Format::png:
        return QStringLiteral("PNG");
    case Format::heic:
        return QStringLiteral("HEIC");
    }
    return {};
}

// Wraps the size in an object with a single key that tells the kind, as in {"percent": {"_0":
// 50}}. sizeFromJson depends on that shape.
QJsonObject ResizeOptions::sizeToJson(const Size& size)
{
    if (const auto* box = std::get_if<Box>(&size))
        return QJsonObject{
            {"box", QJsonObject{{"width", box->width}, {"height", box->height}, {"label", box->label}}}};
    // Whatever isn't a Box is taken to be a Percent; a third alternative in Size would make
    // std::get throw here.
    return QJsonObject{{"percent", QJsonObject{{"_0", std::get<Percent>(size).value}}}};
}

std::optional<ResizeOptions::Size> ResizeOptions::sizeFromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const bool hasBox = o.contains(QLatin1String("box"));
    const bool hasPercent = o.contains(QLatin1String("percent"));
    // Equal flags mean both keys or neither, and then the kind is undecided.
    if (hasBox == hasPercent) return std::nullopt;
    if (hasBox) {
        const QJsonValue v = o.value(QLatin1String("box"));
        if (!v.isObject()) return std::nullopt;
        const QJsonObject b = v.toObject();
        const auto w = side(b.value(QLatin1String("width")), 1, maxSide);
        const auto h = side(b.value(QLatin1String("height")), 1, maxSide);
        const QJsonValue label = b.value(QLatin1String("label"));
        // The label must be present as a string but may be empty; outputName then uses the pixel
        // size instead.
        if (!w || !h || !label.isString()) return std::nullopt;
        return Box{*w, *h, label.toString()};
    }
    const QJsonValue v = o.value(QLatin1String("percent"));
    if (!v.isObject()) return std::nullopt;
    // 0.5 becomes 1 and 5000 becomes 1000.
    const auto p = number(v.toObject().value(QLatin1String("_0")), minPercent, maxPercent);
    if (!p) return std::nullopt;
    return Percent{*p};
}

QJsonObject ResizeOptions::toJson() const
{
    return QJsonObject{
        {"size", sizeToJson(size)},
        {"fit", rawValue(fit)},
        {"onlyShrink", onlyShrink},
        {"ignoreOrientation", ignoreOrientation},
        {"format", rawValue(format)},
        {"quality", quality},
        {"replaceOriginals", replaceOriginals},
    };
}

std::optional<ResizeOptions> ResizeOptions::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    ResizeOptions r;
    // Writes straight into `r`. A later failure does no harm, since `r` is then dropped instead of
    // returned.
    auto flag = [&](const char* key, bool& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) return false;
        out = v.toBool();
        return true;
    };
    const auto size = sizeFromJson(o.value(QLatin1String("size")));
    const QJsonValue fit = o.value(QLatin1String("fit"));
    const QJsonValue format = o.value(QLatin1String("format"));
    const auto quality = number(o.value(QLatin1String("quality")), 0, 1);
    // Types are tested before the raw values are looked up. A quality of 1.5 doesn't fail here, as
    // number() has already made it 1.
    if (!size || !fit.isString() || !format.isString() || !quality || !flag("onlyShrink", r.onlyShrink) ||
        !flag("ignoreOrientation", r.ignoreOrientation) || !flag("replaceOriginals", r.replaceOriginals))
        return std::nullopt;
    const auto f = fitFromRaw(fit.toString());
    const auto fmt = formatFromRaw(format.toString());
    if (!f || !fmt) return std::nullopt;
    r.size = *size;
    r.fit = *f;
    r.format = *fmt;
    r.quality = *quality;
    return r;
}
