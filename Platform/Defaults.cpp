/*
 * Turns raw JSON preferences into typed values and passes storage troubles to the user. Each typed
 * read makes one `value` call and checks the stored type, without converting between types.
 * Troubles wait in a queue until a handler is set, then go straight to it.
 */
#include "Platform/Defaults.h"

#include "Platform/Fake/MemoryDefaults.h"

#include <QJsonArray>
#include <cmath>

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const auto v = value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Defaults::integer(const QString& key) const
{
    const auto v = value(key);
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // 2^63 is exactly representable; anything at or beyond it would overflow.
    if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> Defaults::number(const QString& key) const
{
    const auto v = value(key);
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Defaults::text(const QString& key) const
{
    const auto v = value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QStringList> Defaults::textList(const QString& key) const
{
    const auto v = value(key);
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const auto& e : v.toArray()) {
        // One element of another type discards the whole list, not just that element; an empty
        // array still reads as an empty list.
        if (!e.isString()) return std::nullopt;
        out << e.toString();
    }
    return out;
}

void Defaults::setTextList(const QString& key, const QStringList& v)
{
    setValue(key, QJsonArray::fromStringList(v));
}

std::shared_ptr<Defaults> Defaults::unavailable()
{
    return std::make_shared<MemoryDefaults>();
}

void Defaults::setTroubleHandler(TroubleHandler handler)
{
    m_troubleHandler = std::move(handler);
    if (!m_troubleHandler) return;
    // The queue is emptied before the first call, so a later handler isn't handed these messages
    // again. Setting an empty handler leaves the queue waiting.
    for (const QString& message : std::exchange(m_waitingTroubles, {}))
        m_troubleHandler(message);
}

void Defaults::reportTrouble(const QString& message)
{
    // Repeats are recognised by exact text for the life of this object, whether the first was
    // delivered or is still queued.
    if (m_troubles.contains(message)) return;
    m_troubles << message;
    if (m_troubleHandler)
        m_troubleHandler(message);
    else
        m_waitingTroubles << message;
}
