/*
 * Arranges two slots, leading and trailing, beside or under each other. isBesideAt() decides which
 * for a width, and place() turns that into rectangles. heightForWidth() takes only their height
 * and setGeometry() applies them, so measuring and placing agree. A slot whose item is empty
 * counts as absent there, and the other part then has the row alone. The last measured height is
 * cached until the width changes or invalidate() runs.
 */
#include "Kettlewing/Look/FormRow.h"

#include "Kettlewing/Look/Reflow_p.h"

#include <QWidget>
#include <algorithm>

FormRow::FormRow(QWidget* parent, Grows grows) : QLayout(parent), m_grows(grows)
{
    setContentsMargins(0, 0, 0, 0);
}

FormRow::~FormRow()
{
    // The layout owns its items; clearing each slot leaves no pointer to a deleted one.
    for (QLayoutItem*& item : m_items) {
        delete item;
        item = nullptr;
    }
}

void FormRow::addLayout(QLayout* layout)
{
    addChildLayout(layout);
    addItem(layout);
}

void FormRow::setLeastWidth(int width)
{
    m_least = width;
    invalidate();
}

void FormRow::setVerticalSpacing(int spacing)
{
    m_vertical = spacing;
    invalidate();
}

void FormRow::setStackedIndent(int indent)
{
    m_indent = std::max(0, indent);
    invalidate();
}

void FormRow::addItem(QLayoutItem* item)
{
    // The first free slot is filled, so once the leading part has been taken out, the next item
    // added becomes the leading one.
    for (QLayoutItem*& slot : m_items)
        if (!slot) {
            slot = item;
            invalidate();
            return;
        }
    qWarning("FormRow holds two parts; a third is left out");
    // The layout takes ownership of what it is given, so an item without a slot has to be deleted
    // here.
    delete item;
}

int FormRow::count() const
{
    return (m_items[0] ? 1 : 0) + (m_items[1] ? 1 : 0);
}

QLayoutItem* FormRow::itemAt(int index) const
{
    if (index < 0) return nullptr;
    // The index counts filled slots only: with the first slot free, index 0 is the trailing part.
    for (QLayoutItem* item : m_items)
        if (item && index-- == 0) return item;
    return nullptr;
}

QLayoutItem* FormRow::takeAt(int index)
{
    // The index counts down past filled slots, as in itemAt(); a negative one never meets 0 and
    // ends in nullptr.
    for (QLayoutItem*& item : m_items)
        if (item && index-- == 0) {
            QLayoutItem* taken = item;
            // The other part keeps its place, and whether it grows.
            item = nullptr;
            invalidate();
            return taken;
        }
    return nullptr;
}

Qt::Orientations FormRow::expandingDirections() const
{
    return Qt::Horizontal;
}

int FormRow::gap() const
{
    // A negative spacing would make the parts overlap, so it counts as no gap.
    return std::max(0, spacing());
}

int FormRow::downGap() const
{
    return Reflow::spacing(this, m_vertical, QStyle::PM_LayoutVerticalSpacing);
}

// The width below which the growing part no longer stands beside the other, and the row stacks.
int FormRow::leastFor(const QLayoutItem* grower) const
{
    const int own = grower->sizeHint().width();
    // A part that doesn't wrap needs its own width.
    if (!grower->hasHeightForWidth()) return own;
    int readable = m_least;
    if (readable < 0) {
        const QWidget* w = parentWidget();
        readable = 16 * (w ? w->fontMetrics().averageCharWidth() : 7);
    }
    // With a readable width of 16 * 7 = 112, a text that asks for 300 may shrink to 112, while one
    // that asks for 60 keeps 60. Neither goes below its minimum. With ownWidth as the least width,
    // its own width always wins the inner comparison.
    return std::max(grower->minimumSize().width(), std::min(own, readable));
}

// `width` includes the margins. Only the growing part may give way; the other counts at its full
// size hint. A least width of 112, a gap of 10 and a control of 80 need 202 between the margins.
bool FormRow::isBesideAt(int width) const
{
    const QMargins m = contentsMargins();
    const QLayoutItem* lead = m_items[0] && !m_items[0]->isEmpty() ? m_items[0] : nullptr;
    const QLayoutItem* trail = m_items[1] && !m_items[1]->isEmpty() ? m_items[1] : nullptr;
    if (!lead || !trail) return false;
    const QLayoutItem* grower = m_grows == Grows::leading ? lead : trail;
    const QLayoutItem* other = grower == lead ? trail : lead;
    return width - m.left() - m.right() >= leastFor(grower) + gap() + other->sizeHint().width();
}

FormRow::Placed FormRow::place(const QRect& area) const
{
    Placed out;
    QLayoutItem* lead = m_items[0] && !m_items[0]->isEmpty() ? m_items[0] : nullptr;
    QLayoutItem* trail = m_items[1] && !m_items[1]->isEmpty() ? m_items[1] : nullptr;
    const int room = std::max(1, area.width());
    // Under each other (or alone), a part that grows or wraps spans the row; any other keeps
    // its own width.
    auto widthAlone = [&](const QLayoutItem* item, int across) {
        // True for the lead when the leading part grows, and for the trail when the trailing part
        // does.
        const bool grows = (item == lead) == (m_grows == Grows::leading);
        if (grows || item->hasHeightForWidth() || (item->expandingDirections() & Qt::Horizontal))
            return std::min(across, item->maximumSize().width());
        return std::min(across, item->sizeHint().width());
    };
    if (!lead || !trail) {
        QLayoutItem* only = lead ? lead : trail;
        if (!only) return out;
        const int width = widthAlone(only, room);
        const QRect at(area.left(), area.top(), width, Reflow::heightAt(only, width));
        (only == lead ? out.leading : out.trailing) = at;
        out.height = at.height();
        return out;
    }
    // The area has its margins removed already, but isBesideAt() takes them off itself, so they
    // are added back first.
    if (isBesideAt(area.width() + contentsMargins().left() + contentsMargins().right())) {
        const bool leadGrows = m_grows == Grows::leading;
        QLayoutItem* grower = leadGrows ? lead : trail;
        QLayoutItem* other = leadGrows ? trail : lead;
        const int otherWidth = std::min(other->sizeHint().width(), room);
        // The growing part stops at its maximum width. When that is the leading part, the width
        // left over stays open between the two.
        const int growerWidth = std::min(room - gap() - otherWidth, grower->maximumSize().width());
        const int leadWidth = leadGrows ? growerWidth : otherWidth;
        const int trailWidth = leadGrows ? otherWidth : growerWidth;
        const int leadHeight = Reflow::heightAt(lead, leadWidth);
        const int trailHeight = Reflow::heightAt(trail, trailWidth);
        out.height = std::max(leadHeight, trailHeight);
        // Centred on each other, unless a part asks to sit at the top.
        auto top = [&](const QLayoutItem* item, int height) {
            return item->alignment() & Qt::AlignTop ? area.top() : area.top() + (out.height - height) / 2;
        };
        out.leading = QRect(area.left(), top(lead, leadHeight), leadWidth, leadHeight);
        // A control at the row's end; what a key does, just after the key.
        const int trailX = leadGrows ? area.right() + 1 - trailWidth : area.left() + leadWidth + gap();
        out.trailing = QRect(trailX, top(trail, trailHeight), trailWidth, trailHeight);
        return out;
    }
    const int leadWidth = widthAlone(lead, room);
    const int leadHeight = Reflow::heightAt(lead, leadWidth);
    out.leading = QRect(area.left(), area.top(), leadWidth, leadHeight);
    // The indent is dropped whole where it would squeeze the part below its minimum: room 200 less
    // an indent of 24 leaves 176, too little for a minimum of 180, so the part starts at the left
    // edge.
    const int indent = room - m_indent >= trail->minimumSize().width() ? m_indent : 0;
    const int trailWidth = widthAlone(trail, room - indent);
    const int trailHeight = Reflow::heightAt(trail, trailWidth);
    out.trailing = QRect(area.left() + indent, area.top() + leadHeight + downGap(), trailWidth, trailHeight);
    out.height = leadHeight + downGap() + trailHeight;
    return out;
}

void FormRow::invalidate()
{
    m_hfwWidth = -1;
    QLayout::invalidate();
}

int FormRow::heightForWidth(int width) const
{
    if (width != m_hfwWidth) {
        const QMargins m = contentsMargins();
        // place() works inside the margins, so they come off the width and go back onto the
        // height.
        m_hfwHeight = place(QRect(0, 0, width - m.left() - m.right(), 0)).height + m.top() + m.bottom();
        m_hfwWidth = width;
    }
    return m_hfwHeight;
}

QSize FormRow::minimumSize() const
{
    QSize least;
    // The larger of the two minimums is enough, since the parts can stack.
    for (const QLayoutItem* item : m_items)
        if (item && !item->isEmpty()) least = least.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return least + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FormRow::sizeHint() const
{
    int across = 0, tallest = 0, shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (!item || item->isEmpty()) continue;
        across += item->sizeHint().width();
        tallest = std::max(tallest, item->sizeHint().height());
        ++shown;
    }
    // The gap counts only when both parts show.
    if (shown == 2) across += gap();
    const QMargins m = contentsMargins();
    return {across + m.left() + m.right(), tallest + m.top() + m.bottom()};
}

void FormRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Placed at = place(area);
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    // An absent part gets no rectangle from place(), so its item is left alone.
    if (m_items[0] && !m_items[0]->isEmpty())
        m_items[0]->setGeometry(QStyle::visualRect(direction, area, at.leading));
    if (m_items[1] && !m_items[1]->isEmpty())
        m_items[1]->setGeometry(QStyle::visualRect(direction, area, at.trailing));
}
