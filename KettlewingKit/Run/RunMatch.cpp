#include "KettlewingKit/Run/RunMatch.h"

#include "KettlewingKit/Run/RunText.h"

#include <QStringView>
#include <algorithm>

namespace {
bool isWordBreak(QChar c)
{
    return c == u' ' || c == u'-' || c == u'_' || c == u'.';
}

template <typename F> void forEachWord(QStringView n, F&& f)
{
    qsizetype i = 0;
    while (i < n.size()) {
        while (i < n.size() && isWordBreak(n[i]))
            ++i;
        const qsizetype start = i;
        while (i < n.size() && !isWordBreak(n[i]))
            ++i;
        if (i > start && f(n.mid(start, i - start))) return;
    }
}

// The first user-perceived character of a word: a base letter and the marks that follow it.
QStringView firstCharacter(QStringView word)
{
    qsizetype end = 1;
    if (word[0].isHighSurrogate() && word.size() > 1) end = 2;
    while (end < word.size() && (word[end].isMark() || word[end].unicode() == 0x200D))
        ++end;
    return word.left(end);
}
} // namespace

namespace RunMatch {

std::optional<int> score(const QString& query, const QString& name)
{
    const QString q = RunText::trimSpaces(RunText::lower(query));
    if (q.isEmpty()) return std::nullopt;
    const QString n = RunText::lower(name);
    const int L = std::min(RunText::length(n), 99);

    if (n == q) return 1000;
    if (n.startsWith(q)) return 900 - L;

    bool wordPrefix = false;
    forEachWord(n, [&](QStringView w) { return wordPrefix = w.startsWith(q); });
    if (wordPrefix) return 800 - L;

    const int qLength = RunText::length(q);
    if (qLength >= 2) {
        QString initials;
        forEachWord(n, [&](QStringView w) {
            initials += firstCharacter(w);
            return false;
        });
        if (initials.startsWith(q)) return 700 - L;
    }

    if (n.contains(q)) return 600 - L;

    if (qLength >= 3) {
        qsizetype at = 0;
        for (QChar c : q) {
            if (c == u' ') continue;
            at = n.indexOf(c, at);
            if (at < 0) return std::nullopt;
            ++at;
        }
        return 300 - L;
    }
    return std::nullopt;
}

} // namespace RunMatch
