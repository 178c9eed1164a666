#include "Kettlewing/Look/Card.h"

#include "Kettlewing/Look/ToolTile.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Room around the background for the shadow (blur 5, 2 down).
constexpr int shadowRoom = 3;

// Content stacked at the top. A layout aligned to the top takes the height of its size hint,
// worked out at the hint's width: at a narrower width, wrapped text needs more, and was cut.
// This one takes the height its content needs at the width it is given.
class TopLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    void setGeometry(const QRect& r) override
    {
        QRect g = r;
        const int needs = hasHeightForWidth() ? heightForWidth(r.width()) : sizeHint().height();
        if (needs < r.height()) g.setHeight(needs);
        QVBoxLayout::setGeometry(g);
    }
    void addCardWidget(QWidget* widget)
    {
        addChildWidget(widget);
        addItem(new CardItem(widget));
    }

private:
    // A widget that grows across (a wrapped text, a row that spreads its items apart, a divider)
    // takes the card's width; any other keeps its own width on the leading side. Asked each time the
    // card is laid out: a label that wraps once its text arrives takes the width then.
    class CardItem : public QWidgetItem {
    public:
        using QWidgetItem::QWidgetItem;
        QSize maximumSize() const override
        {
            QSize s = QWidgetItem::maximumSize();
            if (!fills()) s.setWidth(QLAYOUTSIZE_MAX);
            return s;
        }
        Qt::Orientations expandingDirections() const override
        {
            const Qt::Orientations e = QWidgetItem::expandingDirections();
            return fills() ? e : e & ~Qt::Horizontal;
        }
        void setGeometry(const QRect& r) override
        {
            if (fills() || isEmpty()) return QWidgetItem::setGeometry(r);
            // As a left-aligned item would: its size hint, or the widget's own for one that
            // ignores it.
            const QWidget* w = widget();
            const int own = w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored
                                ? w->sizeHint().expandedTo(w->minimumSize()).width()
                                : sizeHint().width();
            QRect g = r;
            g.setWidth(std::min(r.width(), own));
            QWidgetItem::setGeometry(g);
        }

    private:
        bool fills() const
        {
            const QWidget* w = widget();
            if (w->hasHeightForWidth()) return true;
            const QSizePolicy::Policy across = w->sizePolicy().horizontalPolicy();
            if (across & QSizePolicy::ExpandFlag) return true;
            // No width of its own but free to grow (a line across, as QFrame draws it): at its
            // own width it would have none.
            if ((across & QSizePolicy::GrowFlag) && w->sizeHint().width() < 0) return true;
            return (across & QSizePolicy::GrowFlag) && w->layout() &&
                   (w->layout()->expandingDirections() & Qt::Horizontal);
        }
    };
};
} // namespace

Card::Card(QWidget* parent) : QFrame(parent), m_layout(new TopLayout(this))
{
    m_layout->setSpacing(spacing);
    m_layout->setContentsMargins(inset + shadowRoom, inset + shadowRoom, inset + shadowRoom,
                                 inset + shadowRoom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolTile::setBackdrop(this);
}

void Card::addWidget(QWidget* widget)
{
    static_cast<TopLayout*>(m_layout)->addCardWidget(widget);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        const qreal grow = 5.0 * i / 3;
        shadow.addRoundedRect(box.translated(0, 2).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                              radius + grow / 2, radius + grow / 2);
        p.fillPath(shadow, QColor(0, 0, 0, int(0.07 * 255 / 3)));
    }
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // The secondary level of the window background: a step away from the window colour.
    const QColor window = palette().color(QPalette::Window);
    const QColor fill = window.lightness() > 128 ? window.lighter(104) : window.lighter(125);
    p.fillPath(shape, fill);
    QColor separator = palette().color(QPalette::Mid);
    separator.setAlphaF(0.6f);
    p.setPen(QPen(separator, 1));
    QPainterPath border;
    border.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.drawPath(border);
}
