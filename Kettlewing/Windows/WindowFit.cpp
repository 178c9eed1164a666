#include "Kettlewing/Windows/WindowFit.h"

#include "Kettlewing/Look/ScrollColumn.h"
#include "Kettlewing/Windows/UsableArea.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <QWidgetItem>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace {
// Learnt from the first framed window, so that the next ones are sized with their frame before
// the window manager has framed them.
QMargins& lastFrame()
{
    static QMargins frame;
    return frame;
}

bool managerFrames(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return !(window->windowFlags() & Qt::FramelessWindowHint) && type != Qt::Popup && type != Qt::ToolTip &&
           type != Qt::SplashScreen;
}

class FitScroll final : public QScrollArea {
public:
    // With a `footer`, the part of a window above it: the room is the window's less the footer's,
    // and the window may be smaller than the content, which then scrolls.
    explicit FitScroll(QWidget* content, QWidget* footer = nullptr) : m_footer(footer)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(content);
        // The window's first field keeps the focus it has without this area (Glenrow's find
        // field takes what is typed as the window opens); the bars still scroll by wheel.
        setFocusPolicy(Qt::NoFocus);
        // A slider or list under the pointer keeps its value while the wheel scrolls the window.
        ScrollColumn::keepWheelForScrolling();
    }

    // Unbounded until the window is opened on a screen.
    void setRoom(QSize room)
    {
        if (m_footer && room.isValid())
            room.setHeight(std::max(1, room.height() - QWidgetItem(m_footer).sizeHint().height()));
        if (room == m_room) return;
        m_room = room;
        updateGeometry();
    }

    bool footed() const { return m_footer != nullptr; }

    QSize sizeHint() const override
    {
        QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const QWidgetItem item(content);
        QSize want = item.sizeHint();
        if (item.hasHeightForWidth()) want.setHeight(item.heightForWidth(want.width()));
        if (!m_room.isValid()) return want;
        // A bar that comes takes its width from the room as well.
        const bool tall = want.height() > m_room.height();
        if (tall) want.rwidth() += barExtent();
        if (want.width() > m_room.width()) {
            want.rheight() += barExtent();
            if (!tall && want.height() > m_room.height()) want.rwidth() += barExtent();
        }
        return want.boundedTo(m_room);
    }

    QSize minimumSizeHint() const override
    {
        QWidget* content = widget();
        if (!content) return QScrollArea::minimumSizeHint();
        const QWidgetItem item(content);
        QSize least = item.minimumSize();
        const QSize scrolled = QScrollArea::minimumSizeHint();
        // Above a footer, the window's own least height holds; the content scrolls below it.
        const int leastHeight = m_footer ? scrolled.height() : least.height();
        // Content taller at its least width than its least height scrolls down there: the least
        // width keeps room for the bar beside it, or the content would scroll sideways as well. A
        // window of fixed size (the welcome) is never at its least, always at its hint.
        const QLayout* outer = window()->layout();
        const bool fixed = outer && outer->sizeConstraint() == QLayout::SetFixedSize;
        if (!fixed && item.hasHeightForWidth() && item.heightForWidth(least.width()) > leastHeight)
            least.rwidth() += barExtent();
        if (m_footer)
            return {m_room.isValid() && least.width() > m_room.width() ? scrolled.width() : least.width(),
                    scrolled.height()};
        if (!m_room.isValid()) return least;
        // Where the room holds the content's least size, the window keeps it, as without this
        // area; where it doesn't, the window may be as small as a scrolled view.
        return {least.width() <= m_room.width() ? least.width() : scrolled.width(),
                least.height() <= m_room.height() ? least.height() : scrolled.height()};
    }

    bool hasHeightForWidth() const override { return widget() && QWidgetItem(widget()).hasHeightForWidth(); }

    int heightForWidth(int width) const override
    {
        if (!widget()) return -1;
        const int height = QWidgetItem(widget()).heightForWidth(width);
        return m_room.isValid() ? std::min(height, m_room.height()) : height;
    }

protected:
    bool viewportEvent(QEvent* event) override
    {
        // The content asks for another size (the welcome's next page): the window is laid out
        // again with the new hint, and the content fills the view again.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            showBarsFor(size());
            QEvent request(QEvent::LayoutRequest);
            QScrollArea::event(&request);
        }
        return QScrollArea::viewportEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        showBarsFor(event->size());
        QScrollArea::resizeEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() &&
            (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            showBarsFor(size());
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Content that fits shows no bar, not even while the view and the content take their new
    // sizes one after the other.
    void showBarsFor(QSize size)
    {
        QWidget* content = widget();
        if (!content) return;
        const QWidgetItem item(content);
        const QSize least = item.minimumSize();
        int height = least.height();
        if (item.hasHeightForWidth()) height = std::max(height, item.heightForWidth(size.width()));
        const bool fits = least.width() <= size.width() && height <= size.height();
        const Qt::ScrollBarPolicy policy = fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
        if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
        if (horizontalScrollBarPolicy() != policy) setHorizontalScrollBarPolicy(policy);
    }

    int barExtent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

    QSize m_room;
    QPointer<QWidget> m_footer;
};

// A scrolling part and the footer under it, together at least `least` where the room has that.
class FootedColumn final : public QWidget {
public:
    FootedColumn(QWidget* content, QWidget* footer, QSize least) : m_least(least)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new FitScroll(content, footer), 1);
        column->addWidget(footer);
        setRoom({});
    }
    void setRoom(QSize room)
    {
        if (m_least.isValid()) setMinimumSize(room.isValid() ? m_least.boundedTo(room) : m_least);
    }

private:
    QSize m_least;
};

QList<FitScroll*> fitScrolls(const QWidget* window)
{
    QList<FitScroll*> out;
    // Without a meta-object of its own, a FitScroll is told from other scroll areas by its type.
    for (QScrollArea* area : window->findChildren<QScrollArea*>())
        if (auto* scroll = dynamic_cast<FitScroll*>(area); scroll && scroll->window() == window)
            out << scroll;
    return out;
}

// The least size a window asked for, kept so that it can be bounded again once the frame is known.
constexpr char askedMinimum[] = "kwAskedMinimum";

void boundMinimum(QWidget* window, QSize room)
{
    const QVariant asked = window->property(askedMinimum);
    if (!asked.isValid()) return;
    const QSize least = room.isValid() ? asked.toSize().boundedTo(room) : asked.toSize();
    // Qt grows a window smaller than a least size it is given: one the window manager keeps
    // smaller (a tile of i3's) stays as the manager has it.
    if (window->isVisible() && (window->width() < least.width() || window->height() < least.height())) return;
    window->setMinimumSize(least);
}

void tellRoom(QWidget* window, QSize room)
{
    boundMinimum(window, room);
    for (FitScroll* scroll : fitScrolls(window))
        scroll->setRoom(room);
    for (QWidget* part : window->findChildren<QWidget*>())
        if (auto* column = dynamic_cast<FootedColumn*>(part)) column->setRoom(room);
    if (QLayout* layout = window->layout()) layout->activate();
}

// Moves and shrinks a window back into its screen's usable area once the window manager has
// framed it, the first time it shows: only then is its frame known for sure. One centred for
// another frame than it got (the first window, before any frame was seen) is centred again.
// Held by the window's handle, so that the widget's children stay the widget's own.
class SettleWhenFramed final : public QObject {
public:
    SettleWhenFramed(QWidget* window, QWindow* handle, QSize asked, QMargins centredFor, bool centred = true)
        : QObject(handle), m_window(window), m_handle(handle), m_asked(asked), m_centredFor(centredFor),
          m_centred(centred)
    {
        handle->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_handle && event->type() == QEvent::Expose && m_handle && m_handle->isExposed() &&
            m_window) {
            m_handle->removeEventFilter(this);
            // A window manager that gave it another size (a tiling one) places it too; moved
            // by us, Qt would grow it back to its least size. One that only shrank it towards its
            // area, and not enough (a stacking one, stopped by the least size the window had
            // before its frame was known), leaves it to us.
            if (m_window->size() == m_asked || runsPast(m_window))
                settle(m_window, m_centred ? std::optional<QMargins>(m_centredFor) : std::nullopt);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

    // Whether the window's frame, as the window system has it now, reaches past its usable area.
    static bool runsPast(const QWidget* window)
    {
        const QWindow* handle = window->windowHandle();
        const QRect area = usableArea(window->screen());
        return handle && !area.isEmpty() && !WindowFit::frame(window).isNull() &&
               !area.contains(handle->frameGeometry());
    }

    static void settle(QWidget* window, std::optional<QMargins> centredFor = std::nullopt)
    {
        const QMargins frame = WindowFit::frame(window);
        const QRect area = usableArea(window->screen());
        if (area.isEmpty()) return;
        tellRoom(window, area.size().shrunkBy(frame));
        const QSize size = WindowFit::fitted(window->size(), area, frame);
        if (size != window->size()) window->resize(size);
        // The handle's frame is the window system's; the widget's may lag a move behind.
        const QWindow* handle = window->windowHandle();
        const QPoint corner = handle ? handle->frameGeometry().topLeft() : window->frameGeometry().topLeft();
        const QRect outer(corner, size.grownBy(frame));
        const QPoint at = centredFor && *centredFor != frame ? WindowFit::centred(size, area, frame)
                                                             : WindowFit::inside(outer, area);
        if (at == outer.topLeft()) return;
        // A widget whose place hasn't caught up with its window's yet (just shown, under load)
        // takes a move for the place of the window itself, and puts it where its frame should be:
        // then it is moved by its window, at the frame it was placed for.
        QWindow* own = window->windowHandle();
        if (own && own->geometry().topLeft() != window->geometry().topLeft())
            own->setPosition(at + QPoint(frame.left(), frame.top()));
        else
            window->move(at);
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    QSize m_asked;
    QMargins m_centredFor;
    // Centred when it was opened, and so again for another frame; else only kept inside.
    bool m_centred;
};
} // namespace

namespace WindowFit {

QSize fitted(QSize wanted, const QRect& area, const QMargins& frame)
{
    if (area.isEmpty()) return wanted;
    const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

QPoint inside(const QRect& outer, const QRect& area)
{
    if (area.isEmpty()) return outer.topLeft();
    const int x =
        std::clamp(outer.x(), area.left(), std::max(area.left(), area.left() + area.width() - outer.width()));
    const int y =
        std::clamp(outer.y(), area.top(), std::max(area.top(), area.top() + area.height() - outer.height()));
    return {x, y};
}

QPoint centred(QSize size, const QRect& area, const QMargins& frame)
{
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    if (area.isEmpty()) return outer.topLeft();
    outer.moveTopLeft(area.topLeft() +
                      QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2));
    return inside(outer, area);
}

QScreen* screenForNewWindow()
{
    // Where the pointer is takes a wait on the display server; with one screen it settles nothing.
    if (QGuiApplication::screens().size() > 1)
        if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}

QMargins frame(const QWidget* window)
{
    if (!window || !managerFrames(window)) return {};
    if (const QWindow* handle = window->windowHandle(); handle && window->isVisible()) {
        const QMargins own = handle->frameMargins();
        if (!own.isNull()) {
            lastFrame() = own;
            return own;
        }
    }
    return lastFrame();
}

QSize room(const QWidget* window, const QScreen* screen)
{
    const QRect area = usableArea(screen);
    if (area.isEmpty()) return {};
    return area.size().shrunkBy(frame(window)).expandedTo(QSize(1, 1));
}

namespace {
// Sizes `window` to `wanted` within the room of `screen` and puts its outer frame where `place`
// says for that size, frame and area.
template <class Place>
void openOn(QScreen* screen, QWidget* window, QSize wanted, bool centredThere, Place place)
{
    if (!window || !screen) return;
    window->setScreen(screen);
    const QRect area = usableArea(screen);
    const QMargins around = frame(window);
    tellRoom(window, area.size().shrunkBy(around));
    const bool fixed = window->layout() && window->layout()->sizeConstraint() == QLayout::SetFixedSize;
    // Content that scrolls above its footer at a smaller size is given the height it needs whole.
    const auto fits = fitScrolls(window);
    if (std::any_of(fits.begin(), fits.end(), [](const FitScroll* s) { return s->footed(); }) &&
        window->hasHeightForWidth())
        wanted.setHeight(std::max(wanted.height(), window->heightForWidth(wanted.width())));
    const QSize size = fixed ? window->size() : fitted(wanted, area, around);
    if (!fixed) window->resize(size);
    window->move(place(size, area, around));
    // A window shown before is framed already; one the manager has yet to map learns its frame
    // when it first shows.
    if (window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed())
        SettleWhenFramed::settle(window);
    else if (QWindow* handle = (window->winId(), window->windowHandle()))
        new SettleWhenFramed(window, handle, size, around, centredThere);
}
} // namespace

void open(QWidget* window, QSize wanted)
{
    openOn(screenForNewWindow(), window, wanted, true,
           [](QSize size, const QRect& area, const QMargins& around) { return centred(size, area, around); });
}

void openTopRight(QWidget* window, QSize wanted, int margin)
{
    openOn(QGuiApplication::primaryScreen(), window, wanted, false,
           [margin](QSize size, const QRect& area, const QMargins& around) {
               const QSize outer = size.grownBy(around);
               const QPoint corner(area.left() + area.width() - margin - outer.width(), area.top() + margin);
               return inside(QRect(corner, outer), area);
           });
}

void setMinimum(QWidget* window, QSize minimum)
{
    if (!window) return;
    window->setProperty(askedMinimum, minimum);
    boundMinimum(window, room(window, window->screen()));
}

QWidget* scrolling(QWidget* content)
{
    if (!content) return nullptr;
    // One that scrolls its own part above its footer is not wrapped again.
    for (QWidget* part : content->findChildren<QWidget*>())
        if (dynamic_cast<FootedColumn*>(part)) return content;
    return new FitScroll(content);
}

QWidget* scrolling(QWidget* content, QWidget* footer, QSize least)
{
    if (!content) return nullptr;
    if (!footer) return new FitScroll(content);
    return new FootedColumn(content, footer, least);
}

} // namespace WindowFit
