#pragma once

#include <QWidget>

// A rounded box on the secondary level of the window background: the window's text colour
// at a low opacity.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr) : Panel(12, 0.05, parent) {}
    Panel(qreal radius, qreal fillAlpha, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    qreal m_alpha;
};
