/*
 * Lets the user pick a window to mirror, then all or part of it. MirrorPicker holds a stack of
 * three pages: waiting, grid and PartChooser. Pictures are taken on the thread pool and handed
 * back to the main thread by queued calls that check whether the picker still exists. m_chosen is
 * the shared state: it sets the heading, keeps a late list from replacing the chooser, and drops a
 * preview that arrives for another window. PartChooser keeps the drag in its own coordinates, and
 * crop() turns it into a part of the window only when mirrorPart() asks.
 */
#include "Kettlewing/Mirror/MirrorPicker.h"

#include "Kettlewing/Look/Text.h"
#include "Kettlewing/Look/Theme.h"
#include "Kettlewing/Look/ToolTile.h"
#include "Kettlewing/Screen/ScreenLook.h"
#include "Platform/WindowCapture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

using Look::Font;

namespace {
constexpr int cellMinWidth = 170;
constexpr int gap = 12;

// One window of the grid: its picture, its application and its title.
class WindowCell : public QAbstractButton {
public:
    WindowCell(const MirrorSource& source, QWidget* parent) : QAbstractButton(parent), m_source(source)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(4);
        auto* picture = new QLabel(this);
        picture->setFixedHeight(100);
        // The 12 is the column's left and right margins, 6 each, which leaves 158 for the picture
        // in the narrowest cell.
        picture->setMinimumWidth(cellMinWidth - 12);
        picture->setAlignment(Qt::AlignCenter);
        if (!source.thumbnail.isNull())
            picture->setPixmap(QPixmap::fromImage(source.thumbnail.scaled(
                QSize(cellMinWidth - 12, 100), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        else
            picture->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.2);"));
        column->addWidget(picture);
        // One line each, shortened with an ellipsis to the cell's width: the cell says them whole
        // in its tooltip, as the labels let the pointer through to it.
        auto* app = Look::oneLine(source.window.appName, {}, this);
        app->setFont(Look::font(Font::caption, true));
        app->setAlignment(Qt::AlignHCenter);
        column->addWidget(app);
        auto* title = Look::oneLine(source.window.title, {}, this);
        title->setFont(Look::font(Font::caption2));
        Theme::setTextColor(title, Look::secondary());
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        // The cell is the button, so a press on its picture or names has to reach it and not stop
        // at a label.
        for (QLabel* l : {picture, app, title})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The names take the cell's width and never widen it.
        for (QLabel* l : {app, title})
            l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
        setCursor(Qt::PointingHandCursor);
        // paintEvent() never draws this text; it gives the button a name for accessibility.
        setText(source.window.appName);
        setToolTip(
            MirrorChoice::title(source.window.appName, source.window.title, !source.window.title.isEmpty()));
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    const MirrorSource& source() const { return m_source; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::AlternateBase);
        if (isDown()) fill = fill.darker(110);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, fill);
    }

private:
    MirrorSource m_source;
};
} // namespace

MirrorPicker::MirrorPicker(Mirrors& mirrors, ToolWindows::Close close, QWidget* parent)
    : QWidget(parent), m_mirrors(mirrors), m_close(std::move(close))
{
    setMinimumSize(640, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ToolTile(QStringLiteral("pip"), 30, false, this));
    m_heading = Look::label(QString(), Font::title3, false, false, this);
    m_heading->setFont(Look::font(Font::title3, true));
    header->addWidget(m_heading);
    header->addStretch(1);
    column->addLayout(header);

    m_body = new QStackedWidget(this);
    auto* waiting = new QWidget;
    auto* w = new QVBoxLayout(waiting);
    w->addStretch(1);
    auto* bar = new QProgressBar(waiting);
    // An empty range makes the bar a busy indicator, as there is no progress to report.
    bar->setRange(0, 0);
    bar->setMaximumWidth(240);
    w->addWidget(bar, 0, Qt::AlignHCenter);
    w->addWidget(new QLabel(QStringLiteral("Looking at the windows…"), waiting), 0, Qt::AlignHCenter);
    w->addStretch(1);
    // The waiting page must be added first: the constructor and load() show it as index 0.
    m_body->addWidget(waiting);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // If the bar came and went with the number of rows, the viewport's width would change with it,
    // and so could the number of columns.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid = new QWidget;
    m_gridLayout = new QGridLayout(m_grid);
    m_gridLayout->setSpacing(gap);
    m_gridLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidget(m_grid);
    // The grid follows the viewport's width, not the picker's. The filter calls layOutGrid(), so
    // m_scroll and m_gridLayout must be set before this.
    m_scroll->viewport()->installEventFilter(this);
    m_body->addWidget(m_scroll);

    m_chooser = new PartChooser;
    m_body->addWidget(m_chooser);
    column->addWidget(m_body, 1);

    connect(m_chooser->backButton(), &QPushButton::clicked, this, &MirrorPicker::back);
    connect(m_chooser->allButton(), &QPushButton::clicked, this, &MirrorPicker::mirrorAll);
    connect(m_chooser->partButton(), &QPushButton::clicked, this, &MirrorPicker::mirrorPart);

    m_heading->setText(heading());
    m_body->setCurrentIndex(0);
    // Queued, so the constructor returns before the windows are listed and the waiting page has a
    // chance to show.
    QMetaObject::invokeMethod(this, &MirrorPicker::load, Qt::QueuedConnection);
}

QString MirrorPicker::heading() const
{
    return m_chosen ? QStringLiteral("Drag over the part to mirror, or mirror it all")
                    : QStringLiteral("Choose a window to mirror");
}

void MirrorPicker::load()
{
    m_loading = true;
    m_body->setCurrentIndex(0);
    const QList<MirrorChoice::Window> candidates = m_mirrors.candidates();
    WindowCapture* capture = &m_mirrors.capture();
    QPointer<MirrorPicker> self(this);
    // One picture after another, off the main thread; the grid shows when all are in.
    QThreadPool::globalInstance()->start([capture, candidates, self] {
        QList<MirrorSource> found;
        for (const auto& c : candidates)
            found << Mirrors::look(*capture, c, thumbnailWidth);
        // Posted to qApp because the picker may be closed while the pictures are taken. self is
        // tested on the main thread, where widgets are destroyed, so it can't go between the test
        // and the call.
        QMetaObject::invokeMethod(
            qApp,
            [self, found] {
                if (self) self->setWindows(found);
            },
            Qt::QueuedConnection);
    });
}

void MirrorPicker::setWindows(const QList<MirrorSource>& windows)
{
    m_windows = windows;
    m_loading = false;
    qDeleteAll(m_cells);
    m_cells.clear();
    for (const MirrorSource& s : windows) {
        auto* cell = new WindowCell(s, m_grid);
        // The lambda keeps its own copy of the source, so a click doesn't depend on m_windows or
        // on the loop's reference.
        connect(cell, &QAbstractButton::clicked, this, [this, s] { choose(s); });
        m_cells << cell;
    }
    // Zero matches no column count, so layOutGrid() can't return early and leave the new cells out
    // of the layout.
    m_columns = 0;
    layOutGrid();
    // With a window already chosen, the new grid waits behind the chooser until back().
    if (!m_chosen) showGrid();
}

void MirrorPicker::showGrid()
{
    m_heading->setText(heading());
    m_body->setCurrentWidget(m_scroll);
}

void MirrorPicker::layOutGrid()
{
    // A gap at the row's end too, between the last cell and the scroll bar.
    const int room = m_scroll->viewport()->width() - gap;
    // Each cell takes its width plus a gap, and the added gap makes up for the last one needing
    // none. A viewport 708 wide gives room 696 and 708 / 182 = 3 columns; each cell is then (696 -
    // 24) / 3 = 224 wide.
    const int columns = std::max(1, (room + gap) / (cellMinWidth + gap));
    // Cells of one width, as many as fit side by side filling a row, whatever the number of
    // windows: the grid is never wider than its view.
    const int width = std::max(cellMinWidth, (room - (columns - 1) * gap) / columns);
    for (QWidget* c : std::as_const(m_cells))
        c->setFixedWidth(width);
    // The widths above are set even when the column count stays the same, as a resize within it
    // still changes them. Only a new count moves the cells.
    if (columns == m_columns) return;
    m_columns = columns;
    for (QWidget* c : std::as_const(m_cells))
        m_gridLayout->removeWidget(c);
    // Cells fill row by row: with 3 columns, cell 5 goes to row 1, column 2.
    for (int i = 0; i < m_cells.size(); ++i)
        m_gridLayout->addWidget(m_cells[i], i / columns, i % columns, Qt::AlignLeft | Qt::AlignTop);
    m_gridLayout->setRowStretch(m_gridLayout->rowCount(), 1);
    m_gridLayout->setColumnStretch(columns, 1);
}

bool MirrorPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) layOutGrid();
    return QWidget::eventFilter(watched, event);
}

// The thumbnail shows at once and the larger still replaces it when it arrives. A drag made in
// between is kept, and stays in place as long as both pictures have the same proportions.
void MirrorPicker::choose(const MirrorSource& window)
{
    m_chosen = window;
    m_chooser->forgetDrag();
    m_chooser->setPreview(window.thumbnail);
    m_heading->setText(heading());
    m_body->setCurrentWidget(m_chooser);
    m_chooser->partButton()->setDefault(true);
    // Focus goes to the chooser itself, so that Return reaches its keyPressEvent().
    m_chooser->setFocus();
    WindowCapture* capture = &m_mirrors.capture();
    QPointer<MirrorPicker> self(this);
    const quint32 id = window.window.id;
    QThreadPool::globalInstance()->start([capture, id, self] {
        const QImage preview = capture->still(id, previewWidth);
        // Without a larger still, the thumbnail stays as the preview.
        if (preview.isNull()) return;
        QMetaObject::invokeMethod(
            qApp,
            [self, id, preview] {
                // Only while that window is still the chosen one.
                if (self && self->m_chosen && self->m_chosen->window.id == id)
                    self->m_chooser->setPreview(preview);
            },
            Qt::QueuedConnection);
    });
}

void MirrorPicker::back()
{
    // Must come before showGrid(), whose heading depends on it. It also makes a preview still on
    // its way be dropped.
    m_chosen.reset();
    m_chooser->forgetDrag();
    showGrid();
}

void MirrorPicker::mirrorAll()
{
    if (!m_chosen) return;
    // An empty crop stands for the whole window: MirrorWindow uses the crop only when its width
    // and height are above zero.
    m_mirrors.mirror(*m_chosen, QRectF());
    if (m_close) m_close();
}

void MirrorPicker::mirrorPart()
{
    if (!m_chosen || !m_chooser->drag()) return;
    // The size is empty when the capture gave none, and the frame's size stands in. MirrorWindow
    // falls back the same way, so both measure the window alike.
    const QSizeF window = m_chosen->size.isEmpty() ? m_chosen->window.frame.size() : m_chosen->size;
    m_mirrors.mirror(*m_chosen, m_chooser->crop(QSizeF(m_chooser->size()), window));
    if (m_close) m_close();
}

PartChooser::PartChooser(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    // The stretch pushes the buttons to the bottom; the preview is painted on the widget behind
    // them.
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_all = new QPushButton(QStringLiteral("Mirror All of It"), this);
    m_part = new QPushButton(QStringLiteral("Mirror the Part"), this);
    m_part->setEnabled(false);
    m_part->setDefault(true);
    row->addWidget(m_back);
    row->addStretch(1);
    row->addWidget(m_all);
    row->addWidget(m_part);
    column->addLayout(row);
}

void PartChooser::setPreview(const QImage& preview)
{
    m_preview = preview;
    update();
}

void PartChooser::forgetDrag()
{
    m_drag.reset();
    // If the button is still held, further moves draw nothing until the next press.
    m_pressed = false;
    m_part->setEnabled(false);
    update();
}

QRectF PartChooser::crop(const QSizeF& area, const QSizeF& window) const
{
    if (!m_drag || m_preview.isNull()) return {};
    // The same fit as in paintEvent(). A 1200 by 600 preview in an 800 by 600 area is shown at 800
    // by 400; a drag at (200, 100) of 400 by 200 is then the fraction (0.25, 0.25, 0.5, 0.5).
    const double s = std::min(area.width() / m_preview.width(), area.height() / m_preview.height());
    const double w = m_preview.width() * s, h = m_preview.height() * s;
    const QRectF fraction(m_drag->x() / w, m_drag->y() / h, m_drag->width() / w, m_drag->height() / h);
    return MirrorCrop::source(fraction, window);
}

void PartChooser::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.2f));
    if (!m_preview.isNull()) {
        const QSizeF shown = QSizeF(m_preview.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawn from the top-left corner, not centred: crop() divides the drag by the shown size
        // with no offset, so moving the picture here means changing it there.
        p.drawImage(QRectF(QPointF(0, 0), shown), m_preview);
    }
    if (m_drag) {
        QColor fill = ScreenLook::brass();
        fill.setAlphaF(0.18f);
        p.fillRect(*m_drag, fill);
        p.setPen(QPen(ScreenLook::brass(), 2));
        // Inset by half the pen's width, so the outline's outer edge falls on the edge of the
        // drag.
        p.drawRect(m_drag->adjusted(1, 1, -1, -1));
    }
}

// The earlier rectangle stays until the pointer has moved far enough, so a plain click doesn't
// lose it.
void PartChooser::mousePressEvent(QMouseEvent* e)
{
    m_start = e->position();
    m_pressed = true;
    m_moved = false;
}

void PartChooser::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
}

void PartChooser::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed) return;
    const QPointF now = e->position();
    // A drag starts beyond 4 points; a new drag replaces the rectangle.
    if (!m_moved && QLineF(m_start, now).length() < 4) return;
    m_moved = true;
    // Normalized, so dragging up or left works too: from (100, 80) to (40, 30) gives a rectangle
    // at (40, 30) of 60 by 50.
    m_drag = QRectF(m_start, now).normalized();
    m_part->setEnabled(true);
    update();
}

void PartChooser::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_part->isEnabled()) {
        // Goes through the button, so the key takes the same path as a click, to mirrorPart().
        // Before a drag the button is disabled and the key goes to the base class.
        m_part->click();
        return;
    }
    QWidget::keyPressEvent(e);
}
