#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QVariantAnimation;

// What the toast shows: a swatch or the brass check mark, the title and an optional detail
// wrapped at 360 points, on a dark rounded plate inside a 10-point outer margin.
class HUDView : public QWidget {
    Q_OBJECT
public:
    HUDView(QString title, std::optional<QString> detail, std::optional<QColor> swatch, bool reduceMotion,
            QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const std::optional<QString>& detail() const { return m_detail; }
    const std::optional<QColor>& swatch() const { return m_swatch; }
    // 0 before the entrance, 1 in place.
    double entrance() const { return m_entrance; }

    QSize sizeHint() const override;

    // Starts the entrance; without reduce motion the plate grows from 0.9 and rises 8 points.
    void enter();
    // Without a compositor the window's translucent corners show black: the window is cut to
    // the plate's rounded shape instead, and the plate shows in place at once (a growing plate
    // would leave black inside the cut).
    void cutToShape();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout layout() const;

    QString m_title;
    std::optional<QString> m_detail;
    std::optional<QColor> m_swatch;
    bool m_reduce;
    double m_entrance; // 0 = not shown yet, 1 = in place
    QVariantAnimation* m_animation = nullptr;
};
