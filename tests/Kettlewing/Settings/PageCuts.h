/*
 * Measures the widgets of a live settings window against the room they were given, and returns a
 * readable sentence for each thing found cut, so an empty list means that nothing was found. One
 * function walks the page shown, working in the scroll viewport's coordinates; the other takes the
 * sidebar's rows tool by tool. Both read geometry and change nothing, so the window has to be
 * shown and laid out before the answer means much. Layout can take several rounds of events, and a
 * test therefore polls them until the list is empty and prints the last list if it never is.
 */
#pragma once

#include "Kettlewing/Settings/SettingsWindow.h"
#include "Kettlewing/Settings/ToolPage.h"
#include "KettlewingKit/Core/Catalog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// What of the settings window a user would see cut, for the tests of its pages on any desktop.
namespace PageCuts {

// What of the page shown is cut, as the user would see it: a part past the column's edge or past
// the part it is in, a text squeezed narrower than it is or, wrapped, shorter than its lines, the
// switch out of sight.
inline QStringList cutParts(SettingsWindow& window)
{
    QStringList cut;
    QWidget* page = window.currentPage();
    QWidget* viewport = window.scrollArea()->viewport();
    // Names a widget for a failure message by its class and text. The text is put on one line and
    // cut to 40 characters, so a long wrapped label stays readable; a widget that is neither label
    // nor button gets empty quotes.
    auto name = [](const QWidget* w) {
        QString text;
        if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
        return QStringLiteral("%1 \"%2\"")
            .arg(QString::fromLatin1(w->metaObject()->className()), text.simplified().left(40));
    };
    // Parts inside a scroll area of the page's own can be scrolled into view, so lying past an
    // edge there is no cut. The walk stops at the page, because the page itself sits in the
    // window's scroll area and going on would excuse everything.
    auto insideOwnScrolling = [page](const QWidget* w) {
        for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
            if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
        return false;
    };
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || insideOwnScrolling(w)) continue;
        const QRect at(w->mapTo(viewport, QPoint()), w->size());
        // The right edge of a QRect is left + width - 1: a part 400 wide at 0 ends at 399 and fits
        // a viewport 400 wide. Top and bottom are not compared, since the page may scroll
        // downwards.
        if (at.left() < 0 || at.right() >= viewport->width())
            cut << name(w) + QStringLiteral(" reaches past the column (%1 to %2 of %3)")
                                 .arg(at.left())
                                 .arg(at.right())
                                 .arg(viewport->width());
        // The geometry of a widget is in its parent's coordinates, so it compares directly with
        // the parent's own rectangle. Direct children of the page are left to the column check
        // above and the end-of-page check below.
        if (const QWidget* holder = w->parentWidget(); holder != page && !w->isWindow() &&
                                                       !w->rect().isEmpty() &&
                                                       !holder->rect().contains(w->geometry()))
            cut << name(w) +
                       QStringLiteral(" reaches past the %1 it is in").arg(holder->metaObject()->className());
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            // A wrapped label has no one width it needs, so it is judged by the height its text
            // takes at the width it was given. An unwrapped one is judged by width alone.
            if (l->wordWrap() && l->height() < l->heightForWidth(l->width()))
                cut << name(w) + QStringLiteral(" is %1 tall for its lines' %2")
                                     .arg(l->height())
                                     .arg(l->heightForWidth(l->width()));
            if (!l->wordWrap() && l->width() < l->sizeHint().width())
                cut << name(w) +
                           QStringLiteral(" is %1 wide for %2").arg(l->width()).arg(l->sizeHint().width());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            // A button that wraps its text needs its longest word across and its lines down.
            if (b->hasHeightForWidth()) {
                if (b->width() < b->minimumSizeHint().width() || b->height() < b->heightForWidth(b->width()))
                    cut << name(w) + QStringLiteral(" is %1x%2 for its lines' %3x%4")
                                         .arg(b->width())
                                         .arg(b->height())
                                         .arg(b->minimumSizeHint().width())
                                         .arg(b->heightForWidth(b->width()));
                // The width check below is for text on one line, which a wrapping button need not
                // have.
                continue;
            }
            // The size hint of a push button includes the padding of its style, which may shrink
            // without cutting the text. For those the need is the text, 8 pixels, and an icon with
            // 4 more: text 50 wide with a 16-pixel icon needs 50 + 8 + 16 + 4 = 78. Measuring with
            // the mnemonic flag keeps the "&" of a shortcut out of the width.
            int needs = b->sizeHint().width();
            if (qobject_cast<QPushButton*>(b))
                needs = fm.size(Qt::TextShowMnemonic, b->text()).width() + 8 +
                        (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
            if (b->width() < needs)
                cut << name(w) + QStringLiteral(" is %1 wide for %2").arg(b->width()).arg(needs);
        }
    }
    // On a tool's page the switch has to be in view without scrolling, so here the vertical
    // position counts too, through the top-left corner.
    if (auto* tool = qobject_cast<ToolPage*>(page)) {
        QCheckBox* box = tool->onSwitch();
        const QRect at(box->mapTo(viewport, QPoint()), box->size());
        if (!box->isVisible() || !viewport->rect().contains(at.topLeft()) || at.right() >= viewport->width())
            cut << QStringLiteral("the on/off switch is out of sight");
    }
    QScrollBar* sideways = window.scrollArea()->horizontalScrollBar();
    // A maximum above 0 means the content is wider than the viewport, even where the bar itself is
    // kept hidden.
    if (sideways->maximum() > 0 || sideways->isVisible()) cut << QStringLiteral("the page scrolls sideways");
    const QWidget* canvas = window.scrollArea()->widget();
    // The page's lower edge in the coordinates of the scrolled widget; if that widget is shorter,
    // the end of the page cannot be reached by scrolling.
    const int bottom = page->mapTo(canvas, QPoint()).y() + page->height();
    if (canvas->height() < bottom)
        cut << QStringLiteral("the page's end, at %1, is past the %2 there is to scroll")
                   .arg(bottom)
                   .arg(canvas->height());
    return cut;
}

// The sidebar's tool names that are cut although their row has room for them whole, or shortened
// without saying themselves whole in their tooltips.
inline QStringList cutNames(SettingsWindow& window)
{
    QStringList cut;
    for (ToolID tool : allToolIDs) {
        const QString whole = Catalog::info(tool).name;
        QTreeWidgetItem* item = nullptr;
        // The row is matched by its accessible text, because the label on it may hold a shortened
        // name.
        for (QTreeWidgetItemIterator it(window.sidebar()); *it; ++it)
            if ((*it)->data(0, Qt::AccessibleTextRole).toString() == whole) item = *it;
        if (!item) {
            cut << whole + QStringLiteral(" has no row");
            continue;
        }
        QWidget* row = window.sidebar()->itemWidget(item, 0);
        auto* name = row->findChild<QLabel*>(QStringLiteral("name"));
        // What the row has for the name: all of it but its tile, its dot and the room between.
        const QMargins m = row->layout()->contentsMargins();
        int room = row->width() - m.left() - m.right();
        int parts = 0;
        for (const QWidget* part : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part != name && part->isVisibleTo(row)) {
                room -= part->width();
                ++parts;
            }
        // One gap for each visible part beside the name. A row 200 wide with margins of 8, parts
        // of 20 and 8 and a spacing of 6 leaves 200 - 16 - 28 - 12 = 144 for the name.
        room -= parts * row->layout()->spacing();
        const int needs = name->fontMetrics().horizontalAdvance(whole);
        // A name too long for its room may be shortened, so this complains only where the whole
        // name would have fitted.
        if (needs <= room && (name->text() != whole || name->width() < needs))
            cut << QStringLiteral("%1 shows as \"%2\", %3 wide, with room %4 for its %5")
                       .arg(whole, name->text())
                       .arg(name->width())
                       .arg(room)
                       .arg(needs);
        // U+2026 is the ellipsis. A shortened name passes if it ends in one and the tooltip holds
        // the name whole.
        if (name->text() != whole && !(name->text().endsWith(QChar(0x2026)) && name->toolTip() == whole))
            cut << whole + QStringLiteral(" is shortened to \"") + name->text() + QStringLiteral("\" unsaid");
    }
    return cut;
}

} // namespace PageCuts
