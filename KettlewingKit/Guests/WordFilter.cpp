/*
 * Finds listed words in a guest's text by reducing both to bare letters and searching one inside
 * the other. blocked() passes the text and then each word through normal(), which walks the text
 * by user-perceived character and uses lookAlike() for digits and signs. The list itself is stored
 * and written to JSON as typed; normal forms are worked out anew on every check.
 */
#include "KettlewingKit/Guests/WordFilter.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

namespace {
QChar lookAlike(QStringView character)
{
    // A digit with a combining mark has more than one unit, so it is not replaced, and normal()
    // then drops it as no letter.
    if (character.size() != 1) return {};
    switch (character[0].unicode()) {
    case '0':
        return QLatin1Char('o');
    case '1':
        return QLatin1Char('i');
    case '3':
        return QLatin1Char('e');
    case '4':
        return QLatin1Char('a');
    case '5':
        return QLatin1Char('s');
    case '7':
        return QLatin1Char('t');
    case '$':
        return QLatin1Char('s');
    case '@':
        return QLatin1Char('a');
    case '!':
        return QLatin1Char('i');
    case '|':
        return QLatin1Char('l');
    default:
        return {};
    }
}

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (graphemes.toNextBoundary() > 0)
        ++n;
    return n;
}
} // namespace

const WordFilter& WordFilter::starter()
{
    static const WordFilter filter(QStringList{
        QStringLiteral("idiot"), QStringLiteral("stupid"), QStringLiteral("loser"), QStringLiteral("hate"),
        QStringLiteral("shut up"), QStringLiteral("dumb"), QStringLiteral("ugly"), QStringLiteral("kill")});
    return filter;
}

// "5hut UP!" becomes "shutupi": the 5 reads as s, the space goes and the ! reads as i. The listed
// "shut up" becomes "shutup" and is found in it.
QString WordFilter::normal(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        const QStringView character = QStringView(lower).mid(start, end - start);
        start = end;
        if (const QChar letter = lookAlike(character); !letter.isNull()) {
            out.append(letter);
            continue;
        }
        // The first code point decides for the whole cluster, so a letter keeps its combining
        // marks.
        char32_t first = character[0].unicode();
        if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
            first = QChar::surrogateToUcs4(character[0], character[1]);
        if (QChar::isLetter(first)) out.append(character);
    }
    return out;
}

std::optional<QString> WordFilter::blocked(const QString& text) const
{
    const QString haystack = normal(text);
    if (haystack.isEmpty()) return std::nullopt;
    // The list order decides which word is reported, not the place in the text. As spaces are
    // gone, a match may run across words: "what else" contains "hate".
    for (const QString& word : words) {
        const QString needle = normal(word);
        // This also skips words that normalise to nothing; an empty needle is contained in every
        // text and would block everything.
        if (characterCount(needle) < 3) continue;
        if (haystack.contains(needle)) return word;
    }
    return std::nullopt;
}

QJsonObject WordFilter::toJson() const
{
    return QJsonObject{{QStringLiteral("words"), QJsonArray::fromStringList(words)}};
}

std::optional<WordFilter> WordFilter::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonValue list = json.toObject().value(QLatin1String("words"));
    if (!list.isArray()) return std::nullopt;
    QStringList words;
    for (const QJsonValue& v : list.toArray()) {
        // One entry that is not a string rejects the whole list. An empty array is accepted and
        // gives a filter that blocks nothing.
        if (!v.isString()) return std::nullopt;
        words.append(v.toString());
    }
    return WordFilter(std::move(words));
}
