#include "tests/e2e/LayoutWalk.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <algorithm>
#include <cstring>

namespace LayoutWalk {
namespace {

QString plain(const QString& text, Qt::TextFormat format)
{
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// The parts Qt builds inside its own controls (a combo box's field, a spin box's, a scroll bar's
// buttons) are laid out by the control and are not the app's: judged as the control.
bool insideControl(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QLineEdit*>(p) || qobject_cast<const QScrollBar*>(p) ||
            qobject_cast<const QTabBar*>(p))
            return true;
    return false;
}

// Qt's own parts of a scroll area (its viewport, the bars' holders, the corner) are named "qt_…".
bool qtPart(const QWidget* w)
{
    return w->objectName().startsWith(QLatin1String("qt_"));
}

bool isViewport(const QWidget* w)
{
    const auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

// The widgets of the window a user sees: shown, in this window (a dialog over it is a window of
// its own, walked as one), not Qt's inside a control.
QList<const QWidget*> shown(const QWidget* window)
{
    QList<const QWidget*> out;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisible() && w->window() == window && !insideControl(w, window)) out << w;
    return out;
}

// The label says its whole text elsewhere: shortened on purpose, with the whole in its tooltip.
bool saidWhole(const QLabel* l, const QString& text)
{
    const QString tip = plain(l->toolTip(), Qt::AutoText).simplified();
    if (tip.isEmpty()) return false;
    QString shown = text.simplified();
    if (shown.endsWith(QChar(0x2026))) shown.chop(1);
    return tip.contains(shown);
}

// Room free beside a widget on its right, up to the next part that lies to its right (on its line,
// or in a column of its own above or below it) or the end of what its parent lays out, less the
// usual gap between two parts.
int roomBeside(const QWidget* w, const QList<const QWidget*>& siblings)
{
    const QWidget* p = w->parentWidget();
    const QRect g = w->geometry();
    int end = p->contentsRect().right() + 1;
    if (const QLayout* layout = p->layout()) end -= layout->contentsMargins().right();
    for (const QWidget* s : siblings) {
        const QRect o = s->geometry();
        if (s != w && !o.isEmpty() && o.left() > g.right()) end = std::min(end, o.left());
    }
    int gap = p->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, p);
    if (gap < 0) gap = 6;
    return end - (g.right() + 1) - gap;
}

// A picture the label shows at its own size, in points: cut where the label is smaller.
void pictureFaults(const QLabel* l, QStringList& out)
{
    const QPixmap picture = l->pixmap();
    if (picture.isNull() || l->hasScaledContents()) return;
    const QSize points = (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize();
    const QSize room = l->contentsRect().size();
    if (points.width() > room.width() || points.height() > room.height())
        out << name(l) + QStringLiteral(" shows a picture of %1×%2 in its %3×%4")
                             .arg(points.width())
                             .arg(points.height())
                             .arg(room.width())
                             .arg(room.height());
}

void labelFaults(const QLabel* l, const QList<const QWidget*>& siblings, QStringList& out)
{
    pictureFaults(l, out);
    if (l->text().isEmpty()) return;
    const QString text = plain(l->text(), l->textFormat());
    if (text.trimmed().isEmpty()) return;
    if (l->wordWrap()) {
        const int needs = l->heightForWidth(l->width());
        if (l->height() < needs)
            out << name(l) + QStringLiteral(" is %1 tall for its lines' %2 at %3 wide")
                                 .arg(l->height())
                                 .arg(needs)
                                 .arg(l->width());
        // Its longest word no line can break.
        if (l->width() < l->minimumSizeHint().width())
            out << name(l) + QStringLiteral(" is %1 wide for its longest word's %2")
                                 .arg(l->width())
                                 .arg(l->minimumSizeHint().width());
        // Broken onto more lines though the room beside it holds it on fewer; a label held to a
        // readable measure (its maximum width) breaks there on purpose.
        const int lines = l->heightForWidth(l->width());
        if (l->width() < l->maximumWidth()) {
            const int free = std::min(roomBeside(l, siblings), l->maximumWidth() - l->width());
            // A few characters' room, more than a layout keeps between two parts for spacing.
            const int few = 3 * l->fontMetrics().averageCharWidth();
            const int wider = free >= few ? l->heightForWidth(l->width() + free) : lines;
            if (wider < lines)
                out << name(l) +
                           QStringLiteral(" is %1 tall at its %2 wide, and %3 with the %4 free beside it")
                               .arg(lines)
                               .arg(l->width())
                               .arg(wider)
                               .arg(free);
        }
        return;
    }
    // Lines broken by the view itself, where the room beside them holds them on one.
    if (text.contains(u'\n')) {
        const QString one = text.split(u'\n').join(u' ');
        const int across = l->fontMetrics().horizontalAdvance(one) +
                           (l->width() - l->contentsRect().width()) + 2 * l->margin();
        const int free = roomBeside(l, siblings);
        if (free >= 3 * l->fontMetrics().averageCharWidth() && l->width() + free >= across)
            out << name(l) + QStringLiteral(" is broken onto %1 lines, though its %2 wide and the %3 free "
                                            "beside it hold the %4 of one")
                                 .arg(text.count(u'\n') + 1)
                                 .arg(l->width())
                                 .arg(free)
                                 .arg(across);
    }
    // Across, the label's own measure; down, its lines' (a label's hint adds a font's leading
    // below the last line, which no glyph reaches).
    const QSize needs(l->sizeHint().width(), l->fontMetrics().height() * int(text.count(u'\n') + 1) +
                                                 (l->height() - l->contentsRect().height()) +
                                                 2 * l->margin());
    if ((l->width() < needs.width() || l->height() < needs.height()) && !saidWhole(l, text))
        out << name(l) + QStringLiteral(" is %1×%2 for its text's %3×%4%5")
                             .arg(l->width())
                             .arg(l->height())
                             .arg(needs.width())
                             .arg(needs.height())
                             .arg(l->toolTip().isEmpty() ? QStringLiteral(", and no tooltip says it whole")
                                                         : QString());
}

void buttonFaults(const QAbstractButton* b, QStringList& out)
{
    if (b->text().isEmpty()) return;
    // A button that wraps its text needs its longest word across and its lines down.
    if (b->hasHeightForWidth()) {
        if (b->width() < b->minimumSizeHint().width() || b->height() < b->heightForWidth(b->width()))
            out << name(b) + QStringLiteral(" is %1×%2 for its lines' %3×%4")
                                 .arg(b->width())
                                 .arg(b->height())
                                 .arg(b->minimumSizeHint().width())
                                 .arg(b->heightForWidth(b->width()));
        return;
    }
    if (auto* tool = qobject_cast<const QToolButton*>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
        if (b->width() < b->sizeHint().width() || b->height() < b->sizeHint().height())
            out << name(b) + QStringLiteral(" is %1×%2 for its %3×%4")
                                 .arg(b->width())
                                 .arg(b->height())
                                 .arg(b->sizeHint().width())
                                 .arg(b->sizeHint().height());
        return;
    }
    // Where the style draws the text, against what the text and its icon take.
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    option.icon = b->icon();
    option.iconSize = b->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (auto* push = qobject_cast<const QPushButton*>(b)) {
        if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
        if (push->menu()) option.features |= QStyleOptionButton::HasMenu;
        if (push->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    } else if (qobject_cast<const QCheckBox*>(b)) {
        contents = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton*>(b)) {
        contents = QStyle::SE_RadioButtonContents;
    } else {
        return;
    }
    const QRect room = b->style()->subElementRect(contents, &option, b);
    QSize needs = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
    if (!b->icon().isNull()) needs.rwidth() += b->iconSize().width() + 4;
    if (room.width() < needs.width() || room.height() < b->fontMetrics().height())
        out << name(b) + QStringLiteral(" has %1×%2 for its text's %3×%4")
                             .arg(room.width())
                             .arg(room.height())
                             .arg(needs.width())
                             .arg(b->fontMetrics().height());
}

// A plain holder (a QWidget itself, which paints nothing) none of whose parts is shown.
bool emptyHolder(const QWidget* w, const QList<const QWidget*>& shownOnes)
{
    if (std::strcmp(w->metaObject()->className(), "QWidget") != 0 || w->autoFillBackground()) return false;
    return std::none_of(shownOnes.begin(), shownOnes.end(),
                        [w](const QWidget* s) { return s->parentWidget() == w; });
}

// Children a layout stacks on purpose, one over the other.
bool stacks(const QWidget* parent)
{
    return qobject_cast<const QStackedWidget*>(parent) ||
           qobject_cast<const QStackedLayout*>(parent->layout());
}

// What the event loop delivers to the window's widgets that may move them or lay them out again:
// layout requests, queued calls (a deferred fit of a page), resizes, moves, shows and hides.
class LayoutTraffic : public QObject {
public:
    explicit LayoutTraffic(const QWidget* window) : m_window(window) {}
    int seen = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::MetaCall:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::PolishRequest:
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() == m_window) ++seen;
            break;
        default:
            break;
        }
        return false;
    }

private:
    const QWidget* m_window;
};

} // namespace

QString rect(const QRect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString name(const QWidget* w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w)) text = plain(l->text(), l->textFormat());
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text().isEmpty() ? b->toolTip() : b->text();
    if (text.isEmpty()) text = w->accessibleName();
    // Its holders' classes (and names, where they have one), nearest first, up to three.
    const auto called = [](const QWidget* x) {
        QString c = QString::fromLatin1(x->metaObject()->className());
        if (!x->objectName().isEmpty() && !qtPart(x)) c += u'#' + x->objectName();
        return c;
    };
    QStringList path;
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow() && path.size() < 3; p = p->parentWidget())
        if (!qtPart(p)) path << called(p);
    return QStringLiteral("%1 \"%2\" (at %3 in %4)")
        .arg(called(w), text.simplified().left(48), rect(QRect(w->mapTo(w->window(), QPoint()), w->size())),
             path.join(QStringLiteral(" < ")));
}

QStringList faults(const QWidget* window)
{
    QStringList out;
    const QList<const QWidget*> all = shown(window);
    for (const QWidget* w : all) {
        const QWidget* parent = w->parentWidget();
        QList<const QWidget*> siblings;
        for (const QWidget* s : all)
            if (s != w && s->parentWidget() == parent) siblings << s;

        // Nothing to see: a line with no length, a part squeezed to nothing. Qt's parts of a
        // scroll area take no room while their bar is off; a bare holder with nothing shown in it
        // draws nothing at any size.
        if ((w->width() <= 0 || w->height() <= 0) && !qtPart(w) && !emptyHolder(w, all)) {
            out << name(w) + QStringLiteral(" has no width or height");
            continue;
        }
        // Past the edge of what holds it; what a viewport holds scrolls, and sideways() judges it.
        if (!isViewport(parent) && !w->rect().isEmpty() && !parent->rect().contains(w->geometry()))
            out << name(w) + QStringLiteral(" reaches past the %1 it is in (%2 of %3)")
                                 .arg(QString::fromLatin1(parent->metaObject()->className()),
                                      rect(w->geometry()), rect(parent->rect()));
        if (auto* l = qobject_cast<const QLabel*>(w)) labelFaults(l, siblings, out);
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) buttonFaults(b, out);
    }
    // Siblings over each other, once each pair. Pages a stack holds lie over each other by design
    // (only one shows); Qt's parts of a scroll area share its corner.
    for (int i = 0; i < all.size(); ++i) {
        const QWidget* a = all[i];
        if (qtPart(a) || stacks(a->parentWidget()) || a->rect().isEmpty()) continue;
        for (int j = i + 1; j < all.size(); ++j) {
            const QWidget* b = all[j];
            if (b->parentWidget() != a->parentWidget() || qtPart(b) || b->rect().isEmpty()) continue;
            const QRect both = a->geometry().intersected(b->geometry());
            if (!both.isEmpty())
                out << name(a) + QStringLiteral(" and ") + name(b) +
                           QStringLiteral(" lie over each other (%1)").arg(rect(both));
        }
    }
    return out;
}

QStringList picturesCut(const QWidget* window)
{
    QStringList out;
    for (const QWidget* w : shown(window))
        if (auto* l = qobject_cast<const QLabel*>(w)) pictureFaults(l, out);
    return out;
}

QStringList buttonsOutOfView(const QWidget* window)
{
    QStringList out;
    const QList<const QWidget*> all = shown(window);
    QList<const QPushButton*> primary;
    for (const QWidget* w : all) {
        auto* b = qobject_cast<const QPushButton*>(w);
        if (!b || !b->isDefault()) continue;
        for (const QWidget* s : all)
            if (auto* other = qobject_cast<const QPushButton*>(s);
                other && other->parentWidget() == b->parentWidget()) {
                const QRect g = other->geometry();
                if (g.bottom() >= b->geometry().top() && g.top() <= b->geometry().bottom() &&
                    !primary.contains(other))
                    primary << other;
            }
    }
    for (const QPushButton* b : primary) {
        QRect seen(b->mapTo(window, QPoint()), b->size());
        bool inView = window->rect().contains(seen);
        // Each scroll area it is in shows it without scrolling.
        for (const QWidget* p = b->parentWidget(); p && p != window; p = p->parentWidget())
            if (isViewport(p) && !p->rect().contains(QRect(b->mapTo(p, QPoint()), b->size()))) inView = false;
        if (!inView)
            out << name(b) + QStringLiteral(" is out of view in the window's %1").arg(rect(window->rect()));
    }
    return out;
}

QStringList sideways(const QWidget* window)
{
    QStringList out;
    for (const QWidget* w : shown(window)) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        if (!area) continue;
        const QScrollBar* bar = area->horizontalScrollBar();
        if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && bar->maximum() > 0) {
            out << name(area) + QStringLiteral(" scrolls sideways by %1").arg(bar->maximum());
            continue;
        }
        if (auto* scroll = qobject_cast<const QScrollArea*>(area);
            scroll && scroll->widget() && scroll->widget()->width() > scroll->viewport()->width())
            out << name(area) + QStringLiteral(" holds %1 wide in its %2 wide view")
                                    .arg(scroll->widget()->width())
                                    .arg(scroll->viewport()->width());
    }
    return out;
}

bool settle(const QWidget* window, int ms, int stillMs)
{
    const auto places = [window] {
        QList<QRect> out;
        out << window->geometry();
        for (const QWidget* w : window->findChildren<QWidget*>())
            out << (w->isVisible() ? QRect(w->mapTo(window, QPoint()), w->size()) : QRect());
        return out;
    };
    LayoutTraffic traffic(window);
    QCoreApplication::instance()->installEventFilter(&traffic);
    const auto stopWatching = qScopeGuard([&] { QCoreApplication::instance()->removeEventFilter(&traffic); });
    QElapsedTimer timer;
    timer.start();
    QList<QRect> before = places();
    qint64 movedAt = 0;
    int clean = 0;
    while (timer.elapsed() < ms) {
        traffic.seen = 0;
        QTest::qWait(5);
        const QList<QRect> now = places();
        if (now != before) {
            before = now;
            movedAt = timer.elapsed();
            clean = 0;
            continue;
        }
        clean = traffic.seen == 0 ? clean + 1 : 0;
        const qint64 still = timer.elapsed() - movedAt;
        // Nothing left that lays it out; or, where something of the app's keeps asking for a
        // layout that moves nothing, still for a while.
        if ((clean >= 2 && still >= stillMs) || still >= 160) return true;
    }
    return false;
}

} // namespace LayoutWalk
