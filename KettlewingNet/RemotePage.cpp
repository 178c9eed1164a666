/*
 * Builds the page served at "/remote" from a resource template. html() makes two tables from the
 * palette's buttons, titles and glyphs, fills them into their markers and then swaps whole quoted
 * texts by the wording table. The result is built anew on each call.
 */
#include "KettlewingNet/RemotePage.h"

#include "KettlewingKit/Core/Wording.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// Defined in GuestPage.cpp, so that file must be linked in wherever this one is.
void kwInitStagePages();

namespace {
QByteArray resource(const QString& name)
{
    kwInitStagePages();
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray member(const QString& key, const QString& value)
{
    QByteArray m = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
    // Only the member itself is kept, without the object's braces, as the callers join several
    // with commas.
    m = m.mid(1, m.size() - 2);
    m.replace("</", "<\\/");
    return m;
}
} // namespace

namespace RemotePage {
QString icon(PaletteLayout::Button button)
{
    using B = PaletteLayout::Button;
    // Without a default, a compiler that checks enum switches can report a button that has no
    // case; at run time it gets the bullet below.
    switch (button) {
    case B::pointer:
        return QStringLiteral("\u25C9");
    case B::pen:
        return QStringLiteral("\u270E");
    case B::highlighter:
        return QStringLiteral("\u25AE");
    case B::line:
        return QStringLiteral("\u2197");
    case B::stamp:
        return QStringLiteral("\u2605");
    case B::eraser:
        return QStringLiteral("\u232B");
    case B::pin:
        return QString::fromUcs4(U"\U0001F4CC");
    case B::passThrough:
        return QStringLiteral("\u21C4");
    case B::undo:
        return QStringLiteral("\u21B6");
    case B::clear:
        return QString::fromUcs4(U"\U0001F5D1");
    case B::colour:
        return QStringLiteral("\u25CF");
    case B::record:
        return QStringLiteral("\u23FA");
    case B::guests:
        return QString::fromUcs4(U"\U0001F465");
    case B::close:
        return QStringLiteral("\u2715");
    }
    return QStringLiteral("\u2022");
}

QByteArray html()
{
    QByteArrayList labels, icons;
    for (PaletteLayout::Button b : PaletteLayout::allButtons) {
        // Both tables use the same raw value as key, so a button's title and glyph can be looked
        // up alike.
        labels.append(member(PaletteLayout::rawValue(b), PaletteLayout::title(b)));
        icons.append(member(PaletteLayout::rawValue(b), icon(b)));
    }
    QByteArray page = resource(QStringLiteral(":/stage/remote.html"));
    // The tables go in before the rewording, which searches the whole page: an inserted title
    // equal to a complete table text is reworded too, while one that merely contains it is not.
    page.replace("/*LABELS*/", labels.join(','));
    page.replace("/*ICONS*/", icons.join(','));
    // The page's own texts that name another system, each a whole string of its script.
    for (const auto& [original, reworded] : Wording::table())
        page.replace('"' + original.toUtf8() + '"', '"' + reworded.toUtf8() + '"');
    return page;
}
} // namespace RemotePage
