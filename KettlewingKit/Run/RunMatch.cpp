/*
 * Scores a name against a query by trying the tiers from the best down and returning at the first
 * that fits. score trims and lower-cases the query, then takes one of two routes: scoreAscii folds
 * the name's letters as it compares, the other lower-cases the name first through RunText. Both
 * routes carry the same tiers, so a change to one belongs in the other too.
 */
#include "KettlewingKit/Run/RunMatch.h"

#include "KettlewingKit/Run/RunText.h"

#include <QStringView>
#include <algorithm>

namespace {
bool isWordBreak(QChar c)
{
    return c == u' ' || c == u'-' || c == u'_' || c == u'.';
}

// Calls f with each run between word breaks until f returns true. Empty runs are skipped, so a
// callback may read w[0] unchecked.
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
bool ascii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

char16_t folded(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

// The same tiers for an ASCII query (already lower-cased) and an ASCII name, without making
// a lower-cased copy of the name: every keystroke scores every name.
std::optional<int> scoreAscii(QStringView q, QStringView n)
{
    int L = int(n.size());
    for (qsizetype i = 1; i < n.size(); ++i)
        if (n[i] == u'\n' && n[i - 1] == u'\r') --L;
    // The cap keeps the tiers apart: however long the name, a prefix match stays at 801 or above,
    // over the best word prefix.
    L = std::min(L, 99);
    auto matchesAt = [&](qsizetype at) {
        if (at + q.size() > n.size()) return false;
        for (qsizetype i = 0; i < q.size(); ++i)
            if (folded(n[at + i]) != q[i].unicode()) return false;
        return true;
    };
    if (n.size() == q.size() && matchesAt(0)) return 1000;
    if (matchesAt(0)) return 900 - L;

    bool wordPrefix = false;
    forEachWord(n, [&](QStringView w) {
        // w is a view into n, so the pointer difference is the word's place in the name. The size
        // test keeps the match from running past the word's end.
        return wordPrefix = w.size() >= q.size() && matchesAt(w.data() - n.data());
    });
    if (wordPrefix) return 800 - L;

    if (q.size() >= 2) {
        qsizetype matched = 0;
        bool fits = true;
        forEachWord(n, [&](QStringView w) {
            if (matched < q.size() && folded(w[0]) != q[matched].unicode()) fits = false;
            ++matched;
            return !fits || matched >= q.size();
        });
        // Fewer words than query letters can leave fits true, hence the count. "vsc" fits "Visual
        // Studio Code", 18 characters, and scores 682.
        if (fits && matched >= q.size()) return 700 - L;
    }

    for (qsizetype at = 0; at + q.size() <= n.size(); ++at)
        if (matchesAt(at)) return 600 - L;

    if (q.size() >= 3) {
        qsizetype at = 0;
        // Taking the earliest place for each letter is enough to find an in-order match if there
        // is one: "ffx" fits "Firefox" and scores 293.
        for (QChar c : q) {
            if (c == u' ') continue;
            while (at < n.size() && folded(n[at]) != c.unicode())
                ++at;
            if (at == n.size()) return std::nullopt;
            ++at;
        }
        return 300 - L;
    }
    return std::nullopt;
}
} // namespace

namespace RunMatch {

std::optional<int> score(const QString& query, const QString& name)
{
    const QString q = RunText::trimSpaces(RunText::lower(query));
    if (q.isEmpty()) return std::nullopt;
    if (ascii(q) && ascii(name)) return scoreAscii(q, name);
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
