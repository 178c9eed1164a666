#pragma once

#include "KettlewingKit/Stage/StageMark.h"
#include "KettlewingKit/Stage/StageTool.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>

class QLabel;
class QSlider;
class StageController;
class StampLibrary;

// One stamp drawn small in a colour: the stamp popover's cells and the stamps card's grid.
class StampThumb : public QWidget {
    Q_OBJECT
public:
    StampThumb(const QString& id, const StageColor& color, StampLibrary& library, QWidget* parent = nullptr);
    void setColor(const StageColor& color);
    const QString& stampID() const { return m_id; }
    // The size the stamp is drawn at in a thumb of `box`: a word by the width, else by the
    // shorter side.
    static double drawnSize(bool word, QSizeF box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_id;
    StageColor m_color;
    StampLibrary& m_library;
};

// The eight pen colours, any other colour, and the ink width.
class ColourPopover : public QFrame {
    Q_OBJECT
public:
    explicit ColourPopover(StageController& stage, QWidget* parent = nullptr);
    const QList<QAbstractButton*>& swatches() const { return m_swatches; }
    QAbstractButton* well() const { return m_well; }
    QSlider* widthSlider() const { return m_width; }
    QLabel* widthLabel() const { return m_widthLabel; }
    // Whether a swatch shows as the current colour.
    bool isMarked(int swatch) const;

private:
    void sync();
    StageController& m_stage;
    QList<QAbstractButton*> m_swatches;
    QAbstractButton* m_well = nullptr;
    QSlider* m_width = nullptr;
    QLabel* m_widthLabel = nullptr;
};

// Line, arrow or box.
class ShapePopover : public QFrame {
    Q_OBJECT
public:
    explicit ShapePopover(StageController& stage, QWidget* parent = nullptr);
    const QList<QAbstractButton*>& choices() const { return m_choices; }

private:
    void sync();
    StageController& m_stage;
    QList<QAbstractButton*> m_choices;
    QList<StageTool> m_tools;
};

// Every stamp of the library, the stamp size and the angle.
class StampPopover : public QFrame {
    Q_OBJECT
public:
    explicit StampPopover(StageController& stage, QWidget* parent = nullptr);
    const QList<QAbstractButton*>& cells() const { return m_cells; }
    QSlider* sizeSlider() const { return m_size; }
    QSlider* angleSlider() const { return m_angle; }
    QLabel* sizeLabel() const { return m_sizeLabel; }
    QLabel* angleLabel() const { return m_angleLabel; }

private:
    void sync();
    void fill();
    StageController& m_stage;
    QWidget* m_grid = nullptr;
    QList<QAbstractButton*> m_cells;
    QSlider* m_size = nullptr;
    QSlider* m_angle = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_angleLabel = nullptr;
};
