#pragma once

#include <QLayout>

// The two parts of one row (added first and second, as widgets or layouts): side by side while
// they fit at their widths, the part that grows taking what the other leaves; else the second
// under the first, each as wide as it asks, or as the row where that is less. The growing part
// is the first by default (a text, with its control at the row's trailing end) or the second (a
// key, and what it does beside it). A growing part that wraps gives up width down to a readable
// measure before the row stacks.
class FormRow : public QLayout {
public:
    enum class Grows { leading, trailing };
    // For setLeastWidth: the growing part beside the other only at its own width.
    static constexpr int ownWidth = QLAYOUTSIZE_MAX;
    explicit FormRow(QWidget* parent = nullptr, Grows grows = Grows::leading);
    ~FormRow() override;

    void addLayout(QLayout* layout);
    // The least width the growing part takes beside the other; -1: 16 average characters of the
    // parent widget's font, or the part's own width where that is less.
    void setLeastWidth(int width);
    void setVerticalSpacing(int spacing);
    // How far in the second part starts under the first, where the row has the room.
    void setStackedIndent(int indent);
    // Whether the parts stand side by side at `width`.
    bool isBesideAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    struct Placed {
        QRect leading, trailing;
        int height = 0;
    };
    // Where the parts go in `area` (margins already removed).
    Placed place(const QRect& area) const;
    int gap() const;
    int downGap() const;
    int leastFor(const QLayoutItem* grower) const;

    QLayoutItem* m_items[2] = {nullptr, nullptr};
    Grows m_grows;
    int m_least = -1;
    int m_vertical = -1;
    int m_indent = 0;
    mutable int m_hfwWidth = -1;
    mutable int m_hfwHeight = 0;
};
