#pragma once

#include "Kettlewing/Look/Card.h"

#include <functional>

class Caddow;
class IconTheme;
class QAbstractButton;
class QButtonGroup;
class QToolButton;

// A row of the named colour swatches and a free colour well, bound to one colour text.
class SwatchRow : public QWidget {
    Q_OBJECT
public:
    SwatchRow(std::function<QString()> read, std::function<void(const QString&)> write, bool small,
              QWidget* parent = nullptr);

    // The swatches in table order; a swatch is ringed when the bound text, upper-cased,
    // equals its colour.
    QList<QAbstractButton*> swatches() const { return m_swatches; }
    bool isRinged(int index) const;
    QAbstractButton* well() const { return m_well; }
    // Writes the well's choice as "#RRGGBB".
    void pickColor(const QColor& color);

private:
    std::function<QString()> m_read;
    std::function<void(const QString&)> m_write;
    QList<QAbstractButton*> m_swatches;
    QAbstractButton* m_well;
};

// The settings block that puts the menu's sections in order.
class MenuOrderSettings : public Card {
    Q_OBJECT
public:
    explicit MenuOrderSettings(Caddow& caddow, QWidget* parent = nullptr);

    QAbstractButton* resetButton() const { return m_reset; }
    // One up and one down button per row, in the order shown.
    QList<QAbstractButton*> upButtons() const { return m_up; }
    QList<QAbstractButton*> downButtons() const { return m_down; }

private:
    void rebuild();

    Caddow& m_caddow;
    QAbstractButton* m_reset;
    QWidget* m_rows;
    QList<QAbstractButton*> m_up;
    QList<QAbstractButton*> m_down;
};

// The settings block that chooses how tool tiles are coloured.
class IconColorSettings : public Card {
    Q_OBJECT
public:
    explicit IconColorSettings(IconTheme& theme, QWidget* parent = nullptr);

    // The mode picker's segments: "One colour", "Rainbow", "By section".
    QList<QAbstractButton*> modeButtons() const;
    QAbstractButton* matchedSetButton() const { return m_matchedSet; }
    QAbstractButton* brassButton() const { return m_brass; }
    // The swatch rows shown: one for the single colour, or one per section.
    QList<SwatchRow*> swatchRows() const;

private:
    void rebuild();

    IconTheme& m_theme;
    QButtonGroup* m_modes;
    QWidget* m_body;
    QAbstractButton* m_matchedSet;
    QAbstractButton* m_brass;
};
