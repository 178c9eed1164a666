#pragma once

#include <QFrame>

class QVBoxLayout;

// The container of the menu panel's sections and the settings pages: content stacked
// top to bottom, 10 points apart, 14 points inside a rounded, softly shadowed background.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
    void addWidget(QWidget* widget);
    QVBoxLayout* contentLayout() const { return m_layout; }

    static constexpr int spacing = 10;
    static constexpr int inset = 14;
    static constexpr qreal radius = 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};
