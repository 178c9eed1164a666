#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A few choices side by side as one joined row of buttons, exactly one of them chosen: a
// segmented control, for a setting whose values are all shown at once. In a column too narrow
// for the row the segments stand one under another.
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
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    // The user chose segment `index` (also again the one already chosen).
    void picked(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The least width that holds every segment side by side.
    int rowWidth() const;
    QButtonGroup* m_group;
    int m_preferredWidth = 0;
};
