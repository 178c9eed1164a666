#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The icons of the app. Code names a symbol by the name the catalogue and the views use
// ("cup.and.saucer", "questionmark.circle"); this table maps each to a bundled picture of
// one open icon set (the set and its licence sit beside this file, compiled in as resources).
class Symbols {
public:
    // Every symbol name the app uses, with the file name of its picture (no folder, no suffix).
    static const QHash<QString, QString>& table();
    // The resource path of the symbol's picture; empty for a name that is not in the table.
    static QString resourcePath(const QString& symbol);
    // The symbol drawn in `color` on a transparent square of `side` points, in `devicePixelRatio`
    // device pixels to the point, or a null pixmap for an unknown name.
    static QPixmap pixmap(const QString& symbol, int side, const QColor& color, qreal devicePixelRatio = 1.0);
    // An icon in the text colour of the current palette; a null icon for an unknown name.
    static QIcon icon(const QString& symbol, const QColor& color = {});
};
