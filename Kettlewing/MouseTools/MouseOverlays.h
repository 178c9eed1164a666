#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

// The mouse tools' windows: click-through, above everything (ClickThrough). Where no
// compositor blends windows, the ring and the lines are stippled (SeeThrough) and the spotlight
// dims a still of the display.

// One ring at a click, 70 points across: it widens from 30 % to full size while it fades out,
// then hides, ready to be shown at the next click.
class ClickRing : public QWidget {
    Q_OBJECT
public:
    explicit ClickRing(bool blended);
    static constexpr int side = 70;
    static constexpr int growMs = 500;
    static constexpr int lifeMs = 600;
    static QColor leftColor() { return QColor::fromRgbF(0.93f, 0.63f, 0.00f); }
    static QColor rightColor() { return QColor::fromRgbF(0.16f, 0.47f, 0.84f); }

    // Shows the ring centred on `at` (global), starting over when it was showing.
    void showAt(QPointF at, const QColor& color, bool reduceMotion);
    QColor color() const { return m_color; }
    // How far it has grown, 0 to 1.
    double grown() const { return m_grow; }
    // A compositor started or stopped.
    void setBlended(bool blended);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void step(double grow);
    void paintRing(QPainter& p) const;
    double scale() const;

    bool m_blended;
    bool m_still = false;
    QColor m_color;
    double m_grow = 0;
    QVariantAnimation m_animation;
    QTimer m_end;
};

// Two thin lines through the pointer across one display, drawn only while the pointer is on it.
class CrossWindow : public QWidget {
    Q_OBJECT
public:
    CrossWindow(const QRect& screen, bool blended);
    void setPointer(QPointF at);
    QRect screenFrame() const { return m_frame; }
    // Whether the lines show on this display now.
    bool showsLines() const { return m_frame.contains(m_at.toPoint()); }
    // A compositor started or stopped.
    void setBlended(bool blended);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRegion lines(QPointF at) const;
    void paintLines(QPainter& p) const;
    void reshape();

    QRect m_frame;
    bool m_blended;
    QPointF m_at{-1e6, -1e6};
};

// One display dimmed but for a circle around the pointer that closes in from 900 to 70 points;
// it fades out and closes itself after 1.9 seconds.
class SpotlightWindow : public QWidget {
    Q_OBJECT
    // How much of the dimming shows while it fades without a compositor, 1 to 0.
    Q_PROPERTY(double shown READ shown WRITE setShown)
public:
    SpotlightWindow(const QRect& screen, QPointF pointer, bool blended, bool reduceMotion);
    static constexpr double startRadius = 900, endRadius = 70;
    static constexpr int closeInMs = 600, fadeAtMs = 1600, fadeMs = 300;
    double radius() const { return m_radius; }
    bool hasHole() const { return m_frame.contains(m_pointer.toPoint()); }
    double shown() const { return m_shown; }
    void setShown(double shown);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void setRadius(double r);

    QRect m_frame;
    QPointF m_pointer;
    bool m_blended;
    double m_radius = startRadius;
    double m_shown = 1;
    // Without a compositor: the display as it was when the spotlight came.
    QImage m_still;
    QVariantAnimation m_closeIn;
};
