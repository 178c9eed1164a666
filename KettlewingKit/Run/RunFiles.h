#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The rules of the launcher's fallback file search: which paths it lists and in what order.
namespace RunFiles {

// Whether no component of the path (empty ones ignored) begins with "." (a hidden file, or
// anything inside a hidden folder).
bool visible(const QString& path);
// Whether the path lies inside one of the folders (each an absolute path).
bool inside(const QString& path, const QStringList& folders);
// The name patterns for a locate tool, asked in turn so the best names come before the cap:
// names that start with the query, names with a word that does, then names holding it anywhere.
// The query's glob characters are escaped.
QStringList locatePatterns(const QString& query);
// The paths ranked by the launcher's match of their last component (1000 × score, 0 for no
// match, less the path's place in the list), best first, ties in list order; the first `limit`.
QStringList rank(const QString& query, const QStringList& paths, int limit);

} // namespace RunFiles
