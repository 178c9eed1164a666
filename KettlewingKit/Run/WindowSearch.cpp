/*
 * Finds windows by comparing the lowered words of a query with each window's title and read lines.
 * A window gives its first text that holds every word, or, when none does, is tried again with its
 * texts taken together. Hits are ranked before they are cut to the limit, so a good match late in
 * the list still gets in.
 */
#include "KettlewingKit/Run/WindowSearch.h"

#include "KettlewingKit/Run/RunText.h"

#include <algorithm>

namespace {
bool holdsAll(const QString& lowered, const QStringList& terms)
{
    return std::all_of(terms.begin(), terms.end(), [&](const QString& t) { return lowered.contains(t); });
}
} // namespace

namespace WindowSearch {

std::optional<QString> prefixed(const QString& query)
{
    const QString trimmed = RunText::trimSpaces(query);
    if (!RunText::lower(trimmed.left(2)).startsWith(u"w:")) return std::nullopt;
    return RunText::trimSpaces(trimmed.mid(2));
}

std::vector<Hit> search(const std::vector<WindowText>& windows, const QString& query, int limit)
{
    const QStringList terms = RunText::lower(query).split(u' ', Qt::SkipEmptyParts);
    if (terms.isEmpty() || limit <= 0) return {};
    // Joining the split words collapses repeated spaces, so "a  b" looks for the phrase "a b".
    const QString phrase = terms.join(u' ');

    std::vector<Hit> hits;
    for (const WindowText& window : windows) {
        QStringList texts{window.title};
        texts += window.lines;
        QStringList lowered;
        lowered.reserve(texts.size());
        for (const QString& t : texts)
            lowered.append(RunText::lower(t));

        bool found = false;
        for (qsizetype i = 0; i < texts.size() && !found; ++i) {
            if (!holdsAll(lowered[i], terms)) continue;
            const int base = lowered[i].contains(phrase) ? 300 : 200;
            // With the length capped at 99, a phrase scores 201 or more and loose words 101 to
            // 200, both above the 100 for spread words.
            hits.push_back({window, texts[i], base - std::min(RunText::length(texts[i]), 99)});
            found = true;
        }
        // No word contains a space, so none can match across the seam between two joined texts.
        if (found || !holdsAll(lowered.join(u' '), terms)) continue;
        QString line = window.title;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (std::any_of(terms.begin(), terms.end(),
                            [&](const QString& t) { return lowered[i].contains(t); })) {
                line = texts[i];
                break;
            }
        }
        hits.push_back({window, line, 100});
    }
    // The stable sort leaves equal scores in the order of the given windows.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    if (hits.size() > size_t(limit)) hits.resize(size_t(limit));
    return hits;
}

} // namespace WindowSearch
