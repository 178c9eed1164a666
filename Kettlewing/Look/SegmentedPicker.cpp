/*
 * Places checkable buttons by hand, in one row while the width allows it and in a column
 * otherwise. An exclusive button group holds the choice, with each button's index as its id, and
 * passes user clicks on as picked. The height for a width and the resize step use the same row
 * width and segment height, so they agree on which shape is shown.
 */
#include "Kettlewing/Look/SegmentedPicker.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    // No layout: a layout's own height would stand for the picker's, and that never follows the
    // segments onto a column of their own.
    m_group->setExclusive(true);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], this);
        b->setCheckable(true);
        b->setAccessibleName(titles[i]);
        m_group->addButton(b, int(i));
    }
    // idClicked comes from clicks only, so setChecked in setCurrent does not raise picked.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::picked);
}

int SegmentedPicker::count() const
{
    return int(m_group->buttons().size());
}

int SegmentedPicker::current() const
{
    return m_group->checkedId();
}

void SegmentedPicker::setCurrent(int index)
{
    if (QAbstractButton* b = m_group->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one checked: let go of it for a moment to leave none.
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(false);
    m_group->setExclusive(true);
}

QAbstractButton* SegmentedPicker::segment(int index) const
{
    return m_group->button(index);
}

// Sets both the upper limit and the width the size hint asks for.
void SegmentedPicker::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    setMaximumWidth(width);
    updateGeometry();
}

QSize SegmentedPicker::sizeHint() const
{
    int height = 0;
    for (QAbstractButton* b : m_group->buttons())
        height = std::max(height, b->sizeHint().height());
    return {std::max(rowWidth(), m_preferredWidth), height};
}

// Only the widest segment has to fit, as the column is the fallback.
QSize SegmentedPicker::minimumSizeHint() const
{
    int width = 0;
    for (QAbstractButton* b : m_group->buttons())
        width = std::max(width, b->minimumSizeHint().width());
    return {width, sizeHint().height()};
}

bool SegmentedPicker::hasHeightForWidth() const
{
    return true;
}

// Three segments 30 high with a row width of 240 take 30 at width 240 and 90 at 239.
int SegmentedPicker::heightForWidth(int width) const
{
    const int one = sizeHint().height();
    return width >= rowWidth() ? one : one * count();
}

int SegmentedPicker::rowWidth() const
{
    int width = 0;
    for (QAbstractButton* b : m_group->buttons())
        width += b->minimumSizeHint().width();
    return width;
}

void SegmentedPicker::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The segments share the width evenly, as one control, or stand one under another.
    const QList<QAbstractButton*> segments = m_group->buttons();
    const int n = int(segments.size());
    if (n == 0) return;
    const int one = sizeHint().height();
    const bool row = width() >= rowWidth();
    // Widths are differences of rounded edges, which leaves no gap: width 100 with three segments
    // gives 33, 33 and 34.
    for (int i = 0; i < n; ++i) {
        if (row)
            segments[i]->setGeometry(width() * i / n, 0, width() * (i + 1) / n - width() * i / n, one);
        else
            segments[i]->setGeometry(0, one * i, width(), one);
    }
}
