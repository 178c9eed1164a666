#pragma once

#include "Platform/Defaults.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

// The document the crash test's writer stores, shared by the writer and the test.
namespace PreferencesWriter {

inline const QString key = QStringLiteral("crashTest.writer");
// Written once before the first writer starts; must survive every crash.
inline const QString steadyKey = QStringLiteral("tools.enabled");
inline QStringList steadyValue() { return {QStringLiteral("awake"), QStringLiteral("colorPicker")}; }

// Sizes vary from generation to generation, so a torn file can't pass for a whole one.
inline QString payload(qint64 generation)
{
    const int length = 2000 + int((generation * 7919) % 200000);
    return QString(length, QChar(u'a' + int(generation % 26)));
}

inline QJsonObject document(qint64 generation)
{
    return {{QStringLiteral("generation"), generation}, {QStringLiteral("payload"), payload(generation)}};
}

// The generation of a whole, consistent document, or nothing.
inline std::optional<qint64> generation(const Defaults& store)
{
    const auto doc = store.value(key).toObject();
    const auto g = doc.value(QStringLiteral("generation"));
    if (!g.isDouble() || doc.value(QStringLiteral("payload")).toString() != payload(g.toInteger()))
        return std::nullopt;
    return g.toInteger();
}

} // namespace PreferencesWriter
