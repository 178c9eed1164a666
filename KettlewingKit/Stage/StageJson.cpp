/*
 * Reads values from JSON by exact type, answering none where Qt's own conversions would give a
 * default. A missing key yields an undefined value, which fails the same type tests, so callers
 * can't tell it from a value of the wrong type.
 */
#include "KettlewingKit/Stage/StageJson.h"

#include <QJsonArray>
#include <QVariant>
#include <cmath>

namespace StageJson {
std::optional<QString> string(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<double> number(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

std::optional<bool> boolean(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<qint64> integer(const QJsonValue& v, qint64 min, qint64 max)
{
    if (!v.isDouble()) return std::nullopt;
    // The reader keeps a whole number that fits 64 bits as an integer, anything else as a double.
    const QVariant value = v.toVariant();
    qint64 n = 0;
    if (value.typeId() == QMetaType::LongLong) {
        // Taking the integer directly keeps all 64 bits: 9007199254740993 would become
        // 9007199254740992 as a double.
        n = value.toLongLong();
    } else {
        const double d = v.toDouble();
        // 2^63 is exact as a double; a whole double below it fits.
        if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 ||
            d < -9223372036854775808.0)
            return std::nullopt;
        // The cast must follow the tests above, since converting a double outside the target's
        // range is undefined.
        n = qint64(d);
    }
    if (n < min || n > max) return std::nullopt;
    return n;
}

std::optional<qint64> integer(const QJsonObject& o, const QString& key, qint64 min, qint64 max)
{
    return integer(o.value(key), min, max);
}

QJsonValue pointToJson(QPointF p)
{
    return QJsonArray{p.x(), p.y()};
}

std::optional<QPointF> pointFromJson(const QJsonValue& v)
{
    if (!v.isArray()) return std::nullopt;
    const QJsonArray a = v.toArray();
    if (a.size() < 2 || !a.at(0).isDouble() || !a.at(1).isDouble()) return std::nullopt;
    return QPointF(a.at(0).toDouble(), a.at(1).toDouble());
}

std::optional<std::pair<QString, QJsonObject>> oneCase(const QJsonValue& v,
                                                       std::initializer_list<QString> cases)
{
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QString* found = nullptr;
    for (const QString& c : cases) {
        if (!o.contains(c)) continue;
        // Two known cases are ambiguous: an object with both "host" and "guest" fails, while
        // "host" beside an unknown key is read as host.
        if (found) return std::nullopt;
        found = &c;
    }
    if (!found) return std::nullopt;
    const QJsonValue payload = o.value(*found);
    if (!payload.isObject()) return std::nullopt;
    // The name is copied out, because found points into the caller's initializer list, which may
    // not outlive the call.
    return std::make_pair(*found, payload.toObject());
}
} // namespace StageJson
