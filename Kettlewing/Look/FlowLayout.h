#pragma once

#include <QLayout>
#include <QList>

// Items side by side in the order they were added, on as many lines as the width needs: tiles,
// swatches, a row of buttons. Each item keeps the width it asks for (one that grows across, its
// greatest width), or the line's where that is less (a wrapping one then takes the lines it needs
// there); each line is as tall as its tallest
// item, the others centred in it (or at its top, where they ask for that, or in columns). The
// layout is as tall as its lines at the width it is given.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = -1, int verticalSpacing = -1);
    ~FlowLayout() override;

    // At most `columns` items to a line, each as wide as a column: fewer columns where one would
    // be narrower than the least width of an item. 0, the default: each item its own width.
    void setColumns(int columns);
    void addLayout(QLayout* layout);
    int columns() const { return m_columns; }

    // The style's spacing for the parent widget where none was given.
    int horizontalSpacing() const;
    int verticalSpacing() const;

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
    // Places the items in `rect` (only measures, unless `apply`); returns the height used.
    int place(const QRect& rect, bool apply) const;
    // The width `item` takes on a line with room for it.
    static int wanted(const QLayoutItem* item);

    QList<QLayoutItem*> m_items;
    int m_horizontal;
    int m_vertical;
    int m_columns = 0;
    mutable int m_hfwWidth = -1;
    mutable int m_hfwHeight = 0;
};
