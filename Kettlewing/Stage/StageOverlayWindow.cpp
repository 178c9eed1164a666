#include "Kettlewing/Stage/StageOverlayWindow.h"

#include "Kettlewing/Look/Motion.h"
#include "Kettlewing/Screen/SeeThrough.h"
#include "Kettlewing/Stage/Guests/GuestRoom.h"
#include "Kettlewing/Stage/StageController.h"
#include "Kettlewing/Stage/StageDraw.h"
#include "Kettlewing/Stage/StagePalette.h"
#include "Kettlewing/Stage/StageSpace.h"
#include "Kettlewing/Stage/StampLibrary.h"
#include "KettlewingKit/Stage/StageDrag.h"
#include "Platform/Platform.h"
#include "Platform/RunningApps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {
// Marks added at once whose underlying pixels are kept for an undo.
constexpr qsizetype mostKeptUnder = 64;

double overlayNowSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void drawMark(QPainter& p, const StageMark& mark, QPointF origin, StampLibrary& library)
{
    if (const auto* ink = mark.ink())
        StageDraw::ink(p, *ink, origin);
    else if (const auto* stamp = mark.stamp())
        StageDraw::stamp(p, *stamp, origin, library);
}

// Whether the finished marks of an overlay over `frame` draw `mark` (marks far off it are left out).
bool drawnOver(const StageMark& mark, const QRectF& frame)
{
    const auto b = mark.bounds();
    return !b || b->adjusted(-64, -64, 64, 64).intersects(frame);
}
// The mark in progress over a shaped overlay: a window just as big as the mark, shaped to it.
class InkWindow : public QWidget {
public:
    InkWindow(StageController& stage, QRectF screenFrame) : m_stage(stage), m_frame(screenFrame)
    {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint |
                       Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_NoSystemBackground);
        setWindowTitle(QStringLiteral("Kettlewing Stage ink"));
    }

    // `local`: the mark's bounds in its overlay's coordinates, empty for none.
    void follow(const QRect& local)
    {
        const QRect area = local.intersected(QRect(QPoint(0, 0), m_frame.size().toSize()));
        const auto& current = m_stage.current();
        if (area.isEmpty() || !current) {
            if (isVisible()) hide();
            return;
        }
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            drawMark(p, *current, m_frame.topLeft() + area.topLeft(), m_stage.library());
        }
        m_image = SeeThrough::solid(image);
        // Stippled in the overlay's rows, so the mark keeps its look when it joins the others.
        const QRegion shape = SeeThrough::stippled(image, area.topLeft()).translated(-area.topLeft());
        setGeometry(area.translated(m_frame.topLeft().toPoint()));
        SeeThrough::setShape(this, shape);
        if (!isVisible()) {
            show();
            if (QWidget* palette = m_stage.palette()) palette->raise();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_image);
    }

private:
    StageController& m_stage;
    QRectF m_frame;
    QImage m_image;
};
} // namespace

StageKeyHolder::StageKeyHolder(StageController& stage) : QWidget(nullptr), m_stage(stage)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setWindowTitle(QStringLiteral("Kettlewing Stage keys"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    resize(1, 1);
}

void StageKeyHolder::takeKeys(QScreen* screen, const QRectF& frame)
{
    if (screen) setScreen(screen);
    move(frame.center().toPoint());
    show();
    activateWindow();
}

void StageKeyHolder::keyPressEvent(QKeyEvent* event)
{
    if (m_stage.key(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

StageOverlayWindow::~StageOverlayWindow()
{
    delete m_ink;
}

StageOverlayWindow::StageOverlayWindow(StageController& stage, QScreen* screen)
    : QWidget(nullptr), m_stage(stage), m_screen(screen)
{
    // Bypassing the window manager keeps the window exactly over its monitor, above panels and
    // on every workspace, as the screen tools' overlays do.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    setWindowTitle(QStringLiteral("Kettlewing Stage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    m_shaped = !stage.blended();
    if (screen) {
        m_frame = QRectF(screen->geometry());
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    connect(&stage, &StageController::marksChanged, this, &StageOverlayWindow::marksChanged);
    connect(&stage, &StageController::currentChanged, this, &StageOverlayWindow::currentChanged);
    connect(&stage, &StageController::laserChanged, this, &StageOverlayWindow::laserChanged);
    connect(&stage, &StageController::toolChanged, this, &StageOverlayWindow::laserChanged);
    connect(&stage, &StageController::pointerChanged, this, &StageOverlayWindow::laserChanged);
    connect(&stage.library(), &StampLibrary::changed, this, &StageOverlayWindow::libraryChanged);
}

void StageOverlayWindow::showOverlay()
{
    winId();
    setTakesInput(m_stage.drawing());
    if (m_shaped) {
        renderFinished();
        updateShape();
    }
    m_placed = true;
    if (!stepsAside()) show();
    if (m_screen) setGeometry(m_screen->geometry());
    m_stage.apps().setOnAllDesktops(winId());
}

bool StageOverlayWindow::stepsAside() const
{
    // A nesting compositor passes no click through the overlay, whatever its input shape: while
    // the pointer is the apps', the overlay is not shown at all.
    return m_stage.nested() && !m_takesInput;
}

void StageOverlayWindow::setTakesInput(bool on)
{
    m_takesInput = on;
    if (!on && m_dragging) {
        m_dragging = false;
        dragEnded();
    }
    // The flag changes the window's input shape in place; the window is not made again.
    if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowTransparentForInput, !on);
    if (m_placed && isVisible() == stepsAside()) {
        setVisible(!stepsAside());
        if (isVisible()) {
            if (m_screen) setGeometry(m_screen->geometry());
            // Mapped again, it would cover the palette.
            if (QWidget* palette = m_stage.palette(); palette && palette->isVisible()) {
                palette->hide();
                palette->show();
            }
        }
    }
    if (!on) {
        m_paletteGrab.reset();
        unsetCursor();
        if (m_shaped) releaseMouse();
    }
}

void StageOverlayWindow::takeKeys()
{
    // Not raised: the palette stays above the overlays.
    if (StageKeyHolder* keys = m_stage.keyHolder()) {
        keys->takeKeys(m_screen, m_frame);
        return;
    }
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    if (m_shaped && isVisible()) {
        setCursor(cursorFor(m_stage.tool() == StageTool::eraser));
        grabMouse();
    }
}

QCursor StageOverlayWindow::cursorFor(bool eraser)
{
    if (!eraser) return QCursor(Qt::CrossCursor);
    // A small eraser ring: where the eraser takes marks away.
    static const QCursor ring = [] {
        QPixmap pm(24, 24);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 3));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.setPen(QPen(Qt::white, 1.5));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        return QCursor(pm, 12, 12);
    }();
    return ring;
}

void StageOverlayWindow::enterEvent(QEnterEvent*)
{
    if (m_stage.drawing())
        setCursor(cursorFor(m_stage.tool() == StageTool::eraser));
    else
        unsetCursor();
}

void StageOverlayWindow::dragChanged(QPointF start, QPointF location, bool shift)
{
    if (m_stage.tool() == StageTool::eraser) {
        m_stage.erase(location);
        return;
    }
    StageDrag::Settings settings;
    settings.tool = m_stage.tool();
    settings.color = m_stage.color();
    settings.width = m_stage.width();
    settings.stampID = m_stage.stampID();
    settings.stampSize = m_stage.stampSize();
    settings.stampAngle = m_stage.stampAngle();
    const auto next = StageDrag::changed(m_stage.current(), settings, start, location, shift);
    if (next) m_stage.setCurrent(next);
}

void StageOverlayWindow::dragEnded()
{
    std::optional<StageMark> current = m_stage.current();
    const auto mark = StageDrag::ended(current);
    if (!mark) return;
    m_stage.setCurrent(std::nullopt);
    m_stage.add(*mark);
}

bool StageOverlayWindow::forwardToPalette(QMouseEvent* event)
{
    StagePalette* palette = m_stage.palette();
    const QPoint global = event->globalPosition().toPoint();
    if (!palette || !palette->isVisible() || !palette->frameGeometry().contains(global))
        return forwardToPanels(event);
    if (event->button() == Qt::RightButton) {
        palette->makeContextMenu()->popup(global);
        return true;
    }
    if (event->button() != Qt::LeftButton) return true;
    if (auto* button = qobject_cast<QAbstractButton*>(palette->childAt(palette->mapFromGlobal(global))))
        button->click();
    else
        m_paletteGrab = global - palette->pos(); // its edge: the palette follows the drag
    return true;
}

QWidget* StageOverlayWindow::panelAt(QPoint global) const
{
    // The floating panels kept above the others (Lesson Tape, Guests) are managed windows, so
    // they stack under this one, which bypasses the window manager.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->windowType() == Qt::Tool && (w->windowFlags() & Qt::WindowStaysOnTopHint) &&
            w->isVisible() && w->frameGeometry().contains(global))
            return w;
    return nullptr;
}

bool StageOverlayWindow::forwardToPanels(QMouseEvent* event)
{
    // A press on a floating panel is the panel's (a button clicks), never a mark.
    const QPoint global = event->globalPosition().toPoint();
    QWidget* panel = panelAt(global);
    if (!panel) return false;
    if (auto* button = qobject_cast<QAbstractButton*>(panel->childAt(panel->mapFromGlobal(global))))
        if (event->button() == Qt::LeftButton && button->isEnabled()) button->click();
    return true;
}

void StageOverlayWindow::mousePressEvent(QMouseEvent* event)
{
    // Held pointer: what lands on the palette is the palette's. The floating panels lie under
    // the overlay whether it is shaped or blended.
    if (m_shaped ? forwardToPalette(event) : forwardToPanels(event)) return;
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    m_dragStart = event->globalPosition();
    dragChanged(m_dragStart, m_dragStart, event->modifiers() & Qt::ShiftModifier);
}

void StageOverlayWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a floating panel reaches what is under it (a tape's name starts its
    // rename); a button takes it as a second press, as it would without the overlay.
    const QPoint global = event->globalPosition().toPoint();
    StagePalette* palette = m_stage.palette();
    const bool onPalette =
        m_shaped && palette && palette->isVisible() && palette->frameGeometry().contains(global);
    QWidget* panel = onPalette ? nullptr : panelAt(global);
    QWidget* target = panel ? panel->childAt(panel->mapFromGlobal(global)) : nullptr;
    if (!target && panel) target = panel;
    if (!target || qobject_cast<QAbstractButton*>(target)) {
        mousePressEvent(event);
        return;
    }
    panel->activateWindow();
    QMouseEvent twice(QEvent::MouseButtonDblClick, target->mapFromGlobal(event->globalPosition()),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(target, &twice);
}

void StageOverlayWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_paletteGrab) {
        if (StagePalette* palette = m_stage.palette())
            palette->move(event->globalPosition().toPoint() - *m_paletteGrab);
        return;
    }
    if (!m_dragging) return;
    dragChanged(m_dragStart, event->globalPosition(), event->modifiers() & Qt::ShiftModifier);
}

void StageOverlayWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_paletteGrab.reset();
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    dragEnded();
}

void StageOverlayWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_stage.key(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QRect StageOverlayWindow::localBounds(const std::optional<StageMark>& mark) const
{
    if (!mark) return {};
    const auto b = mark->bounds();
    if (!b) return {};
    double margin = 8;
    if (const auto* ink = mark->ink()) margin += 2 * ink->drawnWidth() + 12;
    if (const auto* stamp = mark->stamp()) margin += stamp->size * 0.25 + 8;
    return b->translated(-m_frame.topLeft()).adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

QRect StageOverlayWindow::localReach(const StageMark& mark) const
{
    if (const auto* stamp = mark.stamp()) {
        const QRectF reach =
            StageDraw::stampReach(*stamp, m_stage.library().look(stamp->stampID), devicePixelRatioF());
        return reach.translated(-m_frame.topLeft()).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return localBounds(mark);
}

QRect StageOverlayWindow::drawnArea(const StageMark& mark) const
{
    if (const auto* ink = mark.ink()) {
        const QRectF reach = StageDraw::inkReach(*ink);
        return reach.isEmpty() ? QRect() : reach.translated(-m_frame.topLeft()).toAlignedRect();
    }
    return localReach(mark);
}

void StageOverlayWindow::libraryChanged()
{
    // A stamp may look otherwise now: every mark is drawn again.
    m_finishedStale = true;
    if (m_cleared) m_cleared->marks.clear();
    marksChanged();
}

void StageOverlayWindow::marksChanged()
{
    if (!m_finishedStale &&
        (addFinished() || takeTopFinished() || putBackCleared() || clearFinished() || redrawChanged()))
        return;
    m_finishedStale = true;
    finishedChanged(rect());
}

void StageOverlayWindow::finishedChanged(const QRegion& dirty)
{
    if (!m_shaped) {
        update(dirty);
        return;
    }
    m_shapeDirty += dirty;
    scheduleShape();
}

bool StageOverlayWindow::clearFinished()
{
    if (m_finished.isNull() || m_drawnMarks.isEmpty() ||
        !m_stage.board().onScreen(m_stage.windowOrigins()).isEmpty())
        return false;
    // Nothing is drawn on a clear board: its pixels are kept aside as they are, not copied.
    forgetUnder();
    m_cleared = Cleared{std::exchange(m_finished, QImage()), std::exchange(m_finishedBands, {}),
                        std::exchange(m_drawnMarks, {})};
    finishedChanged(rect());
    return true;
}

bool StageOverlayWindow::putBackCleared()
{
    if (!m_cleared || !m_finished.isNull() || !m_drawnMarks.isEmpty()) return false;
    const QList<StageMark> now = m_stage.board().onScreen(m_stage.windowOrigins());
    if (m_cleared->marks.isEmpty() || m_cleared->finished.size() != finishedPixels() ||
        m_cleared->finished.devicePixelRatio() != devicePixelRatioF() ||
        now.size() != m_cleared->marks.size() ||
        !std::equal(now.cbegin(), now.cend(), m_cleared->marks.cbegin()))
        return false;
    Cleared back = std::move(*m_cleared);
    m_cleared.reset();
    m_finished = std::move(back.finished);
    m_finishedBands = std::move(back.bands);
    m_drawnMarks = std::move(back.marks);
    finishedChanged(rect());
    return true;
}

QSize StageOverlayWindow::finishedPixels() const
{
    const double dpr = devicePixelRatioF();
    return {std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr)))};
}

bool StageOverlayWindow::addFinished()
{
    const double dpr = devicePixelRatioF();
    if (m_finished.size() != finishedPixels() || m_finished.devicePixelRatio() != dpr) return false;
    QList<StageMark> now = m_stage.board().onScreen(m_stage.windowOrigins());
    // Only marks added after those drawn, in board order, draw the same over them as with them:
    // a mark taken away, changed or moved (a pin's window) needs every mark drawn again.
    if (now.size() < m_drawnMarks.size() ||
        !std::equal(m_drawnMarks.cbegin(), m_drawnMarks.cend(), now.cbegin()))
        return false;
    QRect dirty;
    // A burst (an undone clear) is undone by drawing again: copying what lies under each mark
    // would only cost time.
    const bool keep = now.size() - m_drawnMarks.size() <= mostKeptUnder;
    if (!keep) forgetUnder();
    {
        QPainter p(&m_finished);
        p.setRenderHint(QPainter::Antialiasing);
        for (qsizetype i = m_drawnMarks.size(); i < now.size(); ++i) {
            const StageMark& mark = now.at(i);
            if (!drawnOver(mark, m_frame)) continue;
            if (keep) keepUnder(mark);
            drawMark(p, mark, m_frame.topLeft(), m_stage.library());
            dirty |= localReach(mark);
        }
    }
    // Appended to a list of its own rather than sharing the board's: a list shared with the
    // board makes the board's next mark copy every other one.
    if (now.size() > m_drawnMarks.size()) m_drawnMarks.append(now.sliced(m_drawnMarks.size()));
    finishedRedrawn(dirty & rect());
    return true;
}

QRect StageOverlayWindow::devicePixels(const QRect& area) const
{
    const double dpr = devicePixelRatioF();
    return QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr)
        .toAlignedRect()
        .intersected(m_finished.rect());
}

void StageOverlayWindow::keepUnder(const StageMark& mark)
{
    // A few screens' worth: a mark further down is undone by drawing its area again.
    constexpr qsizetype mostBytes = 48 << 20;
    const QRect device = devicePixels(drawnArea(mark) & rect());
    Under under{mark.id, device.topLeft(), device.isEmpty() ? QImage() : m_finished.copy(device)};
    m_underBytes += under.pixels.sizeInBytes();
    m_under.append(std::move(under));
    while (m_underBytes > mostBytes && !m_under.isEmpty()) {
        m_underBytes -= m_under.first().pixels.sizeInBytes();
        m_under.removeFirst();
    }
}

void StageOverlayWindow::forgetUnder()
{
    m_under.clear();
    m_underBytes = 0;
}

bool StageOverlayWindow::takeTopFinished()
{
    if (m_drawnMarks.isEmpty() || m_finished.size() != finishedPixels()) return false;
    const StageMark& top = m_drawnMarks.constLast();
    const bool drawnHere = drawnOver(top, m_frame);
    if (drawnHere && (m_under.isEmpty() || m_under.last().id != top.id)) return false;
    QList<StageMark> now = m_stage.board().onScreen(m_stage.windowOrigins());
    if (now.size() != m_drawnMarks.size() - 1 || !std::equal(now.cbegin(), now.cend(), m_drawnMarks.cbegin()))
        return false;
    m_drawnMarks.removeLast();
    if (!drawnHere) return true;
    // Only the top mark went: what lay under it comes back as it was.
    const Under under = m_under.takeLast();
    m_underBytes -= under.pixels.sizeInBytes();
    const qsizetype rowBytes = qsizetype(under.pixels.width()) * 4;
    for (int y = 0; y < under.pixels.height(); ++y)
        std::memcpy(m_finished.scanLine(under.at.y() + y) + qsizetype(under.at.x()) * 4,
                    under.pixels.constScanLine(y), size_t(rowBytes));
    const double dpr = devicePixelRatioF();
    const QRect device(under.at, under.pixels.size());
    finishedRedrawn(QRectF(QPointF(device.topLeft()) / dpr, QSizeF(device.size()) / dpr).toAlignedRect() &
                    rect());
    return true;
}

bool StageOverlayWindow::redrawChanged()
{
    const double dpr = devicePixelRatioF();
    if (m_finished.size() != finishedPixels() || m_finished.devicePixelRatio() != dpr) return false;
    // A clip of whole device pixels redraws exactly what a whole draw gives there.
    if (dpr != std::floor(dpr)) return false;
    QList<StageMark> now = m_stage.board().onScreen(m_stage.windowOrigins());
    // Marks kept in the same order draw the same everywhere; only where a mark went, came,
    // changed or moved in the order are the pixels drawn again. Past some number of them (a
    // clear, an undone clear) the whole draw is as quick.
    constexpr int mostChanged = 64;
    // Marks alike at both ends stand where they were: only those between are looked up.
    const qsizetype wasEnd = m_drawnMarks.size();
    qsizetype head = 0;
    while (head < wasEnd && head < now.size() && m_drawnMarks.at(head) == now.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < wasEnd - head && tail < now.size() - head &&
           m_drawnMarks.at(wasEnd - 1 - tail) == now.at(now.size() - 1 - tail))
        ++tail;
    const qsizetype nowEnd = now.size() - tail;
    QHash<QUuid, qsizetype> placeNow;
    placeNow.reserve(nowEnd - head);
    for (qsizetype j = head; j < nowEnd; ++j)
        placeNow.insert(now.at(j).id, j);
    QRegion dirty;
    int changed = 0;
    auto touch = [&](const StageMark& mark) {
        if (!drawnOver(mark, m_frame)) return true;
        dirty += drawnArea(mark) & rect();
        return ++changed <= mostChanged;
    };
    qsizetype j = head;
    for (qsizetype i = head; i < wasEnd - tail; ++i) {
        const StageMark& was = m_drawnMarks.at(i);
        const auto found = placeNow.constFind(was.id);
        if (found == placeNow.cend() || *found < j) {
            if (!touch(was)) return false;
            continue;
        }
        while (j < *found)
            if (!touch(now.at(j++))) return false;
        if (!(now.at(j) == was) && (!touch(was) || !touch(now.at(j)))) return false;
        ++j;
    }
    while (j < nowEnd)
        if (!touch(now.at(j++))) return false;

    // What lay under the marks on top may have changed.
    forgetUnder();
    if (!dirty.isEmpty()) {
        QPainter p(&m_finished);
        p.setClipRegion(dirty);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(dirty.boundingRect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing);
        for (const StageMark& mark : std::as_const(now))
            if (drawnOver(mark, m_frame) && dirty.intersects(drawnArea(mark)))
                drawMark(p, mark, m_frame.topLeft(), m_stage.library());
    }
    m_drawnMarks = std::move(now);
    finishedRedrawn(dirty.boundingRect());
    return true;
}

void StageOverlayWindow::finishedRedrawn(const QRect& dirty)
{
    if (dirty.isEmpty()) return;
    if (m_shaped) {
        // What lies outside the drawn area kept its pixels, so its shape stands.
        const double dpr = devicePixelRatioF();
        const QRect device = QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr)
                                 .toAlignedRect()
                                 .intersected(m_finished.rect());
        reshapeFinished(device);
    }
    finishedChanged(dirty);
}

namespace {
constexpr int bandRows = 32;
}

void StageOverlayWindow::reshapeFinished(const QRect& devicePixels)
{
    const QRect all = m_finished.rect();
    m_finishedBands.resize((all.height() + bandRows - 1) / bandRows);
    const QRect area = devicePixels.intersected(all);
    if (area.isEmpty()) return;
    for (int b = area.top() / bandRows; b <= area.bottom() / bandRows; ++b) {
        const QRect part = area.intersected(QRect(0, b * bandRows, all.width(), bandRows));
        QRegion& band = m_finishedBands[b];
        band = band.subtracted(part).united(finishedShape(part));
    }
}

QRegion StageOverlayWindow::finishedShapeNow() const
{
    // Bands lie one under the other, so each is appended without a merge.
    QRegion device;
    for (const QRegion& band : m_finishedBands)
        device += band;
    const double dpr = devicePixelRatioF();
    return dpr == 1.0 ? device : QTransform::fromScale(1 / dpr, 1 / dpr).map(device);
}

QRegion StageOverlayWindow::finishedShape(const QRect& devicePixels) const
{
    const QRect area = devicePixels.intersected(m_finished.rect());
    if (area.isEmpty()) return {};
    // Read in place: a copy of each band costs more than reading it.
    const QImage part(m_finished.constScanLine(area.top()) + qsizetype(area.left()) * 4, area.width(),
                      area.height(), m_finished.bytesPerLine(), m_finished.format());
    return SeeThrough::stippled(part, area.topLeft());
}

void StageOverlayWindow::currentChanged()
{
    const QRect now = localBounds(m_stage.current());
    if (m_shaped) {
        if (!m_ink && !now.isEmpty()) m_ink = new InkWindow(m_stage, m_frame);
        if (m_ink) static_cast<InkWindow*>(m_ink)->follow(now);
        m_currentDrawn = now;
        return;
    }
    const QRect dirty = now.united(m_currentDrawn);
    m_currentDrawn = now;
    if (!dirty.isEmpty()) update(dirty);
}

void StageOverlayWindow::laserChanged()
{
    QRect now;
    if (m_stage.isOpen() && m_stage.tool() == StageTool::pointer) {
        const PointerStyle& style = m_stage.pointer();
        const double reach = style.size * 2 + 16;
        // Qt takes a rectangle without size for none: a union of one per point would keep the
        // last alone and leave the rest of the trail as it was drawn.
        QPolygonF reached{m_stage.pointerAt()};
        if (style.trail && !Motion::reduceMotion())
            for (const auto& e : m_stage.trail().points)
                reached << e.p;
        const QRectF box = reached.boundingRect();
        now = box.translated(-m_frame.topLeft()).adjusted(-reach, -reach, reach, reach).toAlignedRect();
        if (!now.intersects(rect())) now = {};
    }
    const QRect dirty = now.united(m_laserDrawn);
    m_laserDrawn = now;
    if (m_shaped) {
        m_shapeDirty += dirty;
        scheduleShape();
    }
    if (!dirty.isEmpty()) update(dirty);
}

void StageOverlayWindow::renderFinished()
{
    const double dpr = devicePixelRatioF();
    const QSize px = finishedPixels();
    if (m_cleared) {
        // The board changed since its clear: the pixels kept aside are drawn on again.
        if (m_finished.isNull()) m_finished = std::move(m_cleared->finished);
        m_cleared.reset();
    }
    if (m_finished.size() != px) m_finished = QImage(px, QImage::Format_ARGB32_Premultiplied);
    m_finished.setDevicePixelRatio(dpr);
    m_finished.fill(Qt::transparent);
    forgetUnder();
    m_drawnMarks = m_stage.board().onScreen(m_stage.windowOrigins());
    QPainter p(&m_finished);
    p.setRenderHint(QPainter::Antialiasing);
    for (const StageMark& mark : std::as_const(m_drawnMarks)) {
        if (!drawnOver(mark, m_frame)) continue;
        drawMark(p, mark, m_frame.topLeft(), m_stage.library());
    }
    p.end();
    m_finishedStale = false;
    ++m_wholeDraws;
    if (m_shaped) {
        m_finishedBands.clear();
        reshapeFinished(m_finished.rect());
        m_shapeDirty = rect();
    }
}

void StageOverlayWindow::paintEvent(QPaintEvent* event)
{
    if (m_finishedStale) renderFinished();
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect area = event->rect();
    if (m_shaped) {
        // Within the stipple's shape every pixel shows its own colour at full strength.
        SeeThrough::paintSolid(p, area, devicePixelRatioF(), [&](QPainter& q) { paintContent(q, area); });
        return;
    }
    p.fillRect(area, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintContent(p, area);
}

void StageOverlayWindow::paintContent(QPainter& p, const QRect& area)
{
    const double dpr = m_finished.devicePixelRatio();
    if (!m_finished.isNull())
        p.drawImage(QRectF(area), m_finished,
                    QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr));
    p.setRenderHint(QPainter::Antialiasing);
    if (const auto& current = m_stage.current(); current && !m_shaped) {
        // A pinned mark in progress doesn't exist: the mark is pinned when it is added.
        drawMark(p, *current, m_frame.topLeft(), m_stage.library());
    }
    paintLaser(p);
    paintGuests(p);
}

QRect StageOverlayWindow::guestsBounds() const
{
    const GuestRoom* room = GuestRoom::existing();
    if (!room || !room->isOpen()) return {};
    QRect out;
    for (const GuestRoom::LivePointer& guest : room->livePointers())
        if (m_frame.contains(guest.at)) out |= guestBox(guest).toAlignedRect().adjusted(-2, -2, 2, 2);
    return out.intersected(rect());
}

void StageOverlayWindow::guestsChanged()
{
    const QRect now = guestsBounds();
    const QRect dirty = now.united(m_guestsDrawn);
    m_guestsDrawn = now;
    if (m_shaped) {
        m_shapeDirty += dirty;
        scheduleShape();
    }
    if (!dirty.isEmpty()) update(dirty);
}

namespace {
// A guest's pointer is the laser's soft dot, smaller, in the guest's colour and without a trail.
PointerStyle guestPointer(const StageColor& color)
{
    PointerStyle style;
    style.size = 14;
    style.color = color;
    style.trail = false;
    return style;
}
// How far the soft dot's glow reaches from the point.
constexpr double guestGlow = 1.4 * 14;
} // namespace

void StageOverlayWindow::paintGuests(QPainter& p)
{
    const GuestRoom* room = GuestRoom::existing();
    if (!room || !room->isOpen()) return;
    const QFont f = guestFont();
    for (const GuestRoom::LivePointer& guest : room->livePointers()) {
        // A pointer on another display is that display's, however near the edge.
        if (!m_frame.contains(guest.at)) continue;
        StageDraw::pointer(p, guestPointer(guest.color), guest.at, {}, m_frame.topLeft(), false);
        const QRectF text = guestLabel(guest);
        QPainterPath plate;
        plate.addRoundedRect(text.adjusted(-5, -2, 5, 2), 6, 6);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(plate, StageDraw::color(guest.color));
        // The name as typed, drawn as text: nothing in it is read as markup.
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, guest.name);
        p.restore();
    }
}

QFont StageOverlayWindow::guestFont() const
{
    QFont f = font();
    f.setPointSizeF(12);
    f.setWeight(QFont::DemiBold);
    return f;
}

QRectF StageOverlayWindow::guestLabel(const GuestRoom::LivePointer& guest) const
{
    const QSizeF most(300, 40);
    const QFontMetricsF metrics(guestFont());
    const QSizeF size = metrics
                            .boundingRect(QRectF(QPointF(0, 0), most),
                                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, guest.name)
                            .size()
                            .boundedTo(most);
    // 22 above the point, or higher where the font's line is taller: the plate, 2 beyond the
    // text, ends above the point's row (Noto Sans' line alone is 22 high).
    const double above = std::max(22.0, metrics.height() + 3);
    return QRectF(guest.at - m_frame.topLeft() + QPointF(14, -above), size);
}

QRectF StageOverlayWindow::guestBox(const GuestRoom::LivePointer& guest) const
{
    const QPointF at = guest.at - m_frame.topLeft();
    return QRectF(at - QPointF(guestGlow, guestGlow), QSizeF(2 * guestGlow, 2 * guestGlow))
        .united(guestLabel(guest).adjusted(-5, -2, 5, 2));
}

void StageOverlayWindow::paintLaser(QPainter& p)
{
    if (!m_stage.isOpen() || m_stage.tool() != StageTool::pointer) return;
    const QPointF at = m_stage.pointerAt();
    if (!m_frame.adjusted(-40, -40, 40, 40).contains(at)) return;
    const PointerStyle& style = m_stage.pointer();
    const auto trail = m_stage.trail().visible(overlayNowSeconds(), style.trailSeconds);
    StageDraw::pointer(p, style, at, style.trail ? trail : QList<PointerTrail::Visible>{}, m_frame.topLeft(),
                       Motion::reduceMotion());
}

QRegion StageOverlayWindow::drawnRegion(const QRect& area, const std::function<void(QPainter&)>& paint) const
{
    return SeeThrough::stippled(area.intersected(rect()), devicePixelRatioF(), paint);
}

void StageOverlayWindow::scheduleShape()
{
    // Once per turn of the event loop, as painting is: a burst of changes (an undo of a clear
    // of thousands of marks) shapes the window once.
    if (m_shapePending) return;
    m_shapePending = true;
    // A hidden overlay is one the Stage dropped: it waits to be deleted, maybe after the
    // controller, and shapes nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                updateShape();
            else
                m_shapePending = false;
        },
        Qt::QueuedConnection);
}

void StageOverlayWindow::updateShape()
{
    m_shapePending = false;
    if (m_finishedStale) renderFinished();
    QRegion shape = finishedShapeNow();
    if (!m_laserDrawn.isEmpty()) shape += drawnRegion(m_laserDrawn, [&](QPainter& p) { paintLaser(p); });
    if (!m_guestsDrawn.isEmpty()) shape += drawnRegion(m_guestsDrawn, [&](QPainter& p) { paintGuests(p); });
    const QRegion dirty = std::exchange(m_shapeDirty, QRegion());
    if (shape != m_shape || shape.isEmpty()) {
        m_shape = shape;
        SeeThrough::setShape(this, shape);
    }
    // What the shape now shows is drawn after it: the server keeps no pixels for parts of a
    // window that were outside its shape. Only where the drawing changed can the shape have,
    // and only what lies within it shows.
    const QRegion shown = (dirty.isEmpty() ? QRegion(rect()) : dirty) & shape.boundingRect();
    if (!shown.isEmpty()) update(shown);
}
