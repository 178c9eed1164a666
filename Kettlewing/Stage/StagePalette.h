#pragma once

#include "KettlewingKit/Stage/PaletteLayout.h"

#include <QAbstractButton>
#include <QHash>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class StageController;

// One palette button: a symbol (or the colour swatch) in a square, lit in the tint colour
// while its tool or mode is on.
class StagePaletteButton : public QAbstractButton {
    Q_OBJECT
public:
    StagePaletteButton(StageController& stage, PaletteLayout::Button button, QWidget* parent = nullptr);
    PaletteLayout::Button button() const { return m_button; }
    bool isLit() const;
    // The symbol drawn now (the line and pass-through buttons follow the tool and the mode).
    QString symbolName() const;
    QString help() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StageController& m_stage;
    PaletteLayout::Button m_button;
};

// The Stage's floating palette: the user's buttons in the user's order, a context menu for
// size and direction, dragged by its edge. It never takes the keyboard, so typing stays with
// the overlay or the app in front. The controller makes it when the Stage opens.
class StagePalette : public QWidget {
    Q_OBJECT
public:
    explicit StagePalette(StageController& stage);
    ~StagePalette() override;

    // Places the palette (where it was left, else at the left of the main monitor) and shows it.
    void showPalette();
    // Fits the palette to its buttons, keeping its top and left edges.
    void refit();
    // Back on a monitor when the one it was on went away.
    void placeAgainIfStranded();

    StagePaletteButton* buttonFor(PaletteLayout::Button button) const { return m_buttons.value(button); }
    // What a click on a button does.
    void tap(PaletteLayout::Button button);
    // The popover open now, if any.
    QWidget* popover() const { return m_popover; }
    QMenu* makeContextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The rounded plate the palette fills.
    QPainterPath plate() const;
    void rebuild();
    void placeAtDefault();
    void showPopover(PaletteLayout::Button button, QWidget* content);

    StageController& m_stage;
    QBoxLayout* m_box = nullptr;
    QHash<PaletteLayout::Button, StagePaletteButton*> m_buttons;
    QPointer<QWidget> m_popover;
    bool m_dragging = false;
    QPoint m_grab;
    bool m_placed = false;
    // The tape's recording as the record button last showed it.
    bool m_recordingShown = false;
};
