#pragma once

#include <QList>
#include <QString>

// One of the stamps every Stage has.
struct BuiltInStamp {
    enum class LookKind { symbol, word };
    QString id;
    QString name;
    LookKind lookKind = LookKind::symbol;
    // The system symbol's name, or the word.
    QString lookText;

    friend bool operator==(const BuiltInStamp&, const BuiltInStamp&) = default;
};

namespace StampSet {
// The 24 built-in stamps in palette order: ten symbols, n1 to n9, five words.
const QList<BuiltInStamp>& builtIn();
// The built-in stamp with this id, or null.
const BuiltInStamp* builtIn(const QString& id);

// The sizes a stamp may be placed at, in points.
inline constexpr double minSize = 24, maxSize = 240;
inline constexpr double defaultSize = 64;
} // namespace StampSet
