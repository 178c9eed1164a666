/*
 * Runs the Stage's floating row or column of buttons, turning clicks into calls on the
 * StageController and drawing itself from what the controller reports. The buttons keep no copy of
 * tool, colour or mode: they ask the controller at each paint, so the palette has only to repaint
 * them when one of its signals arrives. A layout change goes further and replaces the buttons.
 * Second clicks on the line and stamp buttons, and a click on the colour button, open a popover,
 * of which one exists at a time. The window's place is read from the defaults on showing and
 * written back as it moves, but only once it has been placed and is visible.
 */
#include "Kettlewing/Stage/StagePalette.h"

#include "Kettlewing/Look/Symbols.h"
#include "Kettlewing/Screen/SeeThrough.h"
#include "Kettlewing/Shell/Scenes.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StagePopovers.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "Kettlewing/Tape/TapeStore.h"
#include "Platform/Defaults.h"
#include "Platform/RunningApps.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

using Button = PaletteLayout::Button;

// The button's kind is fixed for its lifetime. A new layout gets new buttons from rebuild() rather
// than changed ones.
StagePaletteButton::StagePaletteButton(StageController& stage, Button button, QWidget* parent)
    : QAbstractButton(parent), m_stage(stage), m_button(button)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(PaletteLayout::title(button));
    setCursor(Qt::ArrowCursor);
}

// Worked out afresh on each call, so a change in the stage shows only after something calls
// update() on the button.
bool StagePaletteButton::isLit() const
{
    const StageTool tool = m_stage.tool();
    switch (m_button) {
    case Button::pointer:
        return tool == StageTool::pointer;
    case Button::pen:
        return tool == StageTool::pen;
    case Button::highlighter:
        return tool == StageTool::highlighter;
    // Three tools share this one button, so it stays lit whichever of them is in hand. tap() tests
    // the same three to decide on the popover.
    case Button::line:
        return tool == StageTool::line || tool == StageTool::arrow || tool == StageTool::box;
    case Button::stamp:
        return tool == StageTool::stamp;
    case Button::eraser:
        return tool == StageTool::eraser;
    case Button::pin:
        return m_stage.pin();
    // Lit while drawing is off, the reverse of the controller's flag.
    case Button::passThrough:
        return !m_stage.drawing();
    case Button::record:
        return StageTape::shared().recording();
    // existing() can be null, so it is tested before isOpen() is asked.
    case Button::guests:
        return GuestRoom::existing() && GuestRoom::existing()->isOpen();
    // These act once or open something and have no lasting state to show.
    case Button::undo:
    case Button::clear:
    case Button::colour:
    case Button::close:
        return false;
    }
    // The switch has no default label, so a compiler can point out a button kind that lacks a
    // case. This return covers a value outside the enum.
    return false;
}

QString StagePaletteButton::symbolName() const
{
    // Tools outside this group fall through to the diagonal line. With the pen in hand the button
    // shows a line even if an arrow was drawn before, which matches tap(): the next click picks
    // the line.
    if (m_button == Button::line) {
        if (m_stage.tool() == StageTool::box) return QStringLiteral("rectangle");
        if (m_stage.tool() == StageTool::arrow) return QStringLiteral("arrow.up.right");
        return QStringLiteral("line.diagonal");
    }
    // Shows the mode the stage is in now, not the one a click leads to.
    if (m_button == Button::passThrough)
        return m_stage.drawing() ? QStringLiteral("pencil.and.scribble")
                                 : QStringLiteral("cursorarrow.motionlines");
    // The colour button has no symbol: paintEvent() draws the swatch and returns before it would
    // ask for a name.
    if (m_button == Button::colour) return {};
    return PaletteLayout::symbol(m_button);
}

// The text for pass-through depends on the mode. A tooltip is a stored string, so the palette must
// set it again after a change; its repaintButtons does so.
QString StagePaletteButton::help() const
{
    switch (m_button) {
    case Button::pointer:
        return QStringLiteral("Pointer (L). Clicks pass through to the apps underneath.");
    case Button::pen:
        return QStringLiteral("Pen (D). Hold Shift for a straight line.");
    case Button::highlighter:
        return QStringLiteral("Highlighter (H). Hold Shift for a straight line.");
    case Button::line:
        return QStringLiteral("Line, arrow or box (N, A, X). Click again to choose.");
    case Button::stamp:
        return QStringLiteral("Stamps (S). Click again to choose one, its size and angle.");
    case Button::eraser:
        return QStringLiteral("Eraser (E). Click a mark to take it away.");
    case Button::pin:
        return QStringLiteral("Pin new marks to the window under them, so they move with it.");
    case Button::passThrough:
        return m_stage.drawing()
                   ? QStringLiteral("Drawing. Click to let clicks through to your apps (Esc, or ⌃⌥⌘D).")
                   : QStringLiteral("Passing through. Click to draw again (⌃⌥⌘D).");
    case Button::undo:
        return QStringLiteral("Undo (Z or ⌃Z).");
    case Button::clear:
        return QStringLiteral("Clear every mark (Delete). Undo brings them back.");
    case Button::colour:
        return QStringLiteral("Colour: R O Y G B P K W while drawing.");
    case Button::record:
        return QStringLiteral("Lesson Tape: record, play back and step in.");
    case Button::guests:
        return QStringLiteral("Guests: invite people on this Wi-Fi to draw.");
    case Button::close:
        return QStringLiteral("Close Stage (⌃⌥⌘S). The marks go.");
    }
    return {};
}

QSize StagePaletteButton::sizeHint() const
{
    // Cut to a whole number the same way as the fixed size in rebuild(), so hint and real size
    // agree.
    const int side = int(PaletteLayout::button(m_stage.layout().size));
    return {side, side};
}

void StagePaletteButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const bool lit = isLit();
    if (lit) {
        QPainterPath path;
        path.addRoundedRect(box, 9, 9);
        // The lit fill takes precedence over the hover fill, so a lit button looks the same under
        // the pointer.
        p.fillPath(path, StageDraw::color(m_stage.layout().tint));
    } else if (underMouse() && isEnabled()) {
        QPainterPath path;
        path.addRoundedRect(box, 9, 9);
        QColor hover = palette().color(QPalette::WindowText);
        // A faint wash of the text colour contrasts with the plate in light and dark palettes
        // alike.
        hover.setAlphaF(0.08f);
        p.fillPath(path, hover);
    }
    const double icon = PaletteLayout::icon(m_stage.layout().size);
    if (m_button == Button::colour) {
        const QRectF swatch(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon));
        p.setBrush(StageDraw::color(m_stage.color()));
        p.setPen(Qt::NoPen);
        p.drawEllipse(swatch);
        p.setBrush(Qt::NoBrush);
        // The ring is 2 wide and its path sits 1 inside the swatch, so its outer edge meets the
        // swatch's edge instead of spilling past it.
        p.setPen(QPen(QColor(255, 255, 255, 178), 2));
        p.drawEllipse(swatch.adjusted(1, 1, -1, -1));
        return;
    }
    QColor ink = lit ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    if (!isEnabled()) ink.setAlphaF(0.35f);
    // The two factors multiply to 1, so an icon of 20 gives a side of 20. Rounding on the next
    // line absorbs any floating-point residue, and the floor of 1 avoids asking for an empty
    // pixmap.
    const double side = icon * 0.8 * 1.25;
    const int points = std::max(1, int(std::lround(side)));
    const QPixmap pm = Symbols::pixmap(symbolName(), points, ink, devicePixelRatioF());
    // Without a pixmap the button still has its lit or hover fill, already painted above.
    if (pm.isNull()) return;
    // The pixmap's size is in device pixels. At a ratio of 2, 40 pixels become 20 units, which is
    // the size to centre in the box.
    const QSizeF logical = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QRectF(box.center() - QPointF(logical.width() / 2, logical.height() / 2), logical), pm,
                 QRectF(pm.rect()));
}

StagePalette::StagePalette(StageController& stage) : QWidget(nullptr), m_stage(stage)
{
    // Never the keyboard's window, on top and on every workspace like the overlays under it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    setWindowTitle(QStringLiteral("Stage"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // Passes a function and not a finished path, because the plate's shape follows the window's
    // size, which changes with each refit.
    SeeThrough::keepCut(this, [this] { return plate(); });
    setFocusPolicy(Qt::NoFocus);
    m_box = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_box->setContentsMargins(6, 6, 6, 6);
    m_box->setSpacing(4);
    // Needs m_box, and fills m_buttons for the handlers connected below.
    rebuild();
    // Reads m_buttons when called, so it reaches the current buttons even after rebuild() has
    // replaced them.
    auto repaintButtons = [this] {
        for (StagePaletteButton* b : std::as_const(m_buttons)) {
            b->setToolTip(b->help());
            b->update();
        }
    };
    connect(&stage, &StageController::toolChanged, this, repaintButtons);
    connect(&stage, &StageController::drawingChanged, this, repaintButtons);
    connect(&stage, &StageController::pinChanged, this, repaintButtons);
    connect(&stage, &StageController::colorChanged, this, repaintButtons);
    // Order, number, size and direction of the buttons may all differ now, hence new ones. The
    // extra update() is for the plate, whose outline uses the layout's tint.
    connect(&stage, &StageController::layoutChanged, this, [this] {
        rebuild();
        update();
    });
    connect(&stage.library(), &StampLibrary::changed, this, repaintButtons);
    // The store tells of every tick of a recording's clock: the record button is drawn again
    // only when the recording starts or stops.
    connect(&StageTape::shared(), &StageTape::changed, this, [this] {
        const bool recording = StageTape::shared().recording();
        if (recording == m_recordingShown) return;
        m_recordingShown = recording;
        // The user's layout may leave the record button out, in which case value() gives null.
        if (StagePaletteButton* b = m_buttons.value(Button::record)) b->update();
    });
    // Starts from the true state, so a palette opened in the middle of a recording does not take
    // the next tick for a start.
    m_recordingShown = StageTape::shared().recording();
}

StagePalette::~StagePalette()
{
    // An open popover is a window of its own and is removed here. If it has closed already, the
    // QPointer is null and the delete does nothing.
    delete m_popover.data();
}

void StagePalette::rebuild()
{
    const PaletteLayout& layout = m_stage.layout();
    m_box->setDirection(layout.vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // The old buttons leave the layout at once, so that they do not count in the new size, but are
    // deleted later because a signal from one of them may still be running.
    for (StagePaletteButton* b : std::as_const(m_buttons)) {
        m_box->removeWidget(b);
        b->deleteLater();
    }
    m_buttons.clear();
    // shown() sets the order on screen; the hash is only for finding a button by its kind.
    for (Button button : layout.shown()) {
        auto* b = new StagePaletteButton(m_stage, button, this);
        const int side = int(PaletteLayout::button(layout.size));
        b->setFixedSize(side, side);
        b->setToolTip(b->help());
        connect(b, &QAbstractButton::clicked, this, [this, button] { tap(button); });
        m_box->addWidget(b, 0, Qt::AlignCenter);
        // Children made after the palette is on screen stay hidden unless told.
        b->setVisible(true);
        m_buttons.insert(button, b);
    }
    refit();
}

void StagePalette::refit()
{
    // Qt windows grow from their top-left corner: the top and left edges stay.
    m_box->activate();
    resize(m_box->totalSizeHint().expandedTo(QSize(1, 1)));
}

void StagePalette::tap(Button button)
{
    // Read before anything changes: the line and stamp cases need the tool as it was at the click.
    // With the pen in hand, the first click on the line button picks the line and the second opens
    // the shapes.
    const StageTool tool = m_stage.tool();
    switch (button) {
    case Button::pointer:
        m_stage.pick(StageTool::pointer);
        break;
    case Button::pen:
        m_stage.pick(StageTool::pen);
        break;
    case Button::highlighter:
        m_stage.pick(StageTool::highlighter);
        break;
    case Button::line:
        if (tool == StageTool::line || tool == StageTool::arrow || tool == StageTool::box)
            showPopover(button, new ShapePopover(m_stage));
        else
            m_stage.pick(StageTool::line);
        break;
    case Button::stamp:
        if (tool == StageTool::stamp)
            showPopover(button, new StampPopover(m_stage));
        else
            m_stage.pick(StageTool::stamp);
        break;
    case Button::eraser:
        m_stage.pick(StageTool::eraser);
        break;
    case Button::pin:
        m_stage.setPin(!m_stage.pin());
        break;
    case Button::passThrough:
        m_stage.setDrawing(!m_stage.drawing());
        break;
    case Button::undo:
        m_stage.undo();
        break;
    case Button::clear:
        m_stage.clear();
        break;
    case Button::colour:
        // Colour is not a tool to pick, so the popover opens at the first click.
        showPopover(button, new ColourPopover(m_stage));
        break;
    case Button::record:
        StageTape::shared().openPanel();
        break;
    case Button::guests:
        GuestRoom::shared().openPanel();
        break;
    case Button::close:
        // The palette goes with the Stage: finish this click first.
        QTimer::singleShot(0, &m_stage, [stage = &m_stage] { stage->close(); });
        break;
    }
}

void StagePalette::showPopover(Button button, QWidget* content)
{
    // Takes away the previous popover first, so that two never stand open. Deleting null is
    // harmless.
    delete m_popover.data();
    content->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Closing deletes the popover, which clears m_popover by itself and sets off the destroyed
    // handler below.
    content->setAttribute(Qt::WA_DeleteOnClose);
    m_popover = content;
    // The clamping further down reads width() and height(), so the final size must be known by
    // now.
    content->adjustSize();
    // The button may be missing from the layout; the popover then opens at the palette's own
    // corner, without the gap.
    const StagePaletteButton* anchor = m_buttons.value(button);
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, 0)) : pos();
    if (m_stage.layout().vertical)
        at += QPoint(anchor ? anchor->width() + 12 : 0, 0);
    else
        at += QPoint(0, anchor ? anchor->height() + 12 : 0);
    // Keeps the right and bottom edges on the monitor: with the area's right edge at 1919 and a
    // popover 300 wide, x is at most 1619. When no monitor holds the point, the position stays as
    // reckoned.
    if (QScreen* s = QGuiApplication::screenAt(at)) {
        const QRect area = s->availableGeometry();
        at.setX(std::min(at.x(), area.right() - content->width()));
        at.setY(std::min(at.y(), area.bottom() - content->height()));
    }
    content->move(at);
    // Hangs on destruction, so refocus() follows however the popover goes: by a choice, a click
    // outside or replacement by another. The stage is the receiver, so the call is dropped if the
    // stage is gone.
    connect(content, &QObject::destroyed, &m_stage, [stage = &m_stage] { stage->refocus(); });
    content->show();
}

void StagePalette::showPalette()
{
    // Comes first because placeAtDefault() centres by the palette's height.
    refit();
    // Text that is missing or does not parse, or a point on no present monitor, leaves m_placed as
    // it was. A palette placed earlier then keeps its position, and a new one goes to the default.
    if (const auto text = m_stage.defaults().text(StageController::paletteOriginKey))
        if (const auto origin = PaletteLayout::originFromText(*text))
            for (QScreen* s : QGuiApplication::screens())
                if (s->geometry().contains(origin->toPoint())) {
                    move(origin->toPoint());
                    m_placed = true;
                    break;
                }
    if (!m_placed) placeAtDefault();
    show();
    raise();
    m_stage.apps().setOnAllDesktops(winId());
}

void StagePalette::placeAtDefault()
{
    QScreen* main = QGuiApplication::primaryScreen();
    // With no monitor m_placed stays false, so moves are not stored as if the user had chosen
    // them.
    if (!main) return;
    const QRect area = main->availableGeometry();
    // Centred on the left side. An area with top 30 and height 1050 and a palette 400 high give 30
    // + 525 - 200 = 355.
    move(area.left() + 16, area.top() + area.height() / 2 - height() / 2);
    m_placed = true;
}

void StagePalette::placeAgainIfStranded()
{
    // Only the top-left corner counts: a palette hanging partly off a monitor is left alone. If it
    // does move while visible, moveEvent() stores the new place.
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().contains(pos())) return;
    placeAtDefault();
}

void StagePalette::moveEvent(QMoveEvent*)
{
    // Moves before the first placing or while hidden are set-up, and storing them would overwrite
    // the place the user left.
    if (!m_placed || !isVisible()) return;
    m_stage.defaults().setText(StageController::paletteOriginKey, PaletteLayout::originText(QPointF(pos())));
}

QPainterPath StagePalette::plate() const
{
    QPainterPath path;
    // The inset is half of the 1.5 wide outline, so the whole stroke falls inside the window and
    // is not cut at the edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
    return path;
}

void StagePalette::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = plate();
    QColor back = palette().color(QPalette::Window);
    // Slightly see-through, which works because the window has a translucent background.
    back.setAlphaF(0.94f);
    p.fillPath(path, back);
    p.setPen(QPen(StageDraw::color(m_stage.layout().tint, 0.6), 1.5));
    p.drawPath(path);
}

void StagePalette::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    // Remembers where inside the window the pointer took hold. With the window at (100, 200) and a
    // press at (104, 210) the grab is (4, 10); a pointer at (154, 260) then puts the window at
    // (150, 250).
    m_grab = event->globalPosition().toPoint() - pos();
}

void StagePalette::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) move(event->globalPosition().toPoint() - m_grab);
}

void StagePalette::mouseReleaseEvent(QMouseEvent*)
{
    // The release of whichever mouse button ends the drag.
    m_dragging = false;
}

// Built anew each time, so the check marks come from the current layout, and deleted on closing.
// The caller decides where to pop it up.
QMenu* StagePalette::makeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QMenu* size = menu->addMenu(QStringLiteral("Size"));
    // The group makes the sizes exclusive: checking one clears the others.
    auto* sizes = new QActionGroup(size);
    const std::array<PaletteLayout::Size, 3> all{PaletteLayout::Size::small, PaletteLayout::Size::medium,
                                                 PaletteLayout::Size::large};
    for (PaletteLayout::Size s : all) {
        QString title = PaletteLayout::rawValue(s);
        // Needs a raw value of at least one character.
        title[0] = title[0].toUpper();
        QAction* a = size->addAction(title);
        a->setCheckable(true);
        a->setChecked(m_stage.layout().size == s);
        sizes->addAction(a);
        connect(a, &QAction::triggered, this, [this, s] {
            // Changes one field in a copy of the current layout, so the other settings survive.
            // The copy is taken at the click, not when the menu was built.
            PaletteLayout layout = m_stage.layout();
            layout.size = s;
            m_stage.setLayout(layout);
        });
    }
    QAction* vertical = menu->addAction(QStringLiteral("Vertical"));
    vertical->setCheckable(true);
    vertical->setChecked(m_stage.layout().vertical);
    // Connected after setChecked(), which would otherwise emit toggled and set the layout merely
    // by building the menu.
    connect(vertical, &QAction::toggled, this, [this](bool on) {
        PaletteLayout layout = m_stage.layout();
        layout.vertical = on;
        m_stage.setLayout(layout);
    });
    QAction* arrange = menu->addAction(QStringLiteral("Arrange in Settings…"));
    connect(arrange, &QAction::triggered, this,
            [] { Scenes::open(QString::fromLatin1(Scenes::settingsID)); });
    return menu;
}

void StagePalette::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, leaving the menu to delete itself when it closes.
    makeContextMenu()->popup(event->globalPos());
}
