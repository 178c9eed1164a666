/*
 * Measures and paints the toast: a rounded plate with a swatch or check mark, a title and an
 * optional detail. layout() is the single source of geometry; sizeHint(), cutToShape() and
 * paintEvent() all work from it, so size, mask and drawing agree. Motion comes from m_entrance,
 * which enter() drives from 0 to 1 and paintEvent() turns into an offset and a scale. cutToShape()
 * has to come before enter(), because it switches that motion off.
 */
#include "Kettlewing/Windows/HUDView.h"

#include "Kettlewing/Screen/ScreenLook.h"
#include "Kettlewing/Screen/SeeThrough.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
// Transparent room around the plate. It must stay larger than the 8-pixel drop in paintEvent(), or
// the plate would be clipped as it enters.
constexpr int outerMargin = 10;
constexpr int padX = 16;
constexpr int padY = 11;
constexpr int rowSpacing = 10;
constexpr int swatchSide = 22;
constexpr int checkSide = 20; // the title-3 size of the check mark
constexpr int detailWidth = 360;

QFont titleFont()
{
    return ScreenLook::font(14, QFont::DemiBold);
}

QFont detailFont()
{
    return ScreenLook::font(ScreenLook::captionSize);
}
} // namespace

struct HUDView::Layout {
    QRect plate; // the rounded plate, inside the outer margin
    QRect icon;  // the swatch or check mark
    QRect title;
    QRect detail; // empty without a detail
};

HUDView::HUDView(QString title, std::optional<QString> detail, std::optional<QColor> swatch,
                 bool reduceMotion, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_detail(std::move(detail)), m_swatch(std::move(swatch)),
      m_reduce(reduceMotion), m_entrance(reduceMotion ? 1.0 : 0.0)
{
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
}

// Works outwards from the text. A title 100 by 17 with a check mark and no detail gives a row of
// 20 + 10 + 100 = 130 by 20, a plate of 162 by 42 and a window of 182 by 62. The title is neither
// wrapped nor limited, so a long one widens the toast.
HUDView::Layout HUDView::layout() const
{
    const QFontMetrics tm(titleFont());
    const QSize titleSize(tm.horizontalAdvance(m_title), tm.height());
    QSize detailSize;
    if (m_detail) {
        const QFontMetrics dm(detailFont());
        // The huge height leaves wrapping bounded by width alone. A single word too long to break
        // can still measure wider, hence the qMin below.
        detailSize =
            dm.boundingRect(QRect(0, 0, detailWidth, 100000), Qt::TextWordWrap | Qt::AlignLeft, *m_detail)
                .size();
        detailSize.setWidth(qMin(detailSize.width(), detailWidth));
    }
    const int iconSide = m_swatch ? swatchSide : checkSide;
    const int columnWidth = qMax(titleSize.width(), detailSize.width());
    // The extra 1 is the gap between title and detail.
    const int columnHeight = titleSize.height() + (m_detail ? 1 + detailSize.height() : 0);
    const int rowHeight = qMax(iconSide, columnHeight);
    const int rowWidth = iconSide + rowSpacing + columnWidth;

    Layout l;
    l.plate = QRect(outerMargin, outerMargin, rowWidth + 2 * padX, rowHeight + 2 * padY);
    const int rowTop = l.plate.top() + padY;
    const int left = l.plate.left() + padX;
    l.icon = QRect(left, rowTop + (rowHeight - iconSide) / 2, iconSide, iconSide);
    const int columnLeft = left + iconSide + rowSpacing;
    const int columnTop = rowTop + (rowHeight - columnHeight) / 2;
    l.title = QRect(columnLeft, columnTop, titleSize.width(), titleSize.height());
    // QRect::bottom() is top + height - 1, so adding 2 leaves that one-pixel gap: a title at 22
    // with height 17 ends on 38, and the detail starts at 40.
    if (m_detail) l.detail = QRect(columnLeft, l.title.bottom() + 2, detailSize.width(), detailSize.height());
    return l;
}

QSize HUDView::sizeHint() const
{
    const Layout l = layout();
    return QSize(l.plate.width() + 2 * outerMargin, l.plate.height() + 2 * outerMargin);
}

void HUDView::cutToShape()
{
    // Uses the same inset and radius as the plate in paintEvent(). A plate still moving or scaled
    // would not fit this fixed mask, so the entrance is set to its finished state.
    setMask(SeeThrough::rounded(QRectF(layout().plate).adjusted(0.5, 0.5, -0.5, -0.5), 14));
    m_reduce = true;
    m_entrance = 1.0;
}

void HUDView::enter()
{
    // The animation pointer is not cleared afterwards, so the entrance plays once per view.
    if (m_reduce || m_animation) return;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(300);
    // This curve runs slightly past 1 before settling, so the plate briefly grows a touch beyond
    // full size.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(1.2);
    m_animation->setEasingCurve(spring);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_entrance = v.toDouble();
        update();
    });
    m_animation->start();
}

void HUDView::paintEvent(QPaintEvent*)
{
    const Layout l = layout();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const QPointF centre = QRectF(l.plate).center();
    // At entrance 0 the plate sits 8 pixels low at 90% size; at 0.5 it is 4 pixels low at 95%; at
    // 1 it is in place. Moving the origin to the centre and back makes it scale about its middle.
    p.translate(0, 8 * (1 - m_entrance));
    p.translate(centre);
    const double s = 0.9 + 0.1 * m_entrance;
    p.scale(s, s);
    p.translate(-centre);

    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it crisp.
    const QRectF plate = QRectF(l.plate).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255, 31), 1));
    p.setBrush(QColor(32, 32, 36, 235));
    p.drawRoundedRect(plate, 14, 14);

    if (m_swatch) {
        QColor c = *m_swatch;
        // A translucent colour is shown opaque, or the dark plate would shift its hue.
        c.setAlpha(255);
        p.setPen(QPen(QColor(255, 255, 255, 89), 1));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(l.icon).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ScreenLook::brass());
        p.drawEllipse(QRectF(l.icon));
        const QRectF r(l.icon);
        QPainterPath tick;
        // The tick's points are fractions of the icon square, so it scales with checkSide. For a
        // 20-pixel icon at (26, 21) it starts at (31.6, 31.4).
        tick.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
        tick.lineTo(r.left() + r.width() * 0.73, r.top() + r.height() * 0.34);
        p.setPen(QPen(QColor(32, 32, 36), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }

    p.setPen(Qt::white);
    p.setFont(titleFont());
    p.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
    if (m_detail) {
        p.setPen(QColor(255, 255, 255, 150));
        p.setFont(detailFont());
        // Wraps again inside the measured rectangle, so this font and wrap flag must match those
        // in layout().
        p.drawText(l.detail, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *m_detail);
    }
}
