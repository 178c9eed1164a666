#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>

// Strict readers shared by the Stage's JSON forms: every key required, exact JSON types.
namespace StageJson {
std::optional<QString> string(const QJsonObject& o, const QString& key);
std::optional<double> number(const QJsonObject& o, const QString& key);
std::optional<bool> boolean(const QJsonObject& o, const QString& key);
// A whole number within [min, max]; a fraction or a number outside fails.
std::optional<qint64> integer(const QJsonObject& o, const QString& key, qint64 min, qint64 max);
std::optional<qint64> integer(const QJsonValue& v, qint64 min, qint64 max);

// [x, y]: an array whose first two items are numbers.
QJsonValue pointToJson(QPointF p);
std::optional<QPointF> pointFromJson(const QJsonValue& v);

// An enumeration with a payload: an object holding exactly one of `cases` (other keys are
// ignored), whose value must be an object. Answers the case and its value.
std::optional<std::pair<QString, QJsonObject>> oneCase(const QJsonValue& v,
                                                       std::initializer_list<QString> cases);
} // namespace StageJson
