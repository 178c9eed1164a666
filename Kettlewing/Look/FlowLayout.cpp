/*
 * Breaks a run of layout items into lines for a given width. place() serves both passes:
 * heightForWidth() calls it to measure and setGeometry() calls it to move the items, so both
 * follow the same line breaks. The height measured last is cached with its width, and adding or
 * taking an item or changing the columns clears it through invalidate().
 */
#include "Kettlewing/Look/FlowLayout.h"

#include "Kettlewing/Look/Reflow_p.h"

#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and takeAt() hands that ownership over, so each one is deleted
    // here; taking index 0 until nothing comes back empties the list.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::setColumns(int columns)
{
    m_columns = std::max(0, columns);
    invalidate();
}

int FlowLayout::horizontalSpacing() const
{
    return Reflow::spacing(this, m_horizontal, QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return Reflow::spacing(this, m_vertical, QStyle::PM_LayoutVerticalSpacing);
}

void FlowLayout::addLayout(QLayout* layout)
{
    addChildLayout(layout);
    addItem(layout);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

void FlowLayout::invalidate()
{
    // -1 marks the cache as empty, so the next heightForWidth() measures again.
    m_hfwWidth = -1;
    QLayout::invalidate();
}

int FlowLayout::heightForWidth(int width) const
{
    if (width != m_hfwWidth) {
        m_hfwHeight = place(QRect(0, 0, width, 0), false);
        m_hfwWidth = width;
    }
    return m_hfwHeight;
}

QSize FlowLayout::minimumSize() const
{
    // The largest minimum of the shown items, not their sum, since the items can wrap down to one
    // on a line.
    QSize least;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) least = least.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return least + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All on one line.
    int across = 0, tallest = 0, shown = 0, widest = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        across += wanted(item);
        widest = std::max(widest, wanted(item));
        tallest = std::max(tallest, hint.height());
        ++shown;
    }
    // In columns each cell counts as wide as the widest item: 5 items, the widest 80, in 3 columns
    // with gaps of 10 ask for 3 * 80 + 2 * 10 = 260.
    if (m_columns > 0 && shown > 0) across = std::min(m_columns, shown) * widest;
    if (shown > 1) across += horizontalSpacing() * ((m_columns > 0 ? std::min(m_columns, shown) : shown) - 1);
    const QMargins m = contentsMargins();
    return {across + m.left() + m.right(), tallest + m.top() + m.bottom()};
}

int FlowLayout::wanted(const QLayoutItem* item)
{
    // One that grows across takes up to its greatest width, where it has one.
    const int most = item->maximumSize().width();
    // QWIDGETSIZE_MAX is the maximum of a widget with no limit set; such an item falls back to its
    // size hint.
    if ((item->expandingDirections() & Qt::Horizontal) && most < QWIDGETSIZE_MAX)
        return std::max(most, item->minimumSize().width());
    return item->sizeHint().width();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const int room = std::max(1, area.width());
    const int across = horizontalSpacing(), down = verticalSpacing();

    int columns = 0, cell = 0;
    if (m_columns > 0) {
        int least = 1;
        for (const QLayoutItem* item : m_items)
            if (!item->isEmpty()) least = std::max(least, item->minimumSize().width());
        columns = m_columns;
        // Drops columns until a cell holds the largest minimum width. With room 200, gaps of 10
        // and a minimum of 60, 4 columns give 170 / 4 = 42, too narrow; 3 give 180 / 3 = 60, which
        // fits. One column stays whatever its width.
        while (columns > 1 && (room - across * (columns - 1)) / columns < least)
            --columns;
        cell = std::max(1, (room - across * (columns - 1)) / columns);
    }

    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    std::vector<std::pair<QLayoutItem*, int>> line;
    int used = 0, lineHeight = 0, y = area.top(), lines = 0;
    // Places the collected line and moves down. Items wait in `line` because centring them needs
    // the height of the tallest, known only once the line is complete.
    auto endLine = [&] {
        if (line.empty()) return;
        if (apply) {
            int x = area.left();
            for (const auto& [item, width] : line) {
                const int height = Reflow::heightAt(item, width);
                // Centred on their line; in columns, as in a table, at its top.
                const bool top = columns > 0 || (item->alignment() & Qt::AlignTop);
                const QRect at(x, top ? y : y + (lineHeight - height) / 2, width, height);
                // x runs from the left; visualRect() mirrors the result inside the area for
                // right-to-left layouts.
                item->setGeometry(QStyle::visualRect(direction, area, at));
                x += width + across;
            }
        }
        y += lineHeight + down;
        ++lines;
        line.clear();
        used = 0;
        lineHeight = 0;
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const int width =
            cell > 0 ? cell : std::min(std::max(wanted(item), Reflow::naturalWidth(item, room)), room);
        // The width was capped at the room above, so an item that doesn't fit beside the others
        // does fit on a line of its own.
        const bool full = columns > 0 ? int(line.size()) == columns : used + across + width > room;
        if (!line.empty() && full) endLine();
        if (!line.empty()) used += across;
        line.emplace_back(item, width);
        used += width;
        lineHeight = std::max(lineHeight, Reflow::heightAt(item, width));
    }
    // The last line has no following item to close it.
    endLine();
    // Each line added a gap below itself, so the last gap comes off again; with no lines the
    // height is just the margins.
    const int height = lines > 0 ? y - down - area.top() : 0;
    return height + m.top() + m.bottom();
}
