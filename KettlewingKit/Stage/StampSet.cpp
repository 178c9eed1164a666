/*
 * Builds the fixed list of built-in stamps once, on first use, and finds single stamps in it by
 * id. The order of appending is the palette order, so a new stamp's place in the code is also its
 * place there. The ids contain no dot, while StampPack::installedID always puts one in, so the two
 * kinds of id can't collide.
 */
#include "KettlewingKit/Stage/StampSet.h"

namespace StampSet {
const QList<BuiltInStamp>& builtIn()
{
    // A const static: the list is never changed after the lambda returns, so references and
    // pointers into it stay valid while the program runs.
    static const QList<BuiltInStamp> stamps = [] {
        using K = BuiltInStamp::LookKind;
        QList<BuiltInStamp> s = {
            {QStringLiteral("tick"), QStringLiteral("Tick"), K::symbol, QStringLiteral("checkmark")},
            {QStringLiteral("cross"), QStringLiteral("Cross"), K::symbol, QStringLiteral("xmark")},
            {QStringLiteral("star"), QStringLiteral("Star"), K::symbol, QStringLiteral("star.fill")},
            {QStringLiteral("question"), QStringLiteral("Question mark"), K::symbol,
             QStringLiteral("questionmark")},
            {QStringLiteral("exclamation"), QStringLiteral("Exclamation mark"), K::symbol,
             QStringLiteral("exclamationmark")},
            {QStringLiteral("arrow"), QStringLiteral("Arrow"), K::symbol, QStringLiteral("arrow.right")},
            {QStringLiteral("circle"), QStringLiteral("Circle"), K::symbol, QStringLiteral("circle")},
            {QStringLiteral("heart"), QStringLiteral("Heart"), K::symbol, QStringLiteral("heart.fill")},
            {QStringLiteral("smile"), QStringLiteral("Smile"), K::symbol, QStringLiteral("face.smiling")},
            {QStringLiteral("thumbs-up"), QStringLiteral("Thumbs up"), K::symbol,
             QStringLiteral("hand.thumbsup.fill")},
        };
        // For k = 3 this gives id "n3", name "Number 3" and symbol "3.circle.fill".
        for (int k = 1; k <= 9; ++k)
            s.append({QStringLiteral("n%1").arg(k), QStringLiteral("Number %1").arg(k), K::symbol,
                      QStringLiteral("%1.circle.fill").arg(k)});
        // One text serves as both the name and the word shown.
        const auto word = [&](const char* id, const char* text) {
            s.append(
                {QString::fromLatin1(id), QString::fromLatin1(text), K::word, QString::fromLatin1(text)});
        };
        word("nice-work", "Nice work");
        word("look-here", "Look here");
        word("well-done", "Well done");
        word("try-again", "Try again");
        s.append({QStringLiteral("remember"), QStringLiteral("Remember this"), K::word,
                  QStringLiteral("Remember this")});
        return s;
    }();
    return stamps;
}

const BuiltInStamp* builtIn(const QString& id)
{
    // Ids must match exactly, case included. The result points into the shared list, so the caller
    // must not delete it, and must expect null for an unknown id.
    for (const BuiltInStamp& s : builtIn())
        if (s.id == id) return &s;
    return nullptr;
}
} // namespace StampSet
