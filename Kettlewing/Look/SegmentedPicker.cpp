#include "Kettlewing/Look/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_group->setExclusive(true);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], this);
        b->setCheckable(true);
        b->setAccessibleName(titles[i]);
        // The segments share the picker's width evenly, as one control.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(b, int(i));
        row->addWidget(b, 1);
    }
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

void SegmentedPicker::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    setMaximumWidth(width);
    updateGeometry();
}

QSize SegmentedPicker::sizeHint() const
{
    const QSize own = QWidget::sizeHint();
    return {std::max(own.width(), m_preferredWidth), own.height()};
}
