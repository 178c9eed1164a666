#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A small capsule label: caption text at medium weight in `color`, on the same colour at 14 %.
class Pill : public QWidget {
    Q_OBJECT
public:
    Pill(const QString& text, const QColor& color, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont captionFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};

// "Granted" in green, or "Not granted" in orange.
class PermissionPill : public Pill {
    Q_OBJECT
public:
    explicit PermissionPill(bool granted, QWidget* parent = nullptr);
    static QColor green();
    static QColor orange();
};
