#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A few choices side by side as one joined row of buttons, exactly one of them chosen: a
// segmented control, for a setting whose values are all shown at once.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

    int count() const;
    // The chosen segment, -1 before one is set.
    int current() const;
    // Chooses a segment without `picked`; an index out of range chooses none.
    void setCurrent(int index);
    QAbstractButton* segment(int index) const;
    // As wide as `width` where there is room, narrower in a narrower column, never wider.
    void setPreferredWidth(int width);
    QSize sizeHint() const override;

signals:
    // The user chose segment `index` (also again the one already chosen).
    void picked(int index);

private:
    QButtonGroup* m_group;
    int m_preferredWidth = 0;
};
