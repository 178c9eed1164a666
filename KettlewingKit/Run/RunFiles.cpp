/*
 * Filters, name patterns and ranking for file paths, each worked out from its arguments alone with
 * no state kept between calls.
 */
#include "KettlewingKit/Run/RunFiles.h"

#include "KettlewingKit/Run/RunMatch.h"

#include <algorithm>

namespace RunFiles {

bool visible(const QString& path)
{
    if (path.startsWith(u'.')) return false;
    for (qsizetype i = path.indexOf(u'/'); i >= 0; i = path.indexOf(u'/', i + 1))
        if (i + 1 < path.size() && path[i + 1] == u'.') return false;
    return true;
}

bool inside(const QString& path, const QStringList& folders)
{
    for (QString folder : folders) {
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        // The added slash keeps "/data" from taking in "/database"; "/" is tested apart because
        // adding one would give "//".
        if (folder == u"/" || path == folder || path.startsWith(folder + u'/')) return true;
    }
    return false;
}

QStringList locatePatterns(const QString& query)
{
    QString name;
    for (QChar c : query) {
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'\\') name += u'\\';
        name += c;
    }
    // The word breaks are the launcher's match's own.
    return {name + u'*', QStringLiteral("*[-_. ]") + name + u'*', u'*' + name + u'*'};
}

QStringList rank(const QString& query, const QStringList& paths, int limit)
{
    std::vector<std::pair<qint64, qsizetype>> scored;
    scored.reserve(size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QString p = paths[i];
        // Without this a folder sent as "/a/Docs/" would be scored on an empty name.
        while (p.size() > 1 && p.endsWith(u'/'))
            p.chop(1);
        const QString last = p.mid(p.lastIndexOf(u'/') + 1);
        // Each place down the list costs a thousandth of a point: 850 at place 0 gives 850000 and
        // beats 851 at place 1001, which gives 849999. Paths without a match stay in, scored 0.
        scored.emplace_back(qint64(1000) * RunMatch::score(query, last).value_or(0) - i, i);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (size_t i = 0; i < scored.size() && i < size_t(std::max(limit, 0)); ++i)
        out.append(paths[scored[i].second]);
    return out;
}

} // namespace RunFiles
