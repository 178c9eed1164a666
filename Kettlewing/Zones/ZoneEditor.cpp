/*
 * Draws one zone layout to scale and lets the pointer choose a zone or drag the lines between
 * zones. Painting, hit testing and dragging each work out their geometry afresh from the
 * controller's layout and the canvas, so no rectangles are kept that could go stale. A drag hands
 * a changed copy of all layouts to the controller, whose signal then repaints the picture. Between
 * press and release a handle is known by its direction, column and row, since its place shifts
 * with each step.
 */
#include "Kettlewing/Zones/ZoneEditor.h"

#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Zones/Zones.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <numeric>

namespace {
double sum(const std::vector<double>& shares)
{
    // The start value has to be a double: with an integer 0, shares of 0.5 and 0.5 would add up to
    // 0.
    return std::accumulate(shares.begin(), shares.end(), 0.0);
}

std::vector<double> widths(const ZoneLayout& l)
{
    std::vector<double> out;
    for (const auto& c : l.columns)
        out.push_back(c.width);
    return out;
}
} // namespace

ZoneEditor::ZoneEditor(Zones& zones, QWidget* parent) : QWidget(parent), m_zones(zones)
{
    // Moves must arrive with no button down too, or the cursor couldn't change over a handle.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(160, 100);
    connect(&zones, &Zones::layoutsChanged, this, qOverload<>(&QWidget::update));
}

// The index isn't checked here; layout() tests it at each use, as the list may shrink later.
void ZoneEditor::setLayoutIndex(int index)
{
    m_index = index;
    update();
}

// Emits nothing, unlike a click on a zone, so a listener of selectedChanged may call this without
// being called back.
void ZoneEditor::setSelected(std::optional<int> zone)
{
    m_selected = zone;
    update();
}

// Zero, a negative number or NaN gives 1.6, which keeps the divisions in heightForWidth and canvas
// sound. updateGeometry makes the parent's layout ask for the height again.
void ZoneEditor::setAspect(double aspect)
{
    m_aspect = aspect > 0 ? aspect : 1.6;
    updateGeometry();
}

int ZoneEditor::heightForWidth(int width) const
{
    return qRound(width / m_aspect);
}

QSize ZoneEditor::sizeHint() const
{
    // 480 by 300 at the starting ratio of 1.6.
    return {480, heightForWidth(480)};
}

// Null for an index outside the list, the starting -1 included. The pointer is for use at once,
// not for keeping, because setLayouts replaces the list it points into.
const ZoneLayout* ZoneEditor::layout() const
{
    const auto& all = m_zones.layouts();
    if (m_index < 0 || m_index >= int(all.size())) return nullptr;
    return &all[size_t(m_index)];
}

// Tries the full width, falls back to the full height where that would be too tall, and centres
// the result. At 1.6 a widget of 480 by 200 would need a height of 300, so the canvas becomes 320
// by 200 with 80 free on either side.
QRectF ZoneEditor::canvas() const
{
    // The ratio holds inside whatever room the page gives.
    const double w = width(), h = height();
    if (w <= 0 || h <= 0) return {};
    double cw = w, ch = w / m_aspect;
    if (ch > h) {
        ch = h;
        cw = h * m_aspect;
    }
    return {(w - cw) / 2, (h - ch) / 2, cw, ch};
}

std::vector<QRectF> ZoneEditor::zoneRects() const
{
    const ZoneLayout* l = layout();
    if (!l) return {};
    // The gap is changed on a copy, so the stored layout keeps its own.
    ZoneLayout drawn = *l;
    drawn.gap = drawnGap;
    return drawn.zones(canvas());
}

std::vector<ZoneEditor::Handle> ZoneEditor::handles() const
{
    std::vector<Handle> out;
    const ZoneLayout* l = layout();
    const QRectF c = canvas();
    if (!l || c.isEmpty()) return out;
    // Lines sit where the zones meet: shares over their sum, as the zones are placed.
    const double total = sum(widths(*l));
    // Keeps the divisions by the total from dividing by zero; the row loop tests its own total for
    // the same reason.
    if (total <= 0) return out;
    double x = 0;
    for (int ci = 0; ci < int(l->columns.size()); ++ci) {
        const double colLeft = c.left() + c.width() * x / total;
        const double colWidth = c.width() * l->columns[size_t(ci)].width / total;
        const auto& rows = l->columns[size_t(ci)].rows;
        const double rowsTotal = sum(rows);
        double y = 0;
        for (int r = 0; r + 1 < int(rows.size()) && rowsTotal > 0; ++r) {
            y += rows[size_t(r)];
            const double lineY = c.top() + c.height() * y / rowsTotal;
            out.push_back(
                {false, ci, r, QRectF(colLeft, lineY - handleThickness / 2, colWidth, handleThickness)});
        }
        // Must come after the row lines: up to here x marks the column's left edge, from here on
        // its right one.
        x += l->columns[size_t(ci)].width;
        if (ci + 1 < int(l->columns.size())) {
            const double lineX = c.left() + c.width() * x / total;
            out.push_back(
                {true, ci, 0, QRectF(lineX - handleThickness / 2, c.top(), handleThickness, c.height())});
        }
    }
    return out;
}

// Where strips overlap, the order of handles() decides: a column's row lines come before the
// divider on its right.
std::optional<ZoneEditor::Handle> ZoneEditor::handleAt(QPointF point) const
{
    for (const Handle& h : handles())
        if (h.strip.contains(point)) return h;
    return std::nullopt;
}

void ZoneEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c = canvas();
    if (c.isEmpty()) return;
    QColor secondary = palette().color(QPalette::PlaceholderText);
    QColor back = secondary;
    back.setAlphaF(0.12f);
    QPainterPath bg;
    bg.addRoundedRect(c, 6, 6);
    p.fillPath(bg, back);

    const QColor brass = Theme::brass();
    const auto rects = zoneRects();
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.6);
    for (int k = 0; k < int(rects.size()); ++k) {
        const QRectF r = rects[size_t(k)];
        if (r.isEmpty()) continue;
        // With nothing selected, an empty optional equals no number, so no zone is drawn as
        // chosen.
        const bool chosen = m_selected == k;
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        QColor fill = chosen ? brass : palette().color(QPalette::Highlight);
        fill.setAlphaF(chosen ? 0.40f : 0.18f);
        p.fillPath(path, fill);
        QColor edge = chosen ? brass : secondary;
        if (!chosen) edge.setAlphaF(0.5f);
        QPainterPath inner;
        // Half a pixel inward keeps the line, 1 wide and centred on its path, inside the zone.
        inner.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.strokePath(inner, QPen(edge, 1));
        p.setFont(f);
        p.setPen(secondary);
        p.drawText(r, Qt::AlignCenter, QString::number(k + 1));
    }
    for (const Handle& h : handles()) {
        // The mark is 3 by 36 in the middle of the line, while the strip that takes the press is
        // 10 thick and runs along the whole line.
        const QPointF mid = h.strip.center();
        const QRectF capsule = h.vertical ? QRectF(mid.x() - 1.5, mid.y() - 18, 3, 36)
                                          : QRectF(mid.x() - 18, mid.y() - 1.5, 36, 3);
        QPainterPath cap;
        cap.addRoundedRect(capsule, 1.5, 1.5);
        p.fillPath(cap, brass);
    }
}

// Handles are tried before zones, because their strips are wider than the drawn gap and reach over
// the zones' edges. A press on a handle leaves the selection alone, and so does one that hits no
// zone.
void ZoneEditor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressAt = event->position();
    m_dragging = false;
    m_pressedHandle = handleAt(event->position());
    if (m_pressedHandle) return;
    const auto rects = zoneRects();
    for (int k = 0; k < int(rects.size()); ++k)
        if (rects[size_t(k)].contains(event->position())) {
            if (m_selected != k) {
                m_selected = k;
                update();
                Q_EMIT selectedChanged(k);
            }
            return;
        }
}

void ZoneEditor::mouseMoveEvent(QMouseEvent* event)
{
    // With no handle pressed a move does no more than pick the cursor.
    if (!m_pressedHandle) {
        const auto h = handleAt(event->position());
        if (h)
            setCursor(h->vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        else
            unsetCursor();
        return;
    }
    const QPointF at = event->position();
    if (!m_dragging) {
        // Both axes are added, so 4 across and 5 down make 9 and still count as a click. Once past
        // the limit the drag stays on until the release, even if the pointer comes back.
        if ((at - m_pressAt).manhattanLength() < dragStart) return;
        m_dragging = true;
    }
    const ZoneLayout* l = layout();
    const QRectF c = canvas();
    if (!l || c.isEmpty()) return;
    // The line follows the pointer: move it by the pointer's distance from where it is now.
    const Handle& pressed = *m_pressedHandle;
    // The pressed handle's strip dates from the press, so the same line is looked up in the
    // present layout. If that line is gone, the move is dropped.
    std::optional<Handle> now;
    for (const Handle& h : handles())
        if (h.vertical == pressed.vertical && h.column == pressed.column && h.row == pressed.row) now = h;
    if (!now) return;
    ZoneLayout changed = *l;
    if (pressed.vertical) {
        const double size = c.width();
        if (size <= 0) return;
        // Turns pixels into shares: on a canvas 400 wide with widths adding up to 4, a pointer 50
        // right of the line asks for a shift of 0.5.
        const double by = (at.x() - now->strip.center().x()) / size * sum(widths(*l));
        changed.moveColumnDivider(pressed.column, by);
    } else {
        const double size = c.height();
        if (size <= 0) return;
        const auto& rows = l->columns[size_t(pressed.column)].rows;
        const double by = (at.y() - now->strip.center().y()) / size * sum(rows);
        changed.moveRowDivider(pressed.column, pressed.row, by);
    }
    // Without this, a move that changes nothing would still store the list and signal it.
    if (changed == *l) return;
    // The index is in range here, since layout() gave a layout above. `l` must not be used once
    // the list is set.
    auto all = m_zones.layouts();
    all[size_t(m_index)] = changed;
    m_zones.setLayouts(std::move(all));
}

void ZoneEditor::mouseReleaseEvent(QMouseEvent*)
{
    m_pressedHandle.reset();
    m_dragging = false;
}

// During a drag the resize cursor stays, even with the pointer outside the widget.
void ZoneEditor::leaveEvent(QEvent*)
{
    if (!m_pressedHandle) unsetCursor();
}
