#pragma once

#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

// The brand mark: the built-in path, read once per process, filled even-odd in the text
// colour so that nested outlines alternate between hole and solid.
class OrrinMark : public QWidget {
    Q_OBJECT
public:
    explicit OrrinMark(qreal side, QWidget* parent = nullptr);

    qreal side() const { return m_side; }
    QSize sizeHint() const override;

    // The built-in mark in design units, made on first use (safe from any thread).
    static const QPainterPath& path();
    // Any path text as a painter path in its own units.
    static QPainterPath toPainterPath(const QString& text);
    // The mark scaled into a w × h canvas: s = min(w, h) / 9.34, moved by −0.33 s.
    static QPainterPath fitted(qreal w, qreal h);
    // The application's icon: the mark, light on a dark rounded tile, as the icon theme's
    // kettlewing.svg draws it; for the window manager, the task bar and the About page.
    static QImage applicationIconImage(int side);
    static QIcon applicationIcon();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_side;
};
