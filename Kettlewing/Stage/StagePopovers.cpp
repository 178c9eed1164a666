/*
 * Builds the panels that the palette opens for colour and width, for the line shapes, and for
 * stamps with their size and angle. Data goes round in one direction: a control calls a setter on
 * the StageController, the controller signals the change, and the panel's sync() writes the
 * controller's values back into the controls. While sync() sets a slider, the slider's signals are
 * blocked, so showing a value cannot change it. Each constructor ends its wiring with a sync()
 * call, once the controls it touches exist. StampThumb draws a single stamp for the cells of the
 * stamp grid.
 */
#include "Kettlewing/Stage/StagePopovers.h"

#include "Kettlewing/Look/ScrollColumn.h"
#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StampLibrary.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// A fixed width, so the slider beside it does not change length as the number gains or loses a
// digit.
QLabel* readout(int width, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    l->setFixedWidth(width);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// A round colour button: a pen swatch or the well that opens the colour dialog.
class Swatch : public QAbstractButton {
public:
    // Takes functions instead of values and calls them at each paint. The swatch therefore never
    // holds an outdated colour or mark, but needs update() when the answers may have changed.
    Swatch(std::function<StageColor()> color, std::function<bool()> marked, QWidget* parent)
        : QAbstractButton(parent), m_color(std::move(color)), m_marked(std::move(marked))
    {
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(StageDraw::color(m_color()));
        p.drawEllipse(box);
        p.setBrush(Qt::NoBrush);
        if (m_marked()) {
            p.setPen(QPen(palette().color(QPalette::WindowText), 2.5));
            // Each ring is drawn inset by half its pen, 1.25 for 2.5 here and 0.5 for 1 below, so
            // its outer edge touches the widget's edge without being cut.
            p.drawEllipse(box.adjusted(1.25, 1.25, -1.25, -1.25));
        } else {
            QColor edge = palette().color(QPalette::PlaceholderText);
            edge.setAlphaF(0.4f);
            p.setPen(QPen(edge, 1));
            p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    std::function<StageColor()> m_color;
    std::function<bool()> m_marked;
};

// A stamp cell of the popover: the thumb on a tile, brass while it is the chosen stamp.
class StampCell : public QAbstractButton {
public:
    StampCell(StageController& stage, const StampLibrary::Entry& entry, QWidget* parent)
        : QAbstractButton(parent), m_stage(stage), m_id(entry.id)
    {
        // The cell is 44 wide with the 40 wide thumb 2 in from each side, on the same square that
        // paintEvent() fills as the tile.
        setFixedSize(44, 44);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(entry.name);
        setAccessibleName(entry.name);
        m_thumb = new StampThumb(entry.id, stage.color(), stage.library(), this);
        m_thumb->setGeometry(2, 2, 40, 40);
        // The thumb covers nearly the whole cell; without this it would be the widget under the
        // pointer, not the button.
        m_thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Hands on the colour only. Whether this is the chosen stamp is asked in paintEvent(), so a
    // repaint is enough for that.
    void sync()
    {
        m_thumb->setColor(m_stage.color());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(2, 2, 40, 40), 7, 7);
        QColor fill = Theme::brass();
        // Compares ids at each paint, so the old and the new choice both come out right once all
        // the cells are repainted.
        if (m_stage.stampID() == m_id)
            fill.setAlphaF(0.3f);
        else {
            fill = palette().color(QPalette::WindowText);
            fill.setAlphaF(0.05f);
        }
        p.fillPath(path, fill);
    }

private:
    StageController& m_stage;
    QString m_id;
    StampThumb* m_thumb;
};
} // namespace

// StampThumb

StampThumb::StampThumb(const QString& id, const StageColor& color, StampLibrary& library, QWidget* parent)
    : QWidget(parent), m_id(id), m_color(color), m_library(library)
{
    // The library is held by reference and must outlive the thumb.
    setAttribute(Qt::WA_TranslucentBackground);
}

void StampThumb::setColor(const StageColor& color)
{
    // sync() also runs when a stamp, size or angle changes; this check spares every thumb a
    // repaint when the colour stayed the same.
    if (color == m_color) return;
    m_color = color;
    update();
}

double StampThumb::drawnSize(bool word, QSizeF box)
{
    // Words get a smaller size so that their length fits the box. In a 40 by 40 box a word is
    // drawn at about 11.8 and other stamps at 32.
    return word ? box.width() / 3.4 : std::min(box.width(), box.height()) * 0.8;
}

void StampThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Looked up at each paint, so a stamp that changes its kind in the library gets the right size
    // the next time it is drawn.
    const bool word = m_library.look(m_id).kind == StampLibrary::Look::Kind::word;
    StampMark mark;
    mark.stampID = m_id;
    mark.center = QPointF(width() / 2.0, height() / 2.0);
    mark.size = drawnSize(word, QSizeF(size()));
    // Thumbs stand upright whatever angle is set on the stage.
    mark.angle = 0;
    mark.color = m_color;
    StageDraw::stamp(p, mark, QPointF(0, 0), m_library);
}

// ColourPopover

ColourPopover::ColourPopover(StageController& stage, QWidget* parent) : QFrame(parent), m_stage(stage)
{
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (const auto& pen : StageColor::pens()) {
        // Copied, because the lambdas below are called long after the loop has moved on.
        const StageColor color = pen.color;
        auto* swatch =
            new Swatch([color] { return color; }, [&stage, color] { return stage.color() == color; }, this);
        swatch->setToolTip(pen.name + QStringLiteral(" (") + pen.key.toUpper() + QLatin1Char(')'));
        swatch->setAccessibleName(pen.name);
        // The colour is set first, so that save() runs with the new one in place.
        connect(swatch, &QAbstractButton::clicked, this, [&stage, color] {
            stage.setColor(color);
            stage.save();
        });
        row->addWidget(swatch);
        m_swatches.append(swatch);
    }
    // Shows the current colour, whatever it is, and never carries a mark. It stays out of
    // m_swatches, whose positions match those in StageColor::pens().
    auto* well = new Swatch([&stage] { return stage.color(); }, [] { return false; }, this);
    well->setToolTip(QStringLiteral("Other colour"));
    well->setAccessibleName(QStringLiteral("Other colour"));
    connect(well, &QAbstractButton::clicked, this, [&stage] {
        // Not a child of the popover, which closes as soon as the dialog takes the pointer.
        auto* dialog = new QColorDialog(StageDraw::color(stage.color()));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
        // The stage is the receiver and the only thing captured: by the time a colour is chosen
        // the popover may be deleted.
        QObject::connect(dialog, &QColorDialog::colorSelected, &stage, [&stage](const QColor& c) {
            stage.setColor(StageController::pickedColor(c));
            stage.save();
        });
        // The dialog is an ordinary window under the overlays: clicks pass through to it
        // while it is open.
        const bool drawing = stage.drawing();
        stage.setDrawing(false);
        // finished comes for accepting and cancelling alike, so drawing returns either way.
        QObject::connect(dialog, &QDialog::finished, &stage, [&stage, drawing] {
            if (drawing) stage.setDrawing(true);
        });
        // open() does not block: the handler ends here and the connections above do the rest.
        dialog->open();
    });
    row->addWidget(well);
    m_well = well;
    row->addStretch();
    column->addLayout(row);

    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(new QLabel(QStringLiteral("Width"), this));
    m_width = new QSlider(Qt::Horizontal, this);
    m_width->setRange(1, 24);
    m_width->setSingleStep(1);
    m_width->setPageStep(1);
    m_width->setAccessibleName(QStringLiteral("Width"));
    widthRow->addWidget(m_width, 1);
    m_widthLabel = readout(24, this);
    widthRow->addWidget(m_widthLabel);
    column->addLayout(widthRow);
    connect(m_width, &QSlider::valueChanged, this, [this](int v) {
        // The slider knows whole widths only. A width of 4.6 stands at 4, and is replaced only
        // when the user moves to another whole number.
        if (int(m_stage.width()) != v) m_stage.setWidth(v);
    });
    connect(&stage, &StageController::colorChanged, this, &ColourPopover::sync);
    connect(&stage, &StageController::widthChanged, this, &ColourPopover::sync);
    // Gives the slider and label their first values, and needs m_width, m_widthLabel and m_well to
    // be made.
    sync();
}

bool ColourPopover::isMarked(int swatch) const
{
    // The range is checked before the cast, since -1 as a size_t would be a huge index.
    if (swatch < 0 || swatch >= int(StageColor::pens().size())) return false;
    return StageColor::pens()[size_t(swatch)].color == m_stage.color();
}

void ColourPopover::sync()
{
    // The slider clamps to 1 to 24. Were the stage's width 30, setValue() would settle on 24, and
    // the handler would see that 30 differs from 24 and write 24 back to the stage. Blocked, the
    // slider stands at its end while the label still reads 30.
    const QSignalBlocker block(m_width);
    m_width->setValue(int(m_stage.width()));
    m_widthLabel->setText(QString::number(qint64(m_stage.width())));
    // The swatches fetch colour and mark themselves when painted, so they only need telling to
    // repaint.
    for (QAbstractButton* b : std::as_const(m_swatches))
        b->update();
    m_well->update();
}

// ShapePopover

ShapePopover::ShapePopover(StageController& stage, QWidget* parent) : QFrame(parent), m_stage(stage)
{
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    struct Choice {
        StageTool tool;
        const char* symbol;
        const char* help;
    };
    const Choice choices[] = {{StageTool::line, "line.diagonal", "Line (N)"},
                              {StageTool::arrow, "arrow.up.right", "Arrow (A)"},
                              {StageTool::box, "rectangle", "Box (X)"}};
    for (const Choice& c : choices) {
        auto* b = new QToolButton(this);
        b->setIcon(Symbols::icon(QString::fromLatin1(c.symbol)));
        b->setIconSize(QSize(20, 20));
        b->setFixedSize(38, 38);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(QString::fromLatin1(c.help));
        b->setAccessibleName(QString::fromLatin1(c.help));
        // A copy for the lambda, which outlives both the loop and the choices array.
        const StageTool tool = c.tool;
        connect(b, &QToolButton::clicked, this, [this, tool] { m_stage.pick(tool); });
        row->addWidget(b);
        m_choices.append(b);
        // Appended in step with m_choices: sync() relies on the same index meaning the same tool
        // in both lists.
        m_tools.append(tool);
    }
    connect(&stage, &StageController::toolChanged, this, &ShapePopover::sync);
    sync();
}

void ShapePopover::sync()
{
    for (int i = 0; i < m_choices.size(); ++i) {
        const bool on = m_stage.tool() == m_tools[i];
        // setChecked() does not emit clicked, so following the tool here never picks one.
        m_choices[i]->setChecked(on);
        QPalette pal = m_choices[i]->palette();
        // The normal colour comes from the popover's own palette. The button's palette may still
        // hold the brass set the last time it was chosen.
        pal.setColor(QPalette::Button, on ? Theme::brass() : palette().color(QPalette::Button));
        m_choices[i]->setPalette(pal);
    }
}

// StampPopover

StampPopover::StampPopover(StageController& stage, QWidget* parent) : QFrame(parent), m_stage(stage)
{
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* scroll = new ScrollColumn(this);
    scroll->setFixedHeight(200);
    m_grid = new QWidget(scroll);
    scroll->setWidget(m_grid);
    column->addWidget(scroll);
    // Needs m_grid only. The sliders do not exist yet, so fill() must not call sync().
    fill();

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Size"), this));
    m_size = new QSlider(Qt::Horizontal, this);
    // In tenths of a point: the size slides without steps, so it may stop between whole points.
    m_size->setRange(24 * 10, 240 * 10);
    // In tenths, a single step is 1 point and a page step 10 points.
    m_size->setSingleStep(10);
    m_size->setPageStep(100);
    m_size->setAccessibleName(QStringLiteral("Size"));
    sizeRow->addWidget(m_size, 1);
    m_sizeLabel = readout(32, this);
    sizeRow->addWidget(m_sizeLabel);
    column->addLayout(sizeRow);

    auto* angleRow = new QHBoxLayout;
    angleRow->addWidget(new QLabel(QStringLiteral("Angle"), this));
    m_angle = new QSlider(Qt::Horizontal, this);
    m_angle->setRange(-180, 180);
    m_angle->setSingleStep(15);
    m_angle->setPageStep(15);
    m_angle->setTickInterval(15);
    m_angle->setAccessibleName(QStringLiteral("Angle"));
    angleRow->addWidget(m_angle, 1);
    m_angleLabel = readout(40, this);
    angleRow->addWidget(m_angleLabel);
    column->addLayout(angleRow);

    column->addWidget(
        Look::caption(QStringLiteral("[ and ] make it smaller and bigger while drawing."), this));

    connect(m_size, &QSlider::valueChanged, this, [this](int v) {
        // Both sides are compared in tenths: a size of 47.3 matches the slider's 473 and is not
        // set again. Dividing by 10.0 keeps the fraction that integer division would drop.
        if (std::lround(m_stage.stampSize() * 10) != v) m_stage.setStampSize(v / 10.0);
    });
    connect(m_angle, &QSlider::valueChanged, this, [this](int v) {
        // Dragging can stop at any degree, so the value goes to the nearest multiple of 15: 52 /
        // 15 is about 3.47, giving 45, and 53 / 15 is about 3.53, giving 60. The range ends at
        // multiples of 15, so the result never leaves it.
        const int snapped = int(std::lround(v / 15.0)) * 15;
        if (snapped != v) {
            // This calls the same handler again with the snapped value, and that inner call sets
            // the angle. The return keeps the outer call from setting it a second time.
            m_angle->setValue(snapped);
            return;
        }
        m_stage.setStampAngle(snapped);
    });
    connect(&stage, &StageController::stampChanged, this, &StampPopover::sync);
    connect(&stage, &StageController::colorChanged, this, &StampPopover::sync);
    // New cells first, then sync(), which brings them and the readouts in line with the stage.
    connect(&stage.library(), &StampLibrary::changed, this, [this] {
        fill();
        sync();
    });
    sync();
    // Six full columns of stamps beside the scroll bar.
    setFixedWidth(std::max(320, minimumSizeHint().width()));
}

void StampPopover::fill()
{
    // A widget takes one layout at a time, so the old one must go before the new grid is made. On
    // the first call there is none, and deleting null does nothing.
    delete m_grid->layout();
    // Deleting a layout does not delete the widgets it arranged, so the cells are deleted here.
    // The list is then cleared because its pointers no longer lead anywhere.
    qDeleteAll(m_cells);
    m_cells.clear();
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    // Six cells of 44 and five gaps of 6 take 294, or 318 with the popover's side margins of 12,
    // before the scroll bar is counted.
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    int i = 0;
    for (const StampLibrary::Entry& entry : m_stage.library().all()) {
        auto* cell = new StampCell(m_stage, entry, m_grid);
        const QString id = entry.id;
        // A click also picks the stamp tool, so choosing a stamp is enough to start placing it.
        connect(cell, &QAbstractButton::clicked, this, [this, id] {
            m_stage.setStampID(id);
            m_stage.save();
            m_stage.pick(StageTool::stamp);
        });
        // Fills row by row, six to a row: the stamp with i = 8 lands in row 1, column 2.
        grid->addWidget(cell, i / 6, i % 6, Qt::AlignCenter);
        m_cells.append(cell);
        ++i;
    }
    // An empty row below the last takes up the spare height, so a few stamps stay at the top
    // instead of spreading out. With 13 stamps rows 0 to 2 are filled and row 3 stretches.
    grid->setRowStretch(i / 6 + 1, 1);
}

void StampPopover::sync()
{
    {
        // Unblocked, showing a value could alter it: a stage angle of 50 would reach the angle
        // handler, be snapped to 45 and be written back. The size slider could likewise return a
        // value clamped to its range.
        const QSignalBlocker a(m_size);
        const QSignalBlocker b(m_angle);
        // Rounded and not cut, since a size such as 47.3 times 10 may fall a hair short of 473.
        m_size->setValue(int(std::lround(m_stage.stampSize() * 10)));
        m_angle->setValue(int(m_stage.stampAngle()));
    }
    // The readout drops the fraction, so 47.9 reads 47 although the slider stands at 479.
    m_sizeLabel->setText(QString::number(qint64(m_stage.stampSize())));
    m_angleLabel->setText(QString::number(qint64(m_stage.stampAngle())) + QStringLiteral("°"));
    // The cast holds because fill() puts nothing but StampCell objects into m_cells. Keep it so if
    // other buttons join the grid.
    for (QAbstractButton* c : std::as_const(m_cells))
        static_cast<StampCell*>(c)->sync();
}
