#include "Kettlewing/Settings/PageFit.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {
// What fitting changed, kept on the widget so that it can be put back.
constexpr char wrappedKey[] = "kwFitWrapped";
constexpr char wholeKey[] = "kwFitWholeText";
constexpr char shownKey[] = "kwFitShownText";
constexpr char minimumKey[] = "kwFitMinimumWidth";
constexpr char alignKey[] = "kwFitAlignment";
constexpr char columnsKey[] = "kwFitColumns";
constexpr char directionKey[] = "kwFitDirection";
constexpr char wrapRowsKey[] = "kwFitRowWrap";
// What a drop-down or a text field may shrink to; a drop-down elides its own text.
constexpr int fieldFloor = 60;

int textWidth(const QFontMetrics& fm, const QString& text)
{
    return fm.size(Qt::TextShowMnemonic, text).width();
}

// `text` in lines no wider than `room` where its words allow.
QString breakLines(const QFontMetrics& fm, const QString& text, int room)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && textWidth(fm, longer) > room) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines.join(QLatin1Char('\n'));
}

// A text set by its owner since it was broken is the owner's again.
void forgetIfRewritten(QAbstractButton* b)
{
    if (b->property(shownKey).isValid() && b->property(shownKey).toString() != b->text()) {
        b->setProperty(wholeKey, QVariant());
        b->setProperty(shownKey, QVariant());
    }
}

// The layout that holds `w` directly, in its parent's layouts.
QLayout* holder(QLayout* layout, const QWidget* w)
{
    if (!layout) return nullptr;
    if (layout->indexOf(w) >= 0) return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* found = holder(layout->itemAt(i)->layout(), w)) return found;
    return nullptr;
}

void release(QWidget* w, const QWidget* page)
{
    for (; w && w != page && w->parentWidget(); w = w->parentWidget()) {
        QLayout* layout = holder(w->parentWidget()->layout(), w);
        if (!layout) continue;
        const Qt::Alignment align = layout->itemAt(layout->indexOf(w))->alignment();
        if (!(align & Qt::AlignHorizontal_Mask)) continue;
        if (!w->property(alignKey).isValid()) w->setProperty(alignKey, int(align));
        layout->setAlignment(w, align & Qt::AlignVertical_Mask);
    }
}

bool fitLabel(QLabel* l, const QWidget* page)
{
    if (l->wordWrap() || l->text().isEmpty() || l->width() >= l->sizeHint().width()) return false;
    // One word wraps no narrower.
    if (!l->text().trimmed().contains(QLatin1Char(' '))) return false;
    l->setWordWrap(true);
    l->setProperty(wrappedKey, true);
    // A label held at one side keeps the width of its one line; wrapped, it takes the row's, and
    // so do the parts it is in.
    release(l, page);
    return true;
}

void reflowGrid(QGridLayout* grid, int columns)
{
    std::vector<std::pair<std::pair<int, int>, QLayoutItem*>> items;
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        items.push_back({{row, column}, grid->itemAt(i)});
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    while (grid->count() > 0)
        grid->takeAt(0);
    for (std::size_t i = 0; i < items.size(); ++i)
        grid->addItem(items[i].second, int(i) / columns, int(i) % columns, 1, 1,
                      items[i].second->alignment());
}

// A grid of tiles of one width takes fewer columns, and more rows, when it is squeezed.
bool fitGrid(QGridLayout* grid)
{
    const QWidget* owner = grid->parentWidget();
    if (!owner || !owner->isVisible() || grid->count() == 0) return false;
    const QMargins m = grid->contentsMargins();
    const int room = grid->geometry().width() - m.left() - m.right();
    if (grid->geometry().width() >= grid->minimumSize().width() || room <= 0) return false;
    int tile = 0, columns = 0;
    for (int i = 0; i < grid->count(); ++i) {
        const QWidget* w = grid->itemAt(i)->widget();
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (!w || rowSpan != 1 || columnSpan != 1 || w->minimumWidth() != w->maximumWidth()) return false;
        tile = std::max(tile, w->minimumWidth());
        columns = std::max(columns, column + 1);
    }
    const int spacing = std::max(0, grid->horizontalSpacing());
    const int fits = std::max(1, (room + spacing) / (tile + spacing));
    if (fits >= columns) return false;
    if (!grid->property(columnsKey).isValid()) grid->setProperty(columnsKey, columns);
    reflowGrid(grid, fits);
    return true;
}

bool fitButton(QAbstractButton* b)
{
    forgetIfRewritten(b);
    const QString shown = b->text();
    if (shown.isEmpty() || b->width() >= b->sizeHint().width()) return false;
    const QFontMetrics fm(b->font());
    // The box, the icon and the margins around the text stay as they are.
    const int room = b->width() - (b->sizeHint().width() - textWidth(fm, shown));
    if (room <= 0) return false;
    const QString whole = b->property(wholeKey).isValid() ? b->property(wholeKey).toString() : shown;
    const QString broken = breakLines(fm, whole, room);
    if (broken == shown) return false;
    b->setProperty(wholeKey, whole);
    b->setProperty(shownKey, broken);
    b->setText(broken);
    return true;
}

// A drop-down squeezed below its text, or a field whose own width is more than its row has,
// gives up width; a field never grows past the width it was given.
bool fitField(QWidget* f)
{
    if (f->property(minimumKey).isValid()) return false;
    bool squeezed = f->width() < f->minimumSizeHint().width();
    if (const QWidget* parent = f->parentWidget(); !squeezed && parent)
        if (const QLayout* row = holder(parent->layout(), f)) {
            const QMargins m = row->contentsMargins();
            const int room = row->geometry().width() - m.left() - m.right();
            squeezed = room > 0 && f->minimumWidth() > room;
        }
    if (!squeezed) return false;
    f->setProperty(minimumKey, f->minimumWidth());
    f->setMinimumWidth(fieldFloor);
    return true;
}

bool within(const QObject* inner, const QObject* outer)
{
    for (const QObject* o = inner->parent(); o; o = o->parent())
        if (o == outer) return true;
    return false;
}

// A part of a column that keeps its own width (a pill, a swatch, a button) is held at the column's
// leading side, where it sits anyway. Unheld, it caps the column's widest: the column's owner
// then asks the column's height at that width, more lines than its texts take, and squeezes the
// texts beside the column below theirs.
bool holdNarrowParts(QWidget* page)
{
    bool changed = false;
    for (QBoxLayout* box : page->findChildren<QBoxLayout*>()) {
        if (box->direction() != QBoxLayout::TopToBottom && box->direction() != QBoxLayout::BottomToTop)
            continue;
        for (int i = 0; i < box->count(); ++i) {
            QLayoutItem* item = box->itemAt(i);
            QWidget* w = item->widget();
            // Only one no wider than it asks to be, nor saying it grows across: held, it is as
            // wide as it was and the parts it is in spread as they did.
            if (!w || item->isEmpty() || (item->alignment() & Qt::AlignHorizontal_Mask) ||
                w->hasHeightForWidth() || item->maximumSize().width() > item->sizeHint().width() ||
                (item->expandingDirections() & Qt::Horizontal))
                continue;
            // A width the widget fixed itself is let go of by a layout only when both are held;
            // held at the top, it keeps the height it asks for, which is all one that doesn't
            // grow downwards gets.
            Qt::Alignment hold = item->alignment() | Qt::AlignLeading;
            const bool ownHeight = w->minimumHeight() == w->maximumHeight() ||
                                   !(w->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag);
            if (ownHeight && !(hold & Qt::AlignVertical_Mask)) hold |= Qt::AlignTop;
            if (!w->property(alignKey).isValid()) w->setProperty(alignKey, int(item->alignment()));
            box->setAlignment(w, hold);
            // The layout's item keeps the widths it read until the widget asks again.
            w->updateGeometry();
            changed = true;
        }
    }
    return changed;
}

// A row still squeezed once its texts wrap puts its parts one under the other, the innermost
// such row first: a title and its pill before the card they are in.
bool fitRows(QWidget* page)
{
    std::vector<QBoxLayout*> squeezed;
    for (QBoxLayout* box : page->findChildren<QBoxLayout*>()) {
        const QWidget* owner = box->parentWidget();
        if (!owner || !owner->isVisible() || box->count() < 2) continue;
        if (box->direction() != QBoxLayout::LeftToRight && box->direction() != QBoxLayout::RightToLeft)
            continue;
        const int width = box->geometry().width();
        if (width > 0 && width < box->minimumSize().width()) squeezed.push_back(box);
    }
    bool changed = false;
    // A form puts its labels above their fields.
    for (QFormLayout* form : page->findChildren<QFormLayout*>()) {
        const QWidget* owner = form->parentWidget();
        if (!owner || !owner->isVisible() || form->rowWrapPolicy() == QFormLayout::WrapAllRows) continue;
        const int width = form->geometry().width();
        // A wrapped label beside its field gets the height of the field's row, not of its lines.
        bool wrappedLabel = false;
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
                if (auto* label = qobject_cast<QLabel*>(item->widget()); label && label->wordWrap())
                    wrappedLabel = true;
        if (width > 0 && (width < form->minimumSize().width() || wrappedLabel)) {
            form->setProperty(wrapRowsKey, int(form->rowWrapPolicy()));
            form->setRowWrapPolicy(QFormLayout::WrapAllRows);
            changed = true;
        }
    }
    for (QBoxLayout* box : squeezed) {
        if (std::any_of(squeezed.begin(), squeezed.end(),
                        [box](const QBoxLayout* other) { return other != box && within(other, box); }))
            continue;
        box->setProperty(directionKey, int(box->direction()));
        box->setDirection(QBoxLayout::TopToBottom);
        // A stretch that spread the row apart would take height the texts need.
        for (int i = 0; i < box->count(); ++i)
            if (QSpacerItem* stretch = box->itemAt(i)->spacerItem(); stretch && stretch->sizeHint().isNull())
                stretch->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        box->invalidate();
        changed = true;
    }
    return changed;
}

// The layouts of the page take the changes in, at once, before the next look at the widths.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}
} // namespace

bool PageFit::fit(QWidget* page)
{
    bool changed = false;
    // Each round gives the next widths; a few rounds are enough for the deepest card.
    for (int round = 0; round < 12; ++round) {
        settle();
        bool more = false;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page)) continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                more |= fitLabel(label, page);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                more |= fitButton(button);
            else if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w))
                more |= fitField(w);
        }
        // Texts first; what is still too wide after them is rearranged.
        if (!more)
            for (QGridLayout* grid : page->findChildren<QGridLayout*>())
                more |= fitGrid(grid);
        if (!more) more = fitRows(page);
        more |= holdNarrowParts(page);
        if (!more) break;
        changed = true;
    }
    return changed;
}

void PageFit::unfit(QWidget* page)
{
    for (QFormLayout* form : page->findChildren<QFormLayout*>()) {
        if (!form->property(wrapRowsKey).isValid()) continue;
        form->setRowWrapPolicy(QFormLayout::RowWrapPolicy(form->property(wrapRowsKey).toInt()));
        form->setProperty(wrapRowsKey, QVariant());
    }
    for (QBoxLayout* box : page->findChildren<QBoxLayout*>()) {
        if (!box->property(directionKey).isValid()) continue;
        box->setDirection(QBoxLayout::Direction(box->property(directionKey).toInt()));
        box->setProperty(directionKey, QVariant());
        for (int i = 0; i < box->count(); ++i)
            if (QSpacerItem* stretch = box->itemAt(i)->spacerItem(); stretch && stretch->sizeHint().isNull())
                stretch->changeSize(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
        box->invalidate();
    }
    for (QGridLayout* grid : page->findChildren<QGridLayout*>()) {
        if (!grid->property(columnsKey).isValid()) continue;
        reflowGrid(grid, grid->property(columnsKey).toInt());
        grid->setProperty(columnsKey, QVariant());
    }
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (const QVariant align = w->property(alignKey); align.isValid() && w->parentWidget()) {
            if (QLayout* layout = holder(w->parentWidget()->layout(), w))
                layout->setAlignment(w, Qt::Alignment(align.toInt()));
            w->setProperty(alignKey, QVariant());
            w->updateGeometry();
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && label->property(wrappedKey).isValid()) {
            label->setProperty(wrappedKey, QVariant());
            label->setWordWrap(false);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            forgetIfRewritten(button);
            if (button->property(wholeKey).isValid()) {
                button->setText(button->property(wholeKey).toString());
                button->setProperty(wholeKey, QVariant());
                button->setProperty(shownKey, QVariant());
            }
        } else if (w->property(minimumKey).isValid()) {
            w->setMinimumWidth(w->property(minimumKey).toInt());
            w->setProperty(minimumKey, QVariant());
        }
    }
}
