#pragma once

#include <QAbstractButton>
#include <functional>

class QLabel;
class ToolTile;

// A row that is one button over its whole width: its layout's content, shaded while pressed.
// It takes the width it is given, so what a row puts at its end ends at the card's edge.
//
// Built with a tile, it is the row every card of the panel shows: the tile, the title on one
// line, a flexible space and at the row's end the key text in the secondary colour.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);
    RowButton(ToolTile* tile, const QString& title, const QString& keys = {}, QWidget* parent = nullptr);

    ToolTile* tile() const { return m_tile; }
    // Shows another tile in the first one's place.
    void setTile(ToolTile* tile);
    QString title() const { return text(); }
    void setTitle(const QString& title);
    QString keys() const { return m_keysText; }
    // Empty shows no key text.
    void setKeys(const QString& keys);
    // Shows `widget` at the row's end, where key text would be (a workspace's spinner).
    void addAtEnd(QWidget* widget);

    // A click hides the panel the row is in, then runs `action` `delayMs` later, so what it
    // opens is not under the panel.
    void runOnClick(int delayMs, std::function<void()> action);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolTile* m_tile = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_keys = nullptr;
    QString m_keysText;
};
